#include "textdoc.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace textdoc {

bool is_text(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("txt") || suffix == QLatin1String("md");
}

Read read(const QString& path) {
    Read out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("无法读取 %1").arg(QFileInfo(path).fileName());
        return out;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.error = QStringLiteral("无法读取 %1").arg(QFileInfo(path).fileName());
        return out;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) {
        out.error = QStringLiteral("%1 不是 UTF-8 文本").arg(QFileInfo(path).fileName());
        return out;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.text = text;
    return out;
}

QString save(const QString& path, const QString& text) {
    QSaveFile file(path);
    const QString cannot = QStringLiteral("无法写入 %1").arg(QFileInfo(path).fileName());
    if (!file.open(QIODevice::WriteOnly)) return cannot + QStringLiteral("：") + file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return cannot + QStringLiteral("：") + file.errorString();
    }
    if (!file.commit()) return cannot + QStringLiteral("：") + file.errorString();
    return QString();
}

}  // namespace textdoc
