#include <QtTest>

#include "keep.h"

namespace {

using Leg = std::function<std::optional<QString>(const QString&)>;

// A leg that answers each line through f, and remembers what it was sent.
Leg lines_through(std::function<QString(const QString&)> f, QStringList* sent) {
    // f is copied into the leg, but sent is a bare pointer, so the list must outlive the leg. One
    // call logs one entry holding the whole text, which lets a test tell a single call with five
    // lines from five calls. Empty lines skip f and stay empty, so the line count is the same
    // going out and coming back.
    return [f, sent](const QString& text) -> std::optional<QString> {
        if (sent) *sent << text;
        QStringList out;
        for (const QString& line : text.split('\n')) out << (line.isEmpty() ? line : f(line));
        return out.join('\n');
    };
}

}  // namespace

class TestKeep : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs maskAndRestore once for each row here. The answer column plays the service's
    // reply and need not resemble the line.
    void maskAndRestore_data() {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("restored");  // null: the line must go again unmasked
        const QStringList none;
        const QStringList robust{"鲁棒性"};
        QTest::newRow("a term, moved by the service") << robust << "提高鲁棒性的方法"
                                                      << "提高{1}的方法"
                                                      << "{1}的提高方法"
                                                      << "鲁棒性的提高方法";
        // Numbers follow the position in the line, not the order of the term list: the longer term
        // stands first in the line and gets {1}.
        QTest::newRow("overlapping terms: the longest wins")
            << QStringList{"神经网络", "图神经网络"} << "图神经网络与神经网络"
            << "{1}与{2}"
            << "{2}和{1}"
            << "神经网络和图神经网络";
        // Length decides before position. 鲁棒 starts at 0 and 棒性分析 at 1, and they share 棒; the
        // four-character term wins, so 鲁 stays as plain text. A plain left-to-right scan would
        // fail this row.
        QTest::newRow("a longer term starting later wins over a shorter one")
            << QStringList{"鲁棒", "棒性分析"} << "鲁棒性分析"
            << "鲁{1}"
            << "鲁{1}"
            << "鲁棒性分析";
        QTest::newRow("a term inside a citation") << QStringList{"12"} << "见[12]，共12项"
                                                  << "见{1}，共{2}项"
                                                  << "见{1}，共{2}项"
                                                  << "见[12]，共12项";
        // The spaces the answer puts between placeholders are dropped again, because the line had
        // none there.
        QTest::newRow("citation forms, adjacent placeholders")
            << none << "[1][2-4]［5］[6–7][1, 3,5]"
            << "{1}{2}{3}{4}{5}"
            << "{1} {2}{3} {4}{5}"
            << "[1][2-4]［5］[6–7][1, 3,5]";
        // With no placeholder sent out, there is nothing to count, so an answer that lost "[1,]"
        // is still accepted as it is.
        QTest::newRow("not citation marks") << none << "[a] [1-] [] [1,]"
                                            << "[a] [1-] [] [1,]"
                                            << "[a] [1-] []"
                                            << "[a] [1-] []";
        // The address ends before the Chinese full stop. The spaces added around {1} go, while the
        // one before {2} stays because the line had it.
        QTest::newRow("addresses and e-mail")
            << none << "见https://example.org/a?b=1。或写信给 li.ming@uni.edu.cn。"
            << "见{1}。或写信给 {2}。"
            << "见 {1} 。或写信给 {2}。"
            << "见https://example.org/a?b=1。或写信给 li.ming@uni.edu.cn。";
        // The bracket pair inside the address belongs to it; the closing bracket that matches
        // "(see" does not.
        QTest::newRow("an address in brackets") << none << "(see http://a.org/x_(1))."
                                                << "(see {1})."
                                                << "(see {1})."
                                                << "(see http://a.org/x_(1)).";
        // Full-width braces, full-width digits and spaces inside the braces all still count as a
        // placeholder.
        QTest::newRow("spaced out and full-width") << robust << "鲁棒性和[3]"
                                                   << "{1}和{2}"
                                                   << "｛ 1 ｝ 和 {２ }"
                                                   << "鲁棒性和[3]";
        // Where the line had a space beside the term, the answer's spacing is left alone, even a
        // doubled space.
        QTest::newRow("whitespace the line had stays") << QStringList{"GNN"} << "用 GNN 做"
                                                       << "用 {1} 做"
                                                       << "use {1}  do"
                                                       << "use GNN  do";
        QTest::newRow("a document's units, whole over what they hold")
            << robust << "如⟦[12]⟧所示，⟦公式⟧中的鲁棒性⟦注1⟧"
            << "如{1}所示，{2}中的{3}{4}"
            << "{2}中的{3}{4}，如{1}所示"
            << "⟦公式⟧中的鲁棒性⟦注1⟧，如⟦[12]⟧所示";
        QTest::newRow("an unclosed unit bracket is text") << none << "⟦[3] 和 ⟦图"
                                                          << "⟦{1} 和 ⟦图"
                                                          << "⟦{1} 和 ⟦图"
                                                          << "⟦[3] 和 ⟦图";
        // Each placeholder sent out must come back exactly once, in whatever order; otherwise
        // restore gives no value. QString() is null, which marks that outcome in the table.
        QTest::newRow("a missing one") << robust << "鲁棒性和[3]"
                                       << "{1}和{2}"
                                       << "{1}和" << QString();
        QTest::newRow("a doubled one") << robust << "鲁棒性和[3]"
                                       << "{1}和{2}"
                                       << "{1}和{2}{2}" << QString();
        QTest::newRow("eaten braces") << robust << "鲁棒性和[3]"
                                      << "{1}和{2}"
                                      << "1和2" << QString();
        QTest::newRow("one that never went out") << robust << "鲁棒性和[3]"
                                                 << "{1}和{2}"
                                                 << "{1}和{2}{3}" << QString();
        // Numbers already used in braces by the line are skipped, so the term gets {2} rather than
        // {1}. On the way back {1} and ｛ 3｝ are ordinary text.
        QTest::newRow("the line's own braces are not taken") << robust << "集合{1}与｛ 3｝含鲁棒性"
                                                             << "集合{1}与｛ 3｝含{2}"
                                                             << "集合{1}与｛ 3｝含{2}"
                                                             << "集合{1}与｛ 3｝含鲁棒性";
        // A term that starts or ends with a Latin letter or a digit stands apart from the
        // Latin words around it; Han characters, punctuation and spaces are boundaries.
        const QStringList ai{"AI"};
        QTest::newRow("not inside a Latin word") << ai << "MAIL、AIM、RAID"
                                                 << "MAIL、AIM、RAID"
                                                 << "MAIL, AIM"
                                                 << "MAIL, AIM";
        QTest::newRow("between Han characters") << ai << "用AI模型"
                                                << "用{1}模型"
                                                << "{1}模型用"
                                                << "AI模型用";
        QTest::newRow("at the line's start and end") << ai << "AI与MAIL和AI"
                                                     << "{1}与MAIL和{2}"
                                                     << "{2}和MAIL与{1}"
                                                     << "AI和MAIL与AI";
        QTest::newRow("punctuation and spaces around it") << ai << "(AI), AI-based AI's"
                                                          << "({1}), {2}-based {3}'s"
                                                          << "({1}), {2}-based {3}'s"
                                                          << "(AI), AI-based AI's";
        QTest::newRow("a digit after it") << ai << "AI2与AI 2"
                                          << "AI2与{1} 2"
                                          << "AI2与{1} 2"
                                          << "AI2与AI 2";
        QTest::newRow("a term ending in a digit")
            << QStringList{"GPT4"} << "GPT45、GPT4o、XGPT4、GPT4。"
            << "GPT45、GPT4o、XGPT4、{1}。"
            << "{1}"
            << "GPT4";
        // Each end of a term is judged by its own character. 图 is Han, so 大 may stand before it; N
        // is Latin, so a following s rules the match out. The next row mirrors this.
        QTest::newRow("a Han first character, a Latin last one")
            << QStringList{"图GNN"} << "图GNNs与大图GNN模型"
            << "图GNNs与大{1}模型"
            << "{1}"
            << "图GNN";
        QTest::newRow("a Latin first character, a Han last one")
            << QStringList{"GNN图"} << "XGNN图与GNN图s"
            << "XGNN图与{1}s"
            << "{1}s"
            << "GNN图s";
        QTest::newRow("a Han term inside Latin letters") << robust << "a鲁棒性b"
                                                         << "a{1}b"
                                                         << "a{1}b"
                                                         << "a鲁棒性b";
        // A combining accent after the term counts as part of the word, just like a letter outside
        // ASCII.
        QTest::newRow("accented Latin letters") << ai << "ÀAI、AIé、AI\u0301、ŁAI、AIḁ、AI"
                                                << "ÀAI、AIé、AI\u0301、ŁAI、AIḁ、{1}"
                                                << "{1}"
                                                << "AI";
        QTest::newRow("full-width letters and digits")
            << QStringList{"ＡＩ"} << "ＭＡＩＬ、ＡＩ２、用ＡＩ模型"
            << "ＭＡＩＬ、ＡＩ２、用{1}模型"
            << "{1}"
            << "ＡＩ";
        QTest::newRow("nothing kept") << robust << "普通的一句话"
                                      << "普通的一句话"
                                      << "别的话"
                                      << "别的话";
    }

    void maskAndRestore() {
        QFETCH(QStringList, terms);
        QFETCH(QString, line);
        QFETCH(QString, masked);
        QFETCH(QString, answer);
        QFETCH(QString, restored);
        // The Terms object is a temporary that is gone after this statement, so restore has to
        // work from the Line alone.
        const keep::Line m = keep::mask(line, keep::Terms(terms));
        QCOMPARE(m.masked, masked);
        // The line itself always comes back.
        QCOMPARE(keep::restore(m.masked, m), std::optional<QString>(line));
        const std::optional<QString> got = keep::restore(answer, m);
        // isNull, not isEmpty: an empty string would be a valid restored line, while null means
        // restore must refuse.
        if (restored.isNull()) {
            QVERIFY(!got);
        } else {
            QCOMPARE(got, std::optional<QString>(restored));
        }
    }

    // Entries are trimmed, empty ones between commas are dropped, and a repeated term keeps only
    // its first place.
    void parse_splitsAtBothCommas() {
        QCOMPARE(keep::parse(" 鲁棒性, 图神经网络，GNN ,,鲁棒性 "),
                 (QStringList{"鲁棒性", "图神经网络", "GNN"}));
    }

    void readFile_skipsCommentsAndBlankLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("terms.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file opens with a UTF-8 byte order mark, which must be skipped for the first line to
        // be seen as a comment. It also mixes CRLF and LF endings and has no newline after the
        // last term.
        f.write("\xef\xbb\xbf# field terms\r\n鲁棒性\r\n\r\n  图神经网络  \n#GNN\nGNN");
        // Writes are buffered, so the file is closed before read_file opens it by path.
        f.close();
        QCOMPARE(keep::read_file(path),
                 std::optional<QStringList>(QStringList{"鲁棒性", "图神经网络", "GNN"}));
        // A missing file and a directory must both give no value, which callers can tell apart
        // from an empty list.
        QVERIFY(!keep::read_file(dir.filePath("missing.txt")));
        QVERIFY(!keep::read_file(dir.path()));
    }

    // The way there loses the placeholders of the line with "吃"; the way back those of the
    // line with "回". Each goes again alone and whole, unmasked; the others keep their spans.
    void roundTrip_sendsLostLinesAgainUnmasked() {
        const QString text = "　　提高鲁棒性[1]。\n\n吃掉鲁棒性[2]。\n回来鲁棒性。\n无保留。";
        const keep::Terms terms(QStringList{"鲁棒性"});
        const keep::Text masked = keep::mask_text(text, terms);
        QVERIFY(masked.any());
        QStringList there, back, plain;
        keep::Legs legs;
        // The way there puts "en:" before each non-empty line, and the way back cuts those three
        // characters off again with mid(3).
        legs.there = lines_through(
            [](const QString& l) {
                QString out = "en:" + l;
                if (l.contains("吃")) out.remove('{').remove('}');
                return out;
            },
            &there);
        // A line lost on the way there travels back as an empty line, so the others keep their
        // positions.
        legs.back = lines_through(
            [](const QString& l) {
                QString out = l.mid(3);
                if (l.contains("回")) out.replace("{1}", "{1}{1}");
                return out;
            },
            &back);
        legs.unmasked = lines_through(
            [](const QString& l) { return QString(l).replace("鲁棒性", "稳健性"); }, &plain);
        const keep::Result r = keep::round_trip(text, masked, legs);
        QCOMPARE(r.text,
                 std::optional<QString>("　　提高鲁棒性[1]。\n\n吃掉稳健性[2]。\n回来稳健性。\n"
                                        "无保留。"));
        // A single entry shows that the whole text went in one call. Numbering starts again at {1}
        // on each line.
        QCOMPARE(there, QStringList{"　　提高{1}{2}。\n\n吃掉{1}{2}。\n回来{1}。\n无保留。"});
        // The line lost on the way there is not sent back.
        QCOMPARE(back, QStringList{"en:　　提高{1}{2}。\n\n\nen:回来{1}。\nen:无保留。"});
        // Lines lost in either direction are gathered into one unmasked call, in line order and
        // with their original text.
        QCOMPARE(plain, QStringList{"吃掉鲁棒性[2]。\n回来鲁棒性。"});
        // [2] came back unchanged unmasked: only the term is named.
        QCOMPARE(r.lost.size(), 2);
        // QCOMPARE leaves the test on failure, so the index is reached only when there are two
        // entries.
        QVERIFY(r.lost[0].contains("吃掉鲁棒性"));
        QVERIFY2(r.lost[0].endsWith("未能原样保留 “鲁棒性”"), qPrintable(r.lost[0]));
        // Lost placeholders alone do not set mismatch; a differing line count does, as the next
        // test shows.
        QVERIFY(!r.mismatch);
    }

    void roundTrip_aFailedLegGivesNoText() {
        const QString text = "鲁棒性。";
        const keep::Text masked = keep::mask_text(text, keep::Terms(QStringList{"鲁棒性"}));
        keep::Legs legs;
        legs.there = [](const QString&) { return std::optional<QString>(); };
        const keep::Result r = keep::round_trip(text, masked, legs);
        QVERIFY(!r.text);
        QVERIFY(r.lost.isEmpty());
        // One line goes out and two come back, so answers can no longer be paired with lines and
        // the whole text is refused.
        legs.there = [](const QString& t) { return std::optional<QString>(t + "\nx"); };
        const keep::Result joined = keep::round_trip(text, masked, legs);
        QVERIFY(!joined.text);
        QVERIFY(joined.mismatch);
    }
};

// The tests need no GUI, so a core application is enough. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestKeep)
#include "tst_keep.moc"
