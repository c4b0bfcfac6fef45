#include "textfile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace textfile {
namespace {

// Far above any chapter or thesis; the text in memory takes twice as much again.
constexpr qint64 kMaxBytes = qint64(256) * 1024 * 1024;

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
    const qint64 skip = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    // Checked and decoded in one pass: no more UTF-16 units than bytes.
    QString text(int(size - skip), Qt::Uninitialized);
    char16_t* const first = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = first;
    for (qint64 i = skip; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        // Most of a Chinese text: three bytes, U+0800 to U+FFFF but the surrogates.
        if ((b & 0xf0) == 0xe0 && size - i >= 3 && (p[i + 1] & 0xc0) == 0x80 &&
            (p[i + 2] & 0xc0) == 0x80) {
            const unsigned c = ((b & 0x0fu) << 12) | ((p[i + 1] & 0x3fu) << 6) | (p[i + 2] & 0x3fu);
            if (c >= 0x800 && (c < 0xd800 || c > 0xdfff)) {
                *out++ = char16_t(c);
                i += 3;
                continue;
            }
        }
        const int n = sequence(p + i, size - i);
        if (n == 0) {
            if (bad_at) *bad_at = i;
            return std::nullopt;
        }
        if (n == 2) {
            *out++ = char16_t(((b & 0x1f) << 6) | (p[i + 1] & 0x3f));
        } else if (n == 3) {
            *out++ = char16_t(((b & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f));
        } else {
            const char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(p[i + 1] & 0x3f) << 12) |
                               (char32_t(p[i + 2] & 0x3f) << 6) | char32_t(p[i + 3] & 0x3f);
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        }
        i += n;
    }
    text.truncate(int(out - first));
    return text;
}

Read read(const QString& path) {
    Read read;
    const bool input = path == QLatin1String("-");
    const QString name = input ? QStringLiteral("标准输入") : path;
    const auto failed = [&read, &name](const QString& why) {
        read.error = QStringLiteral("无法读取 %1：%2").arg(name, why);
        return read;
    };
    QFile file;
    if (input) {
        if (!file.open(stdin, QIODevice::ReadOnly)) return failed(file.errorString());
    } else {
        const QFileInfo info(path);
        if (!info.exists()) return failed(QStringLiteral("文件不存在"));
        if (info.isDir()) return failed(QStringLiteral("这是文件夹"));
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
    }
    // Read into memory rather than mapped: a file cut short by another program while it is
    // read must not end the process. A bound keeps a device or a runaway pipe from filling it.
    QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        return failed(QStringLiteral("文件超过 %1 MiB").arg(kMaxBytes / (1024 * 1024)));
    }
    if (file.error() != QFileDevice::NoError) return failed(file.errorString());
    qint64 bad = 0;
    read.text = decode(bytes, &bad);
    if (!read.text) {
        return failed(
            QStringLiteral("不是 UTF-8 文本（字节偏移 %1 处）").arg(QString::number(bad)));
    }
    return read;
}

}  // namespace textfile
