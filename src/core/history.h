#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// The one place that speaks SQL: finished rewrites, the answers of lines already translated
// and the characters sent to each service, in one SQLite file. It never holds a key, a secret
// or a token. Nothing is opened until the first call that needs the file. A file that cannot
// be used gives one diagnostic line; from then on every call does nothing (finds nothing, keeps
// nothing), so that rewrites go on without it. Callable from any thread: each thread has its
// own connection, and a thread other than the one that made the store ends its own with
// ThreadScope.
namespace history {

// The file in the user's data folder (~/.local/share/Sorvane/history.sqlite on Linux).
QString default_path();

// The answers' scope: which server and account answered, as a SHA-256 of parts (hex), so that
// another account's answers are never served and the file never holds an id.
QString scope(const QStringList& parts);

// The bytes of cached texts a store keeps by default.
constexpr qint64 kDefaultCacheBytes = qint64(64) * 1024 * 1024;

struct Entry {
    qint64 id = 0;
    QDateTime time;
    QString backend;  // the settings section of its service: "translate" or "tmt"
    QString pivots = QStringLiteral("en");
    QString source, result;
    QString figure;   // the copied-run figure as it was shown
    qint64 sent = 0;  // characters the rewrite sent to its service
    // A document's rewrite: its name and counts ("文档：NAME.docx · 216 段改写 · …"), which the
    // list shows in place of the source's first characters. Kept only as that.
    QString document;
};

// What the list shows of an entry: no whole texts.
struct Row {
    qint64 id = 0;
    qint64 time = 0;  // ms since the epoch: a list of thousands converts only what it shows
    QString backend;
    QString pivots;  // as the entry keeps them: "en", or "en,ja" after 高级去重
    QString head;    // the source's first characters
    QString figure;
};

struct Usage {
    QString service;
    qint64 chars = 0;
};

// A source in the list of papers checked against: what the list shows, without its text. state
// is the reader's own number (sources::Source::State); the store keeps it as it is given.
struct SourceRow {
    QString path;  // the key: one row a file
    QString name;
    int pages = 0;
    qint64 chars = 0;
    int state = 0;
    QByteArray sha256;  // of the file as last read
    qint64 added = 0;   // ms since the epoch, when first added
    QString error;      // the line shown when it could not be read
};

// A source's text as read, kept by the SHA-256 of the file's bytes.
struct SourceText {
    int state = 0;
    int pages = 0;
    QString text;
    std::vector<int> page_starts;
};

// Texts of files that are not in the list (a source named on the command line) kept at most.
constexpr int kLooseSourceTexts = 100;

class Store {
public:
    // keep: entries kept, the oldest dropped first; 0 keeps and stores nothing, and opens
    // nothing. cache_bytes: the cached texts' UTF-8 bytes kept, the answers kept longest ago
    // dropped first; 0 keeps no answer.
    Store(QString path, int keep, qint64 cache_bytes = kDefaultCacheBytes);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // False once the file has failed, and with keep 0.
    bool usable() const { return keep_ > 0 && !failed_.load(); }
    // Whether answers are looked up and kept at all.
    bool caches() const { return usable() && cache_bytes_ > 0; }

    // History. add() stores the entry (its id is ignored), drops the oldest past keep and
    // returns the new entry's id: 0 when nothing was stored.
    qint64 add(const Entry& entry);
    // The user's own wording of an entry's result, and its figure; false when the entry is
    // gone or nothing could be written.
    bool update_result(qint64 id, const QString& result, const QString& figure);
    std::vector<Row> rows(int head_chars = 40);
    std::optional<Entry> entry(qint64 id);
    bool remove(qint64 id);
    bool remove_all();

    // Answers of single lines: service, scope (see scope()), target language, the line without
    // its outer whitespace as it was sent. Deleting (remove, remove_all, clear_cache) leaves
    // none of the deleted texts in the file or its journal.
    std::optional<QString> cached(const QString& service, const QString& scope,
                                  const QString& target, const QString& line);
    void keep_answer(const QString& service, const QString& scope, const QString& target,
                     const QString& line, const QString& answer);
    bool clear_cache();

    // Characters sent to a service, added to the month of `when` (local time).
    void count_sent(const QString& service, qint64 chars,
                    const QDateTime& when = QDateTime::currentDateTime());
    std::vector<Usage> month(const QDate& day = QDate::currentDate());

    // The list of sources, in the order added. keep_source adds a row or updates the one of
    // its path, keeping when it was first added. remove_source takes its text too, unless
    // another listed file has the same bytes; like every delete, it leaves none of the text in
    // the file or its journal.
    bool keep_source(const SourceRow& row);
    std::vector<SourceRow> sources();
    bool remove_source(const QString& path);

    // Source texts by the SHA-256 of the file, so that a file is read once. Of texts that no
    // listed source has, the kLooseSourceTexts kept last stay.
    std::optional<SourceText> source_text(const QByteArray& sha256);
    bool keep_source_text(const QByteArray& sha256, const SourceText& text);

    // Ends the calling thread's connection when it leaves, unless that thread made the store.
    class ThreadScope {
    public:
        explicit ThreadScope(Store* store) : store_(store) {}
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        Store* store_;
    };

private:
    friend class Access;
    QString connection_name() const;
    void close_this_thread();

    QString path_;
    int keep_;
    qint64 cache_bytes_;
    QString tag_;  // tells this store's connections from another's
    Qt::HANDLE owner_;
    std::atomic<bool> failed_{false};
    std::mutex mutex_;  // the first opening: folder, corrupt file, schema
    bool prepared_ = false;
};

// The schema version this build writes.
constexpr int kSchemaVersion = 3;

}  // namespace history
