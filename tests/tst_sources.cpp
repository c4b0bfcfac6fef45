// Sources: text out of PDFs (made here with QPdfWriter), text files and folders; the checks that
// make texts comparable; the history's list and cache of them; reading many on a worker.
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

#include <sys/stat.h>

#include "check.h"
#include "docxfixture.h"
#include "history.h"
#include "library.h"
#include "loader.h"
#include "pdf.h"
#include "pdflayout.h"
#include "pdfocr.h"
#include "reader.h"
#include "source.h"
#include "sourcetext.h"

namespace {

// The PDFs are measured and wrapped with this font, so initTestCase skips the run when it is
// missing instead of letting a substitute change the line breaks.
const QString kFont = QStringLiteral("Noto Sans CJK SC");

// Sentences distinct enough that a misplaced line shows.
const QString kA = QStringLiteral(
    "研究表明，深度学习方法在自然语言处理领域取得了显著的进展，尤其是在机器翻译和文本分类任务上。");
const QString kB = QStringLiteral(
    "本文提出一种新的模型，通过引入注意力机制来提高文本的建模能力，并在多个数据集上验证了其有效性"
    "。");
const QString kC = QStringLiteral(
    "实验部分采用公开的语料库，对比了传统统计方法与神经网络方法在准确率和召回率两方面的差异。");
const QString kD = QStringLiteral(
    "结果显示，所提方法的平均得分比基线高出三个百分点，且训练时间缩短了将近一半，具有实际意义。");

// As a source's text holds it: full-width ，becomes ASCII ,.
QString nfkc(const QString& text) {
    // For kA to kD the length stays the same: each ， becomes one comma and 。 is left as it is.
    return text.normalized(QString::NormalizationForm_KC);
}

// A text block on a page, in points from the top left of an A4 page.
struct Block {
    QRectF rect;
    QString text;
    bool as_paths = false;  // drawn as glyph outlines: no text in the file
    int pixel_size = 11;
};

using Page = QVector<Block>;

bool write_pdf(const QString& path, const QVector<Page>& pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots an inch one painter unit is one point, so a Block's rectangle and pixel size can
    // be given in points. With no margins the origin is the corner of the sheet.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages.size(); ++i) {
        // The writer begins on its first page, so newPage comes before each later one. Calling it
        // for page 0 too would put a blank sheet in front and shift the page numbers.
        if (i > 0) writer.newPage();
        for (const Block& b : pages[i]) {
            QFont font(kFont);
            font.setPixelSize(b.pixel_size);
            painter.setFont(font);
            // Text drawn this way wraps inside the rectangle and can be extracted again. Where the
            // lines break depends on the font, which is why the tests compare joined paragraphs
            // and not lines.
            if (!b.as_paths) {
                painter.drawText(b.rect, Qt::TextWordWrap, b.text);
                continue;
            }
            QPainterPath path;
            const QFontMetricsF metrics(font);
            // addText places the baseline and not the top, so the first line goes one ascent down.
            // Nothing wraps here; lines are split at '\n' alone.
            double y = b.rect.top() + metrics.ascent();
            for (const QString& line : b.text.split('\n')) {
                path.addText(b.rect.left(), y, font, line);
                y += metrics.lineSpacing();
            }
            painter.fillPath(path, Qt::black);
        }
    }
    // Ending the painter finishes the file, and the result tells whether that worked, so callers
    // check it before they read the file.
    return painter.end();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True when all the bytes were taken. The file is closed as f goes out of scope, so what the
    // caller reads next is complete.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file. A test that looks
    // for the absence of something in the bytes should therefore also look for something that must
    // be there, as store() does.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PDF of numbered objects with a correct cross-reference table.
QByteArray hand_pdf(const QList<QByteArray>& objects, const QByteArray& trailer_extra) {
    // Objects are numbered from 1 in list order, so the references inside them have to match their
    // place. The first must be the catalog, since the trailer names 1 0 R as the root.
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, so the offset points at the object's number, which is
        // the byte the cross-reference table has to give.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = out.size();
    // The table has one entry more than there are objects, for the free object 0. An entry is 20
    // bytes long, hence the padding to ten digits below and the blank before the line end.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " +
           trailer_extra + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray encrypted_pdf() {
    // The standard handler with a user password: 32 bytes of /U that no empty password gives.
    const QByteArray hash32 = QByteArray(32, '\x5a').toHex();
    // The encryption dictionary is fourth in the list because the trailer names it as 4 0 R;
    // putting an object before it means changing that number.
    return hand_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
         "<< /Filter /Standard /V 1 /R 2 /O <" + hash32 + "> /U <" + hash32 + "> /P -4 >>"},
        "/Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> "
        "<0123456789abcdef0123456789abcdef>]");
}

QByteArray zero_page_pdf() {
    // The file is well formed and its page tree is empty, so it is turned down for having no pages
    // and not as damaged.
    return hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                    "");
}

QString lines(const QStringList& paragraphs) {
    // In the texts the tests expect, one '\n' stands between two paragraphs and also between two
    // pages.
    return paragraphs.join('\n');
}

pdflayout::Word word(double x, double y, const QString& text, bool space = false,
                     double height = 10) {
    // A Chinese character is about as wide as it is high; a Latin letter half that.
    double width = 0;
    // At the default height of 10, twenty Han characters are 200 points wide and "SVM" is 15. The
    // layout rows rely on these widths to make a line full or short.
    for (const QChar c : text) width += pdflayout::chinese(c.unicode()) ? height : height / 2;
    // The last value tells that a blank follows the word on its line.
    return {QRectF(x, y, width, height), text, space};
}

// A line of Chinese text as one word, starting at x.
pdflayout::Word cjk(double x, double y, const QString& text) {
    return word(x, y, text);
}

}  // namespace

// These types are columns of the test tables, which need them known to the meta-type system. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Source::State)
Q_DECLARE_METATYPE(std::vector<pdflayout::Word>)
Q_DECLARE_METATYPE(QVector<Page>)

