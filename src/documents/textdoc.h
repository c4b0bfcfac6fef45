#pragma once

#include <QString>
#include <optional>

// Plain .txt and .md documents: read as the command line reads text files (textfile), with
// line ends made '\n', and saved as UTF-8 through a temporary file.
namespace textdoc {

struct Read {
    std::optional<QString> text;
    QString error;  // without text: one line for the user
};

Read read(const QString& path);

// An empty string on success, else one line; a failure leaves the target as it was.
QString save(const QString& path, const QString& text);

// Whether the path names a plain text document (.txt, .md).
bool is_text(const QString& path);

}  // namespace textdoc
