/*
 * Turns the main part of a Word document into a list of paragraphs, each with a kind that tells
 * whether its text may be reworded. open unzips the two parts it needs and words the failures;
 * parse checks that the XML survives a round trip through QString, reads the styles and runs
 * Reader over it. Reader follows the XML events with a stack of open paragraphs, cuts each into
 * pieces and settles its kind when it closes. Offsets in the result index Document::part, so that
 * text must stay as it was parsed.
 */
#include "docx.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

#include "wordml.h"
#include "zipfile.h"

namespace docx {
namespace {

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kWStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QString kMc = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
const QString kMath = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/math");

// Documents come in a transitional and a strict form, with the same element names under different
// namespaces; both are accepted.
bool is_w(QStringRef ns) {
    return ns == kW || ns == kWStrict;
}

// Looks in the transitional namespace first, then in the strict one; an attribute found in neither
// gives an empty string.
QString w_attr(const QXmlStreamAttributes& a, const QString& name) {
    const QStringRef v = a.value(kW, name);
    return v.isNull() ? a.value(kWStrict, name).toString() : v.toString();
}

// ---- styles ----

struct Style {
    QString name, based_on;
    // -1 while the style sets no outline level of its own.
    int outline = -1;
};

QHash<QString, Style> read_styles(const QByteArray& xml) {
    QHash<QString, Style> out;
    if (xml.isEmpty()) return out;
    QXmlStreamReader r(xml);
    QString id;
    Style style;
    bool in_style = false;
    // Malformed XML ends this loop just as the end of the part does, so the styles read up to
    // there still count.
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && is_w(r.namespaceUri())) {
            const QStringRef n = r.name();
            if (n == QLatin1String("style")) {
                in_style = true;
                id = w_attr(r.attributes(), QStringLiteral("styleId"));
                style = Style();
            } else if (in_style && n == QLatin1String("name")) {
                style.name = w_attr(r.attributes(), QStringLiteral("val"));
            } else if (in_style && n == QLatin1String("basedOn")) {
                style.based_on = w_attr(r.attributes(), QStringLiteral("val"));
            } else if (in_style && n == QLatin1String("outlineLvl")) {
                style.outline = w_attr(r.attributes(), QStringLiteral("val")).toInt();
            }
        } else if (r.isEndElement() && is_w(r.namespaceUri()) &&
                   r.name() == QLatin1String("style")) {
            in_style = false;
            // Inserted at the end tag, once the children have filled style in; a style without an
            // id could not be referred to.
            if (!id.isEmpty()) out.insert(id, style);
        }
    }
    return out;
}

// The kind a style gives, by its name (ids are localised) or outline level, following basedOn.
std::optional<Kind> style_kind(const QHash<QString, Style>& styles, QString id) {
    static const QRegularExpression heading(QStringLiteral("^heading [1-9]$"));
    static const QRegularExpression toc(QStringLiteral("^toc [1-9]$"));
    // The bound ends the search when basedOn forms a circle. A custom style based on "heading 2"
    // is found to be a heading on the second hop.
    for (int hops = 0; hops < 32 && !id.isEmpty(); ++hops) {
        const auto it = styles.constFind(id);
        if (it == styles.constEnd()) return std::nullopt;
        // Names are compared in lower case, so "Heading 1" and "heading 1" are the same style.
        const QString name = it->name.trimmed().toLower();
        if (heading.match(name).hasMatch() || name == QLatin1String("title") ||
            name == QLatin1String("subtitle")) {
            return Kind::Heading;
        }
        if (name == QLatin1String("caption")) return Kind::Caption;
        if (toc.match(name).hasMatch() || name == QLatin1String("toc heading") ||
            name == QLatin1String("table of figures")) {
            return Kind::Toc;
        }
        if (name == QLatin1String("bibliography")) return Kind::Bibliography;
        // Levels count from 0, and 9 stands for body text, so a style with level 9 gives no answer
        // itself and the search goes on to its parent.
        if (it->outline >= 0 && it->outline <= 8) return Kind::Heading;
        id = it->based_on;
    }
    return std::nullopt;
}

// ---- the part ----

// A unit's token text: what it shows, when short, else what it is.
QString short_token(QString shown, const QString& otherwise) {
    // Brackets inside the shown text would make tokens_of see a nested or unpaired token, so they
    // go before the token's own pair is added.
    shown.remove(kOpen).remove(kClose);
    shown = shown.simplified();
    if (shown.isEmpty()) return QString(kOpen) + otherwise + kClose;
    constexpr int kLongest = 16;
    // Text of 20 UTF-16 units becomes its first 15 and an ellipsis, 16 in all; text of exactly 16
    // stays whole.
    if (shown.size() > kLongest) shown = shown.left(kLongest - 1) + QChar(u'…');
    return QString(kOpen) + shown + kClose;
}

QString bare_token(const QString& name) {
    return QString(kOpen) + name + kClose;
}

