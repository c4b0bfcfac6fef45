/*
 * Checks that stretches of a result text also standing in a source text are found, counted per
 * line and reported as one sentence. Table cases write the result with its runs already in
 * brackets: these are stripped to get the input and put back from the returned runs, so one string
 * pins every boundary. Random texts are checked against a plain set of windows, and whole results
 * against the sum of their lines. Run positions are UTF-16 indexes, while counts and minimum
 * lengths are in letters and numbers, taken as code points.
 */
#include <QtTest>

#include "similarity.h"

namespace {

// The result with each run in brackets; the texts of the cases hold no brackets of their own.
QString bracketed(const QString& result, const std::vector<similarity::Run>& runs) {
    // Works from the last run to the first, and puts in the end before the begin, because an
    // insertion shifts everything after it. This needs runs in ascending order without overlap;
    // end is the index just past the run.
    QString out = result;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        out.insert(run->end, QLatin1Char(']'));
        out.insert(run->begin, QLatin1Char('['));
    }
    return out;
}

// The first n letters and numbers of text from the UTF-16 index at, as code points.
std::u32string counted_from(const QString& text, int at, int n) {
    std::u32string out;
    // Converting to code points first makes a surrogate pair one character, so n means the same as
    // in the compared counts. Fewer than n come back when the text ends early.
    const QVector<uint> points = text.mid(at).toUcs4();
    for (int i = 0; i < points.size() && int(out.size()) < n; ++i) {
        if (QChar::isLetterOrNumber(points[i])) out += char32_t(points[i]);
    }
    return out;
}

// Takes its own copy, as remove changes the string in place.
QString unbracketed(QString text) {
    return text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
}

// X and Y hold 13 different letters each and share none, so either one is exactly one window at a
// minimum of 13, and losing a single letter leaves it too short.
const QString X = QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅");  // 13
const QString Y = QStringLiteral("一二三四五六七八九十百千万");  // 13

// n letters outside the BMP (from U+20000), two UTF-16 units each.
QString astral(int n) {
    QString s;
    // The code points are consecutive and start at the same place, so a shorter text is a prefix
    // of a longer one: astral(6) begins astral(10).
    for (char32_t c = 0x20000; c < 0x20000u + n; ++c) s += QString::fromUcs4(&c, 1);
    return s;
}

}  // namespace

// Qt Test runs each private slot as a test, and calls the slot of the same name ending in _data
// first to get its rows.
class TestSimilarity : public QObject {
    Q_OBJECT

private slots:
    void compare_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");  // the result, its runs in brackets
        QTest::addColumn<int>("minRun");
        // Both counted and copied are figures of the result, not of the source: 14 letters of
        // which 13 are found give 14 and 13.
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("copied");

