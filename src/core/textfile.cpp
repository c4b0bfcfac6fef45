#include "textfile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace textfile {
namespace {

// The length of the well-formed sequence at bytes[i], or 0 (the table of the Unicode
// standard's well-formed byte sequences).
int sequence(const unsigned char* p, qint64 left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        if (b == 0xe0) lo = 0xa0;
        if (b == 0xed) hi = 0x9f;  // no surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        if (b == 0xf0) lo = 0x90;
        if (b == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi) return 0;
    for (int t = 2; t < n; ++t) {
        if (p[t] < 0x80 || p[t] > 0xbf) return 0;
    }
    return n;
}

}  // namespace

std::optional<QString> decode(const QByteArray& bytes, qint64* bad_at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 size = bytes.size();
    for (qint64 i = 0; i < size;) {
        const int n = sequence(p + i, size - i);
        if (n == 0) {
            if (bad_at) *bad_at = i;
            return std::nullopt;
        }
        i += n;
    }
    const bool mark = bytes.startsWith("\xef\xbb\xbf");
    return QString::fromUtf8(bytes.constData() + (mark ? 3 : 0), int(size - (mark ? 3 : 0)));
}

Read read(const QString& path) {
    Read read;
    const QString name = path == QLatin1String("-") ? QStringLiteral("标准输入") : path;
    QFile file;
    const bool opened = path == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened || QFileInfo(path).isDir()) {
        const bool missing = path != QLatin1String("-") && !QFileInfo::exists(path);
        read.error = QStringLiteral("无法读取 %1：%2")
                         .arg(name, missing                   ? QStringLiteral("文件不存在")
                                    : QFileInfo(path).isDir() ? QStringLiteral("这是文件夹")
                                                              : file.errorString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        read.error = QStringLiteral("无法读取 %1：%2").arg(name, file.errorString());
        return read;
    }
    qint64 bad = 0;
    read.text = decode(bytes, &bad);
    if (!read.text) {
        read.error =
            QStringLiteral("无法读取 %1：不是 UTF-8 文本（字节偏移 %2 处）").arg(name).arg(bad);
    }
    return read;
}

}  // namespace textfile
