#include "zipfile.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>

namespace zipfile {
namespace {

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

QString error_text(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

QString error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = error_text(&error);
    zip_error_fini(&error);
    return text;
}

// A name that would climb out of the folder it were extracted into.
bool climbs_out(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return true;
    if (name.size() > 1 && name[1] == QLatin1Char(':')) return true;  // C:...
    const QStringList parts =
        QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// The entry's data, inflated under the guard, counted as it comes rather than trusted from
// its header.
Failure inflate(zip_t* z, zip_uint64_t index, QByteArray& out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0) return Failure::Corrupt;
    const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    const qint64 limit = std::min(kMaxInflated, std::max(kRatioFrom, packed * kMaxRatio));
    if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > limit) return Failure::TooLarge;
    const Entry file(zip_fopen_index(z, index, 0));
    if (!file) return Failure::Corrupt;
    out.clear();
    if (st.valid & ZIP_STAT_SIZE) out.reserve(int(st.size));
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0) return Failure::Corrupt;
        if (got == 0) break;
        if (qint64(out.size()) + got > limit) return Failure::TooLarge;
        out.append(buffer, int(got));
    }
    return Failure::None;
}

}  // namespace

bool is_compound(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    static const char kMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return file.read(8) == QByteArray(kMagic, 8);
}

Entries read(const QString& path, const QStringList& names) {
    Entries out;
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        out.failure = Failure::Unreadable;
        return out;
    }
    if (is_compound(path)) {
        out.failure = Failure::Compound;
        return out;
    }
    int code = 0;
    const Archive z(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
    if (!z) {
        out.failure = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS ? Failure::NotZip
                      : code == ZIP_ER_OPEN || code == ZIP_ER_READ  ? Failure::Unreadable
                                                                    : Failure::NotZip;
        out.detail = error_text(code);
        return out;
    }
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z.get(), zip_uint64_t(i), 0);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (climbs_out(name)) {
            out.failure = Failure::BadName;
            out.detail = name;
            return out;
        }
    }
    for (const QString& name : names) {
        const zip_int64_t index = zip_name_locate(z.get(), name.toUtf8().constData(), 0);
        if (index < 0) continue;
        QByteArray data;
        const Failure f = inflate(z.get(), zip_uint64_t(index), data);
        if (f != Failure::None) {
            out.failure = f;
            out.detail = name;
            out.data.clear();
            return out;
        }
        out.data.insert(name, data);
    }
    return out;
}

QString write_replaced(const QString& source, const QString& target, const QString& name,
                       const QByteArray& data, const QByteArray* was) {
    const QFileInfo to(target);
    if (QFileInfo(source).canonicalFilePath() == to.canonicalFilePath() && to.exists()) {
        return QStringLiteral("不能覆盖打开的文件：%1").arg(to.fileName());
    }
    // The copy that libzip edits in place: in the target's folder, so the rename stays on one
    // file system. Removed by its destructor unless renamed.
    QTemporaryFile copy(to.absolutePath() + QStringLiteral("/.") + to.fileName() +
                        QStringLiteral(".XXXXXX"));
    const QString cannot = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(target));
    if (!copy.open()) return cannot + QStringLiteral("：") + copy.errorString();
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取 %1").arg(source);
        char buffer[256 * 1024];
        for (;;) {
            const qint64 got = in.read(buffer, sizeof buffer);
            if (got < 0) return QStringLiteral("无法读取 %1").arg(source);
            if (got == 0) break;
            if (copy.write(buffer, got) != got) {
                return cannot + QStringLiteral("：") + copy.errorString();
            }
        }
        if (!copy.flush()) return cannot + QStringLiteral("：") + copy.errorString();
    }
    copy.close();

    int code = 0;
    Archive z(zip_open(QFile::encodeName(copy.fileName()).constData(), 0, &code));
    if (!z) return cannot + QStringLiteral("：") + error_text(code);
    const zip_int64_t index = zip_name_locate(z.get(), name.toUtf8().constData(), 0);
    if (index < 0) return cannot + QStringLiteral("：缺少 ") + name;
    if (was) {
        QByteArray now;
        if (inflate(z.get(), zip_uint64_t(index), now) != Failure::None || now != *was) {
            return QStringLiteral("未保存：%1 在打开之后已被修改，请重新打开")
                .arg(QFileInfo(source).fileName());
        }
    }
    // The buffer outlives the source: libzip reads it at zip_close.
    zip_source_t* src = zip_source_buffer(z.get(), data.constData(), zip_uint64_t(data.size()), 0);
    if (!src) return cannot + QStringLiteral("：") + error_text(zip_get_error(z.get()));
    if (zip_file_replace(z.get(), zip_uint64_t(index), src, 0) != 0) {
        zip_source_free(src);
        return cannot + QStringLiteral("：") + error_text(zip_get_error(z.get()));
    }
    zip_set_file_compression(z.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    if (zip_close(z.get()) != 0) {
        return cannot + QStringLiteral("：") + error_text(zip_get_error(z.get()));
    }
    (void)z.release();  // closed
    // A temporary file is made for its owner alone; the document is for others to read too.
    QFile::setPermissions(copy.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        return cannot;
    }
    copy.setAutoRemove(false);
    return QString();
}

}  // namespace zipfile
