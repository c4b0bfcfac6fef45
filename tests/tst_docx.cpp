/*
 * Takes small Word packages through opening, rewriting and saving with tracked changes. A package
 * is zipped into a temporary folder and parsed into paragraphs, each with a kind and a text in
 * which citations, pictures and the like stand as ⟦…⟧ units; fixed replacements then change the
 * body, and the result is saved beside the source. Outputs are judged by parsing them again, by
 * comparing raw zip entries, by counting broken markup rules, and by what pandoc and LibreOffice
 * read. Further tests cover sentence splitting and alignment, plain text files and the session
 * that ties these together by line. Paragraph indexes, replacement texts and expected counts all
 * rest on the same fixture chapter, so a change there must be carried through them.
 */
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "docx.h"
#include "docxcheck.h"
#include "docxfixture.h"
#include "docxwrite.h"
#include "fakeserver.h"
#include "limitedtranslator.h"
#include "reapi.h"
#include "sentences.h"
#include "session.h"
#include "summary.h"
#include "testutil.h"
#include "textdoc.h"
#include "zipfile.h"

// Lets a Kind travel in a QVariant, which the test table's columns and QFETCH need. It has to
// stand at global scope, before the first use.
Q_DECLARE_METATYPE(docx::Kind)

namespace {

// The one entry whose contents a save may change; the raw comparison of entries exempts it by this
// name.
const QString kMain = QStringLiteral("word/document.xml");

// A .docx at dir/name around body, with the fixture's other parts.
QString make_docx(const QTemporaryDir& dir, const QString& body,
                  const QString& name = QStringLiteral("chapter.docx")) {
    QVector<docxfixture::Part> parts = docxfixture::other_parts();
    // The main part goes in third place, not last, so the order of entries is also put to the
    // test. The insertion needs at least two other parts in the list.
    parts.insert(2, docxfixture::Part{kMain, docxfixture::document_xml(body)});
    const QString path = dir.filePath(name);
    // Ends the whole run: without its input no test result would mean anything.
    if (!docxfixture::write_zip(path, parts)) qFatal("cannot write the fixture");
    return path;
}

// Gives the document as plain text with its tracked changes settled one way, "accept" or "reject".
// Unwrapped output keeps a paragraph on one line, so a search can span a whole sentence. If pandoc
// cannot start, takes over a minute or exits with an error, the log gets its error output and the
// caller gets a fixed text that matches no expected content.
QString pandoc(const QString& path, const QString& changes) {
    QProcess p;
    p.start("pandoc", {"--track-changes=" + changes, path, "-t", "plain", "--wrap=none"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return QStringLiteral("(pandoc failed)");
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The body's rewrite in these tests: each pair's first text becomes its second. Each first
// text stands once in the chapter, in a body paragraph.
const QVector<QPair<QString, QString>> kChanges{
    {"本研究讨论了", "本文讨论了"},
    {"多种方法进行分析", "多种手段进行分析"},
    {"研究表明", "研究显示"},
    {"已被广泛使用", "已被普遍采用"},
    {"仔细的清洗", "认真的整理"},
    {"均为平均值", "均为均值"},
    {"如下图所示", "如图所示"},
    {"都很有用", "颇有价值"},
    {"第二句的方法将被改写", "第二句的做法已被改写"},
};

// Works on one paragraph or on pandoc's output for the whole chapter. The second use gives the
// expected text after acceptance, and holds because each first text stands once in the chapter.
QString changed(QString text) {
    for (const auto& [from, to] : kChanges) text.replace(from, to);
    return text;
}

// Keeps kept and empty paragraphs too, so that entry i is the text of paragraph i, the shape in
// which save takes its texts.
QStringList texts_of(const docx::Document& doc) {
    QStringList out;
    for (const docx::Paragraph& p : doc.paragraphs) out << p.text;
    return out;
}

// Paragraphs that are not body text return their own text, so save sees no change in them and the
// indexes stay aligned.
QStringList rewritten(const docx::Document& doc) {
    QStringList out;
    for (const docx::Paragraph& p : doc.paragraphs) {
        out << (p.kind == docx::Kind::Body ? changed(p.text) : p.text);
    }
    return out;
}

// A fixed UTC time makes the date attribute predictable: it is written as 2027-01-04T06:30:05Z.
// The author is left at its default.
docxwrite::Revision revision() {
    docxwrite::Revision r;
    r.when = QDateTime(QDate(2027, 1, 4), QTime(6, 30, 5), Qt::UTC);
    return r;
}

// The end is exclusive: begin 10 and end 14 give the four characters 10 to 13. The result is a
// view into the part, so the document that owns the part must outlive it.
QStringView slice(const QString& part, int begin, int end) {
    return QStringView(part).mid(begin, end - begin);
}

// Whether each unit of the old paragraph stands, byte for byte and in order, in the new one.
bool units_in_order(const docx::Document& old, int index, const docx::Document& now) {
    const QString in =
        slice(now.part, now.paragraphs[index].begin, now.paragraphs[index].end).toString();
    // The search resumes after the previous hit, which is what checks the order: a unit of 30
    // characters found at 100 sends the next search to 130. Two equal units therefore need two
    // separate copies in the new paragraph.
    int from = 0;
    for (const docx::Piece& pc : old.paragraphs[index].pieces) {
        // Text may be reworded or split between runs, so it is no evidence of a lost unit.
        if (pc.type == docx::Piece::Text) continue;
        const int at = in.indexOf(slice(old.part, pc.begin, pc.end), from);
        if (at < 0) return false;
        from = at + (pc.end - pc.begin);
    }
    return true;
}

// Hidden entries count as well, so a temporary file with a leading dot would show. Sorting by name
// lets two listings be compared directly.
QStringList listing(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// Slots that touch files each make their own temporary folder, which goes when they return, so
// they can run alone or in any order. A slot ending in _data fills the table for the slot of the
// same name.
class TestDocx : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A failure here stops the run before the first test. LibreOffice, by contrast, is
        // optional and its test skips itself.
        if (QStandardPaths::findExecutable("pandoc").isEmpty()) QFAIL("pandoc is needed");
    }

    void kinds_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("index");
        // The index counts paragraphs in the order they begin in the part, including those nested
        // in text boxes, tables or runs.
        QTest::addColumn<docx::Kind>("kind");
        QTest::addColumn<QString>("text");
        using K = docx::Kind;
        const QString chapter = docxfixture::chapter_body();
        QTest::newRow("heading, localised style id") << chapter << 0 << K::Heading << "第一章 绪论";
        QTest::newRow("heading, style based on it")
            << chapter << 12 << K::Heading << "1.1 研究背景";
        QTest::newRow("many runs, markers")
            << chapter << 1 << K::Body
            << "本研究讨论了城市交通的拥堵问题。我们采用了多种方法进行分析。结论留到最后。";
        QTest::newRow("Zotero citation")
            << chapter << 2 << K::Body
            << "前人的研究表明交通流量与时间有关⟦[1]⟧。这一点已被反复证实。";
        QTest::newRow("EndNote citation, nested field")
            << chapter << 3 << K::Body
            << "模型的建立参考了经典的排队理论⟦[2]⟧。该理论已被广泛使用。";
        QTest::newRow("footnote reference")
            << chapter << 4 << K::Body << "数据来源于统计年鉴⟦注1⟧，并经过了仔细的清洗。";
        QTest::newRow("equation") << chapter << 5 << K::Body
                                  << "速度的计算公式为⟦公式⟧，其中的变量均为平均值。";
        QTest::newRow("picture") << chapter << 6 << K::Body << "交通流量的变化如下图所示。⟦图⟧";
        QTest::newRow("caption by SEQ field")
            << chapter << 7 << K::Caption << "图 1 交通流量示意图";
        QTest::newRow("hyperlink")
            << chapter << 8 << K::Body << "更多的资料可以参见⟦交通网站⟧。这些资料都很有用。";
        QTest::newRow("table cell") << chapter << 10 << K::Table << "流量";
        QTest::newRow("existing revision")
            << chapter << 11 << K::Revisions << "原有的方法已经被修订过了。";
        QTest::newRow("tab, page break mark")
            << chapter << 13 << K::Body
            << "第一句没有变化。第二句的方法将被改写。⟦制表⟧第三句也保持原样。";
        // The field opens in the first paragraph and closes in the third. The middle one has no
        // field markup of its own, so its kind can come only from field state carried over from
        // the paragraph before. The fourth shows that the state ends with the field.
        const QString toc =
            "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o "
            "\"1-3\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
            "<w:r><w:t>第一章 绪论 1</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>第二章 方法 5</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>第三章 结果 9</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/>"
            "</w:r></w:p><w:p><w:r><w:t>正文从这里开始。</w:t></w:r></w:p>";
        QTest::newRow("field over paragraphs: first") << toc << 0 << K::Toc << "第一章 绪论 1";
        QTest::newRow("field over paragraphs: inside") << toc << 1 << K::Toc << "第二章 方法 5";
        QTest::newRow("field over paragraphs: last") << toc << 2 << K::Toc << "第三章 结果 9";
        QTest::newRow("field over paragraphs: after") << toc << 3 << K::Body << "正文从这里开始。";
        const QString bibliography =
            "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> ADDIN "
            "ZOTERO_BIBL {\"uncited\":[]} CSL_BIBLIOGRAPHY </w:instrText></w:r><w:r>"
            "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>[1] 张三. 交通.</w:t></w:r>"
            "</w:p><w:p><w:r><w:t>[2] 李四. 流量.</w:t></w:r><w:r>"
            "<w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
        // The second entry is the one checked: the instruction that names the field stands in the
        // paragraph before it.
        QTest::newRow("bibliography field")
            << bibliography << 1 << K::Bibliography << "[2] 李四. 流量.";
        // The words Bibliography and TOC stand in the citation's title data. Searching the whole
        // instruction for them would turn a body paragraph into a list entry; the field's own code
        // has to decide.
        QTest::newRow("a citation whose data names a bibliography")
            << "<w:p><w:r><w:t>见</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>"
               "<w:instrText> ADDIN ZOTERO_ITEM CSL_CITATION {\"title\":\"A Bibliography "
               "of TOC\"} </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
               "<w:r><w:t>[3]</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
               "<w:r><w:t>。</w:t></w:r></w:p>"
            << 0 << K::Body << "见⟦[3]⟧。";
        // A text box is stored twice, once in mc:Choice and once in mc:Fallback for readers that
        // lack the first. Its paragraph must be read once: were both copies taken, index 2 would
        // be the second copy and not the paragraph after the box.
        const QString box =
            "<w:p><w:r><w:t>正文里有一个文本框。</w:t></w:r><w:r><mc:AlternateContent>"
            "<mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent><w:p><w:r><w:t>框中的字</w:t>"
            "</w:r></w:p></w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict>"
            "<v:textbox><w:txbxContent><w:p><w:r><w:t>框中的字</w:t></w:r></w:p></w:txbxContent>"
            "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>"
            "<w:p><w:r><w:t>后一段。</w:t></w:r></w:p>";
        QTest::newRow("text box: the holder")
            << box << 0 << K::Body << "正文里有一个文本框。⟦文本框⟧";
        QTest::newRow("text box: its paragraph, once") << box << 1 << K::TextBox << "框中的字";
        QTest::newRow("text box: then the next") << box << 2 << K::Body << "后一段。";
        // Outline levels count from zero, so 1 is a second-level heading. Values 0 to 8 are
        // headings, and 9 stands for body text, which the next row covers.
        QTest::newRow("outline level") << "<w:p><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr><w:r>"
                                          "<w:t>2.1 方法</w:t></w:r></w:p>"
                                       << 0 << K::Heading << "2.1 方法";
        QTest::newRow("outline level 9 is body")
            << "<w:p><w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr><w:r><w:t>正文。</w:t></w:r></w:p>"
            << 0 << K::Body << "正文。";
        // No words were inserted or deleted here, only formatting was changed, yet that is a
        // revision too and the paragraph must be kept.
        QTest::newRow("formatting change")
            << "<w:p><w:r><w:rPr><w:b/><w:rPrChange w:id=\"3\" w:author=\"x\"><w:rPr/>"
               "</w:rPrChange></w:rPr><w:t>加粗了。</w:t></w:r></w:p>"
            << 0 << K::Revisions << "加粗了。";
        // Brackets typed by the writer look just like a unit's marks and could not be told apart
        // on the way back. Such a paragraph is classed as Other, which keeps it out of the
        // rewrite.
        QTest::newRow("text like a token") << "<w:p><w:r><w:t>符号⟦不是单元⟧。</w:t></w:r></w:p>"
                                           << 0 << K::Other << "符号⟦不是单元⟧。";
        QTest::newRow("markup inside a text")
            << "<w:p><w:r><w:t>半句<w:b/>半句。</w:t></w:r></w:p>" << 0 << K::Other << "半句半句。";
        // The outer paragraph begins first and has index 0, the inner one 1. Both are classed as
        // Other, as the next row shows.
        QTest::newRow("a paragraph inside a run")
            << "<w:p><w:r><w:t>外面。</w:t><w:p><w:r><w:t>里面。</w:t></w:r></w:p></w:r></w:p>" << 1
            << K::Other << "里面。";
        QTest::newRow("the run that holds it") << "<w:p><w:r><w:t>外面。</w:t><w:p><w:r><w:t>里面。"
                                                  "</w:t></w:r></w:p></w:r></w:p>"
                                               << 0 << K::Other << "外面。";
        QTest::newRow("a field ending where none began")
            << "<w:p><w:r><w:t>句子。</w:t></w:r><w:r><w:fldChar "
               "w:fldCharType=\"end\"/></w:r></w:p>"
            << 0 << K::Field << "句子。";
        // A paragraph made up of units alone has nothing to rewrite. It counts as blank, though
        // its text still carries the unit.
        QTest::newRow("only a picture")
            << "<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>" << 0 << K::Blank
            << "⟦图⟧";
        // Adjacent units stay three separate tokens, each of which has to come back by itself.
        QTest::newRow("simple field, content control, page break")
            << "<w:p><w:r><w:t>见</w:t></w:r><w:fldSimple w:instr=\" REF _Ref1 \\h \"><w:r>"
               "<w:t>表 2</w:t></w:r></w:fldSimple><w:sdt><w:sdtContent><w:r><w:t>(王, 2020)</w:t>"
               "</w:r></w:sdtContent></w:sdt><w:r><w:br w:type=\"page\"/></w:r></w:p>"
            << 0 << K::Body << "见⟦表 2⟧⟦(王, 2020)⟧⟦分页⟧";
    }

    // What a reader compares: neither the table of contents nor the reference list.
    void bodyText_leavesOutTheListsOfTheDocument() {
        QTemporaryDir dir;
        // Five paragraphs: a contents entry, one sentence, an empty paragraph and two references.
        // The reference field spans the last two.
        const QString body =
            "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC "
            "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>"
            "<w:t>第一章 1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
            "<w:p><w:r><w:t>正文的一段。</w:t></w:r></w:p><w:p/>"
            "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> ADDIN "
            "EN.REFLIST </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
            "<w:r><w:t>[1] 文献。</w:t></w:r></w:p><w:p><w:r><w:t>[2] 文献。</w:t></w:r><w:r>"
            "<w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
        const docx::Opened opened = docx::open(make_docx(dir, body));
        QVERIFY(opened.document);
        // The exact match also shows that the dropped and empty paragraphs leave no blank lines
        // behind.
        QCOMPARE(docx::body_text(*opened.document), "正文的一段。");
    }

    void kinds() {
        QFETCH(QString, body);
        QFETCH(int, index);
        QFETCH(docx::Kind, kind);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const docx::Opened opened = docx::open(make_docx(dir, body));
        QVERIFY2(opened.document, qPrintable(opened.error));
        const docx::Document& doc = *opened.document;
        // Indexing past the end of the list is undefined, so a parse that finds too few paragraphs
        // must stop here.
        QVERIFY(index < doc.paragraphs.size());
        QCOMPARE(doc.paragraphs[index].text, text);
        QCOMPARE(doc.paragraphs[index].kind, kind);
    }

    void plainTextForReaders() {
        QTemporaryDir dir;
        const docx::Opened opened = docx::open(make_docx(dir, docxfixture::chapter_body()));
        QVERIFY(opened.document);
        const auto& ps = opened.document->paragraphs;
        QCOMPARE(ps.size(), 14);
        // In the plain text a citation loses its ⟦⟧ marks but keeps the [1] a reader sees. The
        // body text below has no trace of the footnote mark.
        QCOMPARE(ps[2].plain, "前人的研究表明交通流量与时间有关[1]。这一点已被反复证实。");
        QCOMPARE(ps[8].plain, "更多的资料可以参见交通网站。这些资料都很有用。");
        QCOMPARE(ps[11].plain, "原有的方法已经被修订过了。");
        const QStringList body = docx::body_text(*opened.document).split('\n');
        QCOMPARE(body.size(), 14);
        QCOMPARE(body[4], "数据来源于统计年鉴，并经过了仔细的清洗。");
        // The counts have to add up to the 14 paragraphs: 8 rewritten and 2 + 1 + 2 + 1 = 6 kept.
        QCOMPARE(summary::line("chapter.docx", *opened.document),
                 "文档：chapter.docx · 8 段改写 · 6 段保留（标题 2、图表题 1、表格 2、修订 1）");
    }

    // The whole way: open, rewrite the body, save, and read the file back as others do.
    void save_tracksEachChangedSentenceAndKeepsTheRest() {
        QTemporaryDir dir;
        const QString in = make_docx(dir, docxfixture::chapter_body());
        const QString out = dir.filePath("chapter.改写.docx");
        const docx::Opened opened = docx::open(in);
        QVERIFY(opened.document);
        const docx::Document& doc = *opened.document;
        // Save gets the path of the source as well as the parsed document: the parsed form covers
        // the text, and the other entries of the package have to come from the file itself.
        const docxwrite::Saved saved = docxwrite::save(in, out, doc, rewritten(doc), revision());
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        // Nine replacements fall into eight paragraphs, because paragraph 1 holds two of them, in
        // different sentences.
        QCOMPARE(saved.changed, (QVector<int>{1, 2, 3, 4, 5, 6, 8, 13}));
        QCOMPARE(saved.refused, QVector<int>());

        // Every other entry as it was, raw; the main part's entry keeps its attributes.
        const QVector<docxfixture::Raw> before = docxfixture::raw_entries(in);
        const QVector<docxfixture::Raw> after = docxfixture::raw_entries(out);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].name, before[i].name);
            QCOMPARE(after[i].attributes, before[i].attributes);
            QCOMPARE(after[i].opsys, before[i].opsys);
            if (before[i].name != kMain)
                QVERIFY2(after[i] == before[i], qPrintable(before[i].name));
        }

