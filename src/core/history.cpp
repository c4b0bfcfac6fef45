#include "history.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>
#include <QtEndian>
#include <initializer_list>

#include "diag.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace history {
namespace {

// Another instance writing holds the file for a moment; longer than this is a fault.
constexpr int kBusyMs = 2000;
// The list shows no more than this of a source, so that it never reads the whole texts.
constexpr int kHeadChars = 100;

// Each step takes the file from version i to i + 1; a step is never changed once released.
const std::vector<std::vector<const char*>> kMigrations = {
    {
        // Small columns first: the list reads them without the texts' overflow pages.
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
        " backend TEXT NOT NULL, pivots TEXT NOT NULL DEFAULT 'en', head TEXT NOT NULL,"
        " figure TEXT NOT NULL, sent INTEGER NOT NULL, source TEXT NOT NULL,"
        " result TEXT NOT NULL)",
        "CREATE TABLE cache (service TEXT NOT NULL, target TEXT NOT NULL, line TEXT NOT NULL,"
        " answer TEXT NOT NULL, PRIMARY KEY (service, target, line)) WITHOUT ROWID",
        "CREATE TABLE usage (month TEXT NOT NULL, service TEXT NOT NULL,"
        " chars INTEGER NOT NULL, PRIMARY KEY (month, service)) WITHOUT ROWID",
    },
    {
        // The answers kept so far cannot be told apart by account, so none of them could be
        // served safely: they go, and with secure_delete their texts with them.
        "DROP TABLE cache",
        // The rowid is the order of keeping: the oldest go first when the texts outgrow the
        // limit. bytes is the UTF-8 size of line and answer, summed in cache_size by triggers.
        "CREATE TABLE cache (id INTEGER PRIMARY KEY, service TEXT NOT NULL, scope TEXT NOT NULL,"
        " target TEXT NOT NULL, bytes INTEGER NOT NULL, line TEXT NOT NULL,"
        " answer TEXT NOT NULL)",
        "CREATE UNIQUE INDEX cache_key ON cache (service, scope, target, line)",
        "CREATE TABLE cache_size (bytes INTEGER NOT NULL)",
        "INSERT INTO cache_size VALUES (0)",
        "CREATE TRIGGER cache_kept AFTER INSERT ON cache"
        " BEGIN UPDATE cache_size SET bytes = bytes + new.bytes; END",
        "CREATE TRIGGER cache_dropped AFTER DELETE ON cache"
        " BEGIN UPDATE cache_size SET bytes = bytes - old.bytes; END",
    },
    {
        // The papers the text is checked against, and their texts as read, by the SHA-256 of
        // the file: the same bytes under two names are read once.
        "CREATE TABLE sources (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
        " name TEXT NOT NULL, pages INTEGER NOT NULL, chars INTEGER NOT NULL,"
        " state INTEGER NOT NULL, sha256 BLOB NOT NULL, added INTEGER NOT NULL,"
        " error TEXT NOT NULL)",
        "CREATE TABLE source_texts (id INTEGER PRIMARY KEY, sha256 BLOB NOT NULL UNIQUE,"
        " state INTEGER NOT NULL, pages INTEGER NOT NULL, page_starts BLOB NOT NULL,"
        " text TEXT NOT NULL)",
    },
};

bool corrupt(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("11") || code == QLatin1String("26");  // CORRUPT, NOTADB
}

QString month_key(const QDate& day) {
    return QString::asprintf("%04d-%02d", day.year(), day.month());
}

// The texts are the user's unpublished work: group and others lose their rights to the folder
// and the files, and are never given any.
void make_own(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0) {
        ::chmod(name.constData(), st.st_mode & 0700);
    }
#else
    (void)path;
#endif
}

// A new file is made for its owner alone before SQLite opens it (an empty file is an empty
// database), since SQLite gives its -wal and -shm the file's mode. A failure is left to SQLite
// to report.
void make_file(const QString& path) {
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
#else
    (void)path;
#endif
}

