/*
 * Runs made-up texts against small in-memory sources and compares the runs, figures, status line,
 * tips and HTML report with values worked out by hand. Sources are written as short strings,
 * turned into text and page starts, and indexed; a check of a text against that index gives the
 * result that the reporting functions read. Runs are flattened to strings so that a table row can
 * hold them. The tests share nothing but constant strings, so their order does not matter.
 */
#include <QtTest>

#include <memory>

#include "check.h"
#include "index.h"
#include "report.h"
#include "similarity.h"
#include "sourcetext.h"

namespace {

// Three blocks of exactly 13 characters with none in common, as long as the shortest run the tests
// ask for by default: a whole block is just enough to be found, 12 characters of it are not.
const QString X = QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅");  // 13
const QString Y = QStringLiteral("一二三四五六七八九十百千万");  // 13
const QString Z = QStringLiteral("春夏秋冬东南西北左右前后上");  // 13

// A source as the tests write it: its pages parted by '\f'; one without '\f' has no pages.
struct Made {
    QString text;
    std::vector<int> page_starts;
};

Made made(const QString& pages) {
    Made m;
    if (!pages.contains(QLatin1Char('\f'))) {
        m.text = pages;
        return m;
    }
    for (const QString& page : pages.split(QLatin1Char('\f'))) {
        // The break between two pages comes before the start is taken: "ab\fcd" gives the text
        // "ab\ncd" and the starts 0 and 3. After an empty first page no break is added, so the
        // next page starts at 0 too.
        if (!m.text.isEmpty()) m.text += QLatin1Char('\n');
        m.page_starts.push_back(int(m.text.size()));
        m.text += page;
    }
    return m;
}

sources::Index index_of(const QStringList& texts, int min_run = 13, int key_bits = 32) {
    std::vector<std::shared_ptr<const sources::SourceIndex>> parts;
    for (const QString& t : texts) {
        Made m = made(t);
        parts.push_back(std::make_shared<const sources::SourceIndex>(
            m.text, std::move(m.page_starts), min_run, key_bits));
    }
    return sources::Index(std::move(parts));
}

// Each run as "source@page:text", quoted ones with "引用 " before.
QStringList described(const sources::Check& c, const QString& text) {
    QStringList out;
    for (const sources::Run& r : c.runs) {
        // The run's own text goes in last, since a later arg() would take a '%' and a digit in it
        // for a placeholder. end is exclusive, and skipped characters inside the run show in the
        // string.
        out << QStringLiteral("%1%2@%3:%4")
                   .arg(r.quoted ? QStringLiteral("引用 ") : QString())
                   .arg(r.source)
                   .arg(r.page)
                   .arg(text.mid(r.begin, r.end - r.begin));
    }
    return out;
}

const QStringList names{QStringLiteral("甲文.pdf"), QStringLiteral("乙文.txt"),
                        QStringLiteral("丙文.pdf")};

}  // namespace

class TestSourceCheck : public QObject {
    Q_OBJECT

private slots:
    void check_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("copied");
        QTest::addColumn<int>("quoted");

