/*
 * Holds one opened document as lines of text and saves an edited result to another file. open()
 * fills doc_ only for a docx, and the other methods branch on it: without it the text goes through
 * textdoc as a whole. With it, line i of the text stands for paragraph i, and leave_, notes() and
 * save() all rely on that pairing. save() restores the lines that are not body text before handing
 * them to docxwrite, and turns the paragraphs it refused into a message.
 */
#include "session.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "docxwrite.h"
#include "summary.h"
#include "textdoc.h"

namespace session {
namespace {

// A paragraph's first characters, to name it.
QString opening(const QString& text) {
    const QString t = text.trimmed();
    constexpr int kShown = 12;
    return t.size() <= kShown ? t : t.left(kShown) + QChar(u'…');
}

bool same_file(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    // Canonical paths see through symbolic links but are empty for a missing file, so two missing
    // files would compare equal; hence the fallback to absolute paths.
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

Session::Opened Session::open(const QString& path) {
    Opened out;
    auto s = std::unique_ptr<Session>(new Session);
    s->path_ = path;
    if (textdoc::is_text(path)) {
        textdoc::Read read = textdoc::read(path);
        if (!read.text) {
            out.error = read.error;
            return out;
        }
        s->text_ = *read.text;
        out.session = std::move(s);
        return out;
    }
    docx::Opened opened = docx::open(path);
    if (!opened.document) {
        out.error = opened.error;
        return out;
    }
    // One line and one leave_ flag are added per paragraph, in the same order, so both share the
    // paragraph's index. A text file leaves leave_ empty.
    QStringList lines;
    for (const docx::Paragraph& p : opened.document->paragraphs) {
        lines << p.text;
        s->leave_.push_back(p.kind != docx::Kind::Body);
    }
    s->text_ = lines.join(QLatin1Char('\n'));
    s->doc_ = std::move(*opened.document);
    out.session = std::move(s);
    return out;
}

QString Session::name() const {
    return QFileInfo(path_).fileName();
}

QString Session::status_line() const {
    if (doc_) return summary::line(name(), *doc_);
    // Lines are line breaks plus one: "a\nb" gives 2, and an empty text gives 1.
    return QStringLiteral("文档：%1 · %2 行").arg(name()).arg(text_.count(QLatin1Char('\n')) + 1);
}

QStringList Session::notes() const {
    QStringList out;
    if (!doc_) return out;
    for (const docx::Paragraph& p : doc_->paragraphs) out << summary::why_kept(p.kind);
    return out;
}

QString Session::proposed_target() const {
    const QFileInfo info(path_);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("docx") : info.suffix();
    // completeBaseName() drops only the last suffix, so "a.b.docx" becomes "a.b.改写.docx".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".改写.") + suffix);
}

Session::Saved Session::save(const QString& target, const QString& result, const QDateTime& when,
                             const QString& author) const {
    Saved out;
    if (same_file(target, path_)) {
        out.error = QStringLiteral("未保存：不会覆盖打开的文件 %1，请另选文件名").arg(name());
        return out;
    }
    const QString target_name = QFileInfo(target).fileName();
    if (!doc_) {
        out.error = textdoc::save(target, result);
        if (out.ok()) out.line = QStringLiteral("已保存 %1").arg(target_name);
        return out;
    }
    const QStringList lines = result.split(QLatin1Char('\n'));
    // An added or lost line break would shift later lines onto the wrong paragraphs, so a
    // differing count is refused before anything is written.
    if (lines.size() != doc_->paragraphs.size()) {
        out.error = QStringLiteral("未保存：结果有 %1 行，文档有 %2 段（请保持一段一行）")
                        .arg(lines.size())
                        .arg(doc_->paragraphs.size());
        return out;
    }
    QStringList texts;
    for (int i = 0; i < lines.size(); ++i) {
        const docx::Paragraph& p = doc_->paragraphs[i];
        // An edit to a line that is not Body is dropped here in favour of the paragraph's own
        // text.
        texts << (p.kind == docx::Kind::Body ? lines[i] : p.text);
    }
    docxwrite::Revision revision;
    revision.author = author;
    revision.when = when;
    const docxwrite::Saved saved = docxwrite::save(path_, target, *doc_, texts, revision);
    if (!saved.ok()) {
        out.error = saved.error;
        return out;
    }
    out.refused = saved.refused;
    out.changed = saved.changed.size();
    out.line = QStringLiteral("已保存 %1：%2 段有修订").arg(target_name).arg(out.changed);
    if (!out.refused.isEmpty()) {
        QStringList named;
        constexpr int kNamed = 5;
        // At most five paragraphs are named: with seven refused, five are listed, then "等", while
        // the count in the message still says 7. Indices start at 0, the numbers shown at 1.
        for (int k = 0; k < out.refused.size() && k < kNamed; ++k) {
            const int i = out.refused[k];
            named
                << QStringLiteral("第 %1 段“%2”").arg(i + 1).arg(opening(doc_->paragraphs[i].text));
        }
        if (out.refused.size() > kNamed) named << QStringLiteral("等");
        out.line += QStringLiteral("；%1 段的单元未能原样带回，保持原文：%2")
                        .arg(out.refused.size())
                        .arg(named.join(QStringLiteral("、")));
    }
    return out;
}

}  // namespace session