class TestSources : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run, removed with the object. Files stay from test to test, so a
    // test that needs a file to be absent or new has to use a name of its own or remove the old
    // one.
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A fresh history file for one test.
    QString db_path() {
        // The counter lives through the whole run, so each call gives a new name:
        // history-1.sqlite, then history-2.sqlite.
        static int n = 0;
        return dir_.filePath(QStringLiteral("history-%1.sqlite").arg(++n));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The module's path has to be set before the first test that reads a PDF; missingModule
        // changes it and puts it back.
        pdf::testing::use_module(QStringLiteral(SORVANE_PDF_MODULE));
        if (!QFontDatabase().families().contains(kFont)) {
            // QSKIP in initTestCase passes over all tests of the class, also those that need no
            // font.
            QSKIP("Noto Sans CJK SC is not installed (scripts/deps.sh installs fonts-noto-cjk)");
        }
    }

    // ---- the page layout, from words as Poppler gives them

    void pageText_data() {
        QTest::addColumn<std::vector<pdflayout::Word>>("words");
        // In the rows y grows downwards, and lines lie 14 points apart unless a row is about the
        // spacing.
        QTest::addColumn<QString>("text");
        // A 200-point column: full lines reach x = 200.
        QTest::newRow("a paragraph's lines meet between Han characters")
            << std::vector<pdflayout::Word>{cjk(0, 0, QString(20, u'甲')),
                                            cjk(0, 14, QStringLiteral("乙乙乙。"))}
            << QString(20, u'甲') + QStringLiteral("乙乙乙。");
        // The second line has 3 characters where the column takes 20, so it ends its paragraph and
        // 丙 begins another.
        QTest::newRow("a short line ends its paragraph")
            << std::vector<pdflayout::Word>{cjk(0, 0, QString(20, u'甲')),
                                            cjk(0, 14, QStringLiteral("乙乙。")),
                                            cjk(0, 28, QString(20, u'丙'))}
            << lines({QString(20, u'甲') + QStringLiteral("乙乙。"), QString(20, u'丙')});
        // The first line is full, so its length says nothing. What parts the two is the 。 at its
        // end together with the next line starting 20 points, or two characters, further in.
        QTest::newRow("a full line ending a sentence before an indented one")
            << std::vector<pdflayout::Word>{cjk(0, 0, QString(19, u'甲') + QChar(u'。')),
                                            cjk(20, 14, QString(18, u'乙'))}
            << lines({QString(19, u'甲') + QChar(u'。'), QString(18, u'乙')});
        // The same first line, but the next starts at x = 0: a 。 at the end of a full line is not
        // enough to end a paragraph.
        QTest::newRow("a full line ending a sentence, not indented after")
            << std::vector<pdflayout::Word>{cjk(0, 0, QString(19, u'甲') + QChar(u'。')),
                                            cjk(0, 14, QString(20, u'乙'))}
            << QString(19, u'甲') + QChar(u'。') + QString(20, u'乙');
        // The steps between lines are 14, 24 and 14 points. The larger one in the middle parts the
        // paragraphs where no indent and no short line does.
        QTest::newRow("full lines set apart by more space than the others")
            << std::vector<pdflayout::Word>{cjk(0, 0, QString(20, u'甲')),
                                            cjk(0, 14, QString(20, u'乙')),
                                            cjk(0, 38, QString(20, u'丙')),
                                            cjk(0, 52, QString(20, u'丁'))}
            << lines({QString(20, u'甲') + QString(20, u'乙'),
                      QString(20, u'丙') + QString(20, u'丁')});
        // Three characters in a column of 20 make a short line, so the full line below does not
        // join it.
        QTest::newRow("a heading stays a line of its own")
            << std::vector<pdflayout::Word>{cjk(0, 0, QStringLiteral("第一章")),
                                            cjk(0, 14, QString(20, u'乙'))}
            << lines({QStringLiteral("第一章"), QString(20, u'乙')});
        // The blank between 方法 and 分类 goes, since both its neighbours are Han characters; those on
        // either side of SVM stay.
        QTest::newRow("blanks between Han characters dropped, between words kept")
            << std::vector<pdflayout::Word>{word(0, 0, QStringLiteral("使用"), true),
                                            word(20, 0, QStringLiteral("SVM"), true),
                                            word(40, 0, QStringLiteral("方法"), true),
                                            word(60, 0, QStringLiteral("分类"), false)}
            << QStringLiteral("使用 SVM 方法分类");
        // recog- and nition give recognition, because the hyphen ends a line and n is lower case.
        // The hyphen in Well-known stands inside a line and stays. The first two lines have 21
        // characters each, so neither is short.
        QTest::newRow("Latin lines meet with a blank, a hyphen before a lower-case letter goes")
            << std::vector<pdflayout::Word>{word(0, 0, QStringLiteral("aaaa bbbb cccc recog-")),
                                            word(0, 14, QStringLiteral("nition dddd eeee ffff")),
                                            word(0, 28, QStringLiteral("Well-known end."))}
            << QStringLiteral("aaaa bbbb cccc recognition dddd eeee ffff Well-known end.");
        // Two columns of x 0..200 and 230..430 with a title across both: the title, then the
        // left column top to bottom, then the right one, and each column's lines meet.
        std::vector<pdflayout::Word> two;
        // Six characters from x = 185 reach to 245 and so cover the gutter, which runs from 200 to
        // 230.
        two.push_back(cjk(185, -30, QStringLiteral("研究题目标题")));
        for (int row = 0; row < 6; ++row) {
            // Within a column each row has the next character, so a line out of order shows in the
            // result.
            two.push_back(cjk(0, row * 14, QString(20, QChar(u'一' + row))));
            two.push_back(cjk(230, row * 14, QString(20, QChar(u'丁' + row))));
        }
        // A short last line on each side. The two stand at the same height and still must not
        // meet.
        two.push_back(cjk(0, 6 * 14, QStringLiteral("左完。")));
        two.push_back(cjk(230, 6 * 14, QStringLiteral("右完。")));
        QString left, right;
        for (int row = 0; row < 6; ++row) {
            left += QString(20, QChar(u'一' + row));
            right += QString(20, QChar(u'丁' + row));
        }
        QTest::newRow("two columns read one after the other")
            << two << lines({QStringLiteral("研究题目标题"), left + "左完。", right + "右完。"});
        // Lines across the gutter (an abstract) before the two columns are read whole.
        std::vector<pdflayout::Word> abstract = two;
        // 43 characters are 430 points, the width of both columns with the gutter. The second line
        // is short, which keeps the title below from joining the abstract.
        abstract.push_back(cjk(0, -60, QString(43, u'摘')));
        abstract.push_back(cjk(0, -46, QStringLiteral("要。")));
        QTest::newRow("an abstract across both columns")
            << abstract
            << lines({QString(43, u'摘') + "要。", QStringLiteral("研究题目标题"), left + "左完。",
                      right + "右完。"});
        // The right column's lines half a line lower than the left one's, as a word processor
        // may set them: still two columns, and no line of one joins a line of the other.
        std::vector<pdflayout::Word> offset;
        for (const pdflayout::Word& w : two) {
            offset.push_back(w);
            // Seven points are half of the 14 between lines. The title starts at 185, so it is
            // left where it is.
            if (w.box.left() >= 230) offset.back().box.translate(0, 7);
        }
        QTest::newRow("two columns, lines not level")
            << offset << lines({QStringLiteral("研究题目标题"), left + "左完。", right + "右完。"});
        // A centred title whose blank falls in the gutter is still one line across it.
        std::vector<pdflayout::Word> blank = two;
        // Takes out the title, which went in first, to set another in its place.
        blank.erase(blank.begin());
        // The first word runs from 183 to 213 and the second from 217 to 242, so the 4 points
        // between them lie inside the gutter. That gap must not be taken for the space between two
        // columns.
        blank.push_back(word(183, -30, QStringLiteral("Title,"), true));
        blank.push_back(word(217, -30, QStringLiteral("Words")));
        QTest::newRow("a title with its blank over the gutter")
            << blank << lines({QStringLiteral("Title, Words"), left + "左完。", right + "右完。"});
        QTest::newRow("nothing") << std::vector<pdflayout::Word>{} << QString();
        // The box starts where 有字 starts, so if it were kept its character would land in that
        // line.
        QTest::newRow("a box without size is left out")
            << std::vector<pdflayout::Word>{{QRectF(0, 0, 0, 0), QStringLiteral("空"), false},
                                            cjk(0, 0, QStringLiteral("有字"))}
            << QStringLiteral("有字");
    }

    void pageText() {
        QFETCH(std::vector<pdflayout::Word>, words);
        QFETCH(QString, text);
        QCOMPARE(pdflayout::page_text(words), text);
    }

    // ---- comparable text

    void normalized_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // Entry i is the offset in the text that character i of the result came from, and one more
        // entry stands for the end. Three characters therefore have four entries.
        QTest::addColumn<QList<int>>("from");  // empty: not checked
        QTest::newRow("Kangxi radicals as the characters")
            << QStringLiteral("使⽤⼗分") << QStringLiteral("使用十分")
            << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("full-width Latin and punctuation")
            << QStringLiteral("ＡＢ１，是") << QStringLiteral("AB1,是") << QList<int>{};
        QTest::newRow("Chinese punctuation kept")
            << QStringLiteral("“好”。《书》、") << QStringLiteral("“好”。《书》、") << QList<int>{};
        // ㎡ gives m and 2, both from offset 2; 大 then comes from 3, and the end is 4.
        QTest::newRow("one character to two: offsets point back")
            << QStringLiteral("面积㎡大") << QStringLiteral("面积m2大")
            << QList<int>{0, 1, 2, 2, 3, 4};
        // The accent at offset 1 has gone into the é, so t comes from offset 2.
        QTest::newRow("a letter and its mark composed")
            << QStringLiteral("e\u0301t") << QStringLiteral("\u00e9t") << QList<int>{0, 2, 3};
        // NFKC leaves most radicals of the supplement as they are, so normalized has to fold them
        // itself. Each becomes one character, so the offsets run on without a gap.
        QTest::newRow("radicals of the supplement as the ideographs they look like")
            << QStringLiteral("⻓度⻔⻚⻢⻋，亻⼾") << QStringLiteral("长度门页马车,亻户")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The first character takes two UTF-16 units in the text and one in the result, so 字 comes
        // from offset 2.
        QTest::newRow("outside the basic plane")
            << QStringLiteral("\U0002F804字") << QStringLiteral("\u4F60字") << QList<int>{0, 2, 3};
    }

    void normalized() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(QList<int>, from);
        std::vector<int> map;
        QCOMPARE(sourcetext::normalized(text, &map), result);
        // Qt's NFKC of the whole, but for the radicals it leaves.
        QString radicals_folded = text.normalized(QString::NormalizationForm_KC);
        // A radical from U+2E80 to U+2FDF empties the string, which turns off the comparison with
        // Qt's own form below. Such a row is covered by its expected result alone.
        for (const QChar c : text) {
            if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) radicals_folded.clear();
        }
        if (!radicals_folded.isEmpty()) QCOMPARE(sourcetext::normalized(text), radicals_folded);
        // The extra entry maps the end of the result, so the end of a range can be looked up in
        // the same way as its start.
        QCOMPARE(map.size(), size_t(result.size()) + 1);
        if (!from.isEmpty()) QCOMPARE(QList<int>(map.begin(), map.end()), from);
    }

    void noTextLayer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("none");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("blanks only") << QStringLiteral(" \n\t ") << true;
        QTest::newRow("Chinese") << kA << false;
        QTest::newRow("English") << QStringLiteral("A study of things.") << false;
        QTest::newRow("control characters") << QStringLiteral("\x01\x02\x03\x04\x05\x06") << true;
        // 20 of the 22 characters are from the private use area, which is what a PDF font without
        // a proper mapping often gives. Two readable digits do not make that a text.
        QTest::newRow("private use") << QString(20, QChar(0xE000)) + "12" << true;
        QTest::newRow("replacement characters") << QString(10, QChar(0xFFFD)) << true;
        // In a QString these are surrogate pairs, so they have to be judged as whole code points
        // and not unit by unit.
        QTest::newRow("private use beyond the basic plane")
            << QString::fromUcs4(U"\U000F0000\U000F0001\U000F0002") << true;
        QTest::newRow("mostly Han with a few odd characters")
            << kA + QString(5, QChar(0xFFFD)) << false;
        // 3 of 9 characters are odd, which counts as no text, while the next row has 2 of 8 and
        // passes: the limit lies between a quarter and a third. The string is in two parts because
        // \x03 followed directly by ab3 would be read as one longer escape.
        QTest::newRow("a third odd, little Han")
            << QStringLiteral("\x01\x02\x03") + QStringLiteral("ab3de6") << true;
        QTest::newRow("a quarter odd")
            << QStringLiteral("\x01\x02") + QStringLiteral("abcdef") << false;
    }

    void noTextLayer() {
        QFETCH(QString, text);
        QFETCH(bool, none);
        QCOMPARE(sourcetext::no_text_layer(text), none);
    }

    void decodeUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The offset of the byte where the faulty sequence starts, not of the byte at which the
        // fault shows: a surrogate at the start of the input gives 0, though its first byte alone
        // could still be right.
        QTest::addColumn<qint64>("bad");  // -1: valid
        QTest::newRow("plain") << QByteArray("abc") << QStringLiteral("abc") << qint64(-1);
        QTest::newRow("Chinese") << kA.toUtf8() << kA << qint64(-1);
        QTest::newRow("byte-order mark dropped")
            << QByteArray("\xEF\xBB\xBF中") << QStringLiteral("中") << qint64(-1);
        QTest::newRow("four bytes")
            << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("😀") << qint64(-1);
        // The length is given because the constructor would otherwise stop at the NUL.
        QTest::newRow("a NUL byte does not end it")
            << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3) << qint64(-1);
        // Just the first mark is taken as a sign of the encoding; what follows it is content, even
        // another U+FEFF.
        QTest::newRow("two byte-order marks: the second is text")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx") << qint64(-1);
        QTest::newRow("Latin-1 byte") << QByteArray("ab\xE9") << QString() << qint64(2);
        QTest::newRow("GBK") << QByteArray("\xD6\xD0\xCE\xC4") << QString() << qint64(0);
        // 中 takes bytes 0 to 2. The next sequence wants three bytes and has two, so the fault is
        // put at its first byte, 3.
        QTest::newRow("cut short") << QByteArray("中\xE6\x96") << QString() << qint64(3);
        QTest::newRow("overlong") << QByteArray("a\xC0\xAF") << QString() << qint64(1);
        // The three bytes would decode to U+D800, half of a surrogate pair, which UTF-8 must not
        // carry.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString() << qint64(0);
        // These four bytes would decode to U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QString() << qint64(0);
        QTest::newRow("lone continuation") << QByteArray("ok\x80") << QString() << qint64(2);
        // FF can start no UTF-8 sequence, so the fault is at byte 0. The literal is in two parts
        // because \xFE followed directly by a would be one escape, and the length is given because
        // of the NUL.
        QTest::newRow("UTF-16") << QByteArray(
                                       "\xFF\xFE"
                                       "a\0",
                                       4)
                                << QString() << qint64(0);
    }

    void decodeUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(qint64, bad);
        // On valid input the offset must be -1 afterwards, so the last comparison holds for good
        // and bad rows alike.
        qint64 at = -1;
        const std::optional<QString> decoded = sourcetext::decode_utf8(bytes, &at);
        QCOMPARE(decoded.has_value(), bad < 0);
        if (decoded) QCOMPARE(*decoded, text);
        QCOMPARE(at, bad);
    }

    // ---- PDFs

    void pdf_data() {
        QTest::addColumn<QVector<Page>>("pages");
        QTest::addColumn<Source::State>("state");
        QTest::addColumn<QString>("text");
        // kA and kB together wrap over several lines of the box and have to come back as one
        // paragraph; the '\n' is the one place where the text parts.
        QTest::newRow("one column")
            << QVector<Page>{{{QRectF(60, 60, 470, 700), kA + kB + "\n" + kC + kD}}}
            << Source::State::Read << nfkc(lines({kA + kB, kC + kD}));
        // The left box ends at x = 280 and the right one starts at 310. Read straight across the
        // page, the lines of kA would be mixed with those of kD.
        QTest::newRow("two columns, read column by column")
            << QVector<Page>{{{QRectF(60, 40, 470, 20), QStringLiteral("题目")},
                              {QRectF(60, 80, 220, 700), kA + kB + "\n" + kC},
                              {QRectF(310, 80, 220, 700), kD + kA + "\n" + kB}}}
            << Source::State::Read
            << nfkc(lines({QStringLiteral("题目"), kA + kB, kC, kD + kA, kB}));
        // English lines break at words and so end at varying places, which makes a short line a
        // weaker sign of a paragraph's end. The gutter is also narrower here, 20 points between x
        // = 285 and 305.
        const QString enA = QStringLiteral(
            "Deep learning methods have made remarkable progress in natural language processing, "
            "especially in machine translation and text classification tasks.");
        const QString enB = QStringLiteral(
            "This paper proposes a new model that introduces an attention mechanism to improve "
            "the modelling of long texts, and verifies its effectiveness on several data sets.");
        // Each paragraph but the first indented, as papers set them.
        QTest::newRow("two columns of English, ragged right, a title across")
            << QVector<Page>{{{QRectF(60, 40, 470, 20), QStringLiteral("A Study of Things")},
                              {QRectF(60, 80, 225, 700), enA + " " + enB + "\n      " + enB},
                              {QRectF(305, 80, 225, 700), enB + " " + enA + "\n      " + enA}}}
            << Source::State::Read
            // The font sets "fi" as a ligature, which NFKC takes apart again.
            << nfkc(lines({QStringLiteral("A Study of Things"), enA + " " + enB, enB,
                           enB + " " + enA, enA}));
        // The expected text has one line break between the pages; pdf() also checks that each
        // page's start lies right after it.
        QTest::newRow("two pages")
            << QVector<Page>{{{QRectF(60, 60, 470, 700), kA}}, {{QRectF(60, 60, 470, 700), kB}}}
            << Source::State::Read << nfkc(lines({kA, kB}));
        // The radicals are drawn as such and folded when the text is read, so the source can be
        // compared with ordinary text.
        QTest::newRow("Kangxi radicals read as the characters")
            << QVector<Page>{{{QRectF(60, 60, 470, 700), QStringLiteral("使⽤⼗分⽅便的⼯具")}}}
            << Source::State::Read << QStringLiteral("使用十分方便的工具");
        // Noto CJK draws 长 and ⻓ (and 门 and ⻔) with one glyph, and the PDF maps it back to
        // the radical.
        QTest::newRow("radicals of the supplement read as the ideographs")
            << QVector<Page>{{{QRectF(60, 60, 470, 700), QStringLiteral("长期的门户页面")}}}
            << Source::State::Read << QStringLiteral("长期的门户页面");
        // Outlines look like text and hold no characters, as on a scanned page.
        QTest::newRow("no text layer: glyphs drawn as outlines")
            << QVector<Page>{{{QRectF(60, 60, 470, 700), kA, true}}} << Source::State::NoTextLayer
            << QString();
        // A page with nothing on it gives the same state as a page of outlines: the state speaks
        // of the missing text, not of its cause.
        QTest::newRow("a blank page")
            << QVector<Page>{{}} << Source::State::NoTextLayer << QString();
    }

    void pdf() {
        QFETCH(QVector<Page>, pages);
        QFETCH(Source::State, state);
        QFETCH(QString, text);
        // The row's name is the file's name, so the rows do not overwrite one another.
        const QString file = path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(write_pdf(file, pages));
        const Source s = sources::read(file);
        QCOMPARE(s.state, state);
        QCOMPARE(s.text, text);
        // The page count is right even when there is no text, while page_starts is filled for a
        // source that was read and empty otherwise.
        QCOMPARE(s.pages, pages.size());
        QCOMPARE(int(s.page_starts.size()), state == Source::State::Read ? pages.size() : 0);
        QCOMPARE(s.name, QFileInfo(file).fileName());
        // The hash is taken over the file's bytes and not over its text, so it can serve as the
        // cache's key before anything is extracted.
        QCOMPARE(s.sha256, QCryptographicHash::hash(read_file(file), QCryptographicHash::Sha256));
        if (state == Source::State::Read) {
            QVERIFY(s.error.isEmpty());
        } else {
            QVERIFY(s.error.contains(file));
            QVERIFY(!s.error.contains('\n'));
        }
        // Each page's text starts where its page does.
        for (int p = 0; p < pages.size() && state == Source::State::Read; ++p) {
            // Pages count from 1 and p from 0, hence the p + 1 below. The character before a later
            // page's start is the break that joins the pages.
            const int start = s.page_starts[size_t(p)];
            QCOMPARE(sources::page_of(s, start), p + 1);
            QVERIFY(p == 0 || s.text.at(start - 1) == '\n');
        }
    }

    void badPdf_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("max_pages");
        QTest::addColumn<qint64>("max_bytes");
        QTest::addColumn<Source::State>("state");
        QTest::addColumn<QString>("why");
        const sources::Limits usual;
        const QString good = path("three.pdf");
        // One good file of three pages serves the rows about damage and about limits.
        QVERIFY(write_pdf(good, {{{QRectF(60, 60, 470, 700), kA}},
                                 {{QRectF(60, 60, 470, 700), kB}},
                                 {{QRectF(60, 60, 470, 700), kC}}}));
        const QByteArray three = read_file(good);
        QTest::newRow("encrypted") << encrypted_pdf() << usual.max_pages << usual.max_bytes
                                   << Source::State::Encrypted << QStringLiteral("已加密");
        // The first third of the bytes lacks the end of the file, where the cross-reference table
        // normally stands.
        QTest::newRow("damaged: cut short")
            << three.left(three.size() / 3) << usual.max_pages << usual.max_bytes
            << Source::State::Unreadable << QString();
        QTest::newRow("not a PDF")
            << QByteArray("just some words\n") << usual.max_pages << usual.max_bytes
            << Source::State::Unreadable << QStringLiteral("损坏");
        QTest::newRow("empty file") << QByteArray() << usual.max_pages << usual.max_bytes
                                    << Source::State::Unreadable << QStringLiteral("损坏");
        QTest::newRow("no pages") << zero_page_pdf() << usual.max_pages << usual.max_bytes
                                  << Source::State::Unreadable << QStringLiteral("没有页面");
        // Three pages against a limit of 2, and the message has to give both numbers. The next row
        // shows that a count equal to the limit is accepted.
        QTest::newRow("over the page limit")
            << three << 2 << usual.max_bytes << Source::State::Unreadable
            << QStringLiteral("共 3 页，超过 2 页的上限");
        QTest::newRow("at the page limit")
            << three << 3 << usual.max_bytes << Source::State::Read << QString();
        // The limit is one byte below the file's size, the smallest excess there can be.
        QTest::newRow("over the size limit")
            << three << usual.max_pages << qint64(three.size() - 1) << Source::State::Unreadable
            << QStringLiteral("MB 的上限");
    }

    // Each gives its state and one line naming the file; none crashes or hangs.
    void badPdf() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, max_pages);
        QFETCH(qint64, max_bytes);
        QFETCH(Source::State, state);
        QFETCH(QString, why);
        // The rows share this name; write_file truncates it, so nothing of the row before is left.
        const QString file = path("bad.pdf");
        QVERIFY(write_file(file, bytes));
        const Source s = sources::read(file, {max_pages, max_bytes});
        QCOMPARE(s.state, state);
        // The row at the page limit ends here, as what follows is about failed reads.
        if (state == Source::State::Read) return;
        QVERIFY2(s.error.startsWith(file + "："), qPrintable(s.error));
        QVERIFY2(s.error.contains(why), qPrintable(s.error));
        QVERIFY(!s.error.contains('\n'));
        QVERIFY(s.text.isEmpty());
    }

    // The page drawn for offline recognition: 300 dpi, or less for a page too large for it.
    void renderPage() {
        const QString file = path("render.pdf");
        QVERIFY(write_pdf(file, {{{QRectF(60, 60, 470, 700), kA}}}));
        QString error;
        // Pages are counted from 0 in this call. An A4 page at 300 dpi is 595.3 / 72 * 300 = 2480
        // by 3508 pixels, about 8.7 million, so the cap of 50 million leaves the resolution alone.
        // One pixel either way is allowed for rounding.
        std::optional<QImage> image = pdf::render(read_file(file), 0, 300, 50'000'000, &error);
        QVERIFY2(image, qPrintable(error));
        // A4 is 595.3 by 841.9 points.
        QVERIFY2(qAbs(image->width() - 2480) <= 1 && qAbs(image->height() - 3508) <= 1,
                 qPrintable(QStringLiteral("%1×%2").arg(image->width()).arg(image->height())));
        // Under a cap of one million the same page has to come back smaller; it must not be
        // refused.
        image = pdf::render(read_file(file), 0, 300, 1'000'000, &error);
        QVERIFY(image);
        QVERIFY(qint64(image->width()) * image->height() <= 1'000'000);
        // Index 1 is past the only page. The message counts pages from 1 and so speaks of page 2.
        QVERIFY(!pdf::render(read_file(file), 1, 300, 50'000'000, &error));
        QVERIFY(error.contains("2"));
        QVERIFY(!pdf::render(QByteArray("nothing"), 0, 300, 50'000'000, &error));
        // A page too long to draw within the cap at any resolution is refused unallocated.
        const QByteArray strip =
            "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9000000000 1] >>\nendobj\n"
            "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
        image = pdf::render(strip, 0, 300, 1'000'000, &error);
        // Both answers pass: no image, or one within the cap.
        QVERIFY(!image || qint64(image->width()) * image->height() <= 1'000'000);
    }

    // A missing module is a line for the file, not a crash; the next PDF finds it again.
    void missingModule() {
        const QString file = path("module.pdf");
        QVERIFY(write_pdf(file, {{{QRectF(60, 60, 470, 700), kA}}}));
        pdf::testing::use_module(path("no-such-module.so"));
        const Source s = sources::read(file);
        // Put back before the checks, because a failing check leaves the test at once and the
        // tests after it would go on with the wrong path.
        pdf::testing::use_module(QStringLiteral(SORVANE_PDF_MODULE));
        // The module was opened by an earlier test and stays for the run.
        QVERIFY(s.state == Source::State::Read || s.error.contains("PDF 模块"));
        // Whatever the read above gave, the file has to be readable now, so a failed attempt must
        // not be remembered.
        QCOMPARE(sources::read(file).state, Source::State::Read);
    }

    // ---- text files, .docx, other files and folders

    void textFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Source::State>("state");
        QTest::addColumn<QString>("text");  // the error's reason when not read
        QTest::newRow("txt") << "a.txt" << (kA + "\n" + kB).toUtf8() << Source::State::Read
                             << nfkc(lines({kA, kB}));
        // The ending is matched without regard to case, the byte-order mark goes, and both \r\n
        // and a lone \r become \n.
        QTest::newRow("md with a byte-order mark and CRLF")
            << "b.MD"
            << "\xEF\xBB\xBF# 标题\r\n" + kA.toUtf8() + "\r" << Source::State::Read
            << nfkc("# 标题\n" + kA + "\n");
        QTest::newRow("NFKC") << "c.txt" << QStringLiteral("⽤，").toUtf8() << Source::State::Read
                              << QStringLiteral("用,");
        // 中文 takes bytes 0 to 5, so the first bad byte is number 6, counted from 0 as the message
        // does.
        QTest::newRow("invalid UTF-8, with the byte")
            << "d.txt" << QByteArray("中文\xB1\xEA") << Source::State::Unreadable
            << QStringLiteral("UTF-8（第 6 字节起）");
        // Unlike a PDF without text, an empty text file counts as read.
        QTest::newRow("empty") << "e.txt" << QByteArray() << Source::State::Read << QString();
        QTest::newRow("docx cut short") << "f.docx" << QByteArray("PK\x03\x04")
                                        << Source::State::Unreadable << QStringLiteral("f.docx");
        // The message has to say which kinds are accepted; the row looks for .md among them.
        QTest::newRow("another kind") << "g.rtf" << QByteArray("{\\rtf1}")
                                      << Source::State::Unreadable << QStringLiteral(".md");
    }

    void textFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Source::State, state);
        QFETCH(QString, text);
        const QString file = path(name);
        QVERIFY(write_file(file, bytes));
        const Source s = sources::read(file);
        QCOMPARE(s.state, state);
        // Page 0 stands for a source without pages: there is no count, there are no starts, and
        // page_of gives 0 for a position in it.
        QCOMPARE(s.pages, 0);
        QVERIFY(s.page_starts.empty());
        QCOMPARE(sources::page_of(s, 0), 0);
        if (state == Source::State::Read) {
            QCOMPARE(s.text, text);
        } else {
            QVERIFY2(s.error.contains(QFileInfo(file).fileName()) && s.error.contains(text),
                     qPrintable(s.error));
            QVERIFY(!s.error.contains('\n'));
        }
    }

    // A .docx source: the document reader's paragraphs, one a line, as a reader sees them.
    void docx_data() {
        QTest::addColumn<QString>("body");      // of the main part; empty: no such part
        QTest::addColumn<QByteArray>("bytes");  // the file itself, when not empty
        QTest::addColumn<Source::State>("state");
        QTest::addColumn<QString>("text");  // the error's words when not read
        // Makes a paragraph with a single run. The text goes into the XML unescaped, so a row must
        // not put < or & in it.
        const auto p = [](const QString& text) {
            return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
        };
        // The empty paragraph leaves no blank line in the text, and radicals are folded in a .docx
        // as they are in a PDF.
        QTest::newRow("paragraphs, an empty one left out")
            << p(kA) + "<w:p/>" + p(QStringLiteral("⽤的")) + p(kB) << QByteArray()
            << Source::State::Read << nfkc(lines({kA, QStringLiteral("用的"), kB}));
        // Formatting in the middle of a phrase splits it into two runs, which have to join with
        // nothing between them.
        QTest::newRow("runs of a paragraph meet")
            << QStringLiteral(
                   "<w:p><w:r><w:t>研究</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
                   "<w:t>表明</w:t></w:r></w:p>")
            << QByteArray() << Source::State::Read << QStringLiteral("研究表明");
        // The state has to come from the first bytes, as the rest of this file is no real content.
        QTest::newRow("encrypted (an OLE compound file)")
            << QString()
            << QByteArray(
                   "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
                   "rest",
                   12)
            << Source::State::Encrypted << QStringLiteral("已加密");
        QTest::newRow("not a zip") << QString() << QByteArray("not a document")
                                   << Source::State::Unreadable << QStringLiteral("zip");
        // With body and bytes both empty, docx() builds a proper zip that holds the other parts
        // and lacks the main one.
        QTest::newRow("no main part") << QString() << QByteArray() << Source::State::Unreadable
                                      << QStringLiteral("word/document.xml");
    }

    void docx() {
        QFETCH(QString, body);
        QFETCH(QByteArray, bytes);
        QFETCH(Source::State, state);
        QFETCH(QString, text);
        const QString file = path("source.docx");
        // The rows share a file name, so what the last row left is removed before the next file is
        // made.
        QFile::remove(file);
        if (!bytes.isEmpty()) {
            QVERIFY(write_file(file, bytes));
        } else {
            QVector<docxfixture::Part> parts = docxfixture::other_parts();
            if (!body.isEmpty()) {
                parts.append(
                    {QStringLiteral("word/document.xml"), docxfixture::document_xml(body)});
            }
            QVERIFY(docxfixture::write_zip(file, parts));
        }
        const Source s = sources::read(file);
        QCOMPARE(s.state, state);
        QCOMPARE(s.pages, 0);
        if (state == Source::State::Read) {
            QCOMPARE(s.text, text);
            QVERIFY(s.error.isEmpty());
        } else {
            QVERIFY2(s.error.contains("source.docx") && s.error.contains(text),
                     qPrintable(s.error));
            QVERIFY(!s.error.contains('\n'));
            QVERIFY(s.text.isEmpty());
        }
    }

    void notAFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << path("missing.pdf") << QStringLiteral("找不到文件");
        QTest::newRow("a FIFO") << path("fifo.txt") << QStringLiteral("普通文件");
        QTest::newRow("a folder named .pdf") << path("folder.pdf") << QStringLiteral("普通文件");
    }

    void notAFile() {
        QFETCH(QString, file);
        QFETCH(QString, why);
        // The rows just name the paths; the odd files are made here. Opening a FIFO for reading
        // waits for a writer, so the kind of file has to be looked at before it is opened, or this
        // row would hang.
        if (file.endsWith("fifo.txt")) QVERIFY(::mkfifo(QFile::encodeName(file), 0600) == 0);
        if (file.endsWith("folder.pdf")) QVERIFY(QDir().mkpath(file));
        const Source s = sources::read(file);
        QCOMPARE(s.state, Source::State::Unreadable);
        QVERIFY2(s.error.startsWith(file + "：") && s.error.contains(why), qPrintable(s.error));
    }

    // A folder gives its files of the four kinds, by name, and not those of its subfolders.
    void folder() {
        const QString folder = path("papers");
        QVERIFY(QDir().mkpath(folder + "/sub"));
        for (const QString& name : {"b.pdf", "a.txt", "c.docx", "d.md", "e.jpg", "sub/f.pdf"}) {
            QVERIFY(write_file(folder + "/" + name, "x"));
        }
        const QString single = path("single.txt");
        QVERIFY(write_file(single, "x"));
        // b.pdf is given twice, through its folder and by itself, and is listed once, at its first
        // place. The .jpg and the file in sub are left out, and the single file follows the
        // folder's files.
        QCOMPARE(sources::expand({folder, single, folder + "/b.pdf"}),
                 (QStringList{folder + "/a.txt", folder + "/b.pdf", folder + "/c.docx",
                              folder + "/d.md", single}));
        // A path that does not exist is passed on, so that reading it can report it.
        QCOMPARE(sources::expand({path("missing.pdf")}), QStringList{path("missing.pdf")});
    }

    // ---- the history's list and cache

    // The list persists; a text is read once and kept by the file's SHA-256; a changed file is
    // read again; removing takes the text out of the file.
    void store() {
        const QString db = db_path();
        const QString paper = path("paper.pdf");
        const QString notes = path("notes.txt");
        const QString broken = path("broken.pdf");
        QVERIFY(write_pdf(paper, {{{QRectF(60, 60, 470, 700), kA}}}));
        QVERIFY(write_file(notes, kB.toUtf8()));
        QVERIFY(write_file(broken, "not a pdf"));
        sources::Options remember;
        // This puts the files into the history's list. copy.txt is read further down without it
        // and gets no row: the four rows are four until one is removed.
        remember.remember = true;
        // The counter runs through the whole process and other tests add to it, so differences are
        // compared and not totals.
        const int before = sources::testing::extractions();
        {
            // The store has a block of its own, so it is closed at the end and the next one finds
            // just what reached the disk.
            history::Store store(db, 100);
            // A missing file has no SHA-256: its row is kept all the same.
            const sources::Loaded loaded =
                sources::read_all({paper, notes, broken, path("gone.pdf")}, remember, &store);
            QCOMPARE(loaded.sources.size(), size_t(4));
            // The missing file gives nothing to extract, so 3 and not 4; the broken one counts, as
            // extraction was tried.
            QCOMPARE(sources::testing::extractions() - before, 3);
        }
        {
            history::Store store(db, 100);
            const std::vector<history::SourceRow> rows = store.sources();
            QCOMPARE(rows.size(), size_t(4));
            QVERIFY(rows[3].error.contains("找不到文件"));
            QCOMPARE(rows[0].path, paper);
            QCOMPARE(rows[0].name, QStringLiteral("paper.pdf"));
            QCOMPARE(rows[0].pages, 1);
            // chars counts the normalised text, which for kA is as long as the original.
            QCOMPARE(rows[0].chars, qint64(kA.size()));
            QCOMPARE(sources::state_from(rows[0].state), Source::State::Read);
            QCOMPARE(rows[1].pages, 0);
            QCOMPARE(sources::state_from(rows[2].state), Source::State::Unreadable);
            QVERIFY(rows[2].error.contains(broken));
            QVERIFY(rows[0].added > 0);

            // Read again at the next start: the two good ones from the cache.
            const int second = sources::testing::extractions();
            // A failed read is not cached, so the broken file is tried again each time the list is
            // read, while the two good ones cost nothing.
            const sources::Loaded again = sources::read_listed(store);
            QCOMPARE(sources::testing::extractions() - second, 1);  // the broken one
            QCOMPARE(again.sources[0].text, nfkc(kA));
            QCOMPARE(again.sources[0].page_starts, std::vector<int>{0});
            QCOMPARE(again.sources[1].text, nfkc(kB));
            // The same bytes under another name are not read again either.
            QVERIFY(QFile::copy(notes, path("copy.txt")));
            QCOMPARE(sources::read(path("copy.txt"), {}, &store).text, nfkc(kB));
            QCOMPARE(sources::testing::extractions() - second, 1);

            // A changed file is read again, and its row follows; it keeps its place and time.
            QVERIFY(write_file(notes, kC.toUtf8()));
            QCOMPARE(sources::read_listed(store).sources[1].text, nfkc(kC));
            // One extraction so far, then the broken file again and the changed notes: 3.
            QCOMPARE(sources::testing::extractions() - second, 3);
            QCOMPARE(store.sources()[1].chars, qint64(kC.size()));
            QCOMPARE(store.sources()[1].added, rows[1].added);
            QCOMPARE(store.sources()[1].path, notes);

            QVERIFY(store.remove_source(paper));
            QCOMPARE(store.sources().size(), size_t(3));
            // Removing the row has to take the cached text with it, which is looked up here by the
            // hash the row had.
            QVERIFY(!store.source_text(rows[0].sha256));
        }
        // Nothing of the removed paper's text is left in the file or its journal.
        QByteArray on_disk = read_file(db) + read_file(db + "-wal");
        QVERIFY(!on_disk.contains(nfkc(kA).toUtf8()));
        // Shows that texts lie in the file as plain UTF-8. Without this the line above would also
        // pass if the store wrote them in some other form.
        QVERIFY(on_disk.contains(nfkc(kC).toUtf8()));
    }

    // Texts of files outside the list are cached too, the last ones kept.
    void looseTexts() {
        history::Store store(db_path(), 100);
        // Five more than the limit, under the keys 0 to limit + 4, so the oldest five go and 5 is
        // the oldest one left. Short numbers do as keys here in place of real hashes.
        for (int i = 0; i < history::kLooseSourceTexts + 5; ++i) {
            QVERIFY(store.keep_source_text(QByteArray::number(i), {0, 0, QString::number(i), {}}));
        }
        QVERIFY(!store.source_text(QByteArray::number(4)));
        QCOMPARE(store.source_text(QByteArray::number(5))->text, QStringLiteral("5"));
        QVERIFY(store.source_text(QByteArray::number(history::kLooseSourceTexts + 4)));
        // A listed source's text stays, however many come after it.
        store.keep_source({"/x.txt", "x.txt", 0, 1, 0, QByteArray::number(5), 1, {}});
        // Again five more than the limit, enough to push out the unlisted texts of the first
        // round. 6 came right after the listed 5 and is gone, so it is the list that keeps 5 and
        // not its age.
        for (int i = 1000; i < 1000 + history::kLooseSourceTexts + 5; ++i) {
            QVERIFY(store.keep_source_text(QByteArray::number(i), {0, 0, QString::number(i), {}}));
        }
        QVERIFY(store.source_text(QByteArray::number(5)));
        QVERIFY(!store.source_text(QByteArray::number(6)));
    }

    // A file of the earlier schema gains the sources and keeps what it had.
    void migratesFromVersionTwo() {
        const QString db = db_path();
        {
            // Makes a file with one history entry; the block below then takes the sources out of
            // it by hand.
            history::Store store(db, 100);
            history::Entry e;
            e.time = QDateTime::currentDateTime();
            e.backend = "translate";
            e.source = "原文";
            e.result = "结果";
            e.figure = "0%";
            QVERIFY(store.add(e));
        }
        {
            // A named connection of its own, so that the default connection is left alone.
            QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "downgrade");
            c.setDatabaseName(db);
            QVERIFY(c.open());
            QSqlQuery q(c);
            QVERIFY(q.exec("DROP TABLE sources"));
            QVERIFY(q.exec("DROP TABLE source_texts"));
            // The version number goes back as well, so the file looks like the earlier schema in
            // its number and not just in its tables.
            QVERIFY(q.exec("PRAGMA user_version = 2"));
            // The query and the connection have to be finished and out of scope before
            // removeDatabase, which otherwise warns that the connection is still in use.
            q.finish();
            c.close();
        }
        QSqlDatabase::removeDatabase("downgrade");
        history::Store store(db, 100);
        // The entry from before is still there, and the sources table made on opening takes a row
        // at once.
        QCOMPARE(store.rows().size(), size_t(1));
        QVERIFY(store.keep_source({"/p.txt", "p.txt", 0, 1, 0, "sha", 1, {}}));
        QCOMPARE(store.sources().size(), size_t(1));
    }

    // With the history off (keep 0) nothing is kept, and reading goes on.
    void historyOff() {
        const QString db = db_path();
        history::Store store(db, 0);
        const QString notes = path("off.txt");
        QVERIFY(write_file(notes, kA.toUtf8()));
        sources::Options remember;
        remember.remember = true;
        // The text comes back although there is nowhere to keep it.
        QCOMPARE(sources::read_all({notes}, remember, &store).sources[0].text, nfkc(kA));
        QVERIFY(store.sources().empty());
        // Not even an empty database is made.
        QVERIFY(!QFile::exists(db));
    }

    // ---- many sources, cancel

    void badOnesDoNotStopTheOthers() {
        const QString good = path("good.pdf");
        QVERIFY(write_pdf(good, {{{QRectF(60, 60, 470, 700), kA}}}));
        QVERIFY(write_file(path("enc.pdf"), encrypted_pdf()));
        QVERIFY(write_file(path("cut.pdf"), read_file(good).left(200)));
        QVERIFY(write_file(path("bad.txt"), "\xFF"));
        QList<int> seen;
        const sources::Loaded loaded =
            sources::read_all({path("enc.pdf"), path("cut.pdf"), path("bad.txt"), good}, {},
                              nullptr, nullptr, [&](int done, int total, const QString&) {
                                  // A failing comparison in here leaves the lambda and not the
                                  // test, but the test is marked as failed all the same.
                                  QCOMPARE(total, 4);
                                  seen.append(done);
                              });
        // Five reports for four files: one with 0 before the first and one after each, the failed
        // ones included, so the last says 4 of 4.
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4}));
        QVERIFY(!loaded.cancelled);
        QCOMPARE(loaded.sources.size(), size_t(4));
        // The results keep the order of the paths, each with a state of its own, and the good file
        // comes last to show that the three failures before it did no harm.
        QCOMPARE(loaded.sources[0].state, Source::State::Encrypted);
        QCOMPARE(loaded.sources[1].state, Source::State::Unreadable);
        QCOMPARE(loaded.sources[2].state, Source::State::Unreadable);
        QCOMPARE(loaded.sources[3].state, Source::State::Read);
        QCOMPARE(loaded.sources[3].text, nfkc(kA));
    }

    void cancel_data() {
        QTest::addColumn<int>("after");  // files read before the cancel
        QTest::newRow("before the first") << 0;
        QTest::newRow("after the first") << 1;
        QTest::newRow("after the second") << 2;
    }

    // The files after the cancel are left out, and a cancelled read is not cached.
    void cancel() {
        QFETCH(int, after);
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files << path(QStringLiteral("cancel-%1.pdf").arg(i));
            // The number in the text makes the three files differ in their bytes, so none can be
            // answered from the cache with the text of another.
            QVERIFY(write_pdf(files.last(), {{{QRectF(60, 60, 470, 700), kA + QString::number(i)}},
                                             {{QRectF(60, 60, 470, 700), kB}}}));
        }
        std::atomic<bool> stop{false};
        history::Store store(db_path(), 100);
        const sources::Loaded loaded =
            sources::read_all(files, {}, &store, &stop, [&](int done, int, const QString&) {
                // done is the number of files finished, so the flag is set between two files,
                // before the next one begins. With 0 it is set before anything is read.
                if (done == after) stop = true;
            });
        QVERIFY(loaded.cancelled);
        QCOMPARE(loaded.sources.size(), size_t(after));
        for (const Source& s : loaded.sources) QCOMPARE(s.state, Source::State::Read);
        // The store must not know the hashes of the files left out, since a text cut off part-way
        // would later be taken for the whole one.
        for (int i = after; i < 3; ++i) {
            QVERIFY(!store.source_text(
                QCryptographicHash::hash(read_file(files[i]), QCryptographicHash::Sha256)));
        }
    }

    // Between pages: the module stops at the next page.
    void cancelInsideAPdf() {
        const QString file = path("long.pdf");
        QVector<Page> pages(30, {{QRectF(60, 60, 470, 700), kA}});
        QVERIFY(write_pdf(file, pages));
        // Set from the start, so the stop comes at the first chance and the test does not depend
        // on speed.
        std::atomic<bool> stop{true};
        QString error;
        const auto text = pdf::text(read_file(file), 2000, &stop, &error);
        // A cancel is an outcome and not an error: there is a result, and it holds no texts.
        QVERIFY(text);
        QCOMPARE(text->outcome, pdfmodule::Outcome::Cancelled);
        QVERIFY(text->texts.isEmpty());
        bool cancelled = false;
        // read gives Unreadable, as it does for a bad file, and the flag is what tells a cancel
        // from a failure. A caller that shows errors has to look at the flag first.
        QCOMPARE(sources::read(file, {}, nullptr, &stop, &cancelled).state,
                 Source::State::Unreadable);
        QVERIFY(cancelled);
    }

    // The loader reads on a worker and reports on the thread that made it.
    void loader() {
        const QString a = path("loader-a.txt"), b = path("loader-b.pdf");
        QVERIFY(write_file(a, kA.toUtf8()));
        QVERIFY(write_pdf(b, {{{QRectF(60, 60, 470, 700), kB}}}));
        history::Store store(db_path(), 100);
        sources::Loader loader(&store);
        QSignalSpy progress(&loader, &sources::Loader::progress);
        std::vector<Source> got;
        QThread* reported_on = nullptr;
        connect(&loader, &sources::Loader::finished, this, [&](const sources::Loaded& loaded) {
            got = loaded.sources;
            reported_on = QThread::currentThread();
        });
        sources::Options remember;
        remember.remember = true;
        QVERIFY(loader.start({a, b}, remember));
        QVERIFY(!loader.start({a}));  // one at a time
        // QTRY_VERIFY runs the event loop while it waits; without that, a report queued by the
        // worker would not be delivered.
        QTRY_VERIFY(!got.empty());
        QCOMPARE(reported_on, QThread::currentThread());
        QCOMPARE(got.size(), size_t(2));
        QCOMPARE(got[1].text, nfkc(kB));
        // Three reports for two files, with 0, 1 and 2 done.
        QTRY_COMPARE(progress.size(), 3);
        QCOMPARE(progress.last().at(0).toInt(), 2);
        QCOMPARE(store.sources().size(), size_t(2));
        // No paths: the history's list, from the cache.
        got.clear();
        const int before = sources::testing::extractions();
        // No paths and no options here. got was emptied above, so the wait below cannot be met by
        // the first result.
        QVERIFY(loader.start({}));
        QTRY_COMPARE(got.size(), size_t(2));
        // Both texts come from the cache, so the counter does not move.
        QCOMPARE(sources::testing::extractions(), before);
    }

    // Cancel: the loader finishes soon, with the sources read until then and no more.
    void loaderCancelled() {
        const QString file = path("many.pdf");
        QVERIFY(write_pdf(file, QVector<Page>(40, {{QRectF(60, 60, 470, 700), kA + kB + kC}})));
        QStringList files;
        for (int i = 0; i < 20; ++i) {
            files << path(QStringLiteral("many-%1.pdf").arg(i));
            QVERIFY(QFile::copy(file, files.last()));
        }
        // The copies are alike byte for byte, and with a history they would come from the cache
        // after the first one. Without a store each of the 20 files has its 40 pages to read.
        sources::Loader loader(nullptr);
        std::optional<sources::Loaded> got;
        connect(&loader, &sources::Loader::finished, this,
                [&](const sources::Loaded& loaded) { got = loaded; });
        connect(&loader, &sources::Loader::progress, this, [&](int done, int, const QString&) {
            // At this report one file is done and 19 are still to come, which leaves enough work
            // for the cancel to cut short.
            if (done == 1) loader.cancel();
        });
        QVERIFY(loader.start(files));
        QTRY_VERIFY(got);
        QVERIFY(got->cancelled);
        // Less than the total and not an exact number, because the worker may have got further
        // before the cancel reached it.
        QVERIFY(got->sources.size() < size_t(files.size()));
        // Once it has reported, the loader is free again.
        QVERIFY(!loader.running());
    }

    // A loader that goes while it reads stops the reading and waits for it.
    void loaderDestroyedWhileReading() {
        const QString file = path("slow.pdf");
        QVERIFY(write_pdf(file, QVector<Page>(40, {{QRectF(60, 60, 470, 700), kA + kB + kC}})));
        QStringList files;
        for (int i = 0; i < 20; ++i) {
            files << path(QStringLiteral("slow-%1.pdf").arg(i));
            QVERIFY(QFile::copy(file, files.last()));
        }
        // Held by pointer, so that the test can destroy it at a moment of its choice.
        auto loader = std::make_unique<sources::Loader>(nullptr);
        bool finished = false;
        connect(loader.get(), &sources::Loader::finished, this, [&] { finished = true; });
        QVERIFY(loader->start(files));
        QVERIFY(loader->running());
        loader.reset();
        // Gives anything the worker had still queued a chance to arrive; no report may reach the
        // lambda once the loader is gone.
        QCoreApplication::processEvents();
        QVERIFY(!finished);
    }

    // ---- offline recognition of a PDF without a text layer

    // A paper of three pages, a text that copies a sentence of page 2 and one of page 3: read
    // through the loader and checked, and through the command line, each run names its page.
    void pdfPagesEndToEnd() {
        const QString paper = path("paper-3-pages.pdf");
        QVERIFY(write_pdf(paper, {{{QRectF(60, 60, 470, 700), kA}},
                                  {{QRectF(60, 60, 470, 700), kB}},
                                  {{QRectF(60, 60, 470, 700), kC}}}));
        const QString own = QStringLiteral("这一段是作者自己写的开头，没有从任何文献里抄过来。");
        const QString text =
            lines({own, kB, QStringLiteral("中间这句话也是自己写的，与来源无关。"), kC});
        const QMap<int, int> page_of_line{{1, 2}, {3, 3}};  // 0-based line: page

        history::Store store(db_path(), 100);
        sources::Loader loader(&store);
        std::vector<Source> got;
        connect(&loader, &sources::Loader::finished, this,
                [&](const sources::Loaded& loaded) { got = loaded.sources; });
        QVERIFY(loader.start({paper}));
        QTRY_COMPARE(got.size(), size_t(1));
        QCOMPARE(got[0].state, Source::State::Read);
        QCOMPARE(got[0].pages, 3);
        sources::Library library;
        // set() has to come before index(), whose result is dereferenced below; any() makes sure
        // first that there is something to check against.
        library.set(got, 13);
        QVERIFY(library.any());
        const sources::Check c = sources::check(*library.index(), text);
        QSet<int> lines_found;
        for (const sources::Run& run : c.runs) {
            // The number of line breaks before the run's first character is its line, counted from
            // 0.
            const int line = int(text.left(run.begin).count(QLatin1Char('\n')));
            QVERIFY2(page_of_line.contains(line),
                     qPrintable(text.mid(run.begin, run.end - run.begin)));
            QCOMPARE(run.page, page_of_line[line]);
            // The paper is the one source loaded, so its runs have to lead back to place 0.
            QCOMPARE(library.listed(run.source), 0);
            lines_found.insert(line);
        }
        // Each copied line needs at least one run. A sentence that gives several still passes, as
        // a set holds its line once.
        QCOMPARE(lines_found, QSet<int>({1, 3}));

        // The same through `sorvane check --source`.
        QVERIFY(write_file(path("pdf-e2e.txt"), text.toUtf8()));
        QVERIFY(write_file(path("pdf-e2e.ini"), QByteArray()));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The command has to work without a display, so the variables that could name one are not
        // passed on.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        // The empty configuration file and the folders inside the test's own keep the settings and
        // history of whoever runs this out of the result.
        env.insert(QStringLiteral("SORVANE_CONFIG"), path("pdf-e2e.ini"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("pdf-e2e-data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("pdf-e2e-config"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(SORVANE_BINARY),
                      {"check", path("pdf-e2e.txt"), "--source", paper, "--json"});
        QVERIFY(process.waitForFinished(60000));
        // Finding copied text is not a failure, so the exit code is 0 with runs in the output.
        QCOMPARE(process.exitCode(), 0);
        const QJsonObject o = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        const QJsonArray sources = o["sources"].toArray();
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources[0].toObject()["pages"].toInt(), 3);
        QCOMPARE(sources[0].toObject()["path"].toString(), paper);
        // The command line has to agree with the check above in the number of characters, and
        // below in the number of runs.
        QCOMPARE(sources[0].toObject()["copied"].toInt(), c.whole.copied);
        const QJsonArray runs = o["runs"].toArray();
        QCOMPARE(runs.size(), int(c.runs.size()));
        QSet<int> json_lines;
        for (const QJsonValue& v : runs) {
            const QJsonObject r = v.toObject();
            const int line = r["line"].toInt() - 1;  // 1-based there
            QVERIFY(page_of_line.contains(line));
            QCOMPARE(r["page"].toInt(), page_of_line[line]);
            QCOMPARE(r["source"].toString(), paper);
            json_lines.insert(line);
        }
        QCOMPARE(json_lines, QSet<int>({1, 3}));
    }

    void recognise() {
        const QString file = path("scan.pdf");
        // Two pages of outlines, so the file has no text layer; 40 points makes the glyphs large
        // enough to recognise easily.
        QVERIFY(write_pdf(
            file, {{{QRectF(60, 60, 470, 200), QStringLiteral("深度学习方法"), true, 40}},
                   {{QRectF(60, 60, 470, 200), QStringLiteral("自然语言处理"), true, 40}}}));
        history::Store store(db_path(), 100);
        // The same file and store are read again further down, where the recognised text has to
        // have replaced this answer.
        QCOMPARE(sources::read(file, {}, &store).state, Source::State::NoTextLayer);
        QList<int> pages;
        const sources::Recognised r = sources::recognise_pdf(
            file, localocr::Config(), &store, nullptr, [&](int page, int) { pages.append(page); });
        // Without the engine or its model the test is skipped; any other error fails it on the
        // next line.
        if (r.error.contains("Tesseract") || r.error.contains("model")) QSKIP("no Tesseract here");
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        // The callback counts pages from 1.
        QCOMPARE(pages, (QList<int>{1, 2}));
        QCOMPARE(r.source.state, Source::State::Read);
        // Recognition may get a character wrong, so a part of each page is looked for and not the
        // exact text.
        QVERIFY2(r.source.text.contains("学习") && r.source.text.contains("语言"),
                 qPrintable(r.source.text));
        // 语言 stands on the second page alone, so this shows that recognised text keeps its page
        // starts too.
        QCOMPARE(sources::page_of(r.source, r.source.text.indexOf("语言")), 2);
        // The recognised text is what the file gives from now on.
        const int before = sources::testing::extractions();
        const Source again = sources::read(file, {}, &store);
        QCOMPARE(sources::testing::extractions(), before);
        QCOMPARE(again.state, Source::State::Read);
        QCOMPARE(again.text, r.source.text);
        // Cancelled before the first page: nothing recognised, nothing kept.
        std::atomic<bool> stop{true};
        // No store is passed, so the text kept above cannot answer in place of the cancelled run.
        QVERIFY(sources::recognise_pdf(file, localocr::Config(), nullptr, &stop).cancelled);
    }
};

// A GUI application is needed here, because the tests use QPainter and the font database.
QTEST_MAIN(TestSources)
#include "tst_sources.moc"
