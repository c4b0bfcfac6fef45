#pragma once

#include <QByteArray>
#include <QStringList>

// Qt's INI reader turns a value that reads "@Variant(…)" into a QVariant decoded from the
// bytes inside, with counts taken on trust: a hostile or damaged settings file can make it
// allocate without bound and abort the program at start. No setting of ours is such a value.
namespace inidefuse {

// ini without the key lines whose value, or an element of whose list, reads "@Variant(" once
// unescaped as the reader unescapes it (quotes, \x and octal escapes, line continuations).
// Each such key is added to dropped as "[section] key".
QByteArray defuse(const QByteArray& ini, QStringList* dropped);

}  // namespace inidefuse