// The kind that a field spanning paragraphs gives them, by its instruction.
// Judged by its words before any data ("{…}"): a citation's data may name anything.
Kind spanning_kind(const QString& instr) {
    const QString head =
        instr
            .left(int(instr.indexOf(QLatin1Char('{')) >= 0 ? instr.indexOf(QLatin1Char('{'))
                                                           : instr.size()))
            .simplified()
            .toUpper();
    const QStringList words = head.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // value(0) gives an empty string for an empty list, so a field without an instruction ends up
    // as Kind::Field.
    const QString first = words.value(0);
    if (first == QLatin1String("TOC")) return Kind::Toc;
    if (first == QLatin1String("BIBLIOGRAPHY")) return Kind::Bibliography;
    if (first == QLatin1String("ADDIN")) {
        // Reference managers store their lists in ADDIN fields, and a later word of the
        // instruction tells a list from a single citation.
        for (const QString& w : words) {
            if (w == QLatin1String("ZOTERO_BIBL") || w == QLatin1String("EN.REFLIST") ||
                w == QLatin1String("CSL_BIBLIOGRAPHY") || w == QLatin1String("BIBLIOGRAPHY") ||
                w.startsWith(QLatin1String("NE.BIB"))) {
                return Kind::Bibliography;
            }
        }
    }
    return Kind::Field;
}

// SEQ fields number captions. The blank in the comparison demands a whole word with an argument
// after it: "seq  Figure" becomes "SEQ FIGURE" and matches, "SEQUENCE" does not.
bool is_seq(const QString& instr) {
    return instr.simplified().toUpper().startsWith(QLatin1String("SEQ "));
}

// A tracked change, or a part of one: the paragraph holds revisions.
bool is_revision(QStringRef n) {
    return wordml::has_revision_id(n) || n == QLatin1String("moveFromRangeEnd") ||
           n == QLatin1String("moveToRangeEnd") || n == QLatin1String("delText") ||
           n == QLatin1String("delInstrText");
}

// Elements that show nothing to the reader. They become pieces with empty text, so their place in
// the XML is recorded while the paragraph's text stays free of them.
bool is_marker(QStringRef n) {
    static const QStringList names{"bookmarkStart",     "bookmarkEnd",           "proofErr",
                                   "commentRangeStart", "commentRangeEnd",       "permStart",
                                   "permEnd",           "lastRenderedPageBreak", "commentReference",
                                   "annotationRef"};
    return names.contains(n.toString());
}

// A complex field that has begun and not yet ended. Its instruction may be split over several
// instrText elements and is gathered here.
struct OpenField {
    QString instr;
};

// What is known of one open paragraph. The depth members hold values of Reader::depth_, with -1
// for "not inside one", so an end tag is matched to its start by comparing depths.
struct Ctx {
    Paragraph p;
    int depth = 0;  // of the w:p frame
    QString style;
    int outline = -1;
    // tangled is set when a field's begin, instruction and end do not fit the paragraph's direct
    // runs or do not pair up; the paragraph is then kept as a whole.
    bool revisions = false, seq = false, tangled = false;
    bool brackets = false;      // its text holds a token's bracket of its own
    bool odd = false;           // holds content that its pieces would not (see loose())
    bool inside_field = false;  // began inside a field opened in an earlier paragraph
    QString span_instr;         // that field's instruction
    bool table = false, textbox = false;
    // Set by a content control around the paragraph, or by a contents or reference field that lies
    // wholly inside it.
    std::optional<Kind> container;
    int ppr_depth = -1;
    // The direct run under way.
    int run_depth = -1;
    // A unit under way (at paragraph level or in a run).
    int unit_depth = -1, unit_begin = 0, unit_run = -1, unit_fields = 0;
    // unit_instr serves several ends: a field's instruction, the number of a footnote or endnote,
    // or the type of a break, depending on unit_name.
    QString unit_name, unit_text, unit_instr, unit_prog;
    bool unit_box = false;
    // A complex field begun in this paragraph's runs.
    int field = 0, field_begin = 0, field_run = -1;
    // Text before the separator is not the field's result and does not go into its token.
    bool field_separated = false;
    QString field_instr, field_result;
    // A w:t under way.
    int t_depth = -1;
    // Where the text goes when its element ends: a piece of its own, the token of the unit or
    // field around it, or only the paragraph's plain text.
    enum { TextPiece, UnitText, FieldResult, PlainOnly } t_role = PlainOnly;
    int t_begin = 0;
    QString t_text;
    QString text;
    QVector<Paragraph> boxes;  // text boxes' paragraphs inside it
};

// Walks the part once and fills a Document. start and end keep depth_ and starts_ in step for
// every element, and the paragraph's state lives in the Ctx on top of ctx_. Pieces are pushed in
// end, because only there is the offset after the element known. An object serves one run, and it
// refers to the part and the styles without copying them, so both must outlive it.
class Reader {
public:
    Reader(const QString& part, const QHash<QString, Style>& styles)
        : part_(part), styles_(styles), r_(part) {}

