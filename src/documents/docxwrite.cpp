/*
 * Rewrites changed body paragraphs as tracked changes and copies the rest of the part's text as it
 * stood. write walks the paragraphs in order and hands each accepted new text to an Emitter, which
 * cuts it at its unit tokens, aligns old and new sentences between the units, and puts out kept
 * text, deletions and insertions. The Emitter's state is what is open in out_: at most one run,
 * and at most one deletion around it, so each output step first closes or opens what it needs.
 * save has docxcheck compare the result with the original before the file is written.
 */
#include "docxwrite.h"

#include <QRegularExpression>
#include <optional>

#include "docxcheck.h"
#include "sentences.h"
#include "zipfile.h"

namespace docxwrite {
namespace {

const QString kWNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Quotes need escaping just in attributes, where they would end the value. Other control
// characters are dropped, since XML 1.0 has no way to write them, even as references.
QString escaped(QStringView text, bool attribute) {
    QString out;
    out.reserve(int(text.size()));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'&') {
            out += QLatin1String("&amp;");
        } else if (u == u'<') {
            out += QLatin1String("&lt;");
        } else if (u == u'>') {
            out += QLatin1String("&gt;");
        } else if (attribute && u == u'"') {
            out += QLatin1String("&quot;");
        } else if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') {
            continue;  // not allowed in XML 1.0
        } else if (u == 0xFFFE || u == 0xFFFF) {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

// One paragraph's new content.
class Emitter {
public:
    // next_id is taken by reference so that numbering runs on from one paragraph to the next; a
    // copy would give two paragraphs the same revision ids.
    Emitter(const docx::Document& doc, const docx::Paragraph& p, const Revision& revision,
            qint64& next_id)
        : doc_(doc), p_(p), next_id_(next_id) {
        // The paragraph's own prefix: the part may bind others, or none, elsewhere.
        const QString& prefix = p.prefix;
        w_ = prefix.isEmpty() ? QStringLiteral("w:") : prefix + QLatin1Char(':');
        // A paragraph in the default namespace gets a prefix of its own on each revision.
        declare_ = prefix.isEmpty() ? QStringLiteral(" xmlns:w=\"") + kWNamespace + QLatin1Char('"')
                                    : QString();
        // The three values go in with a single arg call, so a "%1" inside the author's name is not
        // taken for a placeholder.
        stamp_ = QStringLiteral(" %1author=\"%2\" %1date=\"%3\"")
                     .arg(w_, escaped(revision.author, true),
                          revision.when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        // The name of the runs' element as the part writes it.
        r_ = prefix.isEmpty() ? QStringLiteral("r") : prefix + QStringLiteral(":r");
    }

    QString paragraph(const QString& now) {
        const QString& old = p_.text;
        // The units' places in the old text, and the new text cut at its tokens.
        std::vector<int> units;
        for (int k = 0; k < p_.pieces.size(); ++k) {
            if (p_.pieces[k].type == docx::Piece::Unit) units.push_back(k);
        }
        QStringList fresh;
        {
            int from = 0;
            // "A⟦x⟧B" yields "A" and "B": n tokens give n + 1 stretches, some perhaps empty. This
            // relies on each opening bracket having its closing one, which write has checked
            // through tokens_of; otherwise indexOf gives -1 and the scan starts over.
            for (int i = 0; i < now.size(); ++i) {
                if (now[i] == docx::kOpen) {
                    fresh << now.mid(from, i - from);
                    from = now.indexOf(docx::kClose, i) + 1;
                    i = from - 1;
                }
            }
            fresh << now.mid(from);
        }
        int piece = 0;
        for (size_t s = 0; s <= units.size(); ++s) {
            // A stretch runs from the end of the previous unit's token to the start of the next.
            // fresh[s] is its counterpart because write accepts a text only with the same tokens
            // in the same order.
            const int seg_begin =
                s == 0 ? 0 : p_.pieces[units[s - 1]].at + p_.pieces[units[s - 1]].text.size();
            const int seg_end = s < units.size() ? p_.pieces[units[s]].at : old.size();
            const int last_piece = s < units.size() ? units[s] : p_.pieces.size();
            segment(QStringView(old).mid(seg_begin, seg_end - seg_begin), seg_begin, fresh[int(s)],
                    piece, last_piece);
            piece = last_piece;
            if (s < units.size()) {
                unit(p_.pieces[units[s]]);
                ++piece;
            }
        }
        close_del();
        close_run();
        // The start tag and w:pPr before the content, and the end tag after it, are copied as they
        // stood.
        return doc_.part.mid(p_.begin, p_.content_begin - p_.begin) + out_ +
               doc_.part.mid(p_.content_end, p_.end - p_.content_end);
    }

private:
    // The old text of one stretch between units (starting at offset in the paragraph's text),
    // its pieces [first, last), and its new text.
    void segment(QStringView old, int offset, const QString& now, int first, int last) {
        int cursor = first;
        if (old == QStringView(now)) {
            // The bound is one past the stretch's end because emit_old stops at a marker whose
            // place is not below it; a marker right at the end would be lost otherwise.
            emit_old(cursor, last, offset, offset + int(old.size()) + 1, false);
            return;
        }
        const auto olds = sentences::split(old);
        const auto news = sentences::split(now);
        QStringList old_texts, new_texts;
        for (const auto& [b, e] : olds) old_texts << old.mid(b, e - b).toString();
        for (const auto& [b, e] : news) new_texts << now.mid(b, e - b);
        for (const sentences::Step& step : sentences::align(old_texts, new_texts)) {
            // Sentence ranges count from the stretch, pieces from the paragraph, hence offset.
            // With offset 10 and sentences [0,5) and [5,9), a step over the second gives a = 15
            // and b = 19. A step that takes no old sentence gets b = a, so no old text is written
            // for it.
            const int a =
                offset + (step.old_first < int(olds.size()) ? olds[size_t(step.old_first)].first
                                                            : int(old.size()));
            const int b =
                offset + (step.old_last > step.old_first ? olds[size_t(step.old_last - 1)].second
                                                         : a - offset);
            const int run = run_at(a, first, last);
            // The old sentences go out first, struck when changed, and their replacement follows
            // them with the formatting of the run where they began.
            emit_old(cursor, last, a, b, !step.same);
            if (step.same) continue;
            QString inserted;
            for (int k = step.new_first; k < step.new_last; ++k) inserted += new_texts[k];
            if (!inserted.isEmpty()) insertion(inserted, run);
        }
        // Markers at the stretch's end.
        emit_old(cursor, last, offset, offset + int(old.size()) + 1, false);
    }

    // The run where the text at offset a begins, else the last before it, else the first.
    int run_at(int a, int first, int last) const {
        // With "Hello " in run 0 and "world" in run 1, offset 6 gives run 1, and offset 11, past
        // the end, gives run 1 as the last before it. An empty stretch between two units falls
        // back to the paragraph's first text run.
        int before = -1;
        for (int k = first; k < last; ++k) {
            const docx::Piece& pc = p_.pieces[k];
            if (pc.type != docx::Piece::Text || pc.text.isEmpty()) continue;
            if (pc.at <= a && a < pc.at + pc.text.size()) return pc.run;
            if (pc.at < a) before = pc.run;
        }
        if (before >= 0) return before;
        for (const docx::Piece& pc : p_.pieces) {
            if (pc.type == docx::Piece::Text && pc.run >= 0) return pc.run;
        }
        return -1;
    }

    // The old pieces from cursor whose text lies before b (markers before b), their text cut
    // to [a, b); deleted when del.
    void emit_old(int& cursor, int last, int a, int b, bool del) {
        for (; cursor < last; ++cursor) {
            const docx::Piece& pc = p_.pieces[cursor];
            if (pc.type == docx::Piece::Marker) {
                if (pc.at >= b) return;
                marker(pc);
                continue;
            }
            const int ts = pc.at, te = pc.at + pc.text.size();
            if (ts == te) {
                if (ts >= b) return;
                continue;  // an empty w:t shows nothing
            }
            if (ts >= b) return;
            const int from = std::max(ts, a), to = std::min(te, b);
            if (to > from) text(pc.run, QStringView(pc.text).mid(from - ts, to - from), del);
            // The cursor stays on a piece that reaches beyond b, so the next call can take its
            // remainder. For "One. Two." in one piece, a step over [0,5) writes "One. " and the
            // step over [5,9) finds the same piece again.
            if (te > b) return;
        }
    }

    QString run_tag(int run) const {
        if (run < 0) return QLatin1Char('<') + r_ + QLatin1Char('>');
        const docx::Run& r = p_.runs[run];
        const QString tag = doc_.part.mid(r.tag_begin, r.tag_end - r.tag_begin);
        // A self-closing tag would leave no open run to put content in, so a plain start tag
        // replaces it.
        if (tag.endsWith(QLatin1String("/>"))) return QLatin1Char('<') + r_ + QLatin1Char('>');
        return tag;
    }

    // The run's properties, less any change of formatting: that has an id of its own and
    // belongs to the old run, which these copies replace.
    QString rpr(int run) const {
        if (run < 0) return QString();
        const docx::Run& r = p_.runs[run];
        if (r.rpr_begin < 0 || r.rpr_end < r.rpr_begin) return QString();
        QString props = doc_.part.mid(r.rpr_begin, r.rpr_end - r.rpr_begin);
        // Matches both the self-closing form and the one with content, whose end tag must have the
        // same prefix; the content may span lines.
        static const QRegularExpression change(
            QStringLiteral("<([A-Za-z_][\\w.-]*:)?rPrChange\\b(?:[^>]*/>|.*?</\\1rPrChange>)"),
            QRegularExpression::DotMatchesEverythingOption);
        if (props.contains(QLatin1String("rPrChange"))) props.remove(change);
        return props;
    }

    void close_run() {
        // -1 is an open run too, one without an old run behind it, so just -2 means there is
        // nothing to close.
        if (open_run_ < -1) return;
        out_ += QStringLiteral("</") + r_ + QLatin1Char('>');
        open_run_ = -2;
    }

    void close_del() {
        if (!del_open_) return;
        // The run lies inside the deletion, so its end tag has to come first.
        close_run();
        out_ += QStringLiteral("</") + w_ + QStringLiteral("del>");
        del_open_ = false;
    }

    // Each call uses up an id: with a max_id of 40 the first revision gets 41, the next 42. stamp_
    // is appended after the arg calls, which keeps them from touching the author's name.
    QString stamp() { return QStringLiteral(" %1id=\"%2\"").arg(w_).arg(next_id_++) + stamp_; }

    void open_run(int run, bool del) {
        // Successive pieces of the same run share one run element as long as they are both kept or
        // both deleted. A change of run within a deletion closes the run but leaves the deletion
        // open, so it spans several runs under one id.
        if (open_run_ == run && del == del_open_ && open_run_ >= -1) return;
        if (del) {
            close_run();
            if (!del_open_) {
                out_ += QLatin1Char('<') + w_ + QStringLiteral("del") + declare_ + stamp() +
                        QLatin1Char('>');
                del_open_ = true;
            }
        } else {
            close_del();
            close_run();
        }
        out_ += run_tag(run) + rpr(run);
        open_run_ = run;
    }

    void text(int run, QStringView t, bool del) {
        open_run(run, del);
        const QString element = w_ + (del ? QStringLiteral("delText") : QStringLiteral("t"));
        out_ += QLatin1Char('<') + element + QStringLiteral(" xml:space=\"preserve\">") +
                escaped(t, false) + QStringLiteral("</") + element + QLatin1Char('>');
    }

    void marker(const docx::Piece& pc) {
        // Markers are kept even amid deleted text. The deletion ends before the marker, and
        // deleted text after it opens another one with a new id.
        close_del();
        if (pc.run >= 0) {
            open_run(pc.run, false);
        } else {
            close_run();
        }
        out_ += QStringView(doc_.part).mid(pc.begin, pc.end - pc.begin);
    }

    void unit(const docx::Piece& pc) {
        close_del();
        close_run();
        const QStringView bytes = QStringView(doc_.part).mid(pc.begin, pc.end - pc.begin);
        if (pc.run < 0) {
            out_ += bytes;
            return;
        }
        // The unit gets a run of its own with the old run's tag and properties, so text on either
        // side of it in the same old run ends up in separate copies. open_run_ stays at -2, which
        // makes later text open a fresh run.
        out_ += run_tag(pc.run) + rpr(pc.run);
        out_ += bytes;
        out_ += QStringLiteral("</") + r_ + QLatin1Char('>');
    }

    void insertion(const QString& t, int run) {
        close_del();
        close_run();
        const QString wt = w_ + QLatin1Char('t');
        // The revision element carries declare_, so the elements inside it can use w_. The old run
        // lends its properties here, not the attributes of its start tag.
        out_ += QLatin1Char('<') + w_ + QStringLiteral("ins") + declare_ + stamp() +
                QLatin1Char('>') + QLatin1Char('<') + w_ + QStringLiteral("r>") + rpr(run);
        const QStringList parts = t.split(QLatin1Char('\t'));
        // A tab becomes an element between texts: "a\tb" gives a text, a tab and a text. A tab at
        // either end leaves an empty part, which is skipped.
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) out_ += QLatin1Char('<') + w_ + QStringLiteral("tab/>");
            if (parts[i].isEmpty()) continue;
            out_ += QLatin1Char('<') + wt + QStringLiteral(" xml:space=\"preserve\">") +
                    escaped(parts[i], false) + QStringLiteral("</") + wt + QLatin1Char('>');
        }
        out_ += QStringLiteral("</") + w_ + QStringLiteral("r></") + w_ + QStringLiteral("ins>");
    }

    const docx::Document& doc_;
    const docx::Paragraph& p_;
    qint64& next_id_;
    QString w_, r_, declare_, stamp_;
    QString out_;
    int open_run_ = -2;  // the run open in out_, -1 for one of no old run, -2 none
    bool del_open_ = false;
};

}  // namespace

