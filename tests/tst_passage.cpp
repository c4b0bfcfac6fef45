/*
 * Tests how a text is cut into requests of limited length and put together again from the answers.
 * passage::plan records the text's lines, pieces, segments and requests: a request names a run of
 * segments, a segment a run of pieces, and a piece a range of the text. request_text gives what is
 * sent; assemble takes one answer for each segment, in order, and restores the whitespace that
 * stayed behind. Tables give the expected results for chosen texts, and a slower packing of the
 * same pieces gives them for random ones. cover_fault and without_cuts check a plan by its
 * definition, without a table.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "passage.h"

namespace {

QStringList request_texts(const passage::Plan& plan) {
    QStringList texts;
    for (int r = 0; r < int(plan.requests.size()); ++r) texts << plan.request_text(r);
    return texts;
}

// Answers as from a service that returns each segment unchanged, one for each segment in plan
// order, which is how assemble pairs them.
std::vector<QString> segment_texts(const passage::Plan& plan) {
    std::vector<QString> texts;
    for (size_t g = 0; g < plan.segments.size(); ++g) {
        texts.push_back(plan.segment_text(int(g)).toString());
    }
    return texts;
}

// The requests by their definition, the slow way: each line's content cut into pieces, and the
// pieces packed greedily; two pieces of a line in one request line keep the whitespace between
// them.
QStringList reference_requests(const QString& text, int limit, bool english) {
    QStringList requests;
    QString current;
    // used is the length of current in code points, kept up by adding each cost; last_line is the
    // line of the piece added last, and starts at -1 so that it equals no line's index.
    int used = 0, last_line = -1;
    const QStringList lines = text.split('\n');
    for (int l = 0; l < lines.size(); ++l) {
        const QString core = lines[l].trimmed();
        if (core.isEmpty()) continue;
        // A line within the limit stays one part, however many sentences it holds; only a longer
        // one is cut. The parts are views into core, so core must outlive them, and after may
        // point into it too. The cuts come from passage::pieces itself: this function checks the
        // planner against pieces, whose own cuts are fixed by the table in pieces_data.
        std::vector<QStringView> parts{QStringView(core)};
        if (passage::length(core) > limit) parts = passage::pieces(core, limit, english);
        const QChar* after = nullptr;  // where the piece before it ended
        for (const QStringView piece : parts) {
            const int size = passage::length(piece);
            const QStringView gap =
                after ? QStringView(after, piece.data() - after) : QStringView();
            bool joins = !current.isEmpty() && last_line == l;
            // A piece that joins its line pays for the whitespace before it, any other for a line
            // break. The gap's UTF-16 size is its length in code points, as no whitespace lies
            // outside the BMP. "One. Two. Three." with limit 9, in English: "One." sets used to 4,
            // "Two." costs 1 + 4 and makes 9, "Three." costs 1 + 6 and opens a new request.
            const int cost = joins ? int(gap.size()) + size : size + 1;
            if (!current.isEmpty() && used + cost > limit) {
                requests << current;
                current.clear();
                joins = false;
            }
            if (current.isEmpty()) {
                used = size;
            } else {
                current += joins ? gap.toString() : QString('\n');
                used += cost;
            }
            current += piece;
            last_line = l;
            after = piece.data() + piece.size();
        }
    }
    if (!current.isEmpty()) requests << current;
    return requests;
}

// What is wrong with the way plan's pieces cover its lines, or nothing: each line's content is
// its pieces in order, none empty or beginning or ending with whitespace, with only whitespace
// between them; each segment holds consecutive pieces of one line.
QString cover_fault(const passage::Plan& plan) {
    const QStringView text(plan.text);
    size_t p = 0;
    for (size_t l = 0; l < plan.lines.size(); ++l) {
        const passage::Line& line = plan.lines[l];
        if (!line.sent()) continue;
        // at is the end of what the pieces have covered so far. p runs on from line to line and is
        // not reset, so the pieces must come in the order of the lines.
        int at = line.core_begin;
        for (; p < plan.pieces.size() && plan.pieces[p].line == int(l); ++p) {
            const passage::Piece& piece = plan.pieces[p];
            const QStringView gap = text.mid(at, piece.begin - at);
            if (piece.begin < at || !gap.trimmed().isEmpty() ||
                (at == line.core_begin && piece.begin != at)) {
                return QString("piece %1 does not follow the one before").arg(p);
            }
            if (piece.end <= piece.begin || text[piece.begin].isSpace() ||
                text[piece.end - 1].isSpace()) {
                return QString("piece %1 is [%2]").arg(p).arg(plan.piece_text(int(p)));
            }
            at = piece.end;
        }
        if (at != line.core_end) return QString("line %1 is not covered").arg(l);
    }
    // A line that is not sent does not move p, so a piece that names one stops the walk: a later
    // sent line then looks uncovered, or, with none, p ends short of the size.
    if (p != plan.pieces.size()) return "pieces of lines that are not sent";
    int next = 0;
    for (const passage::Segment& g : plan.segments) {
        // Each segment must start where the last one ended, so none overlap and no piece is
        // skipped; a count below 1 is caught before it is used in an index. Comparing the lines of
        // the first and last piece is enough, since the walk above has shown that the pieces are
        // in line order.
        if (g.first != next || g.count < 1 ||
            plan.pieces[size_t(g.first)].line != plan.pieces[size_t(g.first + g.count - 1)].line) {
            return QString("a segment from piece %1").arg(g.first);
        }
        next += g.count;
    }
    return next == int(plan.pieces.size()) ? QString() : "pieces in no segment";
}

// The text as answers that repeat their segments make it, by definition: the whitespace at each
// cut between two segments of a line is gone, and everything else is as it was.
QString without_cuts(const passage::Plan& plan) {
    const QStringView text(plan.text);
    QString out;
    size_t g = 0;
    for (size_t l = 0; l < plan.lines.size(); ++l) {
        const passage::Line& line = plan.lines[l];
        if (l > 0) out += '\n';
        if (!line.sent()) {
            out += text.mid(line.begin, line.end - line.begin);
            continue;
        }
        out += text.mid(line.begin, line.core_begin - line.begin);
        // Segments of one line follow each other with nothing between them, while whitespace
        // inside a segment is part of its text. For "One. Two. Three." with limit 9, in English,
        // the segments are "One. Two." and "Three.", and the result is "One. Two.Three.". g runs
        // on over the lines, as a segment never spans two.
        for (;
             g < plan.segments.size() && plan.pieces[size_t(plan.segments[g].first)].line == int(l);
             ++g) {
            out += plan.segment_text(int(g));
        }
        out += text.mid(line.core_end, line.end - line.core_end);
    }
    return out;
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
        // The first half stands alone and the last two make a pair: 1 + 1. In the check above, the
        // low half comes before the high one, so neither has a partner.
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
        // 3 + 1 + 3 = 7 characters: over the limit of 6 here, but within the 7 of the next row,
        // where the two CRs are not counted.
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
        // 12 + 1 + 11 characters do not fit in 14, so the first two sentences part. "Mr." and "X"
        // share a request even if the full stop after "Mr." is taken for an end: 3 + 1 + 1 = 5.
        QTest::newRow("English: '. ' ends a sentence")
            << QString("Hello world. This is it. Mr. X") << 14 << true
            << QStringList{"Hello world.", "This is it.", "Mr. X"};
        QTest::newRow("'. ' is no end on the way to English")
            << QString("Hello world. This is it. Mr. X") << 14 << false
            << QStringList{"Hello world. T", "his is it. Mr.", "X"};
        QTest::newRow("English: quote after the full stop, decimals kept")
            << QString("He said \"go.\" Pi is 3.14 now.") << 16 << true
            << QStringList{"He said \"go.\"", "Pi is 3.14 now."};
        // The blank between two pieces counts where they share a request line.
        QTest::newRow("English: sentences packed with the blank between them")
            << QString("One. Two. Three.") << 9 << true << QStringList{"One. Two.", "Three."};
        QTest::newRow("a run of blanks over the limit is a cut")
            << QString("a      b") << 3 << false << QStringList{"a", "b"};
        QTest::newRow("nothing but whitespace: no request")
            << QString("　　\n \n\t") << 1 << false << QStringList{};
        // 4 + 1000 would pass the limit, so the first sentence goes alone; the run is cut at 1000,
        // and its other 500 halves go with the last 4 characters. A count that merged or skipped
        // lone halves would move that cut.
        const QString lone(1500, QChar(0xDC00));
        QTest::newRow("lone low surrogates count one each")
            << QString("第一句。" + lone + "第二句。") << 1000 << false
            << QStringList{"第一句。", lone.left(1000), lone.mid(1000) + "第二句。"};
    }

    // Every row: the requests expected, each within the limit, no blank request line, the
    // pieces cover the text, and answers that repeat the segments give the text back without
    // the whitespace at the cuts.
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
            // Each segment is one line of its request, so a line break within a segment or a lost
            // segment shows up as a different count.
            QCOMPARE(lines.size(), plan.requests[size_t(r)].count);
            for (const QString& line : lines) QVERIFY2(!line.trimmed().isEmpty(), qPrintable(sent));
        }
        QCOMPARE(cover_fault(plan), QString());
        QCOMPARE(passage::assemble(plan, segment_texts(plan)), without_cuts(plan));
    }

    // The planner reads long lines backwards from each cut; it must cut exactly where the
    // definition does, on texts made of the characters that matter.
    void plan_matchesTheDefinitionOnRandomTexts() {
        // Each entry is a string, not a QChar, because the last one is a surrogate pair. Braces
        // and ⟦ ⟧ are not among them: placeholders and units are tested by rows of pieces_data.
        const QStringList alphabet{"中", "文", "a", "b", "。", "！", "?",  "；", "…", "，",
                                   ":",  "”",  ")", " ", "　", ".",  "\n", "\r", "𠀀"};
        // The fixed seed gives the same texts in each run, so a failure can be repeated. bounded
        // leaves out its upper end: sizes are 1 to 59 entries and limits 1 to 13, small enough
        // that cuts come often.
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
            QCOMPARE(cover_fault(plan), QString());
            QCOMPARE(passage::assemble(plan, segment_texts(plan)), without_cuts(plan));
        }
    }

    void pieces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("English: the blank after '. '")
            << QString("It rained. We stayed in.") << 13 << true
            << QStringList{"It rained.", "We stayed in."};
        QTest::newRow("English: a closing quote stays with its sentence")
            << QString("He said \"go.\"  Then left.") << 14 << true
            << QStringList{"He said \"go.\"", "Then left."};
        QTest::newRow("Chinese: blanks after an end mark")
            << QString("今天下雨。 　我们在家。") << 6 << false
            << QStringList{"今天下雨。", "我们在家。"};
        QTest::newRow("after a comma") << QString("First, second, third") << 8 << false
                                       << QStringList{"First,", "second,", "third"};
        QTest::newRow("at the limit, on a blank")
            << QString("abc def ghi") << 4 << false << QStringList{"abc", "def", "ghi"};
        QTest::newRow("at the limit, inside a word")
            << QString("abcdefgh") << 3 << true << QStringList{"abc", "def", "gh"};
        // A cut at 6 would fall inside "{12}", after 4 + 2 characters, so it moves to before the
        // brace. The next piece is "{12}，", cut after its comma though a sixth character would
        // fit.
        QTest::newRow("at the limit, never inside a placeholder")
            << QString("统计年鉴{12}，并且") << 6 << false
            << QStringList{"统计年鉴", "{12}，", "并且"};
        // "见" and the unit make 1 + 11 = 12 characters and would fit, yet the expected cut is
        // before the unit, whose own comma is no place to cut. The unit then takes "的" to reach
        // 12.
        QTest::newRow("at a comma, never inside a unit")
            << QString("见⟦(王, 2020)⟧的结论") << 12 << false
            << QStringList{"见", "⟦(王, 2020)⟧的", "结论"};
        QTest::newRow("a unit longer than the limit is cut all the same")
            << QString("⟦(王, 2020)⟧") << 6 << false << QStringList{"⟦(王,", "2020)⟧"};
        QTest::newRow("braces that are no placeholder are text")
            << QString("ab{cd}ef") << 4 << true << QStringList{"ab{c", "d}ef"};
        QTest::newRow("a run of blanks over the limit")
            << QString("a \t　   b") << 2 << false << QStringList{"a", "b"};
        QTest::newRow("the text's outer whitespace")
            << QString(" \tHi. Yo.  ") << 3 << true << QStringList{"Hi.", "Yo."};
        QTest::newRow("whitespace alone") << QString(" \t　") << 1 << false << QStringList{};
    }

    // No piece begins or ends with the whitespace at a cut: it belongs to neither, and only
    // whitespace stands between two pieces.
    void pieces() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(bool, english);
        QFETCH(QStringList, pieces);
        QStringList got;
        // The pieces are views into text, so their pointers can be compared with its own. after
        // starts at the first character, which makes the first check cover the leading whitespace;
        // the check after the loop covers the rest, or the whole text when there are no pieces.
        const QChar* after = text.constData();
        for (const QStringView piece : passage::pieces(text, limit, english)) {
            got << piece.toString();
            QVERIFY(piece.data() >= after);
            QVERIFY(QStringView(after, piece.data() - after).trimmed().isEmpty());
            after = piece.data() + piece.size();
        }
        QCOMPARE(got, pieces);
        QVERIFY(QStringView(after, text.constData() + text.size() - after).trimmed().isEmpty());
    }

    void assembleAtCuts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("spaced");
        QTest::addColumn<QString>("assembled");
        // Cut at ". " and at a comma, as the way back from English cuts; the line's own
        // whitespace and the blank line stay.
        const QString english = "　　It rained. We stayed, at home. \n\nEnd.";
        // Limit 12 makes four segments: 10, 10 and 8 characters of the first line, whose content
        // has 30, and "End.", which is a segment of its own because a segment stays in one line.
        QTest::newRow("into Chinese: the service's blanks at the cuts dropped")
            << english << 12 << true << QStringList{"下雨了。 ", "我们待着， ", " 在家。", "完。"}
            << false << "　　下雨了。我们待着，在家。 \n\n完。";
        QTest::newRow("into English: one blank at each cut")
            << english << 12 << true << QStringList{"It rained.", "We stayed,", "at home.", "End."}
            << true << "　　It rained. We stayed, at home. \n\nEnd.";
        // Cut at a Chinese end mark and a comma, as the way to English cuts.
        QTest::newRow("from Chinese into English")
            << "第一句。第二句，第三句。" << 5 << false
            << QStringList{"First. ", "Second,", " third."} << true << "First. Second, third.";
        QTest::newRow("from Chinese into Chinese")
            << "第一句。第二句，第三句。" << 5 << false << QStringList{"甲。 ", "乙，", " 丙。"}
            << false << "甲。乙，丙。";
        QTest::newRow("inside a word: nothing added or lost")
            << "internationalisation" << 8 << true << QStringList{"internat", "ionalisa", "tion"}
            << false << "internationalisation";
        // The six blanks belong to no segment, so they do not come back: spaced alone decides
        // between none here and one in the next row.
        QTest::newRow("a line that is whitespace at a cut, into Chinese")
            << "a      b" << 3 << false << QStringList{"甲 ", "乙"} << false << "甲乙";
        QTest::newRow("a line that is whitespace at a cut, into English")
            << "a      b" << 3 << false << QStringList{"x", "y"} << true << "x y";
    }

    // The pieces' answers meet with one blank in a language written with spaces, and with none
    // in one written without, whatever blanks the service kept or added at a cut.
    void assembleAtCuts() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(bool, english);
        QFETCH(QStringList, answers);
        QFETCH(bool, spaced);
        QFETCH(QString, assembled);
        const passage::Plan plan = passage::plan(text, limit, english);
        QCOMPARE(int(plan.segments.size()), answers.size());
        const std::vector<QString> given(answers.begin(), answers.end());
        QCOMPARE(passage::assemble(plan, given, spaced), assembled);
    }

    void assemble_keepsLayoutAndJoinsPiecesOfALine() {
        const QString text = QString("　　第一句。第二句。\n\n尾行 \r\n");
        const passage::Plan plan = passage::plan(text, 4, false);
        // The first line's content has 8 characters and is cut in two; the blank line is not sent,
        // and the space and CR after the last text are not sent either.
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
        QTest::newRow("blanks on both sides make one") << "today. \t"
                                                       << "  He" << true << "today. He";
        QTest::newRow("comma, then a word") << "Second,"
                                            << "third" << true << "Second, third";
        QTest::newRow("a blank the service kept, Chinese") << "今天。 "
                                                           << "他" << false << "今天。他";
        QTest::newRow("a blank the service put first, Chinese") << "今天。"
                                                                << "　他" << false << "今天。他";
        // A spaced language alone does not bring a blank: none is put before this comma, nor, in
        // the next row, at the start of a line.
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
        // join changes line in place, and may drop blanks already at its end, as in the row that
        // starts from "today. \t".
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
        // A sentence has 14 fixed characters and 2 to 4 digits, so a paragraph's content has 415
        // to 440 characters and is not cut at a limit of 1000. Two paragraphs and a line break
        // make at most 881 and fit in one request; a third does not.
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
        // No paragraph was cut, so no whitespace is lost at a cut and the result is text itself,
        // where plan() has to compare with without_cuts.
        QCOMPARE(passage::assemble(plan, segment_texts(plan)), text);
    }
};

// No application object is created: the tests work on strings alone and need no event loop or
// screen.
QTEST_APPLESS_MAIN(TestPassage)
#include "tst_passage.moc"