        const QByteArray part = docxfixture::entry(out, kMain);
        // The count maps each broken rule to how often it is broken, so an empty map means the new
        // markup breaks none.
        QCOMPARE(docxcheck::count(part), (QMap<QString, int>()));
        const docx::Opened reread = docx::parse(part, docxfixture::entry(out, "word/styles.xml"));
        QVERIFY(reread.document);
        const docx::Document& now = *reread.document;
        QCOMPARE(now.paragraphs.size(), doc.paragraphs.size());
        for (int i = 0; i < doc.paragraphs.size(); ++i) {
            const docx::Paragraph& p = doc.paragraphs[i];
            if (saved.changed.contains(i)) {
                QVERIFY2(units_in_order(doc, i, now), qPrintable(QString::number(i)));
                // A paragraph that now holds tracked changes is itself read as revised, so opening
                // the output for another rewrite would leave it alone.
                QCOMPARE(now.paragraphs[i].kind, docx::Kind::Revisions);
            } else {
                QCOMPARE(slice(now.part, now.paragraphs[i].begin, now.paragraphs[i].end),
                         slice(doc.part, p.begin, p.end));
            }
        }
        // The part outside the paragraphs too: the prolog, the root's namespaces, sectPr.
        QVERIFY(part.startsWith(docxfixture::document_xml(QString()).left(200)));
        QVERIFY(
            part.endsWith("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"
                          "</w:body></w:document>"));

