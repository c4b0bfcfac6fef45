#include <QRandomGenerator>
#include <QtTest>

#include "passage.h"

namespace {

QStringList request_texts(const passage::Plan& plan) {
    QStringList texts;
    for (int r = 0; r < int(plan.requests.size()); ++r) texts << plan.request_text(r);
    return texts;
}

std::vector<QString> segment_texts(const passage::Plan& plan) {
    std::vector<QString> texts;
    for (size_t g = 0; g < plan.segments.size(); ++g) {
        texts.push_back(plan.segment_text(int(g)).toString());
    }
    return texts;
}

// The requests by their definition, the slow way: each line's content cut into pieces, blank
// pieces kept out, and the pieces packed greedily.
QStringList reference_requests(const QString& text, int limit, bool english) {
    QStringList requests;
    QString current;
    int used = 0, last_line = -1;
    bool open = false;
    const QStringList lines = text.split('\n');
    for (int l = 0; l < lines.size(); ++l) {
        const QString core = lines[l].trimmed();
        if (core.isEmpty()) continue;
        std::vector<QStringView> parts{QStringView(core)};
        if (passage::length(core) > limit) parts = passage::pieces(core, limit, english);
        for (const QStringView piece : parts) {
            if (piece.trimmed().isEmpty()) {
                open = false;
                continue;
            }
            const int size = passage::length(piece);
            const bool joins = open && last_line == l;
            const int cost = joins || current.isEmpty() ? size : size + 1;
            if (!current.isEmpty() && used + cost > limit) {
                requests << current;
                current.clear();
                used = 0;
            }
            if (!current.isEmpty() && !joins) current += '\n';
            current += piece;
            used += current.size() == piece.size() ? size : cost;
            open = true;
            last_line = l;
        }
    }
    if (!current.isEmpty()) requests << current;
    return requests;
}

}  // namespace

class TestPassage : public QObject {
    Q_OBJECT

private slots:
    void length_countsCodePoints() {
        QCOMPARE(passage::length(u"a\n中"), 3);
        QCOMPARE(passage::length(QString::fromUtf8("𠀀x𠀁")), 3);
        QCOMPARE(passage::length(QString()), 0);
        // A lone surrogate reaches the service as U+FFFD: one character, whichever half it is.
        QCOMPARE(passage::length(QString("a") + QChar(0xDC00) + QChar(0xD800)), 3);
        QCOMPARE(passage::length(QString(QChar(0xDC00)) + QChar(0xD800) + QChar(0xDC00)), 2);
    }

    void plan_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("requests");

