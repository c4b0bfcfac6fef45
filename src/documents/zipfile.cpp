/*
 * Reads chosen entries out of a zip archive, and writes a copy of an archive with one entry
 * replaced, through a libzip that is loaded at run time. loaded() resolves the functions once, and
 * read() and write_replaced() must ask it before anything here calls lib(). Both take entry data
 * through inflate(), which stops at a size limit. write_replaced() never edits the source: it
 * changes a temporary copy beside the target and renames it into place as the last step that can
 * fail.
 */
#include "zipfile.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>

#include "resolve.h"

namespace zipfile {
namespace {

// libzip is loaded at the first document, not with the program: with the libraries it brings
// (libcrypto among them) it cost every start about 4 % more instructions, and most starts
// open no document.
struct Zip {
    // The types come from the declarations in zip.h through decltype, which does not call the
    // functions or need them at link time. A new function needs a member here and a resolve() line
    // in loaded().
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_file_replace) file_replace = nullptr;
    decltype(&zip_fopen_index) fopen_index = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_get_error) get_error = nullptr;
    decltype(&zip_get_name) get_name = nullptr;
    decltype(&zip_get_num_entries) get_num_entries = nullptr;
    decltype(&zip_name_locate) name_locate = nullptr;
    decltype(&zip_open) open = nullptr;
    decltype(&zip_set_file_compression) set_file_compression = nullptr;
    decltype(&zip_source_buffer) source_buffer = nullptr;
    decltype(&zip_source_free) source_free = nullptr;
    decltype(&zip_stat_index) stat_index = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
};

// The loaded library, or null when it cannot be loaded.
const Zip* loaded() {
    // The initializer runs once, even with several threads calling. A failure is remembered too:
    // the result stays null for the rest of the run.
    static const Zip* const zip = []() -> const Zip* {
        // Destroying a QLibrary does not unload it: the library stays for the whole run.
        static QLibrary library;
        library.setFileNameAndVersion(QStringLiteral("zip"), 4);
        if (!library.load()) return nullptr;
        static Zip z;
        // One function that cannot be resolved makes the whole library count as not loaded, so a
        // non-null result means that all the pointers are set.
        return resolve(library, "zip_close", &z.close) &&
                       resolve(library, "zip_discard", &z.discard) &&
                       resolve(library, "zip_error_fini", &z.error_fini) &&
                       resolve(library, "zip_error_init_with_code", &z.error_init_with_code) &&
                       resolve(library, "zip_error_strerror", &z.error_strerror) &&
                       resolve(library, "zip_fclose", &z.fclose) &&
                       resolve(library, "zip_file_replace", &z.file_replace) &&
                       resolve(library, "zip_fopen_index", &z.fopen_index) &&
                       resolve(library, "zip_fread", &z.fread) &&
                       resolve(library, "zip_get_error", &z.get_error) &&
                       resolve(library, "zip_get_name", &z.get_name) &&
                       resolve(library, "zip_get_num_entries", &z.get_num_entries) &&
                       resolve(library, "zip_name_locate", &z.name_locate) &&
                       resolve(library, "zip_open", &z.open) &&
                       resolve(library, "zip_set_file_compression", &z.set_file_compression) &&
                       resolve(library, "zip_source_buffer", &z.source_buffer) &&
                       resolve(library, "zip_source_free", &z.source_free) &&
                       resolve(library, "zip_stat_index", &z.stat_index) &&
                       resolve(library, "zip_stat_init", &z.stat_init)
                   ? &z
                   : nullptr;
    }();
    return zip;
}

// Only once loaded() has answered.
const Zip& lib() {
    // This dereferences null if loading failed, which is why the public functions return early in
    // that case.
    return *loaded();
}

// The line of a document that cannot be read or written without the library.
QString missing_library() {
    return QStringLiteral("未能加载 libzip（请安装 libzip4）");
}