        // Punctuation is not counted: 2 + 13 + 1 + 13 + 2 + 13 = 44, of which the three blocks
        // make 39. The source without page marks gives page 0.
        QTest::newRow("runs against several sources, each with its page")
            << QStringList{"前言。\f其他内容。\f" + X + "。", Y + "。", "第一页\f" + Z}
            << QString("本文：" + X + "。又" + Y + "，以及" + Z + "。")
            << QStringList{"0@3:" + X, "1@0:" + Y, "2@2:" + Z} << 44 << 39 << 0;
        // The 13 characters are reported for both sources but count once in copied: 13, not 26.
        QTest::newRow("one run in two sources is each source's")
            << QStringList{X + "。", "另" + X} << QString("他说" + X)
            << QStringList{"0@0:" + X, "1@0:" + X} << 15 << 13 << 0;
        QTest::newRow("12 shared of 13: nothing")
            << QStringList{X} << QString(X.left(12) + "卯") << QStringList{} << 13 << 0 << 0;
        // The break leaves 6 and 7 characters, and neither part reaches 13, although the source
        // has all 13 in a row.
        QTest::newRow("a run never crosses a line break of the text")
            << QStringList{X} << QString(X.left(6) + "\n" + X.mid(6)) << QStringList{} << 13 << 0
            << 0;
        QTest::newRow("nor one of the source")
            << QStringList{X.left(6) + "\r\n" + X.mid(6)} << X << QStringList{} << 13 << 0 << 0;
        // Punctuation, blanks and tabs are passed over on both sides, yet the reported run spans
        // them from 甲 to 寅; the brackets around it stay out.
        QTest::newRow("a run split by skipped characters")
            << QStringList{"甲乙丙，丁戊己 庚辛壬癸子丑寅"}
            << QString("「甲乙丙丁戊己——庚辛壬\t癸子 丑寅」。")
            << QStringList{"0@0:甲乙丙丁戊己——庚辛壬\t癸子 丑寅"} << 13 << 13 << 0;
        // Just 12 characters of Z follow the changed one, too few for a run of their own, so
        // copied stays at 26 of 39.
        QTest::newRow("a long run, ending at a changed character")
            << QStringList{X + Y + Z} << QString(X + Y + "外" + Z.mid(1))
            << QStringList{"0@0:" + X + Y} << 39 << 26 << 0;
        // The heading's 4 characters are counted and the entries are not: 13 + 4 = 17. Y and Z are
        // sources too, so an entry read by mistake would show as a run.
        QTest::newRow("the reference list left out")
            << QStringList{X, Y, Z} << QString(X + "。\n参考文献\n[1] " + Y + "\n[2] " + Z)
            << QStringList{"0@0:" + X} << 17 << 13 << 0;
        // The 7 and the ten letters of References make 11, 致谢 makes 2 and Z 13, so 26 are counted.
        // Checking resumes after 致 谢 even with a blank inside the word.
        QTest::newRow("References, numbered and with a colon; 致谢 ends the list")
            << QStringList{X, Y, Z} << QString("7 References:\n" + X + "\n" + Y + "\n致 谢\n" + Z)
            << QStringList{"2@0:" + Z} << 26 << 13 << 0;
        QTest::newRow("a heading's word inside a sentence is no heading")
            << QStringList{X} << QString("参考文献如下\n" + X) << QStringList{"0@0:" + X} << 19
            << 13 << 0;
        // The digits of the mark count as text: 3 + 13 + 2 + 1 + 13 = 32. The quoted 13 go to
        // quoted and not to copied.
        QTest::newRow("a quotation with its citation mark counted apart")
            << QStringList{X, Y} << QString("有人说“" + X + "”[12]，又" + Y + "。")
            << QStringList{"引用 0@0:" + X, "1@0:" + Y} << 32 << 13 << 13;
        QTest::newRow("「…」 with a range of marks after a blank")
            << QStringList{X} << QString("「" + X + "」 [2-4]") << QStringList{"引用 0@0:" + X}
            << 15 << 0 << 13;
        QTest::newRow("a quotation without a citation mark is in the figure")
            << QStringList{X} << QString("“" + X + "”。") << QStringList{"0@0:" + X} << 13 << 13
            << 0;
        // The source holds X and Y in a row, so the match is 26 characters long; the quotation
        // mark cuts it into 13 copied and 13 quoted.
        QTest::newRow("a run reaching out of a quotation: only its inside apart")
            << QStringList{X + Y} << QString(X + "“" + Y + "”[3]")
            << QStringList{"0@0:" + X, "引用 0@0:" + Y} << 27 << 13 << 13;
        // All windows of this source are alike. The answer is still one run of 15, not one for
        // each place where it fits.
        QTest::newRow("repetitive source, text out of step")
            << QStringList{QString("哈").repeated(400)}
            << QString("嘿" + QString("哈").repeated(15))
            << QStringList{"0@0:" + QString("哈").repeated(15)} << 16 << 15 << 0;
        // Y gives 13 and AB1234567890CD gives 14, so 27. The source has a comma where the text has
        // 。, and both are skipped.
        QTest::newRow("Kangxi radicals and full-width forms compare as what they stand for")
            << QStringList{Y + ",AB1234567890CD"}
            << QString("⼀⼆三四五六七八九⼗百千万。ＡＢ１２３４５６７８９０ＣＤ")
            << QStringList{"0@0:⼀⼆三四五六七八九⼗百千万。ＡＢ１２３４５６７８９０ＣＤ"} << 27
            << 27 << 0;
        // ㈱ becomes (株), of which 株 alone is counted: 13 + 1 = 14. The end of the run has to be
        // mapped back so that it covers the whole ㈱.
        QTest::newRow("a run that ends in a character NFKC makes three")
            << QStringList{X + "(株)"} << QString(X + "㈱") << QStringList{"0@0:" + X + "㈱"}
            << 14 << 14 << 0;
        QTest::newRow("no sources") << QStringList{} << X << QStringList{} << 13 << 0 << 0;
        QTest::newRow("empty text") << QStringList{X} << QString() << QStringList{} << 0 << 0 << 0;
    }

    // Each row also with keys of no bits: every window of every source then collides with
    // every other, and only the comparison of characters tells them apart.
    void check() {
        QFETCH(QStringList, sources);
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QFETCH(int, counted);
        QFETCH(int, copied);
        QFETCH(int, quoted);
        for (const int bits : {32, 0}) {
            const sources::Index index = index_of(sources, 13, bits);
            const sources::Check c = sources::check(index, text);
            QCOMPARE(described(c, text), runs);
            QCOMPARE(c.whole.counted, counted);
            QCOMPARE(c.whole.copied, copied);
            QCOMPARE(c.whole.quoted, quoted);
            // Each run's offset is where its first character stands in its source.
            for (const sources::Run& r : c.runs) {
                const QString source = made(sources[r.source]).text;
                // The source's character is compared as it stands and the text's after folding, so
                // a new row's source must begin its match with a character that folding leaves
                // alone.
                QCOMPARE(source.at(r.offset), sourcetext::normalized(text.mid(r.begin, 1)).at(0));
            }
        }
    }

    // Against one source, the copied characters are those of the copied-run comparison: long
    // texts over small alphabets (many repeats and look-alikes), with line breaks.
    void check_agreesWithTheComparison_data() {
        QTest::addColumn<int>("letters");
        QTest::addColumn<int>("minRun");
        QTest::newRow("2 letters, min_run 20") << 2 << 20;
        QTest::newRow("4 letters, min_run 8") << 4 << 8;
        QTest::newRow("3000 letters, min_run 2") << 3000 << 2;
    }

    void check_agreesWithTheComparison() {
        QFETCH(int, letters);
        QFETCH(int, minRun);
        // The seed comes from the row, so a failure repeats with the same texts.
        QRandomGenerator random(quint32(letters + minRun));
        const auto text = [&](int n) {
            QString t;
            for (int i = 0; i < n; ++i) {
                // Of 200 values 20 give 。, one gives a line break and the rest a letter from
                // U+4E00 on; a text of 20000 has about 100 breaks.
                const int r = int(random.bounded(200));
                t += r < 20    ? QChar(0x3002)
                     : r == 20 ? QChar('\n')
                               : QChar(0x4e00 + random.bounded(letters));
            }
            return t;
        };
        const QString source = text(20000), result = text(20000);
        const sources::Check c = sources::check(index_of({source}, minRun), result);
        const similarity::Comparison s = similarity::compare(source, result, minRun);
        QCOMPARE(c.whole.counted, s.counted);
        QCOMPARE(c.whole.copied, s.copied);
        QCOMPARE(sources::marks(c).size(), s.runs.size());
        QCOMPARE(c.sources.front().copied, s.copied);
    }

    void figures_perLineAndPerSourceLargestFirst() {
        const sources::Index index = index_of({X, Y + Z});
        const QString text = QString("甲" + X + "\n\n" + Y + Z + "\n无关的一行");
        const sources::Check c = sources::check(index, text);
        QCOMPARE(int(c.lines.size()), 4);
        QCOMPARE(c.lines[0].counted, 14);
        QCOMPARE(c.lines[0].copied, 13);
        QCOMPARE(c.lines[1].counted, 0);
        QCOMPARE(c.lines[2].copied, 26);
        QCOMPARE(c.lines[3].copied, 0);
        QCOMPARE(int(c.sources.size()), 2);
        // Source 1 comes first, with 26 characters against 13, though it was indexed second.
        QCOMPARE(c.sources[0].source, 1);
        QCOMPARE(c.sources[0].copied, 26);
        QCOMPARE(c.sources[1].copied, 13);
        // A line is unflagged when nothing in it is copied, the blank one included. The
        // parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(sources::unflagged_lines(c), (std::vector<bool>{false, true, false, true}));
        const std::vector<similarity::Run> marks = sources::marks(c);
        QCOMPARE(int(marks.size()), 2);
        QCOMPARE(text.mid(marks[1].begin, marks[1].end - marks[1].begin), QString(Y + Z));
    }

    void statusLine_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // 13 + 26 + 14 = 53 are counted; 39 of 53 is 73.6% and the second source's 26 of 53 is
        // 49.1%. The third source has one character and is too short to match.
        QTest::newRow("the largest source named")
            << QStringList{X, Y + Z, "无"}
            << QString(X + "，" + Y + Z + "，另有十四个字的句子在此处结束")
            << QStringLiteral("｜与来源相同：39 字，占 73.6%（最多：乙文.txt 49.1%）");
        QTest::newRow("nothing found") << QStringList{X} << QStringLiteral("无关")
                                       << QStringLiteral("｜与来源相同：0 字，占 0.0%");
        QTest::newRow("no sources") << QStringList{} << X << QString();
    }

    void statusLine() {
        QFETCH(QStringList, sources);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(sources::status_line(sources::check(index_of(sources), text), names), line);
    }

    void tipAt_namesSourceAndPage() {
        const sources::Index index = index_of({"一\f" + X, X + Y});
        const QString text = QString("前" + X + Y);
        const sources::Check c = sources::check(index, text);
        // Position 3 lies in X, which both sources have; position 20 lies in Y, at 14 to 26, which
        // the second alone has. That one has no pages and is shown by name.
        QCOMPARE(sources::tip_at(c, 3, names),
                 QStringLiteral("来源：甲文.pdf，第 2 页\n来源：乙文.txt"));
        QCOMPARE(sources::tip_at(c, 20, names), QStringLiteral("来源：乙文.txt"));
        QCOMPARE(sources::tip_at(c, 0, names), QString());
    }

    void report_isSelfContainedAndEscaped() {
        const sources::Index index = index_of({"<b>封面</b>\f" + X + "。", Y});
        const QString text = QString("<script>alert(1)</script>他写道：" + X + "。\n第二段“" + Y +
                                     "”[1]。\n参考文献\n[1] 某某");
        const sources::Check c = sources::check(index, text);
        const QString html = sources::report_html(c, text, {"a&b.pdf", "<乙>.txt"}, 13);
        for (const char* outside : {"http:", "https:", "src=", "<link", "url(", "@import"}) {
            QVERIFY2(!html.contains(QLatin1String(outside), Qt::CaseInsensitive), outside);
        }
        QVERIFY(!html.contains(QStringLiteral("<script>")));
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;")));
        QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        QVERIFY(html.contains(QStringLiteral("a&amp;b.pdf")));
        QVERIFY(html.contains(QStringLiteral("&lt;乙&gt;.txt")));
        // The whole figure; the sentence, its run marked, with its source and page.
        QVERIFY(html.contains(QStringLiteral("13 字，占 ")));
        QVERIFY(html.contains(QStringLiteral("<mark>") + X + QStringLiteral("</mark>。")));
        QVERIFY(html.contains(QStringLiteral("来源：a&amp;b.pdf，第 2 页")));
        QVERIFY(html.contains(QStringLiteral("引用（另计）")));
        QVERIFY(html.contains(QStringLiteral("参考文献，不计")));
        // Largest source first.
        QVERIFY(html.indexOf(QStringLiteral("a&amp;b.pdf</td>")) <
                html.indexOf(QStringLiteral("&lt;乙&gt;.txt</td>")));
    }

    // The report is written whole or not at all; a place that cannot be written says so.
    void saveReport_writesUtf8OrSaysWhy() {
        QTemporaryDir dir;
        const QString html = QStringLiteral("<p>查重报告</p>");
        const QString path = dir.filePath("报告.html");
        QString error;
        QVERIFY(sources::save_report(path, html, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), html);
        QVERIFY(!sources::save_report(dir.filePath("nosuch/报告.html"), html, &error));
        QVERIFY(error.contains("nosuch"));
        // The good report alone is listed, so neither attempt leaves a temporary file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"报告.html"});
    }

    void index_keepsEachWindowOfASourceOnce() {
        // 10000 characters have 9988 windows of 13 but two different ones, one starting with 甲 and
        // one with 乙.
        const QString repeated = QString("甲乙").repeated(5000);
        const sources::Index once = index_of({repeated});
        const sources::Index plain = index_of({X + Y + Z});
        // The bound is 24 bytes for each of the 10000 characters plus 4096, so 244096 in all.
        QVERIFY(once.bytes() < 24 * 10000 + 4096);
        const sources::Check c = sources::check(once, QString("甲乙").repeated(10));
        QCOMPARE(c.whole.copied, 20);
        QCOMPARE(int(c.runs.size()), 1);
        QVERIFY(plain.bytes() > 0);
    }
};

// No GUI application is needed, since nothing here draws or uses fonts.
QTEST_GUILESS_MAIN(TestSourceCheck)
#include "tst_sourcecheck.moc"
