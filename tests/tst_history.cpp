/*
 * Exercises a SQLite-backed store of past rewrites, its cache of translated lines and its monthly
 * character counts, both alone and through the two translation back-ends and the history window.
 * The back-end tests talk to a local fake that records each request, so most of them prove caching
 * by counting what the fake saw. The disk tests read the database file and its journal as raw
 * bytes, because a row that no query returns may still lie in the file. A store opens nothing
 * until its first use, so tests call a method on it before they look at files, modes or printed
 * lines. Rows come back newest first, and many checks index them by that order.
 */
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>
#include <thread>
#include <type_traits>

#include "history.h"
#include "historywindow.h"
#include "limitedtranslator.h"
#include "reapi.h"
#include "testutil.h"
#include "txapi.h"

using Kind = LimitedTranslator::Kind;
// Test data columns carry their values in a QVariant, so the enum has to be known to the meta-type
// system before addColumn<Kind> and QFETCH can use it.
Q_DECLARE_METATYPE(LimitedTranslator::Kind)

namespace {

// One scope shared by the tests that call the cache directly. Tests that go through a back-end
// must look answers up under the scope of that back-end's own configuration instead.
const QString kScope = history::scope({"host.example", "account"});

// Builds an entry with fixed values that the tests compare against literally, such as 42 for sent.
// The pivots are left at the default of the type, which the tests expect to be "en". The time is
// the same for every entry made here, so a test that needs another time sets it itself.
history::Entry entry_of(const QString& source, const QString& result = "结果") {
    history::Entry e;
    e.time = QDateTime::fromSecsSinceEpoch(1700000000);
    e.backend = "tmt";
    e.source = source;
    e.result = result;
    e.figure = "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%";
    e.sent = 42;
    return e;
}

// Lists the heads of the rows, newest first. A head is only the start of a source, so comparing it
// with a whole source works for short texts alone.
QStringList sources(history::Store& store) {
    QStringList out;
    for (const history::Row& r : store.rows()) out << r.head;
    return out;
}

// The back-end keeps using the store and the fake after this returns, without owning them. Callers
// declare both before the back-end, so that they are destroyed after it.
std::unique_ptr<RewriteBackend> backend_of(Kind kind, LimitedTranslator& fake,
                                           history::Store* store) {
    std::unique_ptr<RewriteBackend> b;
    if (kind == Kind::Reapi) {
        b = std::make_unique<reapi::Reapi>(fake.reapi_config());
    } else {
        b = std::make_unique<txapi::Txapi>(fake.txapi_config());
    }
    b->set_history(store);
    return b;
}

void add_kinds() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("default back-end") << Kind::Reapi;
    QTest::newRow("advanced back-end") << Kind::Txapi;
}

// Lines over several requests at a limit of 40: five that each take a request of their own, a
// blank line, a long one cut in pieces, and one that ends in "\r".
QString passage_text() {
    QString text;
    for (int i = 0; i < 5; ++i)
        text += QString("　　第%1段说了一件不大不小的事情，然后就结束了。\n").arg(i);
    // Each paragraph above has 22 characters without its indent. Two of them and a line break make
    // 45, over the limit of 40, so no two can share a request. The tests that look for whole lines
    // in requests depend on this length.
    text += "\n　　长段开头。";
    // The opening has 5 characters and each of the 8 sentences 11, which makes a line of 93. At a
    // limit of 40 it needs at least three pieces.
    for (int i = 0; i < 8; ++i) text += QString("长段第%1句，还在继续。").arg(i);
    text += "\r\n末行。";
    return text;
}

// The bytes of the file and of its journal, as another program could read them now.
QByteArray on_disk(const QString& path) {
    // In WAL mode a committed change may sit in the journal until a checkpoint copies it into the
    // main file. Reading the main file alone could miss a text that is still on disk.
    return read_all(path) + read_all(path + "-wal");
}

// Whether text is in bytes in UTF-8 or in UTF-16 (either order), however SQLite stored it.
bool holds(const QByteArray& bytes, const QString& text) {
    // Builds the text with the high byte of each unit first, while the native form below follows
    // the machine. For '长', U+957F, this gives 95 7F, and a little-endian machine has 7F 95 in
    // memory. A match needs the whole text in one unbroken run of bytes, so callers search for
    // short texts.
    QByteArray swapped;
    for (const QChar c : text) {
        swapped.append(char(c.unicode() >> 8));
        swapped.append(char(c.unicode() & 0xff));
    }
    const QByteArray native(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes.contains(text.toUtf8()) || bytes.contains(native) || bytes.contains(swapped);
}

// A pragma's value in the file, read through a connection of the test's own.
QVariant pragma(const QString& path, const QString& name) {
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec("PRAGMA " + name) && q.next()) value = q.value(0);
        // Ends the statement before the connection closes. The handle and the query then go out of
        // scope at the brace, because Qt warns that a connection is still in use if removeDatabase
        // runs while a handle to it lives.
        q.clear();
        db.close();
    }
    QSqlDatabase::removeDatabase("peek");
    return value;
}