bool exec(QSqlQuery& q, const QString& sql, QSqlError* error,
          std::initializer_list<QVariant> values = {}) {
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : values) q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok) *error = q.lastError();
    return ok;
}

// A value for a NOT NULL column: Qt binds a null QString or QByteArray as NULL.
QVariant not_null(const QString& text) {
    return text.isNull() ? QVariant(QLatin1String("")) : QVariant(text);
}

QVariant not_null(const QByteArray& bytes) {
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

// Page starts as 32-bit little-endian integers.
QByteArray pack(const std::vector<int>& values) {
    QByteArray out(int(values.size() * 4), Qt::Uninitialized);
    for (size_t i = 0; i < values.size(); ++i) {
        qToLittleEndian<qint32>(values[i], out.data() + i * 4);
    }
    return out;
}

std::vector<int> unpack(const QByteArray& bytes) {
    std::vector<int> out(size_t(bytes.size() / 4));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = qFromLittleEndian<qint32>(bytes.constData() + i * 4);
    }
    return out;
}

// Drops the answers kept longest ago until the cached texts fit in limit bytes.
bool trim(QSqlDatabase db, qint64 limit, QSqlError* error) {
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("SELECT bytes FROM cache_size"), error)) return false;
    const qint64 over = (q.next() ? q.value(0).toLongLong() : 0) - limit;
    if (over <= 0) return true;
    if (!exec(q, QStringLiteral("SELECT id, bytes FROM cache ORDER BY id"), error)) return false;
    qint64 freed = 0;
    qint64 last = 0;
    bool rest = true;
    while (freed < over && (rest = q.next())) {
        last = q.value(0).toLongLong();
        freed += q.value(1).toLongLong();
    }
    q.finish();
    QSqlQuery drop(db);
    if (rest) return exec(drop, QStringLiteral("DELETE FROM cache WHERE id <= ?"), error, {last});
    // The sum went astray (the file was changed by hand): nothing is left, so it starts again.
    return exec(drop, QStringLiteral("DELETE FROM cache"), error) &&
           exec(drop, QStringLiteral("UPDATE cache_size SET bytes = 0"), error);
}

}  // namespace

// One call's use of the calling thread's connection; a failure ends the store's use.
class Access {
public:
    explicit Access(Store& store) : store_(store) {}

    // The calling thread's connection, opened (and the file prepared) at its first use.
    bool open() {
        if (!store_.usable()) return false;
        name_ = store_.connection_name();
        if (QSqlDatabase::contains(name_)) return true;
        {
            std::lock_guard<std::mutex> lock(store_.mutex_);
            if (!store_.prepared_) {
                if (!prepare()) return false;
                store_.prepared_ = true;
            }
        }
        QSqlError error;
        if (!connect(name_, &error)) return fail(QStringLiteral("cannot open"), error);
        return true;
    }

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // Runs sql with values bound in order; on failure ends the store's use.
    bool run(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values = {}) {
        QSqlError error;
        return exec(query, sql, &error, values) || fail(QStringLiteral("cannot use"), error);
    }

    bool run(const QString& sql, std::initializer_list<QVariant> values = {}) {
        QSqlQuery query(db());
        return run(query, sql, values);
    }

    // Statements in one write transaction, taken at once so that the busy time-out covers it.
    template <typename Body>
    bool write(Body&& body) {
        if (!open()) return false;
        QSqlQuery begin(db());
        if (!run(begin, QStringLiteral("BEGIN IMMEDIATE"))) return false;
        if (body() && run(QStringLiteral("COMMIT"))) return true;
        QSqlQuery rollback(db());
        rollback.exec(QStringLiteral("ROLLBACK"));
        return false;
    }

    bool trim() {
        QSqlError error;
        return history::trim(db(), store_.cache_bytes_, &error) ||
               fail(QStringLiteral("cannot use"), error);
    }

