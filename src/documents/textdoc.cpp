/*
 * Reads and saves plain text documents, with line ends as '\n' in memory and in the saved file.
 */
#include "textdoc.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "textfile.h"

namespace textdoc {

bool is_text(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("txt") || suffix == QLatin1String("md");
}

Read read(const QString& path) {
    // The command line's reader: UTF-8 checked to the byte, a mark dropped, a size limit.
    textfile::Read in = textfile::read(path);
    Read out;
    out.error = in.error;
    if (!in.text) return out;
    QString text = *in.text;
    // Pairs go first: if lone '\r' were replaced before them, "\r\n" would become two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.text = text;
    return out;
}

QString save(const QString& path, const QString& text) {
    // QSaveFile writes to a temporary file and replaces the target at commit(), so an early return
    // leaves the old file in place.
    QSaveFile file(path);
    const QString cannot = QStringLiteral("无法写入 %1").arg(QFileInfo(path).fileName());
    if (!file.open(QIODevice::WriteOnly)) return cannot + QStringLiteral("：") + file.errorString();
    const QByteArray bytes = text.toUtf8();
    // The comparison is in UTF-8 bytes, not in characters, which differ for Chinese text.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return cannot + QStringLiteral("：") + file.errorString();
    }
    if (!file.commit()) return cannot + QStringLiteral("：") + file.errorString();
    return QString();
}

}  // namespace textdoc
