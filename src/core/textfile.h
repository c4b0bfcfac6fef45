#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Text files as the command line reads them: UTF-8, a leading byte-order mark dropped, at most
// 256 MiB.
namespace textfile {

struct Read {
    std::optional<QString> text;
    QString error;  // without text: one line for the user, naming the file
};

// The bytes as text, or none at the first byte that does not begin a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF included); bad_at then
// gets that byte's offset from the start of bytes, the mark included.
std::optional<QString> decode(const QByteArray& bytes, qint64* bad_at = nullptr);

// The file at path, or standard input for "-".
Read read(const QString& path);

}  // namespace textfile
