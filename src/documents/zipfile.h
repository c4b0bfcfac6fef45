#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The one place that speaks libzip: reading a few entries of an archive with a guard against
// entries that inflate without end, and writing a copy with one entry replaced while every
// other entry is copied raw, byte for byte.
namespace zipfile {

enum class Failure {
    None,
    Unreadable,  // the file cannot be opened or read
    NotZip,
    Compound,  // an OLE compound file: an encrypted Office document, or a .doc
    BadName,   // an entry name that climbs out of the archive ("..", or absolute)
    TooLarge,  // an entry that inflates past the guard
    Corrupt,   // an entry whose data cannot be inflated
};

// An entry inflates to at most this many bytes, and to at most kMaxRatio times its
// compressed size once past kRatioFrom (below that a small, repetitive part is no threat).
constexpr qint64 kMaxInflated = 512LL * 1024 * 1024;
constexpr qint64 kMaxRatio = 200;
constexpr qint64 kRatioFrom = 1024 * 1024;

struct Entries {
    Failure failure = Failure::None;
    QString detail;                   // the entry concerned, or libzip's own words
    QHash<QString, QByteArray> data;  // each named entry that the archive holds
    bool ok() const { return failure == Failure::None; }
};

// Opens the archive at path, refuses it when any entry name climbs out, and inflates the
// named entries that it holds (an entry it lacks is simply absent from data).
Entries read(const QString& path, const QStringList& names);

// Whether the file starts as an OLE compound file does.
bool is_compound(const QString& path);

// Writes target as a copy of source with entry name's data replaced by data (deflated); every
// other entry is copied raw: its data, method, attributes, times and order. The archive is
// written to a temporary file in target's folder and renamed over target, so a failure
// leaves nothing behind. An empty string on success, else one line saying why. With was, the
// entry must still hold those bytes: a source changed since it was read is not mixed with a
// part made from the old one.
QString write_replaced(const QString& source, const QString& target, const QString& name,
                       const QByteArray& data, const QByteArray* was = nullptr);

}  // namespace zipfile