// The first version of the file, as earlier releases made it.
bool write_version_one(const QString& path) {
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
        db.setDatabaseName(path);
        QSqlQuery q(db);
        ok = db.open();
        // The order matters: SQLite takes auto_vacuum without a rebuild only before the first
        // table exists, and user_version comes last, once the rest is in place. The cache table
        // here has no scope column, so nothing tells which account an answer belongs to, and the
        // migration test relies on that.
        for (const char* sql : {
                 "PRAGMA auto_vacuum = INCREMENTAL",
                 "PRAGMA journal_mode = WAL",
                 "CREATE TABLE entries (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                 " backend TEXT NOT NULL, pivots TEXT NOT NULL DEFAULT 'en', head TEXT NOT NULL,"
                 " figure TEXT NOT NULL, sent INTEGER NOT NULL, source TEXT NOT NULL,"
                 " result TEXT NOT NULL)",
                 "CREATE TABLE cache (service TEXT NOT NULL, target TEXT NOT NULL,"
                 " line TEXT NOT NULL, answer TEXT NOT NULL,"
                 " PRIMARY KEY (service, target, line)) WITHOUT ROWID",
                 "CREATE TABLE usage (month TEXT NOT NULL, service TEXT NOT NULL,"
                 " chars INTEGER NOT NULL, PRIMARY KEY (month, service)) WITHOUT ROWID",
                 "INSERT INTO entries (time, backend, head, figure, sent, source, result) VALUES"
                 " (1700000000000, 'translate', '旧的原文', '旧的数字', 9, '旧的原文', '旧的结果')",
                 "INSERT INTO usage VALUES ('2025-04', 'translate', 1234)",
                 "INSERT INTO cache VALUES ('translate', 'en', '旧的一行。',"
                 " 'AnswerOfAnotherAccount')",
                 "PRAGMA user_version = 1",
             }) {
            // After the first failure the remaining statements are skipped, and the false result
            // fails the calling test rather than leaving it to run on a half-made file.
            ok = ok && q.exec(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("v1");
    return ok;
}

// Gives the texts of the recorded requests from index from on. A test notes how many there were,
// acts again, and passes that number to see just the new ones.
QStringList texts(const std::vector<LimitedTranslator::Seen>& seen, size_t from = 0) {
    QStringList out;
    for (size_t i = from; i < seen.size(); ++i) out << seen[i].text;
    return out;
}

}  // namespace

// The tests share one temporary folder but not their files: each store gets a path from
// fresh_path() or a folder of the test's own, so rows, counts and cached answers of one test can't
// reach another.
class TestHistory : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Raised before each use, so the first path lies under d1, the next under d2. It also goes up
    // between the data rows of one test, which gives each row a new file.
    int files_ = 0;

    // A path of its own for each store, in a folder not yet made.
    QString fresh_path() { return dir_.filePath(QString("d%1/sub/history.sqlite").arg(++files_)); }

private slots:
    // Runs two stores one after the other on the same path. The first has to be gone before the
    // second reads, so what the second returns comes from the file and not from memory.
    void entries_storedListedRestoredAndDeleted() {
        const QString path = fresh_path();
        {
            history::Store store(path, 1000);
            QVERIFY(!QFile::exists(path));  // nothing is opened before it is used
            const QString longSource = QString(5000, QChar(u'长'));
            QVERIFY(store.add(entry_of("第一条")));
            QVERIFY(store.add(entry_of(longSource, "长的结果")));
            const auto rows = store.rows(20);
            QCOMPARE(rows.size(), size_t(2));
            QCOMPARE(rows[0].head, longSource.left(20));  // newest first, the start only
            QCOMPARE(rows[1].head, QString("第一条"));
            QCOMPARE(rows[1].backend, QString("tmt"));
            // The entry is built from seconds, but a row gives its time in milliseconds, so
            // 1700000000 has to come back as 1700000000000.
            QCOMPARE(rows[1].time, qint64(1700000000) * 1000);
            QCOMPARE(rows[1].figure, entry_of("").figure);
        }
        // Another start reads what the first stored.
        history::Store store(path, 1000);
        const auto rows = store.rows();
        QCOMPARE(rows.size(), size_t(2));
        const std::optional<history::Entry> e = store.entry(rows[0].id);
        QVERIFY(e);
        QCOMPARE(e->source, QString(5000, QChar(u'长')));
        QCOMPARE(e->result, QString("长的结果"));
        QCOMPARE(e->pivots, QString("en"));
        QCOMPARE(e->sent, qint64(42));
        QVERIFY(store.remove(rows[0].id));
        QCOMPARE(sources(store), QStringList{"第一条"});
        QVERIFY(store.remove_all());
        QVERIFY(store.rows().empty());
        // This id comes from the list read before the deletions. Ids name entries, not positions,
        // so it still means the first entry, which remove_all() has now taken.
        QVERIFY(!store.entry(rows[1].id));

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA user_version") && q.next());
        QCOMPARE(q.value(0).toInt(), history::kSchemaVersion);
        QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
        QCOMPARE(q.value(0).toString(), QString("wal"));
        q.clear();
        db.close();
        // There is no inner scope here to end the handle, so assigning an empty one lets go of the
        // connection before its name is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("peek");
    }

    // The window rewords an entry's result as the user edits it: the id add() returned finds
    // it, and the rest of the entry stays as it was.
    void updateResult_rewordsOneEntry() {
        history::Store store(fresh_path(), 1000);
        const qint64 first = store.add(entry_of("第一条", "旧的结果"));
        const qint64 second = store.add(entry_of("第二条"));
        QVERIFY(first > 0);
        QVERIFY(second > first);
        // The quote and the SQL after it would break or change the statement if the text were
        // pasted into it. The text must come back unchanged and the other entry must still be
        // there.
        const QString reworded = "改过的'结果'); DROP TABLE entries; --";
        QVERIFY(store.update_result(first, reworded, "新的数字"));
        const std::optional<history::Entry> e = store.entry(first);
        QVERIFY(e);
        QCOMPARE(e->result, reworded);
        QCOMPARE(e->figure, QString("新的数字"));
        QCOMPARE(e->source, QString("第一条"));
        QCOMPARE(e->sent, qint64(42));
        QCOMPARE(e->time, entry_of("").time);
        QCOMPARE(store.entry(second)->result, QString("结果"));
        // The entry added first is the older of the two, so it stands at index 1. Its figure is
        // read from the list as well as from the entry, since the window shows the list.
        QCOMPARE(store.rows()[1].figure, QString("新的数字"));  // the list shows it too
        QVERIFY(store.remove(first));
        QVERIFY(!store.update_result(first, "再改", "x"));  // deleted meanwhile
        QCOMPARE(store.rows().size(), size_t(1));
    }

    void keep_data() {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("added");
        QTest::addColumn<QStringList>("left");  // newest first
        QTest::newRow("under the limit") << 3 << 2 << QStringList{"1", "0"};
        QTest::newRow("at the limit") << 3 << 3 << QStringList{"2", "1", "0"};
        // With a limit of 3 and the entries 0 to 4 added, 3 pushes out 0 and 4 pushes out 1, which
        // leaves 4, 3, 2.
        QTest::newRow("oldest dropped first") << 3 << 5 << QStringList{"4", "3", "2"};
        QTest::newRow("one") << 1 << 4 << QStringList{"3"};
    }

    void keep() {
        QFETCH(int, keep);
        QFETCH(int, added);
        QFETCH(QStringList, left);
        history::Store store(fresh_path(), keep);
        // These entries all have the same time, so the expected order, and which one is dropped,
        // has to follow the order of adding.
        for (int i = 0; i < added; ++i) QVERIFY(store.add(entry_of(QString::number(i))));
        QCOMPARE(sources(store), left);
    }

    // keep = 0: no file, nothing stored or found, the cache and the month's count included.
    void keepZero_storesNothing() {
        const QString path = fresh_path();
        history::Store store(path, 0);
        CaptureFd out;
        QVERIFY(!store.usable());
        QVERIFY(!store.add(entry_of("x")));
        QVERIFY(!store.update_result(1, "x", "y"));
        store.keep_answer("tmt", kScope, "en", "甲", "A");
        QVERIFY(!store.cached("tmt", kScope, "en", "甲"));
        store.count_sent("tmt", 10);
        QVERIFY(store.month().empty());
        QVERIFY(store.rows().empty());
        QCOMPARE(out.take(), QByteArray());
        // Checks the folder and not just the file: a store that keeps nothing must not leave an
        // empty folder behind either.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));

        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        auto backend = backend_of(Kind::Reapi, fake, &store);
        QVERIFY(backend->api("你好"));
        QVERIFY(backend->api("你好"));
        // One api() call sends a request into the other language and one back. Two calls with
        // nothing cached therefore make 4, which shows that the back-end ran as if it had no
        // store.
        QCOMPARE(fake.seen().size(), size_t(4));
    }

    void cache_byServiceScopeDirectionAndLine() {
        history::Store store(fresh_path(), 1000);
        store.keep_answer("tmt", kScope, "en", "你好。", "Hello.");
        QCOMPARE(store.cached("tmt", kScope, "en", "你好。"), std::optional<QString>("Hello."));
        // Each of the next lookups changes one part of the key: the direction, the service, the
        // scope, and then the line, which lacks its final full stop. One matching part too few
        // must be enough to find nothing.
        QVERIFY(!store.cached("tmt", kScope, "zh", "你好。"));
        QVERIFY(!store.cached("translate", kScope, "en", "你好。"));
        QVERIFY(!store.cached("tmt", history::scope({"other"}), "en", "你好。"));
        QVERIFY(!store.cached("tmt", kScope, "en", "你好"));
        store.keep_answer("tmt", kScope, "en", "你好。", "Hi.");  // a newer answer replaces it
        QCOMPARE(store.cached("tmt", kScope, "en", "你好。"), std::optional<QString>("Hi."));
        // Quotes and SQL in a line are only text.
        const QString odd = "x'); DROP TABLE cache; --";
        store.keep_answer("tmt", kScope, "en", odd, "y");
        QCOMPARE(store.cached("tmt", kScope, "en", odd), std::optional<QString>("y"));
        QVERIFY(store.clear_cache());
        QVERIFY(!store.cached("tmt", kScope, "en", "你好。"));
        QVERIFY(!store.cached("tmt", kScope, "en", odd));
        // Parts are told apart where they end, not only by what they hold together.
        QCOMPARE(kScope.size(), 64);
        // Joined without a separator, both lists would read "abc", and two different accounts
        // could be served each other's answers. The next check does the same for an empty part at
        // the end.
        QVERIFY(history::scope({"ab", "c"}) != history::scope({"a", "bc"}));
        QVERIFY(history::scope({"a", ""}) != history::scope({"a"}));
    }

    void cacheScope_data() {
        QTest::addColumn<Kind>("kind");
        // The word in this column names the one setting that cacheScope() alters. "region" appears
        // just with the advanced back-end, because the other configuration has no such field.
        QTest::addColumn<QString>("change");
        QTest::newRow("default back-end, another host") << Kind::Reapi << "host";
        QTest::newRow("default back-end, another app id") << Kind::Reapi << "account";
        QTest::newRow("advanced back-end, another host") << Kind::Txapi << "host";
        QTest::newRow("advanced back-end, another region") << Kind::Txapi << "region";
        QTest::newRow("advanced back-end, another secret id") << Kind::Txapi << "account";
    }

    // After the host, region or account changes, no answer of the old one is served; the file
    // holds no id, only its hash.
    void cacheScope() {
        QFETCH(Kind, kind);
        QFETCH(QString, change);
        const QString path = fresh_path();
        history::Store store(path, 1000);
        LimitedTranslator fake(kind, 1000, 1000);
        LimitedTranslator other(kind, 1000, 1000);
        const QString text = "同一句话。";
        // Takes either configuration type, and if constexpr picks the back-end that goes with it.
        // Each call makes a new back-end, so the store is the only thing that can carry an answer
        // from one call to the next. A failed QVERIFY inside leaves the lambda alone, but the test
        // still counts as failed.
        const auto rewrite = [&](auto config) {
            std::unique_ptr<RewriteBackend> b;
            if constexpr (std::is_same_v<decltype(config), reapi::Config>) {
                b = std::make_unique<reapi::Reapi>(config);
            } else {
                b = std::make_unique<txapi::Txapi>(config);
            }
            b->set_history(&store);
            QVERIFY(b->api(text));
        };
        const QString changed_id =
            kind == Kind::Reapi ? "20990101000000099" : "AKIDanotherSecretId00000000000test";
        // Works on a copy and returns it, so the fake's own configuration stays as it was. Since
        // the lambda is generic, the branch for the other type is not compiled, and a field that
        // exists in one type alone is no error.
        const auto changed = [&](auto config) {
            if (change == "host") config.host = other.reapi_config().host;
            if constexpr (std::is_same_v<decltype(config), reapi::Config>) {
                if (change == "account") config.app_id = changed_id;
            } else {
                if (change == "region") config.region = "ap-beijing";
                if (change == "account") config.secret_id = changed_id;
            }
            return config;
        };
        QString id;
        if (kind == Kind::Reapi) {
            id = fake.reapi_config().app_id;
            rewrite(fake.reapi_config());
            // The same account again must be served from the store. The first call sends 2
            // requests, this one none, and the changed configuration 2 more, which makes the 4
            // counted below.
            rewrite(fake.reapi_config());
            rewrite(changed(fake.reapi_config()));
        } else {
            id = fake.txapi_config().secret_id;
            rewrite(fake.txapi_config());
            rewrite(fake.txapi_config());
            rewrite(changed(fake.txapi_config()));
        }
        // Both ways once for the first account, and again for the second.
        QCOMPARE(fake.seen().size() + other.seen().size(), size_t(4));
        // With another host the last two requests go to the second fake. After a change of region
        // or account they still reach the first, which then has all 4.
        QCOMPARE(other.seen().size(), size_t(change == "host" ? 2 : 0));
        const QByteArray bytes = on_disk(path);
        QVERIFY(holds(bytes, text));  // it was looked at
        QVERIFY(!holds(bytes, id));
        QVERIFY(!holds(bytes, changed_id));
    }

    void versionOne_migratesKeepingEntriesAndUsage() {
        const QString path = fresh_path();
        // SQLite makes a missing file but not a missing folder, and here the file is written
        // before any store could make the folder.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(write_version_one(path));
        {
            history::Store store(path, 1000);
            const auto rows = store.rows();
            QCOMPARE(rows.size(), size_t(1));
            const std::optional<history::Entry> e = store.entry(rows[0].id);
            QVERIFY(e);
            QCOMPARE(e->source, QString("旧的原文"));
            QCOMPARE(e->result, QString("旧的结果"));
            QCOMPARE(e->sent, qint64(9));
            QCOMPARE(store.month(QDate(2025, 4, 1)).front().chars, qint64(1234));
            // An answer of no known account is not served, under any scope.
            QVERIFY(!store.cached("translate", history::scope({}), "en", "旧的一行。"));
            store.keep_answer("translate", kScope, "en", "新的一行。", "New.");
            QCOMPARE(store.cached("translate", kScope, "en", "新的一行。"),
                     std::optional<QString>("New."));
            QVERIFY(store.add(entry_of("新的原文")));
            QCOMPARE(sources(store), (QStringList{"新的原文", "旧的原文"}));
        }
        // It is not enough that the old answer is no longer served. The migration must also take
        // its bytes off the disk, so they are searched for once the store is closed.
        QVERIFY(!holds(on_disk(path), "AnswerOfAnotherAccount"));
        QCOMPARE(pragma(path, "user_version"), QVariant(history::kSchemaVersion));
    }

    void cacheLimit_data() {
        // An entry counts its line and its answer together: "a" is 1 byte plus 10 for the answer,
        // and "big" is 3 plus 100. The test multiplies this column by 11, so 3 means 33 bytes.
        QTest::addColumn<int>("limit");         // in answers of "a".."e": 11 bytes each
        QTest::addColumn<QStringList>("kept");  // in order; "big" is 103 bytes
        QTest::addColumn<int>("reopened");      // the limit at the next start; -1: none
        QTest::addColumn<QStringList>("left");
        QTest::newRow("under the limit")
            << 3 << QStringList{"a", "b", "c"} << -1 << QStringList{"a", "b", "c"};
        QTest::newRow("oldest dropped first")
            << 3 << QStringList{"a", "b", "c", "d", "e"} << -1 << QStringList{"c", "d", "e"};
        // Storing "a" again makes it the newest, so when "d" needs room the oldest is "b". The
        // expected names stand in the order in which the test looks them up, not by age.
        QTest::newRow("kept again is newest")
            << 3 << QStringList{"a", "b", "c", "a", "d"} << -1 << QStringList{"a", "c", "d"};
        // At 103 bytes "big" exceeds the whole limit of 33. It has to be turned away without
        // pushing out "a" first.
        QTest::newRow("one over the limit is not kept")
            << 3 << QStringList{"a", "big", "b"} << -1 << QStringList{"a", "b"};
        QTest::newRow("zero keeps nothing") << 0 << QStringList{"a", "b"} << -1 << QStringList{};
        QTest::newRow("a lower limit at the next start")
            << 5 << QStringList{"a", "b", "c", "d"} << 2 << QStringList{"c", "d"};
        QTest::newRow("zero at the next start") << 5 << QStringList{"a", "b"} << 0 << QStringList{};
    }

    void cacheLimit() {
        QFETCH(int, limit);
        QFETCH(QStringList, kept);
        QFETCH(int, reopened);
        QFETCH(QStringList, left);
        const QString path = fresh_path();
        const auto answer = [](const QString& line) {
            return QString(line == "big" ? 100 : 10, QChar('x'));
        };
        auto store = std::make_unique<history::Store>(path, 1000, limit * 11);
        for (const QString& line : kept)
            store->keep_answer("tmt", kScope, "en", line, answer(line));
        if (reopened >= 0) {
            // Closes the old store before another opens the same path, so that the new limit is
            // applied to a file nobody else holds.
            store.reset();
            store = std::make_unique<history::Store>(path, 1000, reopened * 11);
            store->rows();  // opened, as at the first rewrite
            store.reset();
            // Goes back to the first limit for the lookups. With the lower limit still set, a
            // missing answer could just mean that the store declined to serve it; now it shows
            // that the answer has left the file.
            store = std::make_unique<history::Store>(path, 1000, limit * 11);
        }
        QStringList found;
        for (const QString& line : QStringList{"a", "b", "c", "d", "e", "big"}) {
            if (const auto a = store->cached("tmt", kScope, "en", line)) {
                QCOMPARE(*a, answer(line));
                found << line;
            }
        }
        QCOMPARE(found, left);
        store.reset();
        // The answers are all runs of the same letter, so one that was rightly kept would match
        // this search too. It is therefore made just where the limit of 0 should have left none.
        if (reopened == 0) QVERIFY(!holds(on_disk(path), answer("a")));
    }

    // A limit of 0 keeps the history but sends every line every time.
    void cacheLimitZero_sendsEveryTime() {
        history::Store store(fresh_path(), 1000, 0);
        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        auto backend = backend_of(Kind::Reapi, fake, &store);
        // The two questions are separate: the store still works for entries, while the cache alone
        // is off.
        QVERIFY(store.usable() && !store.caches());
        QVERIFY(backend->api("你好"));
        QVERIFY(backend->api("你好"));
        QCOMPARE(fake.seen().size(), size_t(4));
        QVERIFY(store.add(entry_of("x")));
        QCOMPARE(sources(store), QStringList{"x"});
    }

    void deletedText_leavesTheDisk_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("删除") << "remove";
        QTest::newRow("全部删除") << "remove_all";
        QTest::newRow("清除缓存") << "clear_cache";
    }

    // Neither the file nor its journal holds a deleted text, short or over many pages, while
    // the program runs on and after it ends.
    void deletedText_leavesTheDisk() {
        QFETCH(QString, how);
        const QString path = fresh_path();
        const QString secret = "未发表的论文第七章";
        QString long_secret;
        // 400 copies of 27 bytes in UTF-8 and 1,090 digits make 11,890 bytes. That is more than
        // one page at SQLite's default size, so the text spills into further pages. As the secret
        // repeats throughout, a page left behind would still hold a whole copy for the search to
        // find.
        for (int i = 0; i < 400; ++i) long_secret += secret + QString::number(i);
        {
            history::Store store(path, 1000);
            QVERIFY(store.add(entry_of("留下的一条")));
            if (how == "clear_cache") {
                // The secret is stored once as the line with a long answer, and then the other way
                // round. Clearing the cache must wipe the key as well as the value, whichever of
                // them is long.
                store.keep_answer("tmt", kScope, "en", secret, long_secret);
                store.keep_answer("tmt", kScope, "zh", long_secret, secret);
            } else {
                QVERIFY(store.add(entry_of(secret, long_secret)));
            }
            QVERIFY(store.add(entry_of("又一条")));
            // Shows that the search can find the secret while it is stored. Without this, the
            // later checks would also pass if the text were written in a form that holds() doesn't
            // know.
            QVERIFY(holds(on_disk(path), secret));
            if (how == "remove") {
                // The secret was added second of three, so it is at index 1, with one entry to be
                // kept on either side.
                QVERIFY(store.remove(store.rows()[1].id));
                QCOMPARE(sources(store), (QStringList{"又一条", "留下的一条"}));
            } else if (how == "remove_all") {
                QVERIFY(store.remove_all());
            } else {
                QVERIFY(store.clear_cache());
            }
            QVERIFY(!holds(on_disk(path), secret));
        }
        QVERIFY(!holds(on_disk(path), secret));
        // Wiping must not take neighbours along: after a single deletion, or after clearing the
        // cache, the entry added first is still in the file.
        if (how != "remove_all") QVERIFY(holds(on_disk(path), "留下的一条"));
        QCOMPARE(pragma(path, "freelist_count"), QVariant(0));  // the pages went back
    }

    void files_areTheOwnersAlone_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("made by the store") << "new";
        QTest::newRow("found readable by others") << "wide";
        QTest::newRow("made after a damaged one") << "damaged";
    }

    // The folder 700, the file and its journal 600, under the usual umask.
    void files_areTheOwnersAlone() {
        QFETCH(QString, how);
        // With this mask a file asked for as 666 ends up 644, and a folder asked for as 777 ends
        // up 755. The modes 600 and 700 checked below can then come only from the store, not from
        // a strict mask of the user running the tests.
        const mode_t saved = ::umask(022);
        const QString path = fresh_path();
        const QString folder = QFileInfo(path).absolutePath();
        QSqlDatabase holder;
        if (how == "wide") {
            { history::Store(path, 10).add(entry_of("旧的")); }
            // Another instance's connection keeps the journal there.
            holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            // SQLite puts off its work on the file until the first statement, so opening alone
            // would not bring up the -wal and -shm files that the loop below changes. They stay as
            // long as this connection is open.
            QVERIFY(QSqlQuery(holder).exec("SELECT count(*) FROM entries"));
            for (const QString& f : {path, path + "-wal", path + "-shm"}) {
                QVERIFY(QFile::exists(f));
                QCOMPARE(::chmod(QFile::encodeName(f).constData(), 0644), 0);
            }
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        } else if (how == "damaged") {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(write_file(path, QByteArray(4096, 'x')));
        }
        {
            history::Store store(path, 10);
            // Keeps the line printed about the damaged file out of the test's output. What it says
            // is checked in the test for damaged files.
            CaptureFd quiet;
            // The add comes before the modes are read, because the store touches the folder and
            // the files only when it is first used.
            QVERIFY(store.add(entry_of("新的")));
            QCOMPARE(mode(folder), 0700);
            for (const QString& f : {path, path + "-wal", path + "-shm"}) QCOMPARE(mode(f), 0600);
        }
        if (holder.isValid()) {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase("holder");
        }
        ::umask(saved);
    }

    void month_countsPerServiceAndCalendarMonth() {
        history::Store store(fresh_path(), 1000);
        // These two times are one minute apart on either side of a month's end, so a count put
        // under the wrong month shows at once.
        const QDateTime march(QDate(2025, 3, 31), QTime(23, 59));
        const QDateTime april(QDate(2025, 4, 1), QTime(0, 0));
        store.count_sent("tmt", 100, march);
        store.count_sent("tmt", 20, april);
        store.count_sent("translate", 5, april);
        store.count_sent("tmt", 3, april);
        const auto counts = store.month(QDate(2025, 4, 15));
        QCOMPARE(counts.size(), size_t(2));
        QCOMPARE(counts[0].service, QString("tmt"));
        // April has 20 + 3 = 23 for this service, and the 100 of March stay out. Any day of the
        // month selects it: the counts were made on the 1st and are asked for with the 15th.
        QCOMPARE(counts[0].chars, qint64(23));
        QCOMPARE(counts[1].service, QString("translate"));
        QCOMPARE(counts[1].chars, qint64(5));
        QCOMPARE(store.month(QDate(2025, 3, 1)).front().chars, qint64(100));
    }

    void repeatedPassage_sendsNoRequest_data() { add_kinds(); }

    // Short and long, the same passage again sends nothing and gives the same result; its
    // progress counts the saved requests as done.
    void repeatedPassage_sendsNoRequest() {
        QFETCH(Kind, kind);
        history::Store store(fresh_path(), 1000);
        for (const QString& text : {QString("第一句。\n第二句。"), passage_text()}) {
            // A new fake for each text starts its record empty, while the store stays the same.
            // The first text has 9 characters and fits one request at the limit of 40; the second
            // needs several, so both ways through the back-end are tried.
            LimitedTranslator fake(kind, 40, 1000);
            auto backend = backend_of(kind, fake, &store);
            const std::optional<QString> first = backend->rewrite(text, {});
            QVERIFY(first);
            // The fake wraps each line it translates in marks, so 世界 becomes «世界» on the way there
            // and ‹«世界»› on the way back. With the marks taken off, the text must be the original,
            // line breaks and indents included.
            QCOMPARE(LimitedTranslator::unmarked(*first), text);
            const size_t sent = fake.seen().size();
            QVERIFY(backend->last_sent() > 0);
            std::vector<roundtrip::Progress> reports;
            roundtrip::Job job;
            job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
            CaptureFd out;
            const std::optional<QString> again = backend->rewrite(text, job);
            QCOMPARE(out.take(), QByteArray());
            QCOMPARE(again, first);
            QCOMPARE(fake.seen().size(), sent);
            QCOMPARE(backend->last_sent(), qint64(0));
            QVERIFY(!reports.empty());
            QCOMPARE(reports.back().done, reports.back().total);
        }
    }

    // A line cut across requests is kept as the rewrite put it together: in English, with a
    // space between its sentences, so that a later rewrite finding it gets the same text. (Back
    // in Chinese, here the English repeated, its pieces meet without one.)
    void longLine_keptAsJoined() {
        history::Store store(fresh_path(), 1000);
        LimitedTranslator fake(Kind::Reapi, 12, 1000);
        // Gives the length of each piece on the way to English and returns the line untouched on
        // the way back, so the expected texts show exactly how the pieces were cut and joined.
        fake.set_translator([](const QString& line, const QString& target) {
            return target == "en" ? QString("Said %1.").arg(line.size()) : line;
        });
        auto backend = backend_of(Kind::Reapi, fake, &store);
        // The line has 16 characters, over the limit of 12, and is cut into two sentences of 8.
        // Each becomes "Said 8.", and the English is kept with a space between them. Its 15
        // characters are cut again on the way back, where the pieces are joined without a space.
        const QString line = "第一句话到这里。第二句话到这里。";
        QCOMPARE(backend->api(line), std::optional<QString>("Said 8.Said 8."));
        QCOMPARE(store.cached("translate", reapi::cache_scope(fake.reapi_config()), "en", line),
                 std::optional<QString>("Said 8. Said 8."));
        // Now the English comes from the cache. Had it been kept without its space, it could be
        // cut differently here and give another result than the first time.
        QCOMPARE(backend->api(line), std::optional<QString>("Said 8.Said 8."));
    }

    void newParagraph_sendsOnlyIt_data() { add_kinds(); }

    void newParagraph_sendsOnlyIt() {
        QFETCH(Kind, kind);
        history::Store store(fresh_path(), 1000);
        LimitedTranslator fake(kind, 40, 1000);
        auto backend = backend_of(kind, fake, &store);
        const QString text = passage_text();
        QVERIFY(backend->rewrite(text, {}));
        const size_t before = fake.seen().size();
        // The passage ends without a line break, so one is added first; otherwise the new text
        // would extend the last line, and that line would be sent again as well.
        const QString added = text + "\n　　新加的一段。";
        const std::optional<QString> result = backend->rewrite(added, {});
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), added);
        // Exactly two requests may follow: the new line without its indent, and its marked
        // translation on the way back. All the other lines come from the store in both directions.
        QCOMPARE(texts(fake.seen(), before), (QStringList{"新加的一段。", "«新加的一段。»"}));
        QCOMPARE(fake.blank_lines(), 0);
    }

    // The short path sends exactly what it sent without a cache, whitespace and blank lines
    // included; a line that went with its outer whitespace is not kept.
    void shortText_withNothingCached_sendsItAsItIs() {
        history::Store store(fresh_path(), 1000);
        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        auto backend = backend_of(Kind::Reapi, fake, &store);
        const QString text = "  你好\n\n世界";
        QVERIFY(backend->api(text));
        QCOMPARE(fake.seen()[0].text, text);
        const QString scope = reapi::cache_scope(fake.reapi_config());
        // The service was given this line with two spaces in front, so its answer belongs to that
        // form and must not be kept for the bare line. 世界 had no outer whitespace and is kept.
        QVERIFY(!store.cached("translate", scope, "en", "你好"));
        QCOMPARE(store.cached("translate", scope, "en", "世界"), std::optional<QString>("«世界»"));
        QCOMPARE(store.cached("translate", scope, "zh", "«世界»"),
                 std::optional<QString>("‹«世界»›"));
        // Again: only the line not kept goes, without its whitespace.
        const std::optional<QString> again = backend->api(text);
        QVERIFY(again);
        QCOMPARE(LimitedTranslator::unmarked(*again), text);
        QCOMPARE(texts(fake.seen(), 2), (QStringList{"你好", "«你好»"}));
    }

    void failedMidway_restartSendsOnlyUnansweredLines_data() { add_kinds(); }

    void failedMidway_restartSendsOnlyUnansweredLines() {
        QFETCH(Kind, kind);
        history::Store store(fresh_path(), 1000);
        LimitedTranslator fake(kind, 40, 1000);
        auto backend = backend_of(kind, fake, &store);
        bool failing = true;
        fake.set_override([&failing, kind](int index, const QString&) -> std::string {
            // Indexes start at 0, so the fourth request fails and an empty string lets the fake
            // answer by itself. Just this one index fails: a retry would get an answer, so the
            // rewrite has to give up on this error at once for the test to pass.
            if (!failing || index != 3) return {};
            return kind == Kind::Reapi
                       ? R"({"error_code":"54004","error_msg":"no balance"})"
                       : R"({"Response":{"Error":{"Code":"FailedOperation.NoFreeAmount",)"
                         R"("Message":"x"},"RequestId":"r"}})";
        });
        const QString text = passage_text();
        {
            CaptureFd out;
            QVERIFY(!backend->rewrite(text, {}));
            QCOMPARE(out.take().count('\n'), 1);
        }
        // The first three requests were answered before the failure. Each carried one whole line,
        // so their texts are also the lines that must not be sent a second time.
        const QStringList paid = texts(fake.seen()).mid(0, 3);
        failing = false;
        const std::optional<QString> result = backend->rewrite(text, {});
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), text);
        // The three answered lines did not go again; the one that failed did.
        const auto seen = fake.seen();
        QStringList again;
        // Requests 0 to 3 belong to the failed run. From 4 on, those towards English are split at
        // line breaks, as one request may carry several lines, and a line sent again could
        // otherwise hide inside a longer text.
        for (size_t i = 4; i < seen.size(); ++i) {
            if (seen[i].target == "en") again += seen[i].text.split('\n');
        }
        for (const QString& line : paid) {
            QVERIFY(line.startsWith("第"));  // one whole line a request
            QVERIFY2(!again.contains(line), qPrintable(line));
        }
        QVERIFY(again.contains(seen[3].text));
    }

    void usedAmount_isTheCountWhereTheServiceGivesIt() {
        history::Store store(fresh_path(), 1000);
        LimitedTranslator fake(Kind::Txapi, 1000, 1000);
        auto backend = backend_of(Kind::Txapi, fake, &store);
        fake.set_override([](int index, const QString&) -> std::string {
            // The 7 differs on purpose from the 2 code points sent, so the total of 8 can't come
            // from counting alone, which would give 2 + 1 = 3. The answer on the way back has no
            // amount, so there the "A" is counted.
            if (index == 0) {
                return R"({"Response":{"TargetText":"A","UsedAmount":7,"RequestId":"r"}})";
            }
            return R"({"Response":{"TargetText":"乙","RequestId":"r"}})";
        });
        QVERIFY(backend->api("甲𠀀"));
        // 7 as the service billed the way there, 1 code point back.
        QCOMPARE(backend->last_sent(), qint64(8));
        QCOMPARE(store.month().front().chars, qint64(8));
        // -1 stands for an amount that can't be used, here a string and then a fraction. A plain 0
        // is a real amount and must not be mistaken for a missing one.
        QCOMPARE(txapi::used_amount(R"({"Response":{"UsedAmount":"7"}})"), qint64(-1));
        QCOMPARE(txapi::used_amount(R"({"Response":{"UsedAmount":2.5}})"), qint64(-1));
        QCOMPARE(txapi::used_amount(R"({"Response":{"UsedAmount":0}})"), qint64(0));
    }

    void unusableFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder under a file") << "file";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("locked past the time-out") << "locked";
        QTest::newRow("newer schema") << "newer";
    }

    // One line, then every call finds and keeps nothing, and rewrites go on as without it.
    void unusableFile() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QString path = dir.filePath("history.sqlite");
        QSqlDatabase holder;
        if (how == "file") {
            QVERIFY(write_file(dir.filePath("plain")));
            path = dir.filePath("plain/history.sqlite");
        } else if (how == "read-only") {
            // Permissions don't stop root from writing, so the store would work and the checks
            // below would fail for no fault of its own.
            if (::geteuid() == 0) QSKIP("root writes into a read-only folder");
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        } else {
            { history::Store(path, 10).add(entry_of("旧的")); }
            holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            // The holder either keeps a transaction open, so that others wait and time out, or
            // marks the file with a schema number above the one the store knows. Both leave the
            // entry in place.
            QVERIFY(q.exec(how == "locked" ? "BEGIN EXCLUSIVE" : "PRAGMA user_version = 99"));
        }
        history::Store store(path, 10);
        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        auto backend = backend_of(Kind::Reapi, fake, &store);
        CaptureFd out;
        // In WAL mode an exclusive transaction still lets others read, so a write is needed to run
        // into the lock.
        if (how == "locked") QVERIFY(!store.add(entry_of("新的")));
        const std::optional<QString> result = backend->api("你好");
        QVERIFY(!store.add(entry_of("新的")));
        store.keep_answer("tmt", kScope, "en", "x", "y");
        QVERIFY(!store.cached("tmt", kScope, "en", "x"));
        QVERIFY(store.rows().empty());
        const QByteArray printed = out.take();
        // Several calls have failed by now, yet one line is all that may be printed: after the
        // first failure the store stays quiet and keeps turning calls down.
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.startsWith("history: "));
        QVERIFY(!store.usable());
        QCOMPARE(LimitedTranslator::unmarked(*result), QString("你好"));
        if (holder.isValid()) {
            // Frees the lock so that the file can be read again below. With the newer schema there
            // is no transaction to end, and the failure of this statement doesn't matter.
            QSqlQuery(holder).exec("ROLLBACK");
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase("holder");
            // What was there stays.
            if (how == "locked")
                QCOMPARE(sources(*std::make_unique<history::Store>(path, 10)), QStringList{"旧的"});
        }
        // Gives back the right to write, which the temporary folder needs to delete its contents
        // when the test ends.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A damaged file is kept under a new name, byte for byte, and a new one is started.
    void corruptFile_isKeptAsideAndAFreshOneStarted() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        // A database starts with these 15 characters and a zero byte. Here a letter follows
        // instead, so the file begins like a database without being one.
        QByteArray garbage = "SQLite format 3";
        garbage += QByteArray(8192, '\x5a');
        QVERIFY(write_file(path, garbage));
        history::Store store(path, 10);
        CaptureFd out;
        QVERIFY(store.add(entry_of("新的")));
        const QByteArray printed = out.take();
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.contains("damaged"));
        QVERIFY(printed.contains("a new one is started\n"));
        QCOMPARE(sources(store), QStringList{"新的"});
        const QStringList aside = QDir(dir.path()).entryList({"history.sqlite.corrupt-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_all(dir.filePath(aside[0])), garbage);
    }

    // Two programs at once: each waits its turn, and nothing is lost.
    void twoWritersAtOnce() {
        const QString path = fresh_path();
        { history::Store(path, 1000).rows(); }  // made once, as the first start would
        CaptureFd out;
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            // Each thread makes its own store, because Qt allows a database connection to be used
            // only in the thread that created it. QVERIFY is left to the main thread; a failure
            // here would show as printed output or as a missing row.
            writers.emplace_back([path, w] {
                history::Store store(path, 1000);
                for (int i = 0; i < 40; ++i) {
                    store.add(entry_of(QString("%1-%2").arg(w).arg(i)));
                    store.keep_answer("tmt", kScope, "en", QString("%1-%2").arg(w).arg(i), "a");
                    store.count_sent("tmt", 1);
                }
            });
        }
        for (std::thread& t : writers) t.join();
        QCOMPARE(out.take(), QByteArray());
        history::Store store(path, 1000);
        // Two writers with 40 entries each make 80, well under the limit of 1000, so a smaller
        // number would mean a lost write and not the usual trimming.
        QCOMPARE(store.rows().size(), size_t(80));
        QCOMPARE(store.month().front().chars, qint64(80));
        QVERIFY(store.cached("tmt", kScope, "en", "1-39"));
    }

    // Three runs of one passage differ in the list by their second, back-end, pivots and
    // figure; the source shows its first 40 characters on one line.
    void list_showsAnEntrysColumns_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("pivots");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("shown");
        const QString figure = "与原文连续相同（≥13 字）：3 处，共 52 字，占 1.0%";
        // Each line break becomes one space, and "\r\n" counts as one break. The "\r\n\n" in the
        // source therefore gives two spaces in the expected text.
        QTest::newRow("default back-end, line breaks")
            << "translate"
            << "en,ja"
            << "第一行\n第二行\r\n\n第三行"
            << QStringList{"2026-12-16 14:03:25", "第一行 第二行  第三行", "默认接口", "en,ja",
                           figure};
        // A character outside the BMP is one of the 40, and never cut in half.
        const QString rare = QString::fromUtf8("\xF0\xA0\x80\x80");
        // The source has 60 characters, the first of which takes two UTF-16 units. The list should
        // show that one and 39 more, which is 41 units, so cutting after 40 units would give one
        // character too few.
        QTest::newRow("advanced back-end, a long source")
            << "tmt"
            << "en" << rare + QString(59, QChar(u'字'))
            << QStringList{"2026-12-16 14:03:25", rare + QString(39, QChar(u'字')), "高级接口",
                           "en", figure};
    }
    void list_showsAnEntrysColumns() {
        QFETCH(QString, backend);
        QFETCH(QString, pivots);
        QFETCH(QString, source);
        QFETCH(QStringList, shown);
        history::Store store(fresh_path(), 1000);
        history::Entry e = entry_of("较早的一条");
        QVERIFY(store.add(e));
        // The 900 milliseconds must be dropped, not rounded: the list shows second 25, not 26.
        e.time = QDateTime(QDate(2026, 12, 16), QTime(14, 3, 25, 900));
        e.backend = backend;
        e.pivots = pivots;
        e.source = source;
        e.figure = shown.last();
        const qint64 id = store.add(e);
        QVERIFY(id);
        HistoryWindow w(store);
        const QAbstractItemModel* m = w.list->model();
        QCOMPARE(m->columnCount(), shown.size());
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c) row << m->index(0, c).data().toString();
        QCOMPARE(row, shown);

        // A double click restores the entry under it.
        std::optional<history::Entry> chosen;
        connect(&w, &HistoryWindow::chosen, [&chosen](const history::Entry& c) { chosen = c; });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Selects the other row first, so the double click has to restore the entry under the
        // pointer and not the one that happened to be selected.
        w.list->selectRow(1);
        const QPoint at = w.list->visualRect(m->index(0, HistoryModel::Source)).center();
        // An item view accepts a double click only on the item that was pressed last, so a plain
        // click goes before it, as with a real mouse.
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(chosen);
        QCOMPARE(chosen->id, id);
        QCOMPARE(chosen->source, source);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    // At its first size no column is cut and nothing scrolls sideways; a wider window widens
    // the source's column alone.
    void list_fitsTheWindow() {
        history::Store store(fresh_path(), 1000);
        history::Entry e = entry_of(QString(100, QChar(u'长')));
        // These values are made wide on purpose, and with 31 rows the list is long as well, so the
        // columns are tried under pressure when the window first opens.
        e.figure = "与原文连续相同（≥13 字）：123 处，共 4567 字，占 100.0%";
        e.pivots = "en,ja,ko,fr,de";
        e.backend = "translate";
        for (int i = 0; i < 30; ++i) QVERIFY(store.add(e));
        QVERIFY(store.add(entry_of("短")));
        HistoryWindow w(store);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* header = w.list->horizontalHeader();
        const auto widths = [&] {
            QList<int> out;
            for (int c = 0; c < HistoryModel::ColumnCount; ++c) out << header->sectionSize(c);
            return out;
        };
        const QAbstractItemModel* m = w.list->model();
        for (int c = 0; c < HistoryModel::ColumnCount; ++c) {
            // The source is the one column that may be cut, since it gets the room the others
            // leave. It only has to be wider than nothing, which is checked after the loop.
            if (c == HistoryModel::Source) continue;
            QVERIFY(header->sectionSize(c) >= header->sectionSizeHint(c));
            for (int r = 0; r < m->rowCount(); ++r) {
                QVERIFY(header->sectionSize(c) >= w.list->sizeHintForIndex(m->index(r, c)).width());
            }
        }
        QVERIFY(header->sectionSize(HistoryModel::Source) > 0);
        QVERIFY(header->length() <= w.list->viewport()->width());
        QVERIFY(!w.list->horizontalScrollBar()->isVisible());

        const QList<int> before = widths();
        w.resize(w.width() + 200, w.height());
        // The layout follows a resize only once events have been handled, so the check is repeated
        // until it holds or times out. All 200 pixels must go to the source.
        QTRY_COMPARE(widths()[HistoryModel::Source], before[HistoryModel::Source] + 200);
        for (int c = 0; c < HistoryModel::ColumnCount; ++c) {
            if (c != HistoryModel::Source) QCOMPARE(widths()[c], before[c]);
        }
    }
};

// The history window is a widget and needs a full application object, so this main is used and not
// the one without a GUI.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
