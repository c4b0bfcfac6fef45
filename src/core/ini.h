#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The settings file's format, read as Qt's IniFormat reads it with a UTF-8 codec, but never
// decoding a serialised Qt type: a value that reads "@Variant(…)" is a name here, not bytes to
// trust. The settings reader and the in-place writer share this one scanner, so that both see
// the same lines.
namespace ini {

// One logical line. Blank lines and comment lines before it are skipped; a `\` before a line
// break continues it, a line break inside double quotes does too, and a `;` outside them ends
// it (the comment runs to the end of that physical line).
struct Line {
    int start = 0;        // its first byte
    int end = 0;          // a line break, the `;` of a comment, or the end of the data
    int equals = -1;      // the first `=` outside quotes; -1 for none
    int next = 0;         // the end of the physical line: after a trailing comment
    bool header = false;  // [section]
};

QList<Line> scan(const QByteArray& data);

// The prefix a header gives the keys after it: "translate/" for [translate] (a missing `]`, `%`
// escapes and `\` as `/` are read as Qt reads them), and none for [General], as for the keys
// before the first header.
QString section(const QByteArray& data, const Line& header);

// A key line's key, unescaped as Qt unescapes keys (its bytes are Latin-1).
QString key(const QByteArray& data, const Line& line);

struct Value {
    QString text;  // the elements of an unquoted comma's list joined again with ','
    // When Qt would read a value of another type from it (it starts with one `@`, or an element
    // of its list does): its form ("@DateTime"), or "@…"; text is then empty.
    QString serialised;
};

// A key line's value.
Value value(const QByteArray& data, const Line& line);

// The values of the keys in sections, by "section/key"; a repeated key has its last value. The
// keys before any section and those of [General] are left out: Qt never reads them for a key
// with a section.
QHash<QString, Value> read(const QByteArray& data);

}  // namespace ini
