#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include "docx.h"

// Writes a document's new paragraph texts back as tracked changes: in each changed body
// paragraph, each changed sentence becomes a deletion of the old one and an insertion of the
// new one, in the formatting of the run where the old one began; unchanged sentences and
// every unit stay outside the revisions, and every other paragraph stays byte for byte.
namespace docxwrite {

struct Revision {
    QString author = QStringLiteral("Sorvane");
    QDateTime when;  // of the save
};

struct Written {
    QByteArray part;       // the new word/document.xml
    QVector<int> changed;  // paragraphs written with tracked changes
    // Paragraphs saved unchanged because their units did not all come back, in order.
    QVector<int> refused;
};

// texts: one for each of the document's paragraphs, with the units' tokens where they are to
// stand. Paragraphs that are not Body, or whose text is as it was, are copied.
Written write(const docx::Document& doc, const QStringList& texts, const Revision& revision);

struct Saved {
    QString error;  // one line when nothing was written
    QVector<int> changed, refused;
    bool ok() const { return error.isEmpty(); }
};

// Writes target: source with its main part replaced by write()'s, once the part keeps every
// rule docxcheck knows; else, or when writing fails, nothing is left behind.
Saved save(const QString& source, const QString& target, const docx::Document& doc,
           const QStringList& texts, const Revision& revision);

}  // namespace docxwrite