        // Revision ids: new, apart from the bookmark's and the old revision's.
        const QRegularExpression ids(
            "<w:(ins|del) w:id=\"(\\d+)\" w:author=\"([^\"]*)\" "
            "w:date=\"([^\"]*)\"");
        // Starts with the ids the chapter already uses, 0 for the bookmark and 5 for the old
        // revision. A new id that repeats one of these or another new one is caught.
        QSet<QString> seen{"0", "5"};
        int revisions = 0;
        for (auto m = ids.globalMatch(QString::fromUtf8(part)); m.hasNext();) {
            const QRegularExpressionMatch one = m.next();
            // The chapter's own revision is told by its author and skipped, or its id 5 would
            // count as a duplicate.
            if (one.captured(3) == "张三") continue;
            QVERIFY2(!seen.contains(one.captured(2)), qPrintable(one.captured(2)));
            seen.insert(one.captured(2));
            QVERIFY(one.captured(2).toInt() > 5);
            QCOMPARE(one.captured(3), "Sorvane");
            QCOMPARE(one.captured(4), "2027-01-04T06:30:05Z");
            ++revisions;
        }
        // A lower bound: each changed paragraph needs at least one deletion and one insertion, so
        // eight give 16. The true number is higher, as one paragraph has two changed sentences and
        // a deletion is written in pieces where a marker cuts it.
        QVERIFY(revisions >= 2 * saved.changed.size());
        // Unchanged sentences stay outside: one of them in a changed paragraph.
        QVERIFY(!part.contains("<w:delText xml:space=\"preserve\">结论留到最后。"));
        QVERIFY(!part.contains("<w:delText xml:space=\"preserve\">第一句没有变化。"));
        // The new sentence takes the formatting of the run where the old one began.
        QVERIFY(part.contains("<w:ins w:id=\"") &&
                QRegularExpression("<w:ins [^>]*><w:r><w:rPr><w:i/></w:rPr><w:t "
                                   "xml:space=\"preserve\">我们采用了多种手段进行分析。</w:t>")
                    .match(QString::fromUtf8(part))
                    .hasMatch());