    // After a delete: secure_delete has zeroed the texts in the pages, the free pages go back
    // to the file system, and the journal, which still holds the pages as they were, is
    // emptied. A checkpoint that another instance's reading holds up is tried again by the
    // next delete and when the last connection closes.
    bool scrub() {
        QSqlQuery q(db());
        if (!run(q, QStringLiteral("PRAGMA freelist_count"))) return false;
        const qint64 pages = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        // Qt steps a statement without columns once, and a step of this one frees one page.
        if (pages > 0 && !write([&] {
                QSqlQuery step(db());
                if (!run(step, QStringLiteral("PRAGMA incremental_vacuum"))) return false;
                for (qint64 i = 1; i < pages; ++i) {
                    if (!step.exec()) return fail(QStringLiteral("cannot use"), step.lastError());
                }
                return true;
            })) {
            return false;
        }
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return true;
    }

    bool fail(const QString& what, const QSqlError& error) {
        if (corrupt(error)) {
            set_aside(error, false);
            return false;
        }
        if (!store_.failed_.exchange(true)) {
            diag::line(QStringLiteral("history: %1 %2: %3; going on without history and cache")
                           .arg(what, store_.path_, error.text()));
        }
        return false;
    }

private:
    bool connect(const QString& name, QSqlError* error) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
            *error = QSqlError(QStringLiteral("Qt's SQLite driver is missing"), QString(),
                               QSqlError::ConnectionError);
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(store_.path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyMs));
        if (!db.open()) {
            *error = db.lastError();
            return false;
        }
        QSqlQuery query(db);
        // Safe in WAL: a crash may lose the last commit, never the file. A deleted text is
        // overwritten, not only unlinked from the tree.
        for (const QString& sql : {QStringLiteral("PRAGMA synchronous = NORMAL"),
                                   QStringLiteral("PRAGMA secure_delete = ON")}) {
            if (!query.exec(sql)) {
                *error = query.lastError();
                return false;
            }
        }
        return true;
    }

    // The folder and the files for the user alone, the schema at this build's version, the
    // cache within its limit, a corrupt file set aside.
    bool prepare() {
        const QString folder = QFileInfo(store_.path_).absolutePath();
        if (!QDir().mkpath(folder)) {
            return fail(
                QStringLiteral("cannot make the folder of"),
                QSqlError(QStringLiteral("mkdir failed"), QString(), QSqlError::ConnectionError));
        }
        make_own(folder);
        for (int attempt = 0;; ++attempt) {
            for (const char* companion : {"", "-wal", "-shm"}) {
                make_own(store_.path_ + QLatin1String(companion));
            }
            make_file(store_.path_);
            const QString name = store_.connection_name() + QStringLiteral("-prepare");
            QSqlError error;
            bool ok = false;
            {
                ok =
                    connect(name, &error) && migrate(QSqlDatabase::database(name, false), &error) &&
                    history::trim(QSqlDatabase::database(name, false), store_.cache_bytes_, &error);
                QSqlDatabase::database(name, false).close();
            }
            QSqlDatabase::removeDatabase(name);
            if (ok) return true;
            if (attempt > 0 || !corrupt(error)) return fail(QStringLiteral("cannot open"), error);
            if (!set_aside(error, true)) return false;
            store_.failed_ = false;  // the fresh file is tried once
        }
    }

    bool migrate(QSqlDatabase db, QSqlError* error) {
        QSqlQuery q(db);
        const auto exec = [&](const QString& sql) {
            if (q.exec(sql)) return true;
            *error = q.lastError();
            return false;
        };
        // Both only take effect on a new file; WAL stays set in the file once set.
        if (!exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")) ||
            !exec(QStringLiteral("PRAGMA journal_mode = WAL")) ||
            !exec(QStringLiteral("BEGIN IMMEDIATE")) ||
            !exec(QStringLiteral("PRAGMA user_version"))) {
            return false;
        }
        int version = q.next() ? q.value(0).toInt() : 0;
        const auto rollback = [&] {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        };
        if (version > kSchemaVersion) {
            *error =
                QSqlError(QStringLiteral("written by a newer version (schema %1)").arg(version),
                          QString(), QSqlError::ConnectionError);
            return rollback();
        }
        for (; version < kSchemaVersion; ++version) {
            for (const char* sql : kMigrations[size_t(version)]) {
                if (!exec(QLatin1String(sql))) return rollback();
            }
        }
        // A pragma takes no bound value; this is our own constant.
        if (!exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) ||
            !exec(QStringLiteral("COMMIT"))) {
            return rollback();
        }
        return true;
    }

    // A damaged file is never deleted: it stays beside the new one under another name. True
    // when it was renamed. restarting: a new one is tried now, else history stays off until
    // the next start.
    bool set_aside(const QSqlError& error, bool restarting) {
        const QString suffix = QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(
                                                                 QStringLiteral("yyyyMMdd-hhmmss"));
        const QString moved = store_.path_ + suffix;
        const bool ok = QFile::rename(store_.path_, moved);
        // Its journal belongs to it; a new file must not pick it up.
        for (const char* companion : {"-wal", "-shm"}) {
            const QString from = store_.path_ + QLatin1String(companion);
            if (QFile::exists(from)) QFile::rename(from, moved + QLatin1String(companion));
        }
        if (!store_.failed_.exchange(true)) {
            diag::line(ok ? QStringLiteral("history: %1 is damaged (%2); kept as %3, a new one is "
                                           "started%4")
                                .arg(store_.path_, error.text(), moved,
                                     restarting ? QString() : QStringLiteral(" at the next start"))
                          : QStringLiteral("history: %1 is damaged (%2) and cannot be renamed; "
                                           "going on without history and cache")
                                .arg(store_.path_, error.text()));
        }
        return ok;
    }

    Store& store_;
    QString name_;
};