        QTest::newRow("fits: one request")
            << QString("你好。") << 10 << false << QStringList{"你好。"};
        QTest::newRow("paragraphs, blank and indented lines packed across lines")
            << QString("第一段。\n\n　　第二段。 \n") << 10 << false
            << QStringList{"第一段。\n第二段。"};
        QTest::newRow("line break counts")
            << QString("甲乙。\n丙丁。") << 6 << false << QStringList{"甲乙。", "丙丁。"};
        QTest::newRow("CRLF: the CR stays local")
            << QString("甲乙。\r\n丙丁。\r\n") << 7 << false << QStringList{"甲乙。\n丙丁。"};
        QTest::newRow("sentence end with closing quote")
            << QString("他说：“好。”然后走了。") << 8 << false
            << QStringList{"他说：“好。”", "然后走了。"};
        QTest::newRow("ellipsis, question, full stop")
            << QString("等等……然后呢？好的。") << 5 << false
            << QStringList{"等等……", "然后呢？", "好的。"};
        QTest::newRow("sentences packed greedily within a line")
            << QString("一。二。三。四。五。") << 4 << false
            << QStringList{"一。二。", "三。四。", "五。"};
        QTest::newRow("long sentence cut after its last comma-like mark")
            << QString("一二三，四五六，七八九十。") << 6 << false
            << QStringList{"一二三，", "四五六，", "七八九十。"};
        QTest::newRow("no punctuation: cut at the limit")
            << QString("abcdefghij") << 4 << false << QStringList{"abcd", "efgh", "ij"};
        QTest::newRow("outside the BMP: never inside a pair")
            << QString::fromUtf8("𠀀𠀁𠀂𠀃𠀄") << 2 << false
            << QStringList{QString::fromUtf8("𠀀𠀁"), QString::fromUtf8("𠀂𠀃"),
                           QString::fromUtf8("𠀄")};
        QTest::newRow("limit 1") << QString("a。b\nc") << 1 << false
                                 << QStringList{"a", "。", "b", "c"};
        QTest::newRow("English: '. ' ends a sentence")
            << QString("Hello world. This is it. Mr. X") << 14 << true
            << QStringList{"Hello world. ", "This is it. ", "Mr. X"};
        QTest::newRow("'. ' is no end on the way to English")
            << QString("Hello world. This is it. Mr. X") << 14 << false
            << QStringList{"Hello world. T", "his is it. Mr.", " X"};
        QTest::newRow("English: quote after the full stop, decimals kept")
            << QString("He said \"go.\" Pi is 3.14 now.") << 16 << true
            << QStringList{"He said \"go.\" ", "Pi is 3.14 now."};
        QTest::newRow("a run of blanks over the limit stays local")
            << QString("a      b") << 3 << false << QStringList{"a  ", " b"};
        QTest::newRow("nothing but whitespace: no request")
            << QString("　　\n \n\t") << 1 << false << QStringList{};
        const QString lone(1500, QChar(0xDC00));
        QTest::newRow("lone low surrogates count one each")
            << QString("第一句。" + lone + "第二句。") << 1000 << false
            << QStringList{"第一句。", lone.left(1000), lone.mid(1000) + "第二句。"};
    }

    // Every row: the requests expected, each within the limit, no blank request line, and the
    // text comes back exactly from its segments.
    void plan() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(bool, english);
        QFETCH(QStringList, requests);
        const passage::Plan plan = passage::plan(text, limit, english);
        QCOMPARE(request_texts(plan), requests);
        for (int r = 0; r < int(plan.requests.size()); ++r) {
            const QString sent = plan.request_text(r);
            QVERIFY(passage::length(sent) <= limit);
            QVERIFY(sent.toUcs4().size() <= limit);  // as the service counts what it receives
            const QStringList lines = sent.split('\n');
            QCOMPARE(lines.size(), plan.requests[size_t(r)].count);
            for (const QString& line : lines) QVERIFY2(!line.trimmed().isEmpty(), qPrintable(sent));
        }
        QCOMPARE(passage::assemble(plan, segment_texts(plan)), text);
    }

    // The planner reads long lines backwards from each cut; it must cut exactly where the
    // definition does, on texts made of the characters that matter.
    void plan_matchesTheDefinitionOnRandomTexts() {
        const QStringList alphabet{"中", "文", "a", "b", "。", "！", "?",  "；", "…", "，",
                                   ":",  "”",  ")", " ", "　", ".",  "\n", "\r", "𠀀"};
        QRandomGenerator random(20261215);
        for (int round = 0; round < 4000; ++round) {
            QString text;
            const int size = random.bounded(1, 60);
            for (int i = 0; i < size; ++i) text += alphabet[random.bounded(alphabet.size())];
            const int limit = random.bounded(1, 14);
            const bool english = random.bounded(2) == 1;
            const passage::Plan plan = passage::plan(text, limit, english);
            const QStringList expected = reference_requests(text, limit, english);
            if (request_texts(plan) != expected) {
                QString why = QString("text [%1], limit %2, english %3: got [%4], want [%5]")
                                  .arg(text)
                                  .arg(limit)
                                  .arg(english)
                                  .arg(request_texts(plan).join('|'), expected.join('|'));
                QFAIL(qPrintable(why.replace('\n', "⏎").replace('\r', "␍")));
            }
            QCOMPARE(passage::assemble(plan, segment_texts(plan)), text);
        }
    }

    void assemble_keepsLayoutAndJoinsPiecesOfALine() {
        const QString text = QString("　　第一句。第二句。\n\n尾行 \r\n");
        const passage::Plan plan = passage::plan(text, 4, false);
        QCOMPARE(request_texts(plan), (QStringList{"第一句。", "第二句。", "尾行"}));
        const std::vector<QString> answers{"A", "B", "C"};
        QCOMPARE(passage::assemble(plan, answers), QString("　　AB\n\nC \r\n"));
    }

    void join_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("spaced");
        QTest::addColumn<QString>("joined");
        QTest::newRow("sentence end, then a word") << "It is today."
                                                   << "He" << true << "It is today. He";
        QTest::newRow("word, then a word") << "in the"
                                           << "morning" << true << "in the morning";
        QTest::newRow("digit, then a digit") << "page 3"
                                             << "4 lines" << true << "page 3 4 lines";
        QTest::newRow("closing quote after the end") << "\"Go.\""
                                                     << "He" << true << "\"Go.\" He";
        QTest::newRow("question mark, then a digit") << "Why?"
                                                     << "2 reasons" << true << "Why? 2 reasons";
        QTest::newRow("a blank already there") << "today. "
                                               << "He" << true << "today. He";
        QTest::newRow("next starts with punctuation") << "word"
                                                      << ", and" << true << "word, and";
        QTest::newRow("first piece of the line") << ""
                                                 << "He" << true << "He";
        QTest::newRow("Chinese pieces meet directly") << "今天。"
                                                      << "他" << false << "今天。他";
        QTest::newRow("not spaced: English as it is") << "today."
                                                      << "He" << false << "today.He";
    }

    void join() {
        QFETCH(QString, line);
        QFETCH(QString, next);
        QFETCH(bool, spaced);
        QFETCH(QString, joined);
        passage::join(line, next, spaced);
        QCOMPARE(line, joined);
    }

    // The English halves of one line meet with a space: the way back can cut them again.
    void assemble_spacesEnglishHalvesOfALine() {
        const QString text = QString("　　第一句。第二句。\n尾行");
        const passage::Plan plan = passage::plan(text, 4, false);
        const std::vector<QString> answers{"First.", "Second.", "End"};
        QCOMPARE(passage::assemble(plan, answers, true), QString("　　First. Second.\nEnd"));
        QCOMPARE(passage::assemble(plan, answers), QString("　　First.Second.\nEnd"));
    }

    void largeText_isCutWithinTheLimitInOrder() {
        QString text;
        for (int p = 0; p < 40; ++p) {
            text += QString("　　");
            for (int s = 0; s < 25; ++s)
                text += QString("这是第%1段的第%2句话，内容不长。").arg(p).arg(s);
            text += QString("\n\n");
        }
        const passage::Plan plan = passage::plan(text, 1000, false);
        int previous_end = -1;
        for (size_t i = 0; i < plan.pieces.size(); ++i) {
            QVERIFY(plan.pieces[i].begin >= previous_end);
            previous_end = plan.pieces[i].end;
        }
        for (size_t r = 0; r + 1 < plan.requests.size(); ++r) {
            // Greedy: the next request's first piece would not have fitted.
            const passage::Request& next = plan.requests[r + 1];
            const int first = plan.segments[size_t(next.first)].first;
            QVERIFY(passage::length(plan.request_text(int(r))) +
                        passage::length(plan.piece_text(first)) + 1 >
                    1000);
        }
        QCOMPARE(passage::assemble(plan, segment_texts(plan)), text);
    }
};

QTEST_APPLESS_MAIN(TestPassage)
#include "tst_passage.moc"