    // Returns an empty string on success and a message for the user otherwise; after a message doc
    // may be partly filled.
    QString run(Document& doc) {
        while (!r_.atEnd()) {
            switch (r_.readNext()) {
                case QXmlStreamReader::StartElement:
                    start(doc);
                    break;
                case QXmlStreamReader::EndElement:
                    end(doc);
                    break;
                case QXmlStreamReader::StartDocument:
                    // Copied back as UTF-8: another declared encoding would no longer hold.
                    if (!r_.documentEncoding().isEmpty() &&
                        r_.documentEncoding().compare(QLatin1String("UTF-8"),
                                                      Qt::CaseInsensitive) != 0) {
                        return QStringLiteral("word/document.xml 不是 UTF-8 编码（%1）")
                            .arg(r_.documentEncoding());
                    }
                    break;
                case QXmlStreamReader::Characters:
                    if (skip_ < 0 && !ctx_.empty()) characters(ctx_.back());
                    break;
                case QXmlStreamReader::Comment:
                case QXmlStreamReader::ProcessingInstruction:
                    if (skip_ < 0 && !ctx_.empty()) loose(ctx_.back());
                    break;
                default:
                    break;
            }
        }
        // An error also makes atEnd() true, so it can only be told from a normal end here, after
        // the loop.
        if (r_.hasError()) {
            return QStringLiteral("word/document.xml 格式错误（第 %1 行）：%2")
                .arg(r_.lineNumber())
                .arg(r_.errorString());
        }
        return QString();
    }

private:
    // Finds where the tag that ends at tag_end begins. Searching back for '<' works because XML
    // forbids a raw one inside a tag's attribute values. A tag <w:p> that ends at 105 is searched
    // from 104 and found at 100.
    int tag_start(qint64 tag_end) const {
        return int(part_.lastIndexOf(QLatin1Char('<'), int(tag_end) - 1));
    }

    // Runs for each start tag. The order of the tests matters: depth and ids first, then skipped
    // content, then paragraphs, and only then what lies inside the current paragraph. Texts and
    // field characters are handled before the early returns for properties, units and fields,
    // since they count inside those too.
    void start(Document& doc) {
        const int tag_end = int(r_.characterOffset());
        const int begin = tag_start(tag_end);
        ++depth_;
        starts_.push_back(begin);
        const QXmlStreamAttributes attrs = r_.attributes();
        // Done before the test for skipped content, so ids inside a Fallback raise max_id as well.
        for (const QXmlStreamAttribute& a : attrs) {
            if (is_w(a.namespaceUri()) && a.name() == QLatin1String("id")) {
                bool ok = false;
                const qint64 id = a.value().toLongLong(&ok);
                if (ok && id > doc.max_id) doc.max_id = id;
            }
        }
        if (skip_ >= 0) return;
        const QStringRef ns = r_.namespaceUri();
        const QStringRef n = r_.name();
        const bool w = is_w(ns);
        if (ns == kMc && n == QLatin1String("Fallback")) {
            skip_ = depth_;  // the same content again, for older readers
            return;
        }
        if (w && n == QLatin1String("tbl")) ++tables_;
        if (w && n == QLatin1String("txbxContent")) {
            ++boxes_;
            // The box belongs to the unit under way in the outer paragraph, whose token will then
            // say that it is a text box.
            if (!ctx_.empty()) ctx_.back().unit_box = true;
        }
        // A paragraph opens at any depth, also inside another's drawing, and gets a Ctx of its
        // own; the outer one waits below it on the stack.
        if (w && n == QLatin1String("p")) {
            open_paragraph(begin, tag_end);
            return;
        }
        if (ctx_.empty()) {
            // Block level: content controls that hold the table of contents or the references.
            if (w && n == QLatin1String("sdt")) sdts_.push_back({depth_, std::nullopt});
            if (w && n == QLatin1String("docPartGallery") && !sdts_.empty()) {
                const QString g = w_attr(attrs, QStringLiteral("val"));
                if (g.contains(QLatin1String("Table of Contents"))) sdts_.back().kind = Kind::Toc;
                if (g.contains(QLatin1String("Bibliograph"))) {
                    sdts_.back().kind = Kind::Bibliography;
                }
            }
            return;
        }
        Ctx& c = ctx_.back();
        // A w:t or instrText should hold characters alone. A child element would be lost when the
        // text is replaced, so the paragraph is marked as odd.
        if (c.t_depth >= 0) loose(c);  // markup inside a text
        if (w && is_revision(n)) c.revisions = true;
        if (w && n == QLatin1String("fldChar"))
            field_char(c, w_attr(attrs, QStringLiteral("fldCharType")), begin);
        if (w && (n == QLatin1String("instrText") || n == QLatin1String("t"))) {
            c.t_depth = depth_;
            c.t_begin = begin;
            c.t_text.clear();
            c.t_role = Ctx::PlainOnly;
            if (n == QLatin1String("instrText")) {
                c.t_role = Ctx::PlainOnly;
                // An instruction directly in a run, with no field begun in this paragraph, has
                // nothing here to belong to.
                if (c.unit_depth < 0 && c.field == 0 && c.run_depth == depth_ - 1) c.tangled = true;
            } else if (c.unit_depth >= 0) {
                c.t_role = Ctx::UnitText;
            } else if (c.field > 0) {
                // Only the outermost field's text after its separator makes up the token; text of
                // nested fields goes to plain alone.
                if (c.field == 1 && c.field_separated) c.t_role = Ctx::FieldResult;
            } else if (c.run_depth == depth_ - 1) {
                c.t_role = Ctx::TextPiece;
            }
            is_instr_ = n == QLatin1String("instrText");
        }
        if (w && n == QLatin1String("fldSimple") && is_seq(w_attr(attrs, QStringLiteral("instr"))))
            c.seq = true;
        // Nothing in the properties may become a unit or a run. Only direct children count,
        // because a tracked change in there holds the former properties with a style of its own.
        if (c.ppr_depth >= 0) {
            if (w && n == QLatin1String("pStyle") && depth_ == c.ppr_depth + 1) {
                c.style = w_attr(attrs, QStringLiteral("val"));
            }
            if (w && n == QLatin1String("outlineLvl") && depth_ == c.ppr_depth + 1) {
                c.outline = w_attr(attrs, QStringLiteral("val")).toInt();
            }
            return;
        }
        // The unit is kept as one range of XML, so its inner elements need no pieces; only the
        // program behind an embedded object is noted for the token.
        if (c.unit_depth >= 0) {
            if (n == QLatin1String("OLEObject")) {
                c.unit_prog = attrs.value(QLatin1String("ProgID")).toString();
            }
            return;
        }
        if (depth_ == c.depth + 1) {
            // Directly in the paragraph.
            if (w && n == QLatin1String("pPr")) {
                c.ppr_depth = depth_;
                return;
            }
            if (w && n == QLatin1String("r")) {
                c.run_depth = depth_;
                // Recorded even within a field, so that runs.size() - 1 is the index of the
                // current direct run wherever it is used.
                Run run;
                run.tag_begin = begin;
                run.tag_end = tag_end;
                c.p.runs.push_back(run);
                return;
            }
            if (c.field > 0) return;  // part of the field
            if (w && is_marker(n)) {
                pending_marker_ = depth_;
                return;
            }
            // Anything else beside the runs, such as a hyperlink or a formula, becomes one unit;
            // -1 says that it lies in no run.
            start_unit(c, begin, -1, n.toString(), attrs);
            return;
        }
        if (c.run_depth >= 0 && depth_ == c.run_depth + 1) {
            // In a direct run.
            if (w && n == QLatin1String("rPr")) {
                // rpr_end follows when the element ends.
                c.p.runs.back().rpr_begin = begin;
                return;
            }
            // Texts and field characters were dealt with above, and what stands within a field
            // belongs to the field's single unit.
            if (c.field > 0 || (w && (n == QLatin1String("t") || n == QLatin1String("fldChar") ||
                                      n == QLatin1String("instrText")))) {
                return;
            }
            if (w && is_marker(n)) {
                pending_marker_ = depth_;
                return;
            }
            start_unit(c, begin, c.p.runs.size() - 1, n.toString(), attrs);
        }
    }

