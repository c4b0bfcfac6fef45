#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

#include "docx.h"

// An open document as the boxes show it: one paragraph a line, the lines that a rewrite
// leaves alone, the status line, and the save of a result back into a new file. The window and
// the command line both hold one; neither knows the format.
namespace session {

class Session {
public:
    struct Opened {
        std::unique_ptr<Session> session;
        QString error;  // without a session: one line for the user
    };

    // A .docx, or a .txt/.md as plain text.
    static Opened open(const QString& path);

    const QString& path() const { return path_; }
    QString name() const;
    bool is_docx() const { return doc_.has_value(); }
    const docx::Document* document() const { return doc_ ? &*doc_ : nullptr; }

    // The input box's text: one paragraph a line (a text file as it is).
    const QString& text() const { return text_; }
    // By line: those a rewrite leaves as they are (all but a document's body paragraphs).
    const std::vector<bool>& leave() const { return leave_; }
    // By line: why it is left as it is ("标题：原样保留，不发送"), empty for a line that is sent;
    // none for a text file.
    QStringList notes() const;
    // "文档：NAME.docx · 216 段改写 · 163 段保留（标题 40、…）"; for a text file its lines.
    QString status_line() const;
    // Where "保存…" proposes to save: NAME.改写.docx beside the original.
    QString proposed_target() const;

    struct Saved {
        QString error;  // nothing was written
        QString line;   // what was saved, and the paragraphs saved as they were
        QVector<int> refused;
        int changed = 0;
        bool ok() const { return error.isEmpty(); }
    };

    // Saves result (the output box's text, one paragraph a line) to target, never over the
    // opened file. A document's kept lines are saved as they were whatever the result holds.
    Saved save(const QString& target, const QString& result, const QDateTime& when,
               const QString& author = QStringLiteral("Sorvane")) const;

private:
    QString path_;
    std::optional<docx::Document> doc_;
    QString text_;
    std::vector<bool> leave_;
};

}  // namespace session