struct ArchiveCloser {
    // discard() closes the archive without writing changes, so an early return in write_replaced()
    // drops the pending edit.
    void operator()(zip_t* z) const { lib().discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* f) const { lib().fclose(f); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

QString error_text(zip_error_t* error) {
    return QString::fromUtf8(lib().error_strerror(error));
}

QString error_text(int code) {
    zip_error_t error;
    lib().error_init_with_code(&error, code);
    // The text is copied into a QString before error_fini() releases what the error holds.
    const QString text = error_text(&error);
    lib().error_fini(&error);
    return text;
}

// A name that would climb out of the folder it were extracted into.
bool climbs_out(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return true;
    if (name.size() > 1 && name[1] == QLatin1Char(':')) return true;  // C:...
    // Backslashes are treated as separators as well, and whole parts are compared: "a\..\b" is
    // caught, while "a..b" passes.
    const QStringList parts =
        QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// The entry's data, inflated under the guard, counted as it comes rather than trusted from
// its header.
Failure inflate(zip_t* z, zip_uint64_t index, QByteArray& out) {
    zip_stat_t st;
    lib().stat_init(&st);
    if (lib().stat_index(z, index, 0, &st) != 0) return Failure::Corrupt;
    const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    // The limit grows with the packed size, but is at least kRatioFrom and at most kMaxInflated,
    // the latter winning. Without a known packed size, packed is 0 and the ratio allows nothing
    // beyond kRatioFrom.
    const qint64 limit = std::min(kMaxInflated, std::max(kRatioFrom, packed * kMaxRatio));
    // A declared size over the limit is refused before any data is unpacked; the loop below still
    // counts, since the declared size may be absent or wrong.
    if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > limit) return Failure::TooLarge;
    const Entry file(lib().fopen_index(z, index, 0));
    if (!file) return Failure::Corrupt;
    out.clear();
    if (st.valid & ZIP_STAT_SIZE) out.reserve(int(st.size));
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = lib().fread(file.get(), buffer, sizeof buffer);
        if (got < 0) return Failure::Corrupt;
        if (got == 0) break;
        // Checked before appending, so out does not grow past the limit. On failure it may hold
        // part of the entry, and callers must not use it.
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
    // A file shorter than eight bytes gives a shorter array and compares unequal. The length is
    // passed so that the literal's closing zero is left out.
    return file.read(8) == QByteArray(kMagic, 8);
}

Entries read(const QString& path, const QStringList& names) {
    Entries out;
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        out.failure = Failure::Unreadable;
        return out;
    }
    // Checked before the library is needed, so such a file is reported as Compound even where
    // libzip is missing.
    if (is_compound(path)) {
        out.failure = Failure::Compound;
        return out;
    }
    if (!loaded()) {
        out.failure = Failure::Unreadable;
        out.detail = missing_library();
        return out;
    }
    int code = 0;
    const Archive z(lib().open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
    if (!z) {
        // Failures to open or read the file count as Unreadable; the other codes all end as
        // NotZip, with libzip's own text in detail.
        out.failure = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS ? Failure::NotZip
                      : code == ZIP_ER_OPEN || code == ZIP_ER_READ  ? Failure::Unreadable
                                                                    : Failure::NotZip;
        out.detail = error_text(code);
        return out;
    }
    const zip_int64_t count = lib().get_num_entries(z.get(), 0);
    // The names of all entries are checked before any is unpacked, not just those asked for: one
    // bad name rejects the whole archive.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = lib().get_name(z.get(), zip_uint64_t(i), 0);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (climbs_out(name)) {
            out.failure = Failure::BadName;
            out.detail = name;
            return out;
        }
    }
    for (const QString& name : names) {
        const zip_int64_t index = lib().name_locate(z.get(), name.toUtf8().constData(), 0);
        // An absent entry is not a failure: it is left out of data, so the caller has to check
        // that what it needs is there.
        if (index < 0) continue;
        QByteArray data;
        const Failure f = inflate(z.get(), zip_uint64_t(index), data);
        if (f != Failure::None) {
            out.failure = f;
            out.detail = name;
            // Entries already unpacked are dropped, so a failed read hands back no partial set.
            out.data.clear();
            return out;
        }
        out.data.insert(name, data);
    }
    return out;
}

QString write_replaced(const QString& source, const QString& target, const QString& name,
                       const QByteArray& data, const QByteArray* was) {
    if (!loaded()) return missing_library();
    const QFileInfo to(target);
    // The canonical path of a missing file is empty, so the exists() test keeps a missing source
    // and a missing target from counting as the same file.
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
        // Buffered bytes are forced out here, so that a full disk shows up as an error now and not
        // unnoticed in close(). libzip then opens the copy by name and must find it complete.
        if (!copy.flush()) return cannot + QStringLiteral("：") + copy.errorString();
    }
    copy.close();

    int code = 0;
    Archive z(lib().open(QFile::encodeName(copy.fileName()).constData(), 0, &code));
    if (!z) return cannot + QStringLiteral("：") + error_text(code);
    const zip_int64_t index = lib().name_locate(z.get(), name.toUtf8().constData(), 0);
    if (index < 0) return cannot + QStringLiteral("：缺少 ") + name;
    // When the caller passes the entry's bytes as it read them, they must still match. The
    // comparison uses the copy, not the source, so what is checked is exactly what is then edited,
    // even if the source changes meanwhile.
    if (was) {
        QByteArray now;
        if (inflate(z.get(), zip_uint64_t(index), now) != Failure::None || now != *was) {
            return QStringLiteral("未保存：%1 在打开之后已被修改，请重新打开")
                .arg(QFileInfo(source).fileName());
        }
    }
    // The buffer outlives the source: libzip reads it at zip_close.
    zip_source_t* src =
        lib().source_buffer(z.get(), data.constData(), zip_uint64_t(data.size()), 0);
    // The final 0 above tells libzip not to free the buffer, so data stays the caller's and must
    // live until close().
    if (!src) return cannot + QStringLiteral("：") + error_text(lib().get_error(z.get()));
    // On success the archive takes over src; on failure it remains ours and has to be freed here.
    if (lib().file_replace(z.get(), zip_uint64_t(index), src, 0) != 0) {
        lib().source_free(src);
        return cannot + QStringLiteral("：") + error_text(lib().get_error(z.get()));
    }
    lib().set_file_compression(z.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    // close() is what writes the new archive. If it fails, the handle is still valid: its error
    // can be read and Archive discards it. If it succeeds, the handle is gone, and the release()
    // below keeps Archive from discarding it a second time.
    if (lib().close(z.get()) != 0) {
        return cannot + QStringLiteral("：") + error_text(lib().get_error(z.get()));
    }
    (void)z.release();  // closed
    // A temporary file is made for its owner alone; the document is for others to read too.
    QFile::setPermissions(copy.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // On POSIX systems rename() replaces an existing target in one step, so the target name holds
    // either the old file or the finished one.
    if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        return cannot;
    }
    // Switched off only after the rename; until then each early return lets the destructor delete
    // the copy.
    copy.setAutoRemove(false);
    return QString();
}

}  // namespace zipfile