    void characters(Ctx& c) {
        // The reader may hand over one text in several chunks, so they are appended. Whitespace
        // elsewhere is mere layout of the XML and is ignored.
        if (c.t_depth == depth_) {
            c.t_text += r_.text();
        } else if (!r_.isWhitespace()) {
            loose(c);
        }
    }

    // Content that a paragraph's pieces would not hold, outside its units, its properties and
    // its fields: the paragraph is left as it is, so that a rewrite never drops it.
    void loose(Ctx& c) {
        if (c.unit_depth < 0 && c.ppr_depth < 0 && c.field == 0) c.odd = true;
    }

    void start_unit(Ctx& c, int begin, int run, const QString& name,
                    const QXmlStreamAttributes& attrs) {
        c.unit_depth = depth_;
        c.unit_begin = begin;
        c.unit_run = run;
        // The question mark keeps a foreign element from passing for a Word element of the same
        // local name: a foreign "tab" becomes "?tab" and gets the general token.
        c.unit_name =
            is_w(r_.namespaceUri()) || r_.namespaceUri() == kMath || r_.namespaceUri() == kMc
                ? name
                : QStringLiteral("?") + name;
        if (r_.namespaceUri() == kMath) c.unit_name = QStringLiteral("oMath");
        // Markup-compatibility elements wrap alternative forms of one object, so the unit is named
        // as a drawing whichever form it holds.
        if (r_.namespaceUri() == kMc) c.unit_name = QStringLiteral("drawing");
        c.unit_text.clear();
        c.unit_prog.clear();
        c.unit_box = false;
        c.unit_fields = 0;
        c.unit_instr = w_attr(attrs, QStringLiteral("instr"));
        // Notes are numbered by counting the references that become units, not by their ids: the
        // first gives 注1, the next 注2. Endnotes have a count of their own.
        if (name == QLatin1String("footnoteReference"))
            c.unit_instr = QString::number(++footnotes_);
        if (name == QLatin1String("endnoteReference")) c.unit_instr = QString::number(++endnotes_);
        if (name == QLatin1String("br")) c.unit_instr = w_attr(attrs, QStringLiteral("type"));
    }