        // Accepting settles the old revision along with the new ones, so the input must be read
        // with its own revision accepted too. The two texts then differ by the nine replacements
        // and nothing else.
        const QString original = pandoc(in, "accept");
        // Rejected, the new revisions go and the old one is rejected with them.
        QCOMPARE(pandoc(out, "reject"), pandoc(in, "reject"));
        QCOMPARE(pandoc(out, "accept"), changed(original));
        // Two failed runs of pandoc would also give equal texts. Looking for words the chapter
        // holds shows that the file was really read.
        QVERIFY(original.contains("[1]") && original.contains("交通网站"));
    }

    // The body through the round trip of a fake service: the units go out as placeholders
    // and come back byte for byte where they land.
    void save_afterTheRoundTrip_keepsEveryUnit() {
        QTemporaryDir dir;
        const QString in = make_docx(dir, docxfixture::chapter_body());
        const QString out = dir.filePath("out.docx");
        const docx::Opened opened = docx::open(in);
        QVERIFY(opened.document);
        const docx::Document& doc = *opened.document;
        QStringList body;
        // Maps lines back to paragraphs: where[k] is the index of the paragraph sent as line k.
        QVector<int> where;
        for (int i = 0; i < doc.paragraphs.size(); ++i) {
            if (doc.paragraphs[i].kind != docx::Kind::Body) continue;
            body << doc.paragraphs[i].text;
            where << i;
        }
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
        QStringList sent;
        // Called for both directions of the translation. The way out returns the line unchanged;
        // the way back applies the replacements and moves a placeholder, so both the wording and
        // the position of a unit change.
        fake.set_translator([&](const QString& line, const QString& target) {
            sent << line;
            // Back from English, the placeholder moves to the front of the line.
            if (target == "zh") {
                QString t = changed(line);
                // Moves the first placeholder to the front: "ab{0}c" becomes "{0}abc". Further
                // placeholders keep their places, and a line without one is returned with just its
                // replacements.
                const QRegularExpressionMatch m = QRegularExpression("\\{\\d+\\}").match(t);
                if (m.hasMatch())
                    t = m.captured(0) + t.remove(m.capturedStart(), m.capturedLength());
                return t;
            }
            return line;
        });
        reapi::Reapi backend(fake.reapi_config());
        const std::optional<QString> result = backend.rewrite(body.join('\n'), {});
        QVERIFY(result);
        // No opening mark of a unit may reach the service, which could translate or drop what
        // stands inside it.
        for (const QString& s : sent) QVERIFY2(!s.contains(docx::kOpen), qPrintable(s));
        QStringList texts = texts_of(doc);
        const QStringList lines = result->split('\n');
        // Checked before the loop below indexes lines by k: the service must give back one line
        // for each line sent.
        QCOMPARE(lines.size(), where.size());
        // Kept paragraphs still hold their own text from texts_of, so only the body lines are
        // overwritten.
        for (int k = 0; k < where.size(); ++k) texts[where[k]] = lines[k];
        const docxwrite::Saved saved = docxwrite::save(in, out, doc, texts, revision());
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(saved.refused, QVector<int>());
        const docx::Opened reread = docx::parse(docxfixture::entry(out, kMain));
        QVERIFY(reread.document);
        for (const int i : saved.changed) QVERIFY(units_in_order(doc, i, *reread.document));
        const QString accepted = pandoc(out, "accept");
        QVERIFY2(accepted.contains("^([1])前人的研究显示交通流量与时间有关。这一点已被反复证实。"),
                 qPrintable(accepted));
        // This [1] is pandoc's mark for the footnote, now in front of its sentence. The ^([1])
        // above is the citation, set as superscript in plain output.
        QVERIFY(accepted.contains("[1]数据来源于统计年鉴，并经过了认真的整理。"));
        QCOMPARE(pandoc(out, "reject"), pandoc(in, "reject"));
    }

    // New markup takes the paragraph's own prefix, declared where it has none.
    void save_writesInTheParagraphsOwnNamespacePrefix_data() {
        QTest::addColumn<QString>("body");
        // Both rows use the same namespace under another name, declared on the paragraph itself.
        // Copying the prefix matters because elements are matched by namespace. A default
        // namespace does not reach attributes, so an id or author attribute still needs a prefix
        // bound to this address.
        const QString w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
        QTest::newRow("the default namespace")
            << "<p xmlns=\"" + w + "\"><r><t>一句。二句。</t></r></p>";
        QTest::newRow("a prefix of its own")
            << "<x:p xmlns:x=\"" + w + "\"><x:r><x:t>一句。二句。</x:t></x:r></x:p>";
    }

    void save_writesInTheParagraphsOwnNamespacePrefix() {
        QFETCH(QString, body);
        QTemporaryDir dir;
        const QString in = make_docx(dir, body);
        const QString out = dir.filePath("out.docx");
        const docx::Opened opened = docx::open(in);
        QVERIFY(opened.document);
        // Asking by value(0) gives an empty paragraph when none was parsed, so the comparison
        // fails in the ordinary way instead of reading past the list.
        QCOMPARE(opened.document->paragraphs.value(0).text, "一句。二句。");
        const docxwrite::Saved saved =
            docxwrite::save(in, out, *opened.document, {"一句。改过的二句。"}, revision());
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(docxcheck::count(docxfixture::entry(out, kMain)), (QMap<QString, int>()));
        // Pandoc ends its output with a newline. Both readings come out whole only if the new runs
        // belong to the right namespace, since elements of another would not be read as Word text.
        QCOMPARE(pandoc(out, "accept"), "一句。改过的二句。\n");
        QCOMPARE(pandoc(out, "reject"), "一句。二句。\n");
    }

    // A paragraph whose units do not all come back in order is saved as it was, and named.
    void lostUnits_leaveTheParagraphAsItWas_data() {
        QTest::addColumn<QString>("text");
        // Each row replaces paragraph 2, whose single unit is ⟦[1]⟧. The wording changes as well,
        // so the paragraph would be saved with revisions if the unit were intact.
        QTest::newRow("deleted") << "前人的研究显示交通流量与时间有关。这一点已被反复证实。";
        QTest::newRow("broken by an edit")
            << "前人的研究显示交通流量与时间有关⟦[1]。这一点已被反复证实。";
        QTest::newRow("edited inside")
            << "前人的研究显示交通流量与时间有关⟦[7]⟧。这一点已被反复证实。";
        // One unit too many is refused like one too few: the citation may come back once only.
        QTest::newRow("doubled") << "前人的研究显示⟦[1]⟧交通流量与时间有关⟦[1]⟧。";
    }

    void lostUnits_leaveTheParagraphAsItWas() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString in = make_docx(dir, docxfixture::chapter_body());
        const QString out = dir.filePath("out.docx");
        const docx::Opened opened = docx::open(in);
        QVERIFY(opened.document);
        const docx::Document& doc = *opened.document;
        QStringList texts = rewritten(doc);
        // The other paragraphs keep their valid rewrites, which lets the test tell one refused
        // paragraph from a refused save.
        texts[2] = text;
        const docxwrite::Saved saved = docxwrite::save(in, out, doc, texts, revision());
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(saved.refused, QVector<int>{2});
        // The save succeeds as a whole: paragraph 2 is left out while paragraph 1 gets its
        // revisions.
        QVERIFY(!saved.changed.contains(2) && saved.changed.contains(1));
        const docx::Opened reread = docx::parse(docxfixture::entry(out, kMain));
        QVERIFY(reread.document);
        const docx::Paragraph& now = reread.document->paragraphs[2];
        QCOMPARE(slice(reread.document->part, now.begin, now.end),
                 slice(doc.part, doc.paragraphs[2].begin, doc.paragraphs[2].end));
    }

    void badInput_isRefusedWithItsLine_data() {
        QTest::addColumn<QString>("kind");
        // The expected line is a part of the message, not all of it, so the wording around it may
        // vary.
        QTest::addColumn<QString>("line");
        QTest::newRow("not a zip") << "text"
                                   << "不是 .docx 文档";
        QTest::newRow("encrypted") << "ole"
                                   << "文档已加密";
        QTest::newRow(".doc") << "doc"
                              << "是 .doc 文档：请在 Word 中另存为 .docx";
        QTest::newRow("no document.xml") << "nomain"
                                         << "缺少 word/document.xml";
        QTest::newRow("malformed XML") << "malformed"
                                       << "word/document.xml 格式错误（第 1 行）";
        QTest::newRow("zip bomb") << "bomb"
                                  << "疑似压缩炸弹";
        QTest::newRow("a name that climbs out") << "climb"
                                                << "越出文档的条目名“../evil.txt”";
        QTest::newRow("missing file") << "missing"
                                      << "无法读取";
    }

    void badInput_isRefusedWithItsLine() {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QTemporaryDir dir;
        // The "ole" and "doc" files hold the same bytes, and the file name alone decides which
        // message is right: encrypted for .docx, an old format for .doc.
        QString path = dir.filePath(kind == "doc" ? "old.doc" : "bad.docx");
        QVector<docxfixture::Part> parts = docxfixture::other_parts();
        const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        if (kind == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("这不是压缩文件。\n");
        } else if (kind == "ole" || kind == "doc") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ole + QByteArray(4096, '\0'));
        } else if (kind == "nomain") {
            QVERIFY(docxfixture::write_zip(path, parts));
        } else if (kind == "malformed") {
            parts << docxfixture::Part{kMain, "<w:document><w:body><w:p></w:body></w:document>"};
            QVERIFY(docxfixture::write_zip(path, parts));
        } else if (kind == "encoding") {
            parts << docxfixture::Part{kMain,
                                       "<?xml version=\"1.0\" encoding=\"GBK\"?><w:document/>"};
            QVERIFY(docxfixture::write_zip(path, parts));
        } else if (kind == "bomb") {
            // Deflates about a thousand times over.
            QString body = "<w:p><w:r><w:t>" + QString(8 * 1024 * 1024, ' ') + "</w:t></w:r></w:p>";
            parts << docxfixture::Part{kMain, docxfixture::document_xml(body)};
            QVERIFY(docxfixture::write_zip(path, parts));
        } else if (kind == "climb") {
            // The main part is valid, so the entry's name is the sole reason to refuse the
            // package.
            parts << docxfixture::Part{kMain, docxfixture::document_xml("<w:p/>")};
            parts << docxfixture::Part{"../evil.txt", "x"};
            QVERIFY(docxfixture::write_zip(path, parts));
        } else if (kind == "missing") {
            // Points to a file that is never made.
            path = dir.filePath("none.docx");
        }
        // Taken once the fixture is in place, so that a file written by open itself would show up
        // in the second listing.
        const QStringList files = listing(dir.path());
        const docx::Opened opened = docx::open(path);
        QVERIFY(!opened.document);
        QVERIFY2(opened.error.contains(line), qPrintable(opened.error));
        // The message is shown as one line, so it must not contain a line break.
        QVERIFY(!opened.error.contains('\n'));
        QCOMPARE(listing(dir.path()), files);
    }

    // The guard counts what inflates, not what the header says.
    void inflateGuard_countsTheData() {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.zip");
        // Three megabytes of one letter deflate to a few kilobytes, far beyond what ordinary text
        // reaches, while the 64 bytes beside it stay small either way.
        QByteArray big(3 * 1024 * 1024, 'a');
        QVERIFY(
            docxfixture::write_zip(path, {{"big.txt", big}, {"small.txt", QByteArray(64, 'b')}}));
        const zipfile::Entries guarded = zipfile::read(path, {"big.txt"});
        QCOMPARE(guarded.failure, zipfile::Failure::TooLarge);
        QCOMPARE(guarded.detail, "big.txt");
        // Only the entries asked for are inflated, so the large one in the same archive does no
        // harm here. A name that is not in the archive is no failure; it is simply absent from the
        // data.
        const zipfile::Entries small = zipfile::read(path, {"small.txt", "none.txt"});
        QVERIFY(small.ok());
        QCOMPARE(small.data.value("small.txt"), QByteArray(64, 'b'));
        QVERIFY(!small.data.contains("none.txt"));
    }

    void saveFailure_leavesNothingBehind_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no such folder") << "nofolder";
        QTest::newRow("the target is a folder") << "folder";
        QTest::newRow("a read-only folder") << "readonly";
        QTest::newRow("a full disk") << "full";
        QTest::newRow("over the opened file") << "same";
        QTest::newRow("the source changed since it was opened") << "changed";
    }

    void saveFailure_leavesNothingBehind() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString in = make_docx(dir, docxfixture::chapter_body());
        // Read inside a lambda so that the file is closed again before save works on the same
        // path.
        const QByteArray original = [&] {
            QFile f(in);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const docx::Opened opened = docx::open(in);
        QVERIFY(opened.document);
        QString target;
        // The folder whose listing must not change. It moves to the mounted or read-only folder in
        // the cases that write there.
        QString watched = dir.path();
        // The folder "none" does not exist, and the listing checked at the end shows that save did
        // not create it either.
        if (kind == "nofolder") target = dir.filePath("none/out.docx");
        if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("out.docx"));
            target = dir.filePath("out.docx");
        }
        // Unmounted before the folder goes.
        struct Unmount {
            // Empty while nothing is mounted, which makes the destructor do nothing. The object is
            // declared after the temporary folder and so is destroyed before it, also when a
            // failed check or a skip returns early.
            QString path;
            ~Unmount() {
                if (!path.isEmpty()) QProcess::execute("umount", {path});
            }
        } unmount;
        if (kind == "full") {
            if (::geteuid() != 0) QSKIP("mounting a small file system needs root");
            QVERIFY(QDir(dir.path()).mkdir("full"));
            watched = dir.filePath("full");
            if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", watched}) !=
                0)
                QSKIP("no file system can be mounted here");
            // Set straight after the mount succeeds, before the first check that could return, so
            // the file system cannot be left mounted.
            unmount.path = watched;
            // One page is left: less than the file needs, so a write stops half way.
            QFile filler(watched + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            // The file system holds 16 KiB, 16384 bytes, and the filler takes 12288 of them, which
            // leaves 4096.
            QCOMPARE(filler.write(QByteArray(12288, 'x')), qint64(12288));
            // QFile buffers its writes, so the space is surely taken only once the file is closed.
            filler.close();
            target = watched + "/out.docx";
        }
        if (kind == "readonly") {
            QVERIFY(QDir(dir.path()).mkdir("ro"));
            watched = dir.filePath("ro");
            target = watched + "/out.docx";
            // Root writes into a folder whatever its permissions: a read-only file system then.
            if (::geteuid() == 0) {
                if (QProcess::execute("mount",
                                      {"-t", "tmpfs", "-o", "ro,size=16k", "tmpfs", watched}) != 0)
                    QSKIP("root writes into a read-only folder, and nothing can be mounted here");
                unmount.path = watched;
            } else {
                // Read and execute permission still allow listing and entering the folder; what is
                // gone is the right to create files in it.
                QFile::setPermissions(watched, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
        }
        if (kind == "same") target = in;
        // What the source must hold after the failed save: its first bytes, except in the
        // "changed" case, where it is the file that took its place.
        QByteArray original_after = original;
        if (kind == "changed") {
            target = dir.filePath("out.docx");
            // Same folder and default name, so this overwrites the source after it was opened. The
            // parsed document then no longer matches the package its other entries would be copied
            // from.
            make_docx(dir, "<w:p><w:r><w:t>另一个文档。</w:t></w:r></w:p>");
            QFile f(in);
            QVERIFY(f.open(QIODevice::ReadOnly));
            original_after = f.readAll();
        }
        const QStringList before = listing(watched);
        const docxwrite::Saved saved =
            docxwrite::save(in, target, *opened.document, rewritten(*opened.document), revision());
        // Restores write permission before the checks, since a failed one returns at once and the
        // temporary folder could then not be removed. On a read-only file system the call fails,
        // which does not matter.
        QFile::setPermissions(
            watched, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!saved.ok());
        QVERIFY(!saved.error.contains('\n'));
        if (kind == "changed")
            QVERIFY2(saved.error.contains("在打开之后已被修改"), qPrintable(saved.error));
        // Only the start is compared, as the reason that follows comes from the system.
        if (kind == "full") QVERIFY2(saved.error.startsWith("无法写入"), qPrintable(saved.error));
        QCOMPARE(listing(watched), before);
        QFile f(in);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), original_after);
    }

    void check_countsEachBrokenRule_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("rule");  // empty: none broken
        // A complete insertion with a gap for its id; ins.arg(2) gives it id 2. Rows can then
        // collide or nest ids at will.
        const QString ins =
            "<w:ins w:id=\"%1\" w:author=\"a\" w:date=\"2027-01-01T00:00:00Z\">"
            "<w:r><w:t>x</w:t></w:r></w:ins>";
        // The start and the end of a bookmark share id 1. That is one pair, not a duplicate.
        QTest::newRow("clean") << "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"b\"/>" + ins.arg(2) +
                                      "<w:bookmarkEnd w:id=\"1\"/></w:p>"
                               << "";
        QTest::newRow("a revision id twice") << "<w:p>" + ins.arg(2) + ins.arg(2) + "</w:p>"
                                             << "revision ids unique";
        // Revisions, bookmarks and comment ranges draw on the same ids in this check, so an
        // insertion may not reuse the bookmark's 2, nor a comment's in the next row.
        QTest::newRow("a revision id a bookmark's")
            << "<w:p><w:bookmarkStart w:id=\"2\" w:name=\"b\"/>" + ins.arg(2) +
                   "<w:bookmarkEnd w:id=\"2\"/></w:p>"
            << "revision ids unique";
        QTest::newRow("a revision id a comment's")
            << "<w:p><w:commentRangeStart w:id=\"2\"/>" + ins.arg(2) + "</w:p>"
            << "revision ids unique";
        QTest::newRow("text in a deletion")
            << "<w:p><w:del w:id=\"3\" w:author=\"a\" w:date=\"2027-01-01T00:00:00Z\"><w:r>"
               "<w:t>x</w:t></w:r></w:del></w:p>"
            << "no w:t or w:instrText in a deletion";
        QTest::newRow("an instruction in a deletion")
            << "<w:p><w:del w:id=\"3\" w:author=\"a\" w:date=\"2027-01-01T00:00:00Z\"><w:r>"
               "<w:instrText>PAGE</w:instrText></w:r></w:del></w:p>"
            << "no w:t or w:instrText in a deletion";
        // The ids 3 and 4 differ, so the nesting is the one rule broken.
        QTest::newRow("a revision inside a revision")
            << "<w:p><w:ins w:id=\"3\" w:author=\"a\" w:date=\"2027-01-01T00:00:00Z\">" +
                   ins.arg(4) + "</w:ins></w:p>"
            << "no revision inside a revision";
        QTest::newRow("a bookmark id twice") << "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"a\"/>"
                                                "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/></w:p>"
                                             << "bookmark ids unique";
        // The prefix w15 stands inside an attribute's value, where an XML parser does not look it
        // up. The check has to read the list and find the declaration itself.
        QTest::newRow("an ignorable prefix undeclared")
            << "<w:p><w:r mc:Ignorable=\"w15\"><w:t>x</w:t></w:r></w:p>"
            << "every prefix declared";
        QTest::newRow("not well-formed") << "<w:p><w:r></w:p>"
                                         << "well-formed";
    }

    void check_countsEachBrokenRule() {
        QFETCH(QString, body);
        QFETCH(QString, rule);
        const QMap<QString, int> broken = docxcheck::count(docxfixture::document_xml(body));
        if (rule.isEmpty()) {
            QCOMPARE(broken, (QMap<QString, int>()));
        } else {
            // Comparing the whole key list shows that the row breaks its own rule and none of the
            // others. How often it is broken is not compared.
            QCOMPARE(broken.keys(), QStringList{rule});
        }
        // What the input held already is no reason to refuse; one more is.
        const QByteArray clean = docxfixture::document_xml("<w:p/>");
        // The new part comes first, then the part it was made from. With the same duplicate id on
        // both sides nothing got worse and the list is empty. Markup that is not well-formed is
        // reported even then, since its rules cannot be counted or compared.
        QCOMPARE(docxcheck::worse(docxfixture::document_xml(body), docxfixture::document_xml(body)),
                 QStringList(rule == "well-formed" ? QStringList{rule} : QStringList()));
        QCOMPARE(docxcheck::worse(docxfixture::document_xml(body), clean),
                 rule.isEmpty() ? QStringList() : QStringList{rule});
    }

    void sentences_split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        // In each row the pieces joined together give the text back, blanks included. A last piece
        // without an end mark is still a sentence.
        QTest::newRow("Chinese ends")
            << "第一句。第二句！第三句？没有结尾"
            << QStringList{"第一句。", "第二句！", "第三句？", "没有结尾"};
        QTest::newRow("closing quotes and blanks go with the end")
            << "他说：“好。”然后走了。 再见" << QStringList{"他说：“好。”", "然后走了。 ", "再见"};
        // The point in 3.5 is followed by a digit, not a blank, and so does not end the sentence;
        // the one after "m" does.
        QTest::newRow("Latin stops before a blank only")
            << "It is 3.5 m. Then stop. 然后"
            << QStringList{"It is 3.5 m. ", "Then stop. ", "然后"};
        QTest::newRow("runs of ends") << "真的吗？！……好" << QStringList{"真的吗？！……", "好"};
        // An empty text has no sentences, which is not the same as one empty sentence.
        QTest::newRow("empty") << "" << QStringList{};
    }

    void sentences_split() {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(sentences::pieces(text), pieces);
    }

    void sentences_align_data() {
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<QString>("steps");  // =: same, ~: replaced, old count>new count
        QTest::newRow("one changed in the middle")
            << QStringList{"a", "b", "c"} << QStringList{"a", "x", "c"} << "=1 ~1>1 =1";
        // Equal numbers of old and new sentences are paired off, giving two steps of one sentence
        // each and not a single step of two. Revisions then stay as small as the sentences.
        QTest::newRow("paired one by one")
            << QStringList{"a", "b"} << QStringList{"x", "y"} << "~1>1 ~1>1";
        // With unequal numbers there is no pairing: the one old sentence is replaced by both new
        // ones in a single step.
        QTest::newRow("split in two")
            << QStringList{"a", "b", "c"} << QStringList{"a", "x", "y", "c"} << "=1 ~1>2 =1";
        // Nothing is replaced, so the old range is empty and the step is a pure insertion. The
        // next row is the reverse, a pure deletion.
        QTest::newRow("added at the end") << QStringList{"a"} << QStringList{"a", "b"} << "=1 ~0>1";
        QTest::newRow("dropped") << QStringList{"a", "b"} << QStringList{"b"} << "~1>0 =1";
        QTest::newRow("the same") << QStringList{"a", "b"} << QStringList{"a", "b"} << "=2";
    }

    void sentences_align() {
        QFETCH(QStringList, old);
        QFETCH(QStringList, now);
        QFETCH(QString, steps);
        QStringList got;
        // Ends of the previous step. Each step must start where the last one stopped, on both
        // sides. For "split in two" the old ends run 1, 2, 3 and the new ones 1, 3, 4, which are
        // the lengths of the two lists.
        int o = 0, n = 0;
        for (const sentences::Step& s : sentences::align(old, now)) {
            QCOMPARE(s.old_first, o);
            QCOMPARE(s.new_first, n);
            o = s.old_last;
            n = s.new_last;
            got << (s.same ? QString("=%1").arg(s.old_last - s.old_first)
                           : QString("~%1>%2")
                                 .arg(s.old_last - s.old_first)
                                 .arg(s.new_last - s.new_first));
        }
        // The steps must also reach the end of both lists, or sentences at the tail would be lost.
        QCOMPARE(o, old.size());
        QCOMPARE(n, now.size());
        QCOMPARE(got.join(' '), steps);
    }

    void textDocuments_readAndSave() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.md");
        {
            // The inner block closes the file, so its contents are on disk before it is read.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xEF\xBB\xBF第一段。\r\n第二段。\r\n");
        }
        QVERIFY(textdoc::is_text(path) && !textdoc::is_text("a.docx"));
        const textdoc::Read read = textdoc::read(path);
        // The byte order mark is gone and CR LF has become a single LF, while the final newline
        // stays.
        QCOMPARE(read.text, std::optional<QString>("第一段。\n第二段。\n"));
        const QString out = dir.filePath("a.改写.md");
        // Save reports by its return value: an empty string is success, anything else is the
        // message. The missing folder below gives such a message.
        QCOMPARE(textdoc::save(out, "改写的一段。\n"), QString());
        QCOMPARE(textdoc::read(out).text, std::optional<QString>("改写的一段。\n"));
        QVERIFY(!textdoc::save(dir.filePath("none/b.md"), "x").isEmpty());
        {
            QFile f(dir.filePath("latin1.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // In Latin-1 the byte E9 is a letter; in UTF-8 it opens a longer sequence that never
            // follows. The file is refused with a message rather than read with a replacement
            // character.
            f.write("caf\xE9");
        }
        QVERIFY(textdoc::read(dir.filePath("latin1.txt")).error.contains("UTF-8"));
    }

    // The boxes' view of a document: one paragraph a line, the kept ones left alone whatever
    // the result holds there, a broken unit named, and the opened file never written over.
    void session_opensAndSavesByLine() {
        QTemporaryDir dir;
        const QString in = make_docx(dir, docxfixture::chapter_body());
        session::Session::Opened opened = session::Session::open(in);
        QVERIFY2(opened.session, qPrintable(opened.error));
        const session::Session& s = *opened.session;
        const QStringList lines = s.text().split('\n');
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines[4], "数据来源于统计年鉴⟦注1⟧，并经过了仔细的清洗。");
        // One flag for each line, in line order; true means the line is kept and not sent for
        // rewriting.
        QCOMPARE(s.leave().size(), size_t(14));
        QVERIFY(s.leave()[0] && s.leave()[9] && s.leave()[11] && !s.leave()[1] && !s.leave()[2]);
        QCOMPARE(s.status_line(),
                 "文档：chapter.docx · 8 段改写 · 6 段保留（标题 2、图表题 1、表格 2、修订 1）");
        QCOMPARE(s.proposed_target(), dir.filePath("chapter.改写.docx"));

        QStringList result;
        // Every line goes through the replacements. That leaves the kept ones as they are, because
        // the first texts stand in body paragraphs alone.
        for (const QString& line : lines) result << changed(line);
        result[0] = "第一章 改过的标题";                                       // kept: ignored
        result[2] = "前人的研究显示交通流量与时间有关。这一点已被反复证实。";  // unit lost
        const QString out = s.proposed_target();
        const session::Session::Saved saved =
            s.save(out, result.join('\n'), QDateTime::currentDateTimeUtc());
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        // The index counts from zero, while the line for the user below says paragraph 3. Of the
        // eight body paragraphs one is refused, hence seven with revisions.
        QCOMPARE(saved.refused, QVector<int>{2});
        QCOMPARE(saved.line,
                 "已保存 chapter.改写.docx：7 段有修订；1 段的单元未能原样带回，"
                 "保持原文：第 3 段“前人的研究表明交通流量与…”");
        const QString accepted = pandoc(out, "accept");
        QVERIFY(accepted.startsWith("第一章 绪论"));
        QVERIFY(accepted.contains("前人的研究表明交通流量与时间有关"));
        QVERIFY(accepted.contains("多种手段进行分析"));

        // Taken after the successful save, so the two refusals below are measured against a folder
        // that already holds the output.
        const QStringList files = listing(dir.path());
        QVERIFY(s.save(in, result.join('\n'), QDateTime::currentDateTimeUtc())
                    .error.contains("不会覆盖打开的文件"));
        // Lines are matched to paragraphs by position, so a result with another number of lines
        // cannot be placed and is refused as a whole.
        QVERIFY(s.save(dir.filePath("other.docx"), "只有一行", QDateTime::currentDateTimeUtc())
                    .error.contains("结果有 1 行，文档有 14 段"));
        QCOMPARE(listing(dir.path()), files);
    }

    void session_plainText() {
        QTemporaryDir dir;
        const QString in = dir.filePath("notes.txt");
        QVERIFY(textdoc::save(in, "第一段。\n第二段。").isEmpty());
        session::Session::Opened opened = session::Session::open(in);
        QVERIFY(opened.session);
        QCOMPARE(opened.session->text(), "第一段。\n第二段。");
        // Empty, not a list of false flags: a plain text file has no lines to keep.
        QVERIFY(opened.session->leave().empty());
        QCOMPARE(opened.session->status_line(), "文档：notes.txt · 2 行");
        QCOMPARE(opened.session->proposed_target(), dir.filePath("notes.改写.txt"));
        // A null time will do here, because a plain text file carries no revisions to date.
        const session::Session::Saved saved = opened.session->save(
            opened.session->proposed_target(), "改写一。\n改写二。", QDateTime());
        QVERIFY(saved.ok());
        QCOMPARE(saved.line, "已保存 notes.改写.txt");
        QCOMPARE(textdoc::read(dir.filePath("notes.改写.txt")).text,
                 std::optional<QString>("改写一。\n改写二。"));
        QVERIFY(!session::Session::open(dir.filePath("none.docx")).session);
    }

    // LibreOffice, when it is installed, opens the file and reads each of our revisions as a
    // tracked change, with the footnote, the picture, the table and the link still there.
    void libreOffice_opensTheOutput() {
        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty()) QSKIP("LibreOffice is not installed");
        QTemporaryDir dir;
        const QString in = make_docx(dir, docxfixture::chapter_body());
        const QString out = dir.filePath("out.docx");
        const docx::Opened opened = docx::open(in);
        QVERIFY(opened.document);
        QVERIFY(docxwrite::save(in, out, *opened.document, rewritten(*opened.document), revision())
                    .ok());
        // A profile inside the temporary folder keeps the conversion off the user's settings and
        // away from an instance that is already running, which could otherwise take over the call.
        const QString profile =
            "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString();
        // The PDF shows that the document can be laid out to the end. The flat ODF is a single XML
        // file, so its tracked changes can be counted as text.
        for (const QString format : {"pdf", "fodt"}) {
            QProcess p;
            p.start(soffice,
                    {"--headless", profile, "--convert-to", format, "--outdir", dir.path(), out});
            QVERIFY(p.waitForFinished(180000));
            // The size of a file that does not exist is 0, so this catches a conversion that
            // finished without writing anything.
            QVERIFY2(QFileInfo(dir.filePath("out." + format)).size() > 0, qPrintable(format));
        }
        QFile flat(dir.filePath("out.fodt"));
        QVERIFY(flat.open(QIODevice::ReadOnly));
        const QString odf = QString::fromUtf8(flat.readAll());
        // One deletion and one insertion for each changed sentence (a deletion that a marker
        // cuts in two is one to LibreOffice), and the old revision.
        const int sentences = kChanges.size();
        // Each replacement lies in a sentence of its own, so nine give 9 deletions and 9
        // insertions, 18 entries under the default author. The chapter's old revision is an
        // insertion by someone else: it makes the insertions 10 and leaves this count alone.
        QCOMPARE(odf.count("<dc:creator>Sorvane</dc:creator>"), 2 * sentences);
        QCOMPARE(odf.count("<text:deletion>"), sentences);
        QCOMPARE(odf.count("<text:insertion>"), sentences + 1);
        // Formatting can split a sentence between several elements, so the tags are removed before
        // searching. Deleted words are kept in the file's list of changes, which is why old and
        // new texts are both found.
        const QString words = QString(odf).remove(QRegularExpression("<[^>]*>"));
        for (const auto& [from, to] : kChanges) {
            QVERIFY2(words.contains(from) && words.contains(to), qPrintable(to));
        }
        QCOMPARE(odf.count("<text:note "), 1);
        // The blank after the name keeps longer element names, such as those of table cells, out
        // of the count.
        QCOMPARE(odf.count("<table:table "), 1);
        QCOMPARE(odf.count("<text:a "), 1);
        QVERIFY(odf.contains("<draw:image "));
    }
};

// The tests need an event loop for QProcess but no display, so a core application is enough. The
// include below it brings in the meta-object code for a class declared in a source file.
QTEST_GUILESS_MAIN(TestDocx)
#include "tst_docx.moc"