        const QString sentence = QStringLiteral("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。");
        QTest::newRow("identical: one run, the closing mark outside it")
            << sentence << "[春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少]。" << 13 << 20 << 20;
        QTest::newRow("no common stretch")
            << X << "春眠不觉晓处处闻啼鸟夜来风雨声" << 13 << 15 << 0;
        QTest::newRow("12 shared of 13: nothing")
            << X << QString(X.left(12) + "卯辰") << 13 << 14 << 0;
        QTest::newRow("13 shared") << X << QString("[" + X + "]卯") << 13 << 14 << 13;
        // A run may span skipped characters, but starts and ends on a counted one, so the final
        // mark stays outside the brackets.
        QTest::newRow("punctuation and spaces skipped in both texts")
            << "甲乙丙，丁戊己 庚辛壬癸子丑寅"
            << "[甲乙丙丁戊己——庚辛壬\t癸子 丑寅]。" << 13 << 13 << 13;
        QTest::newRow("a stretch across a line break of the result is not counted")
            << X << QString(X.left(5) + "\n" + X.mid(5)) << 13 << 13 << 0;
        QTest::newRow("nor one across a line break of the source")
            << QString(X.left(5) + "\r\n" + X.mid(5)) << X << 13 << 13 << 0;
        // The pieces of 6 and 7 letters each reach the minimum of 6, so all 13 are copied either
        // way; only the two pairs of brackets show that the separator parts them.
        for (const QChar br : {QChar('\r'), QChar(0x2028), QChar(0x2029), QChar('\f')}) {
            QTest::addRow("U+%04X parts a stretch too", br.unicode())
                << X << QString("[" + X.left(6) + "]" + br + "[" + X.mid(6) + "]") << 6 << 13 << 13;
        }
        QTest::newRow("runs on both sides of a line break are two")
            << QString(X + Y) << QString("[" + X + "]\n\n　　[" + Y + "]") << 13 << 26 << 26;
        // A heading's last characters and the next paragraph's first ones stand together in
        // both texts; neither line alone keeps 13.
        QTest::newRow("a heading joined with the next paragraph")
            << "3.2 实验结果与分析\n本节给出了三组实验的结果。"
            << "3.2 试验结果与分析\n本节给出了三组实验的数据。" << 13 << 21 << 0;
        QTest::newRow("two runs around a changed character")
            << QString(X + "中" + Y) << QString("[" + X + "]外[" + Y + "]") << 13 << 27 << 26;
        // The change leaves 6 letters before it and 6 + 6 = 12 after it.
        QTest::newRow("a changed character in the middle leaves 13 on neither side")
            << QString(X + Y) << QString(X.left(6) + "外" + X.mid(7) + Y.left(6)) << 13 << 19 << 0;
        // Windows 1-13 to 3-15 stand at one place, 6-18 to 8-20 at another: their union is
        // one run, although the twenty never stand together in the source.
        QTest::newRow("overlapping matches at different places merged")
            << "甲乙丙丁戊己庚辛壬癸子丑寅卯辰，另己庚辛壬癸子丑寅卯辰巳午未申酉"
            << "[甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉]" << 13 << 20 << 20;
        QTest::newRow("repetitive source")
            << QString("哈").repeated(20) << QString("嘿[" + QString("哈").repeated(15) + "]嘿")
            << 13 << 17 << 15;
        // Windows starting with either letter stand in the source, so the 14 alternating letters
        // are one run; the doubled last letter ends it.
        QTest::newRow("periodic source, result out of step")
            << QString("甲乙").repeated(8) << "[乙甲乙甲乙甲乙甲乙甲乙甲乙甲]甲" << 13 << 15 << 14;
        QTest::newRow("outside the BMP: one character each")
            << astral(13) << QString("前[" + astral(13) + "]后") << 13 << 15 << 13;
        QTest::newRow("outside the BMP: 7 are 14 UTF-16 units, still too short")
            << astral(7) << astral(7) << 13 << 7 << 0;
        QTest::newRow("symbols, emoji and a lone surrogate skipped")
            << X << QString(QString("[甲乙丙😀丁戊己+庚辛壬") + QChar(0xd800) + "癸子丑寅]") << 13
            << 13 << 13;
        QTest::newRow("letters compare exactly: case, width") << "Qt5ABC１２"
                                                              << "q[t5]abc12" << 2 << 8 << 2;
        // The last two letters both occur in the source, but not next to each other in this order,
        // so they make no window of 2.
        QTest::newRow("min_run 2") << "甲乙丙丁"
                                   << "[乙丙]戊丁甲" << 2 << 5 << 2;
        QTest::newRow("both empty") << ""
                                    << "" << 13 << 0 << 0;
        QTest::newRow("empty source") << "" << X << 13 << 13 << 0;
        QTest::newRow("empty result") << X << "" << 13 << 0 << 0;
        QTest::newRow("only punctuation") << "，。！"
                                          << "，。！" << 2 << 0 << 0;
    }

    void compare() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QFETCH(int, minRun);
        QFETCH(int, counted);
        QFETCH(int, copied);
        const QString result = unbracketed(expected);
        const similarity::Comparison c = similarity::compare(source, result, minRun);
        // Compares the place and number of all runs at once, and shows a failure as readable text.
        QCOMPARE(bracketed(result, c.runs), expected);
        QCOMPARE(c.counted, counted);
        QCOMPARE(c.copied, copied);
        // Each run's first min_run counted characters stand in the source where it says.
        for (const similarity::Run& run : c.runs) {
            // Only the head is compared, since a run merged from several matches need not stand
            // whole at one place in the source.
            const std::u32string head = counted_from(result, run.begin, minRun);
            // Without this, two equally short tails would pass as a match.
            QCOMPARE(int(head.size()), minRun);
            QVERIFY(counted_from(source, run.source_begin, minRun) == head);
        }
    }

    // Long texts over small alphabets, with line breaks: many groups of windows, repeats and
    // look-alikes, and buffers large enough for huge pages. The copied characters must be those
    // a plain set of all source windows within a line gives.
    void compare_agreesWithASetOfAllWindows_data() {
        QTest::addColumn<int>("letters");
        QTest::addColumn<int>("minRun");
        // The source has fewer than 60000 windows, against 1048576 possible ones here, 65536 and
        // 64000 in the next two rows and 9000000 in the last, so some windows of the result are
        // found and others are not.
        QTest::newRow("2 letters, min_run 20") << 2 << 20;
        QTest::newRow("4 letters, min_run 8") << 4 << 8;
        QTest::newRow("40 letters, min_run 3") << 40 << 3;
        QTest::newRow("3000 letters, min_run 2") << 3000 << 2;
    }

    void compare_agreesWithASetOfAllWindows() {
        QFETCH(int, letters);
        QFETCH(int, minRun);
        // A fixed seed for each row, 220 for the first, makes a failing text come back on the next
        // run.
        QRandomGenerator random(static_cast<quint32>(letters * 100 + minRun));
        const auto text = [&](int n) {
            QString t;
            for (int i = 0; i < n; ++i) {
                // Out of 200 values 20 give a full stop and one a line break, so lines average
                // about 200 characters.
                const int r = random.bounded(200);
                t += r < 20    ? QChar(0x3002)
                     : r == 20 ? QChar('\n')
                               : QChar(0x4e00 + random.bounded(letters));
            }
            return t;
        };
        const QString source = text(60000);
        const QString result = text(60000);
        // With the full stops gone, a line holds counted characters only, so window positions in
        // it are plain offsets.
        const auto lines = [](const QString& t) {
            return QString(t).remove(QChar(0x3002)).split('\n');
        };
        QSet<QString> windows;
        for (const QString& line : lines(source)) {
            for (int p = 0; p + minRun <= line.size(); ++p) windows.insert(line.mid(p, minRun));
        }
        QVector<bool> expected;
        for (const QString& line : lines(result)) {
            // The flags of all lines lie end to end, one for each counted character; at is where
            // this line's begin.
            const int at = expected.size();
            expected.resize(at + line.size());
            for (int j = 0; j + minRun <= line.size(); ++j) {
                if (!windows.contains(line.mid(j, minRun))) continue;
                // Marks the whole window, so overlapping matches unite by themselves.
                std::fill(expected.begin() + at + j, expected.begin() + at + j + minRun, true);
            }
        }
        QVector<bool> got(expected.size());
        int i = 0;  // counted characters of result before the current one
        const similarity::Comparison c = similarity::compare(source, result, minRun);
        int runIndex = 0;
        for (int u = 0; u < result.size(); ++u) {
            // Skips just what lines() drops, which keeps i in step with the flags in expected. All
            // letters used are single UTF-16 units, so u can move by one.
            if (result[u] == QChar(0x3002) || result[u] == QChar('\n')) continue;
            while (runIndex < int(c.runs.size()) && c.runs[runIndex].end <= u) ++runIndex;
            got[i++] = runIndex < int(c.runs.size()) && c.runs[runIndex].begin <= u;
        }
        QCOMPARE(got, expected);
        QCOMPARE(c.copied, int(expected.count(true)));
        // A result copied wholly or not at all would make the comparison above say little.
        QVERIFY(c.copied > 0 && c.copied < c.counted);
    }

    // The whole result's figure is the sum of its lines' figures, each line compared with the
    // whole source; per_line gives each line's without comparing it again.
    void compare_wholeIsTheSumOfItsLines_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("minRun");
        QTest::addColumn<int>("copied");
        QTest::addColumn<int>("runs");
        QTest::newRow("a heading joined with the next paragraph")
            << "3.2 实验结果与分析\n本节给出了三组实验的结果。"
            << "3.2 试验结果与分析\n本节给出了三组实验的数据。" << 13 << 0 << 0;
        // The 12 letters after X, and the 12 of X without its first, are too short, leaving 13 +
        // 13.
        QTest::newRow("lines copied from other lines of the source")
            << QString(X + "。\n" + Y + "。\n尾")
            << QString(Y + "，\n\n　　" + X + X.left(12) + "\r\n" + X.mid(1) + "\n") << 13 << 26
            << 2;
        // The separator parts runs but not the lines counted here, which end at '\n' only: the
        // first line alone holds two runs, 4 and 22 letters.
        QTest::newRow("line separators and blank lines")
            << QString(X + Y) << QString(X.left(4) + QChar(0x2028) + X.mid(4) + Y + "\n\n\n" + Y)
            << 4 << 39 << 3;
        // The last two characters of the second line are not in the source, so 6 + 8 are copied.
        QTest::newRow("outside the BMP, across lines")
            << QString(astral(8) + "\n" + astral(8)) << QString(astral(6) + "\n" + astral(10)) << 3
            << 14 << 2;
        QTest::newRow("repetitive source, a run over many lines")
            << QString("哈").repeated(30) << QString("哈哈哈\n").repeated(9) << 3 << 27 << 9;
        // The two halves match at different places and only touch, yet make one run.
        QTest::newRow("no line break") << QString(X + Y) << QString(Y + X) << 13 << 26 << 1;
        QTest::newRow("empty lines only") << X << "\n\n" << 13 << 0 << 0;
    }

    void compare_wholeIsTheSumOfItsLines() {
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(int, minRun);
        QFETCH(int, copied);
        QFETCH(int, runs);
        const similarity::Comparison whole = similarity::compare(source, result, minRun);
        const std::vector<similarity::Count> counts = similarity::per_line(result, whole);
        // Splitting keeps empty parts, so blank lines and the one after a final line break need a
        // count too.
        const QStringList lines = result.split('\n');
        QCOMPARE(int(counts.size()), lines.size());
        int counted = 0, copiedSum = 0, runsSum = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const similarity::Comparison line = similarity::compare(source, lines[i], minRun);
            QCOMPARE(counts[size_t(i)].counted, line.counted);
            QCOMPARE(counts[size_t(i)].copied, line.copied);
            counted += line.counted;
            copiedSum += line.copied;
            runsSum += int(line.runs.size());
        }
        QCOMPARE(whole.counted, counted);
        QCOMPARE(whole.copied, copiedSum);
        // The numbers of runs add up only because no run crosses a line break.
        QCOMPARE(int(whole.runs.size()), runsSum);
        QCOMPARE(whole.copied, copied);
        QCOMPARE(int(whole.runs.size()), runs);
    }

    void figure_data() {
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("copied");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("minRun");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1/3 rounds down")
            << 1 << 1 << 3 << 13 << "与原文连续相同（≥13 字）：1 处，共 1 字，占 33.3%";
        QTest::newRow("2/3 rounds up")
            << 1 << 2 << 3 << 13 << "与原文连续相同（≥13 字）：1 处，共 2 字，占 66.7%";
        // Exactly halfway: rounding halves to even would give 6.2.
        QTest::newRow("1/16: 6.25 halves up")
            << 1 << 1 << 16 << 13 << "与原文连续相同（≥13 字）：1 处，共 1 字，占 6.3%";
        QTest::newRow("1/2000: 0.05 halves up")
            << 1 << 1 << 2000 << 13 << "与原文连续相同（≥13 字）：1 处，共 1 字，占 0.1%";
        QTest::newRow("1/2001: just under")
            << 1 << 1 << 2001 << 13 << "与原文连续相同（≥13 字）：1 处，共 1 字，占 0.0%";
        QTest::newRow("all copied") << 3 << 1000000 << 1000000 << 2
                                    << "与原文连续相同（≥2 字）：3 处，共 1000000 字，占 100.0%";
        // With nothing counted the share would be 0/0, and must read 0.0%.
        QTest::newRow("nothing counted")
            << 0 << 0 << 0 << 13 << "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%";
    }

    void figure() {
        QFETCH(int, runs);
        QFETCH(int, copied);
        QFETCH(int, counted);
        QFETCH(int, minRun);
        QFETCH(QString, expected);
        similarity::Comparison c;
        // Only the number of runs shows in the expected text, so default elements without real
        // positions will do.
        c.runs.resize(static_cast<size_t>(runs));
        c.copied = copied;
        c.counted = counted;
        QCOMPARE(similarity::figure(c, minRun), expected);
    }
};

// Runs the tests without creating an application object. The moc include below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestSimilarity)
#include "tst_similarity.moc"
