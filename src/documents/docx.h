#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// A .docx document read into plain data: the paragraphs of its main part, each with its kind
// and its text, where every unit that is not plain text (fields, hyperlinks, notes'
// references, equations, pictures, content controls...) stands as a short token "⟦…⟧". The
// part's own text is kept, and every piece knows where it stood in it, so that a writer can
// copy what it does not change exactly as it was.
namespace docx {

// What a paragraph is. Only Body paragraphs are rewritten; Blank ones hold nothing to rewrite.
enum class Kind {
    Body,
    Blank,         // empty, or only units and spaces
    Heading,       // a heading style, or an outline level 0-8; the title too
    Caption,       // the caption style, or a SEQ field
    Toc,           // the table of contents or of figures
    Bibliography,  // the reference list
    Table,         // inside a table
    TextBox,       // inside a text box
    Revisions,     // holds tracked changes already
    Field,         // inside a field that spans paragraphs
    Other,         // text that could be mistaken for a token
};

// The start of a unit's token, and its end.
constexpr QChar kOpen = QChar(0x27E6);   // ⟦
constexpr QChar kClose = QChar(0x27E7);  // ⟧

// One piece of a paragraph's content, in order.
struct Piece {
    enum Type { Text, Unit, Marker };
    Type type = Text;
    int begin = 0, end = 0;  // in the part's text: the element, or a unit's whole range
    int run = -1;            // the run it sits in (Paragraph::runs), or -1 between runs
    QString text;            // Text: its characters; Unit: its token
    int at = 0;              // where it starts in the paragraph's text
};

// A run's start tag and its properties, in the part's text.
struct Run {
    int tag_begin = 0, tag_end = 0;
    int rpr_begin = -1, rpr_end = -1;
};

struct Paragraph {
    Kind kind = Kind::Body;
    QString text;            // Body: the text with tokens; other kinds: as plain
    QString plain;           // the text as a reader sees it: fields' results, no tokens
    QString prefix;          // its own prefix of WordprocessingML's namespace ("w")
    int begin = 0, end = 0;  // the w:p element in the part's text
    int content_begin = 0, content_end = 0;  // its content past w:pPr, before </w:p>
    QVector<Run> runs;
    QVector<Piece> pieces;  // Body only
    QStringList tokens() const;
};

struct Document {
    QString part;       // word/document.xml as text
    bool bom = false;   // the part started with a UTF-8 byte order mark
    qint64 max_id = 0;  // the largest w:id in the part
    QVector<Paragraph> paragraphs;
};

struct Opened {
    std::optional<Document> document;
    QString error;  // without a document: one line for the user
};

// Reads the part (and the styles, for the names behind style ids).
Opened parse(const QByteArray& document_xml, const QByteArray& styles_xml = QByteArray());

// Opens a .docx file: refuses what is not one, an encrypted file, a .doc, a zip bomb, a
// climbing entry name, a missing or malformed main part, each with one line.
Opened open(const QString& path);

// The text a reader sees, for comparing it with others: each paragraph's plain text, one a
// line, without the table of contents, the reference list and empty paragraphs.
QString body_text(const Document& doc);

// The tokens of a text, in order; no value when a token bracket stands alone.
std::optional<QStringList> tokens_of(QStringView text);

// Whether the kind is left as it is by a rewrite (all but Body and Blank).
bool kept(Kind kind);

// The kind's short name for the user: 标题, 图表题, 表格...
QString label(Kind kind);

}  // namespace docx