Written write(const docx::Document& doc, const QStringList& texts, const Revision& revision) {
    Written out;
    qint64 next_id = doc.max_id + 1;
    QString part;
    part.reserve(doc.part.size() + doc.part.size() / 8);
    int copied = 0;  // the part's text up to here is in part
    for (int i = 0; i < doc.paragraphs.size() && i < texts.size(); ++i) {
        const docx::Paragraph& p = doc.paragraphs[i];
        const QString& now = texts[i];
        // Skipped paragraphs leave copied where it is, so their original text goes out with the
        // next copy or with the tail after the loop. This needs the paragraphs in ascending order
        // without overlap.
        if (p.kind != docx::Kind::Body || now == p.text) continue;
        const std::optional<QStringList> tokens = docx::tokens_of(now);
        // Units are copied from the old part by position, so a lost, added, altered or reordered
        // token cannot be carried out. Such a paragraph, or one with a line break, keeps its old
        // text and is listed as refused.
        if (!tokens || *tokens != p.tokens() || now.contains(QLatin1Char('\n'))) {
            out.refused << i;
            continue;
        }
        part += QStringView(doc.part).mid(copied, p.begin - copied);
        part += Emitter(doc, p, revision, next_id).paragraph(now);
        copied = p.end;
        out.changed << i;
    }
    part += QStringView(doc.part).mid(copied);
    if (doc.bom) out.part = QByteArray("\xEF\xBB\xBF");
    out.part += part.toUtf8();
    return out;
}