    // Keeps two records in step. open_ holds the fields open across the whole document, and
    // c.field is the nesting depth of those begun in this paragraph's direct runs. With a field
    // inside a field, c.field goes 1, 2, 1, 0, and only the return to 0 produces a unit.
    void field_char(Ctx& c, const QString& type, int begin) {
        const bool direct = c.unit_depth < 0 && c.run_depth == depth_ - 1;
        if (type == QLatin1String("begin")) {
            open_.push_back(OpenField());
            if (c.unit_depth >= 0) {
                // Fields inside a unit are only counted. If the count is not 0 when the unit ends,
                // a field crosses its border and the paragraph is tangled.
                ++c.unit_fields;
            } else if (c.field > 0) {
                ++c.field;
            } else if (direct) {
                c.field = 1;
                c.field_begin = begin;
                c.field_run = c.p.runs.size() - 1;
                c.field_separated = false;
                c.field_instr.clear();
                c.field_result.clear();
            }
        } else if (type == QLatin1String("separate")) {
            if (c.field == 1 && c.unit_depth < 0) c.field_separated = true;
        } else if (type == QLatin1String("end")) {
            if (!open_.empty()) {
                // Must come before pop_back, while the innermost instruction is still there.
                if (is_seq(open_.back().instr)) c.seq = true;
                open_.pop_back();
            } else {
                c.tangled = true;
            }
            if (c.unit_depth >= 0) {
                --c.unit_fields;
            } else if (c.field > 1) {
                --c.field;
            } else if (c.field == 1) {
                if (!direct) c.tangled = true;
                c.field = 0;
                // The unit is pushed when this fldChar element ends, as its range has to include
                // the whole element.
                pending_field_end_ = depth_;
            } else if (!c.inside_field) {
                // An end with no begin in this paragraph is in order only if the paragraph started
                // inside an open field.
                c.tangled = true;
            }
        }
    }

    void open_paragraph(int begin, int tag_end) {
        if (!ctx_.empty()) loose(ctx_.back());  // a paragraph in a paragraph, not in a unit
        Ctx c;
        c.depth = depth_;
        c.p.begin = begin;
        // Moved behind the properties by end() if the paragraph has any.
        c.p.content_begin = tag_end;
        c.p.prefix = r_.prefix().toString();
        c.inside_field = !open_.empty();
        // The outermost open field decides, so entries with links or page numbers inside a table
        // of contents still count as contents.
        if (c.inside_field) c.span_instr = open_.front().instr;
        c.table = tables_ > 0;
        c.textbox = boxes_ > 0;
        // Later entries are deeper, so the innermost control with a kind wins.
        for (const Sdt& s : sdts_) {
            if (s.kind) c.container = s.kind;
        }
        ctx_.push_back(std::move(c));
    }

    void push_piece(Ctx& c, Piece::Type type, int begin, int end, int run, const QString& text) {
        Piece piece;
        piece.type = type;
        piece.begin = begin;
        piece.end = end;
        piece.run = run;
        piece.text = text;
        // Taken before the text is appended: after a first piece of five UTF-16 units, the next
        // one has at = 5.
        piece.at = c.text.size();
        // Only a Text piece is tested, since a unit's text brings its brackets on purpose.
        if (type == Piece::Text && (text.contains(kOpen) || text.contains(kClose))) {
            c.brackets = true;
        }
        c.text += text;
        c.p.pieces.push_back(std::move(piece));
    }

    QString unit_token(const Ctx& c) const {
        const QString& n = c.unit_name;
        if (n == QLatin1String("footnoteReference"))
            return bare_token(QStringLiteral("注") + c.unit_instr);
        if (n == QLatin1String("endnoteReference"))
            return bare_token(QStringLiteral("尾注") + c.unit_instr);
        // Tested before the drawing names, because a text box sits inside a drawing or pict and
        // would otherwise be shown as a picture.
        if (c.unit_box) return bare_token(QStringLiteral("文本框"));
        if (n == QLatin1String("drawing") || n == QLatin1String("pict"))
            return bare_token(QStringLiteral("图"));
        if (n == QLatin1String("object")) {
            return bare_token(c.unit_prog.startsWith(QLatin1String("Equation"))
                                  ? QStringLiteral("公式")
                                  : QStringLiteral("对象"));
        }
        if (n == QLatin1String("oMath") || n == QLatin1String("oMathPara"))
            return bare_token(QStringLiteral("公式"));
        if (n == QLatin1String("tab") || n == QLatin1String("ptab"))
            return bare_token(QStringLiteral("制表"));
        if (n == QLatin1String("br")) {
            return bare_token(c.unit_instr == QLatin1String("page") ? QStringLiteral("分页")
                                                                    : QStringLiteral("换行"));
        }
        if (n == QLatin1String("cr")) return bare_token(QStringLiteral("换行"));
        if (n == QLatin1String("sym")) return bare_token(QStringLiteral("符号"));
        if (n == QLatin1String("noBreakHyphen") || n == QLatin1String("softHyphen"))
            return bare_token(QStringLiteral("-"));
        if (n == QLatin1String("hyperlink"))
            return short_token(c.unit_text, QStringLiteral("链接"));
        if (n == QLatin1String("fldSimple")) return short_token(c.unit_text, QStringLiteral("域"));
        if (n == QLatin1String("sdt")) return short_token(c.unit_text, QStringLiteral("控件"));
        return short_token(c.unit_text, QStringLiteral("内容"));
    }

