#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The rules a written main part must keep for Word to open it: well-formed; revision ids
// unique and apart from bookmarks' and comments'; bookmark ids unique; no w:t or w:instrText
// in a deletion; no revision inside a revision; every prefix used, or listed in
// mc:Ignorable, declared.
namespace docxcheck {

// How often the part breaks each rule, by the rule's name; "well-formed" when it is not.
QMap<QString, int> count(const QByteArray& part);

// The rules that written breaks more often than original did (so that what an input already
// held and Word took is no reason to refuse), each as a short line; empty when it keeps them.
QStringList worse(const QByteArray& written, const QByteArray& original);

}  // namespace docxcheck