Saved save(const QString& source, const QString& target, const docx::Document& doc,
           const QStringList& texts, const Revision& revision) {
    Saved out;
    // write would quietly stop at the shorter of the two lists; a differing count means the texts
    // may not line up with their paragraphs, so nothing is saved.
    if (texts.size() != doc.paragraphs.size()) {
        out.error = QStringLiteral("未保存：文本有 %1 段，文档有 %2 段")
                        .arg(texts.size())
                        .arg(doc.paragraphs.size());
        return out;
    }
    const Written written = write(doc, texts, revision);
    // The original is put back together from the decoded text and the byte order mark, the same
    // way write builds its result, so both counts start from like input.
    QByteArray original = doc.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    original += doc.part.toUtf8();
    const QStringList broken = docxcheck::worse(written.part, original);
    if (!broken.isEmpty()) {
        out.error = QStringLiteral("未保存：写出的文档不合 Word 的规则（%1）")
                        .arg(broken.join(QStringLiteral("；")));
        return out;
    }
    out.error = zipfile::write_replaced(source, target, QStringLiteral("word/document.xml"),
                                        written.part, &original);
    // On a failed save both lists stay empty, so they describe just what reached the target.
    if (out.ok()) {
        out.changed = written.changed;
        out.refused = written.refused;
    }
    return out;
}

}  // namespace docxwrite