    // Undoes what start did for the element. Every path lowers depth_ exactly once, and the
    // comparisons with stored depths rely on that happening last, except for skipped content.
    void end(Document& doc) {
        const int end_offset = int(r_.characterOffset());
        const int begin = starts_.back();
        starts_.pop_back();
        if (skip_ >= 0) {
            // Compares the depth before lowering it, so skipping stops at the end tag of the very
            // Fallback that began it.
            if (depth_-- == skip_) skip_ = -1;
            return;
        }
        const QStringRef ns = r_.namespaceUri();
        const QStringRef n = r_.name();
        const bool w = is_w(ns);
        if (w && n == QLatin1String("tbl")) --tables_;
        if (w && n == QLatin1String("txbxContent")) --boxes_;
        if (ctx_.empty()) {
            // Matched by depth, as other block-level elements end here too.
            if (!sdts_.empty() && sdts_.back().depth == depth_) sdts_.pop_back();
            --depth_;
            return;
        }
        Ctx& c = ctx_.back();
        if (w && n == QLatin1String("p") && depth_ == c.depth) {
            c.p.end = end_offset;
            // An empty <w:p/> has no end tag: the search finds its only tag again, before
            // content_begin. The maximum then makes the content an empty range rather than a
            // negative one.
            c.p.content_end = std::max(tag_start(end_offset), c.p.content_begin);
            close_paragraph(doc);
            --depth_;
            return;
        }
        if (c.t_depth == depth_) {
            c.t_depth = -1;
            // plain gathers the text of units and field results too, so a paragraph that is kept
            // still shows what it says.
            if (!is_instr_) c.p.plain += c.t_text;
            switch (c.t_role) {
                case Ctx::TextPiece:
                    // The range covers the whole element, from the '<' of its start tag to behind
                    // its end tag, not just the characters.
                    push_piece(c, Piece::Text, c.t_begin, end_offset, c.p.runs.size() - 1,
                               c.t_text);
                    break;
                case Ctx::UnitText:
                    if (!is_instr_) c.unit_text += c.t_text;
                    break;
                case Ctx::FieldResult:
                    c.field_result += c.t_text;
                    break;
                case Ctx::PlainOnly:
                    break;
            }
            if (is_instr_) {
                // The innermost open field gets the instruction, even if it began in an earlier
                // paragraph; field_instr takes only that of the paragraph's outermost field.
                if (!open_.empty()) open_.back().instr += c.t_text;
                if (c.unit_depth >= 0) c.unit_instr += c.t_text;
                if (c.field == 1) c.field_instr += c.t_text;
            }
            is_instr_ = false;
        }
        if (w &&
            (n == QLatin1String("tab") || n == QLatin1String("br") || n == QLatin1String("cr"))) {
            // Inside the properties a tab element defines a tab stop and is no character of the
            // text.
            if (c.ppr_depth < 0) c.p.plain += QLatin1Char(' ');
        }
        if (c.ppr_depth == depth_) {
            c.ppr_depth = -1;
            c.p.content_begin = end_offset;
        } else if (c.unit_depth == depth_) {
            // From here on the paragraph is outside the unit again, and the unit's whole range
            // becomes one piece whose text is its token.
            c.unit_depth = -1;
            if (c.unit_fields != 0) c.tangled = true;
            if (is_seq(c.unit_instr) && c.unit_name == QLatin1String("fldSimple")) c.seq = true;
            push_piece(c, Piece::Unit, c.unit_begin, end_offset, c.unit_run, unit_token(c));
        } else if (pending_marker_ == depth_) {
            pending_marker_ = -1;
            // A marker between runs gets -1, one inside a direct run that run's index.
            const int run = c.run_depth == depth_ - 1 ? c.p.runs.size() - 1 : -1;
            push_piece(c, Piece::Marker, begin, end_offset, run, QString());
        } else if (pending_field_end_ == depth_) {
            pending_field_end_ = -1;
            // A table of contents or a reference list held in one paragraph.
            const Kind listed = spanning_kind(c.field_instr);
            if (listed != Kind::Field) c.container = listed;
            // One unit covers everything from the begin character to the end character, even over
            // several runs; its run is the one where the field began.
            push_piece(c, Piece::Unit, c.field_begin, end_offset, c.field_run,
                       short_token(c.field_result, QStringLiteral("域")));
        } else if (c.run_depth >= 0 && depth_ == c.run_depth + 1 && w &&
                   n == QLatin1String("rPr")) {
            c.p.runs.back().rpr_end = end_offset;
        } else if (c.run_depth == depth_) {
            c.run_depth = -1;
        }
        --depth_;
    }

