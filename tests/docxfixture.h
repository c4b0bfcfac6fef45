#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Small .docx files for the tests, written from hand-written XML parts with libzip, and the
// raw entries of a written one to compare.
namespace docxfixture {

struct Part {
    QString name;
    QByteArray data;
    bool stored = false;  // else deflated
};

// A zip of the parts at path; false on failure.
bool write_zip(const QString& path, const QVector<Part>& parts);

// The main part around body (the content of w:body), with the namespaces Word declares.
QByteArray document_xml(const QString& body);

// The other parts of a .docx: content types, relationships, styles (heading 1 under the
// localised id "1"), a footnote, a picture, properties.
QVector<Part> other_parts();

// A chapter that holds one of each kind of unit and paragraph the reader tells apart.
QString chapter_body();

// An entry as the archive holds it.
struct Raw {
    QString name;
    QByteArray data;  // compressed, as stored
    int method = 0;
    quint32 crc = 0;
    quint64 size = 0;
    qint64 mtime = 0;
    quint8 opsys = 0;
    quint32 attributes = 0;
    bool operator==(const Raw& o) const {
        return name == o.name && data == o.data && method == o.method && crc == o.crc &&
               size == o.size && mtime == o.mtime && opsys == o.opsys && attributes == o.attributes;
    }
};

// Every entry, in the archive's order.
QVector<Raw> raw_entries(const QString& path);

// One entry, inflated; empty when missing.
QByteArray entry(const QString& path, const QString& name);

}  // namespace docxfixture