QString default_path() {
    // The program's own folder name, whatever the executable is called.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Sorvane/history.sqlite");
}

QString scope(const QStringList& parts) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : parts) {
        const QByteArray bytes = part.toUtf8();
        // Each part's length first: ("ab", "c") and ("a", "bc") are other accounts.
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

Store::Store(QString path, int keep, qint64 cache_bytes)
    : path_(std::move(path)),
      keep_(keep),
      cache_bytes_(qMax<qint64>(cache_bytes, 0)),
      owner_(QThread::currentThreadId()) {
    static std::atomic<int> stores{0};
    tag_ = QStringLiteral("sorvane-history-%1").arg(++stores);
}

Store::~Store() {
    close_this_thread();
}

QString Store::connection_name() const {
    return tag_ + QLatin1Char('-') +
           QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

void Store::close_this_thread() {
    const QString name = connection_name();
    if (!QSqlDatabase::contains(name)) return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

Store::ThreadScope::~ThreadScope() {
    if (store_ && QThread::currentThreadId() != store_->owner_) store_->close_this_thread();
}

qint64 Store::add(const Entry& e) {
    Access a(*this);
    qint64 id = 0;
    const bool stored = a.write([&] {
        QSqlQuery insert(a.db());
        if (!a.run(insert,
                   QStringLiteral("INSERT INTO entries (time, backend, pivots, head, figure, "
                                  "sent, source, result) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {e.time.toMSecsSinceEpoch(), e.backend, e.pivots,
                    (e.document.isEmpty() ? e.source : e.document).left(kHeadChars), e.figure,
                    e.sent, e.source, e.result})) {
            return false;
        }
        id = insert.lastInsertId().toLongLong();
        return a.run(QStringLiteral("DELETE FROM entries WHERE id <= (SELECT id FROM entries "
                                    "ORDER BY id DESC LIMIT 1 OFFSET ?)"),
                     {keep_});
    });
    return stored ? id : 0;
}

bool Store::update_result(qint64 id, const QString& result, const QString& figure) {
    Access a(*this);
    if (!a.open()) return false;
    QSqlQuery q(a.db());
    return a.run(q, QStringLiteral("UPDATE entries SET result = ?, figure = ? WHERE id = ?"),
                 {result, figure, id}) &&
           q.numRowsAffected() > 0;
}

std::vector<Row> Store::rows(int head_chars) {
    std::vector<Row> out;
    Access a(*this);
    if (!a.open()) return out;
    QSqlQuery q(a.db());
    if (!a.run(q,
               QStringLiteral("SELECT id, time, backend, pivots, substr(head, 1, ?), figure "
                              "FROM entries ORDER BY id DESC"),
               {qMin(head_chars, kHeadChars)})) {
        return out;
    }
    while (q.next()) {
        out.push_back(Row{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                          q.value(3).toString(), q.value(4).toString(), q.value(5).toString()});
    }
    return out;
}

std::optional<Entry> Store::entry(qint64 id) {
    Access a(*this);
    if (!a.open()) return std::nullopt;
    QSqlQuery q(a.db());
    if (!a.run(q,
               QStringLiteral("SELECT id, time, backend, pivots, source, result, figure, sent "
                              "FROM entries WHERE id = ?"),
               {id}) ||
        !q.next()) {
        return std::nullopt;
    }
    Entry e;
    e.id = q.value(0).toLongLong();
    e.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
    e.backend = q.value(2).toString();
    e.pivots = q.value(3).toString();
    e.source = q.value(4).toString();
    e.result = q.value(5).toString();
    e.figure = q.value(6).toString();
    e.sent = q.value(7).toLongLong();
    return e;
}

bool Store::remove(qint64 id) {
    Access a(*this);
    return a.open() && a.run(QStringLiteral("DELETE FROM entries WHERE id = ?"), {id}) && a.scrub();
}

bool Store::remove_all() {
    Access a(*this);
    return a.open() && a.run(QStringLiteral("DELETE FROM entries")) && a.scrub();
}

std::optional<QString> Store::cached(const QString& service, const QString& scope,
                                     const QString& target, const QString& line) {
    if (cache_bytes_ == 0) return std::nullopt;
    Access a(*this);
    if (!a.open()) return std::nullopt;
    QSqlQuery q(a.db());
    if (!a.run(q,
               QStringLiteral("SELECT answer FROM cache WHERE service = ? AND scope = ? AND "
                              "target = ? AND line = ?"),
               {service, scope, target, line}) ||
        !q.next()) {
        return std::nullopt;
    }
    return q.value(0).toString();
}

void Store::keep_answer(const QString& service, const QString& scope, const QString& target,
                        const QString& line, const QString& answer) {
    const qint64 bytes = line.toUtf8().size() + answer.toUtf8().size();
    // Kept, one over the limit would push out every other answer and then itself.
    if (cache_bytes_ == 0 || bytes > cache_bytes_) return;
    Access a(*this);
    // Deleted and inserted, not replaced: a replacement fires no trigger, and the answer is
    // now the newest.
    a.write([&] {
        return a.run(QStringLiteral("DELETE FROM cache WHERE service = ? AND scope = ? AND "
                                    "target = ? AND line = ?"),
                     {service, scope, target, line}) &&
               a.run(QStringLiteral("INSERT INTO cache (service, scope, target, bytes, line, "
                                    "answer) VALUES (?, ?, ?, ?, ?, ?)"),
                     {service, scope, target, bytes, line, answer}) &&
               a.trim();
    });
}

bool Store::clear_cache() {
    Access a(*this);
    return a.open() && a.run(QStringLiteral("DELETE FROM cache")) && a.scrub();
}

void Store::count_sent(const QString& service, qint64 chars, const QDateTime& when) {
    if (chars <= 0) return;
    Access a(*this);
    if (!a.open()) return;
    a.run(
        QStringLiteral("INSERT INTO usage (month, service, chars) VALUES (?, ?, ?) "
                       "ON CONFLICT (month, service) DO UPDATE SET chars = chars + excluded.chars"),
        {month_key(when.date()), service, chars});
}

std::vector<Usage> Store::month(const QDate& day) {
    std::vector<Usage> out;
    Access a(*this);
    if (!a.open()) return out;
    QSqlQuery q(a.db());
    if (!a.run(q,
               QStringLiteral("SELECT service, chars FROM usage WHERE month = ? ORDER BY service"),
               {month_key(day)})) {
        return out;
    }
    while (q.next()) out.push_back(Usage{q.value(0).toString(), q.value(1).toLongLong()});
    return out;
}

bool Store::keep_source(const SourceRow& r) {
    Access a(*this);
    return a.open() &&
           a.run(QStringLiteral("INSERT INTO sources (path, name, pages, chars, state, sha256, "
                                "added, error) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                "ON CONFLICT (path) DO UPDATE SET name = excluded.name, "
                                "pages = excluded.pages, chars = excluded.chars, "
                                "state = excluded.state, sha256 = excluded.sha256, "
                                "error = excluded.error"),
                 {not_null(r.path), not_null(r.name), r.pages, r.chars, r.state, not_null(r.sha256),
                  r.added, not_null(r.error)});
}

std::vector<SourceRow> Store::sources() {
    std::vector<SourceRow> out;
    Access a(*this);
    if (!a.open()) return out;
    QSqlQuery q(a.db());
    if (!a.run(q, QStringLiteral("SELECT path, name, pages, chars, state, sha256, added, error "
                                 "FROM sources ORDER BY id"))) {
        return out;
    }
    while (q.next()) {
        out.push_back(SourceRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                                q.value(3).toLongLong(), q.value(4).toInt(),
                                q.value(5).toByteArray(), q.value(6).toLongLong(),
                                q.value(7).toString()});
    }
    return out;
}

bool Store::remove_source(const QString& path) {
    Access a(*this);
    return a.write([&] {
        return a.run(QStringLiteral("DELETE FROM source_texts WHERE sha256 IN (SELECT sha256 "
                                    "FROM sources WHERE path = ?) AND sha256 NOT IN (SELECT "
                                    "sha256 FROM sources WHERE path <> ?)"),
                     {path, path}) &&
               a.run(QStringLiteral("DELETE FROM sources WHERE path = ?"), {path});
    }) && a.scrub();
}

std::optional<SourceText> Store::source_text(const QByteArray& sha256) {
    Access a(*this);
    if (!a.open()) return std::nullopt;
    QSqlQuery q(a.db());
    if (!a.run(q,
               QStringLiteral("SELECT state, pages, page_starts, text FROM source_texts "
                              "WHERE sha256 = ?"),
               {sha256}) ||
        !q.next()) {
        return std::nullopt;
    }
    return SourceText{q.value(0).toInt(), q.value(1).toInt(), q.value(3).toString(),
                      unpack(q.value(2).toByteArray())};
}

bool Store::keep_source_text(const QByteArray& sha256, const SourceText& t) {
    Access a(*this);
    // Deleted and inserted, not replaced: the text kept last has the highest id.
    return a.write([&] {
        return a.run(QStringLiteral("DELETE FROM source_texts WHERE sha256 = ?"), {sha256}) &&
               a.run(QStringLiteral("INSERT INTO source_texts (sha256, state, pages, "
                                    "page_starts, text) VALUES (?, ?, ?, ?, ?)"),
                     {not_null(sha256), t.state, t.pages, not_null(pack(t.page_starts)),
                      not_null(t.text)}) &&
               a.run(QStringLiteral("DELETE FROM source_texts WHERE sha256 NOT IN (SELECT "
                                    "sha256 FROM sources) AND id NOT IN (SELECT id FROM "
                                    "source_texts WHERE sha256 NOT IN (SELECT sha256 FROM "
                                    "sources) ORDER BY id DESC LIMIT ?)"),
                     {kLooseSourceTexts});
    });
}

}  // namespace history