    // Settles the paragraph's kind and text, then hands it to the document or to the paragraph
    // around it. Runs only once the paragraph is complete, since a late revision or field end can
    // still change the kind.
    void close_paragraph(Document& doc) {
        // Taken off the stack first, so that ctx_.back() below is the paragraph around this one.
        Ctx c = std::move(ctx_.back());
        ctx_.pop_back();
        Paragraph& p = c.p;
        // True also for the paragraph in which such a field begins, as that field is still open
        // when the paragraph ends.
        const bool spanning = c.inside_field || !open_.empty();
        if (spanning) {
            p.kind =
                spanning_kind(c.inside_field || open_.empty() ? c.span_instr : open_.front().instr);
        }
        const std::optional<Kind> styled = style_kind(styles_, c.style);
        // What remains without the tokens tells whether there are words to rewrite: a paragraph
        // that holds only a picture is Blank, not Body.
        QString without = c.text;
        const std::optional<QStringList> toks = tokens_of(c.text);
        if (toks) {
            for (const QString& t : *toks) without.remove(t);
        }
        // The first match wins. Structure that pieces cannot represent comes first, then the place
        // in the document, then style and outline, and last the text. A heading style inside a
        // table therefore gives Table, and a style outranks an outline level set on the paragraph.
        if (spanning) {
        } else if (c.odd) {
            p.kind = Kind::Other;
        } else if (c.tangled) {
            p.kind = Kind::Field;
        } else if (c.revisions) {
            p.kind = Kind::Revisions;
        } else if (c.table) {
            p.kind = Kind::Table;
        } else if (c.textbox) {
            p.kind = Kind::TextBox;
        } else if (c.container) {
            p.kind = *c.container;
        } else if (styled) {
            p.kind = *styled;
        } else if (c.outline >= 0 && c.outline <= 8) {
            p.kind = Kind::Heading;
        } else if (c.seq) {
            p.kind = Kind::Caption;
        } else if (c.brackets || !toks) {
            // Brackets typed by the writer could not be told from those of tokens.
            p.kind = Kind::Other;
        } else if (without.trimmed().isEmpty()) {
            p.kind = Kind::Blank;
        } else {
            p.kind = Kind::Body;
        }
        if (p.kind == Kind::Body || p.kind == Kind::Blank) {
            // Only these two kinds keep tokens and pieces; the others get the plain text and no
            // pieces.
            p.text = c.text;
        } else {
            p.text = p.plain;
            p.pieces.clear();
        }
        // One character replaces one, so the pieces' positions in the text still hold, and each
        // paragraph stays on one line when paragraphs are joined by '\n'.
        p.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!ctx_.empty()) {
            // A text box's paragraph: listed after the paragraph that holds it, and kept.
            if (p.kind == Kind::Body || p.kind == Kind::Blank) {
                // The outer paragraph copies this one as part of a unit, so it is never offered
                // for rewriting by itself.
                p.kind = c.textbox ? Kind::TextBox : Kind::Other;
                p.text = p.plain;
                p.pieces.clear();
            }
            ctx_.back().boxes.push_back(std::move(p));
            // Boxes nested deeper follow the box that holds them, which keeps the list in reading
            // order from outer to inner.
            ctx_.back().boxes += c.boxes;
            return;
        }
        doc.paragraphs.push_back(std::move(p));
        doc.paragraphs += c.boxes;
    }

    // A content control that is open outside any paragraph; one inside a paragraph becomes a unit
    // instead.
    struct Sdt {
        int depth;
        std::optional<Kind> kind;
    };

    // Declared before r_, which is built from it.
    const QString& part_;
    const QHash<QString, Style>& styles_;
    QXmlStreamReader r_;
    int depth_ = 0;
    // Offset of the start tag of each open element, the innermost last.
    std::vector<int> starts_;
    // Depth of the Fallback being skipped, or -1.
    int skip_ = -1;
    int tables_ = 0, boxes_ = 0;
    int footnotes_ = 0, endnotes_ = 0;
    // Depth of the element whose end tag will push a marker or a finished field, or -1.
    int pending_marker_ = -1, pending_field_end_ = -1;
    bool is_instr_ = false;
    // Kept outside Ctx because a field may begin in one paragraph and end in a later one.
    std::vector<OpenField> open_;
    std::vector<Sdt> sdts_;
    // Adding a paragraph may move the others in memory, so no reference to a Ctx may be held
    // across open_paragraph.
    std::vector<Ctx> ctx_;
};

}  // namespace

// In document order and with repeats; empty for kept paragraphs, whose pieces were dropped.
QStringList Paragraph::tokens() const {
    QStringList out;
    for (const Piece& p : pieces) {
        if (p.type == Piece::Unit) out << p.text;
    }
    return out;
}

// Built from plain, so it holds no tokens. Headings, tables and text boxes are included; contents,
// references and empty paragraphs are not.
QString body_text(const Document& doc) {
    QStringList lines;
    for (const Paragraph& p : doc.paragraphs) {
        if (p.kind == Kind::Toc || p.kind == Kind::Bibliography) continue;
        if (p.plain.trimmed().isEmpty()) continue;
        lines << p.plain;
    }
    return lines.join(QLatin1Char('\n'));
}

// No value means a nested or unpaired bracket, while an empty list means well-formed text without
// tokens. For brackets at 1 and 3, the token is the three characters from 1 on.
std::optional<QStringList> tokens_of(QStringView text) {
    QStringList out;
    int open = -1;
    for (int i = 0; i < int(text.size()); ++i) {
        if (text[i] == kOpen) {
            if (open >= 0) return std::nullopt;
            open = i;
        } else if (text[i] == kClose) {
            if (open < 0) return std::nullopt;
            out << text.mid(open, i + 1 - open).toString();
            open = -1;
        }
    }
    if (open >= 0) return std::nullopt;
    return out;
}

bool kept(Kind kind) {
    return kind != Kind::Body && kind != Kind::Blank;
}

QString label(Kind kind) {
    // Without a default case, a compiler that checks switches can point out a Kind that has no
    // label yet.
    switch (kind) {
        case Kind::Body:
            return QStringLiteral("正文");
        case Kind::Blank:
            return QStringLiteral("空段");
        case Kind::Heading:
            return QStringLiteral("标题");
        case Kind::Caption:
            return QStringLiteral("图表题");
        case Kind::Toc:
            return QStringLiteral("目录");
        case Kind::Bibliography:
            return QStringLiteral("参考文献");
        case Kind::Table:
            return QStringLiteral("表格");
        case Kind::TextBox:
            return QStringLiteral("文本框");
        case Kind::Revisions:
            return QStringLiteral("修订");
        case Kind::Field:
            return QStringLiteral("域");
        case Kind::Other:
            return QStringLiteral("其他");
    }
    return QString();
}

Opened parse(const QByteArray& document_xml, const QByteArray& styles_xml) {
    Opened out;
    Document doc;
    QByteArray bytes = document_xml;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // Remembered, because the mark is cut off here and the offsets start after it.
        doc.bom = true;
        bytes.remove(0, 3);
    }
    // fromUtf8 puts replacement characters in place of malformed bytes, which makes the comparison
    // below fail.
    doc.part = QString::fromUtf8(bytes);
    // Offsets into the text are copied back as bytes: it must come back as it was.
    if (doc.part.toUtf8() != bytes) {
        out.error = QStringLiteral("word/document.xml 不是有效的 UTF-8 文本");
        return out;
    }
    const QHash<QString, Style> styles = read_styles(styles_xml);
    // The reader refers to doc.part while it fills doc, so run must leave the part itself alone;
    // doc is moved out only afterwards.
    const QString error = Reader(doc.part, styles).run(doc);
    if (!error.isEmpty()) {
        out.error = error;
        return out;
    }
    out.document = std::move(doc);
    return out;
}

Opened open(const QString& path) {
    Opened out;
    const QString name = QFileInfo(path).fileName();
    const QString main = QStringLiteral("word/document.xml");
    const QString styles = QStringLiteral("word/styles.xml");
    const zipfile::Entries entries = zipfile::read(path, {main, styles});
    switch (entries.failure) {
        case zipfile::Failure::None:
            break;
        case zipfile::Failure::Unreadable:
            out.error = QStringLiteral("无法读取 %1").arg(name);
            return out;
        case zipfile::Failure::NotZip:
            out.error = QStringLiteral("%1 不是 .docx 文档（不是 zip 格式）").arg(name);
            return out;
        // Old .doc files and encrypted .docx files share the compound container, so the file's
        // extension picks the message.
        case zipfile::Failure::Compound:
            out.error =
                path.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive)
                    ? QStringLiteral("%1 是 .doc 文档：请在 Word 中另存为 .docx 再打开").arg(name)
                    : QStringLiteral("文档已加密：%1 需先在 Word 中取消密码再打开").arg(name);
            return out;
        case zipfile::Failure::BadName:
            out.error =
                QStringLiteral("%1 含有越出文档的条目名“%2”，已拒绝").arg(name, entries.detail);
            return out;
        case zipfile::Failure::TooLarge:
            out.error = QStringLiteral("%1 的条目 %2 解压后过大（疑似压缩炸弹），已拒绝")
                            .arg(name, entries.detail);
            return out;
        case zipfile::Failure::Corrupt:
            out.error = QStringLiteral("%1 已损坏：无法解压 %2").arg(name, entries.detail);
            return out;
    }
    // Any zip archive gets this far; the main part is what makes it a Word document.
    if (!entries.data.contains(main)) {
        out.error = QStringLiteral("%1 不是 Word 文档：缺少 word/document.xml").arg(name);
        return out;
    }
    // The styles may be missing: value() then gives an empty array, read_styles returns no styles,
    // and kinds come from the other signs alone.
    return parse(entries.data.value(main), entries.data.value(styles));
}

}  // namespace docx
