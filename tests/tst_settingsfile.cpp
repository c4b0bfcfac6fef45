/*
 * Checks that settings saved to an INI file read back unchanged and that a save leaves the rest of
 * a hand-written file as it was. The tests enter at three levels: settingsfile::save takes a whole
 * Settings, save_keys takes pairs of a "section/key" name and a text, and with_value turns the
 * bytes of a file into new bytes without touching the disk. Results are checked by reading them
 * back, through read_settings or ini::read, and where the layout matters by comparing exact bytes.
 * Tests that need a file make it in a QTemporaryDir of their own, so they share no state and can
 * run in any order.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "ini.h"
#include "settings.h"
#include "settingsfile.h"
#include "testutil.h"

namespace {

// QVERIFY returns from the function it stands in. A failed write therefore marks the test as
// failed but ends only this helper, and the calling test runs on.
void write_all(const QString& path, const QByteArray& bytes) {
    QVERIFY(write_file(path, bytes));
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row. A plain helper
// added as a private slot would be run as a test too.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    // Every text the INI format treats specially reads back as it was written, into a new file
    // and into one that already holds values of the same keys.
    void roundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("semicolon") << "key;comment";
        QTest::newRow("backslash") << "C:\\keys\\new";
        QTest::newRow("trailing backslash") << "abc\\";
        QTest::newRow("quotes") << "say \"hi\"";
        QTest::newRow("lone quote") << "\"";
        QTest::newRow("outer spaces") << "  padded  ";
        QTest::newRow("commas") << "a,b,,c";
        QTest::newRow("equals") << "a=b";
        QTest::newRow("leading at") << "@key";
        // Looks like the notation QSettings uses for typed values, as do the rows around it that
        // begin with @. All of them must come back as plain text.
        QTest::newRow("typed look") << "@Size(1 2)";
        QTest::newRow("double at") << "@@";
        QTest::newRow("non-ASCII") << "密钥é€";
        QTest::newRow("control") << "tab\there\nline";
        // The value is the four characters \x41. A writer that left the backslash unescaped would
        // risk having it read back as the single letter A.
        QTest::newRow("hex look") << "\\x41";
        QTest::newRow("everything") << " ;\\\",@ 中 ";
        // In the existing file this has to replace "old". A writer that skipped empty values would
        // leave the old text there and fail the comparison.
        QTest::newRow("empty") << "";
    }
    // The value goes into three places at once: in the existing file these are an unquoted value
    // with a comment behind it, a quoted value, and a section that has to be added.
    void roundTrip() {
        QFETCH(QString, value);
        QTemporaryDir dir;
        for (const bool existing : {false, true}) {
            const QString path = dir.filePath(existing ? "old.ini" : "new.ini");
            if (existing) {
                write_all(path, "[translate]\nkey=old ; note\nhost=h\n[links]\nqr_url=\"x\"\n");
            }
            // For the new file this reads a path where nothing exists yet. For the old one it
            // loads host=h, which must survive the save although the test never sets it.
            Settings s = read_settings(path);
            s.translate.key = value;
            s.links.qr_url = value;
            s.tmt.secret_key = value;  // a key of a section the file lacks
            QString error;
            QVERIFY2(settingsfile::save(path, s, &error), qPrintable(error));
            const Settings back = read_settings(path);
            QCOMPARE(back.translate.key, value);
            QCOMPARE(back.links.qr_url, value);
            QCOMPARE(back.tmt.secret_key, value);
            QVERIFY(back.problems.isEmpty());
            if (existing) QCOMPARE(back.translate.host, QString("h"));
        }
    }

    // Numbers and lists go through the same writer and come back equal.
    void roundTripOfEveryKey() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        Settings s;
        s.translate.rate = 0.1;
        s.translate.max_chars = 6000;
        s.tmt.rate = 12.5;
        s.tmt.region = "ap-beijing";
        s.ocr.engine = Settings::Ocr::Engine::Local;
        s.rewrite.pivots = QStringList{"ja", "fr"};
        // The list mixes a full-width comma followed by a space with a plain comma. Both separate
        // entries, and the space is trimmed, as the expected list at the end shows.
        s.rewrite.keep_text = "鲁棒性， 图神经网络,[1]";
        s.rewrite.keep_file = "terms.txt";
        s.rewrite.keep_structure = false;
        s.report.min_run = 2;
        s.history.keep = 0;
        s.ca_file = "/etc/ssl/ca;1.pem";
        // The settings name this file without a folder, yet it is written beside s.ini, so the
        // reader has to look for it in the folder of the settings file.
        QFile terms(dir.filePath("terms.txt"));
        QVERIFY(terms.open(QIODevice::WriteOnly));
        terms.write("# a comment\n注意力机制\n");
        terms.close();
        QString error;
        QVERIFY2(settingsfile::save(path, s, &error), qPrintable(error));
        const Settings back = read_settings(path);
        // Compares the settings in their text form, key by key, rather than the structs. The list
        // rewrite.keep is not set in s, so it gets a check of its own below.
        QCOMPARE(settingsfile::texts(back), settingsfile::texts(s));
        QVERIFY(back.problems.isEmpty());
        // The reader builds this list from keep_text first and then from the lines of keep_file,
        // leaving out the line that starts with #.
        QCOMPARE(back.rewrite.keep, (QStringList{"鲁棒性", "图神经网络", "[1]", "注意力机制"}));
    }

    // A file written by hand keeps its comments, order, other keys and the way unchanged values
    // were written; a changed value is replaced where it stands, its comment kept.
    void handWrittenFileKeepsItsShape() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        // The line ends are CRLF, and "rate = 1.0" is a spelling that a rewritten number need not
        // have. Both show whether lines that need no change are copied as bytes.
        const QByteArray before =
            "; my keys, do not share\r\n"
            "[translate]\r\n"
            "app_id = 2015\r\n"
            "key = oldkey ; from the console\r\n"
            "rate = 1.0\r\n"
            "colour=blue\r\n"
            "\r\n"
            "[mine]\r\n"
            "anything=\"goes; here\"\r\n"
            "[rewrite]\r\n"
            "; languages\r\n";
        write_all(path, before);
        // Starting from the file's own values means that only the four fields set below differ
        // from what it holds.
        Settings s = read_settings(path);
        s.translate.key = "new;key";
        s.translate.host = "api.example";  // missing in its section
        s.rewrite.pivots = QStringList{"en", "ja"};
        s.history.keep = 50;  // a section of its own, at the end
        QString error;
        QVERIFY2(settingsfile::save(path, s, &error), qPrintable(error));
        // A replaced value keeps the spacing around its equals sign, while added lines have none.
        // The new host follows the last key of its section, before the blank line. [rewrite] holds
        // no key, so pivots goes directly under the header, ahead of the comment. The new section
        // comes last, after a blank line, and added lines take the file's CRLF. Values with a
        // semicolon or a comma are put in quotes.
        const QByteArray expected =
            "; my keys, do not share\r\n"
            "[translate]\r\n"
            "app_id = 2015\r\n"
            "key = \"new;key\" ; from the console\r\n"
            "rate = 1.0\r\n"
            "colour=blue\r\n"
            "host=api.example\r\n"
            "\r\n"
            "[mine]\r\n"
            "anything=\"goes; here\"\r\n"
            "[rewrite]\r\n"
            "pivots=\"en,ja\"\r\n"
            "; languages\r\n"
            "\r\n"
            "[history]\r\n"
            "keep=50\r\n";
        QCOMPARE(read_all(path), expected);
    }

    // A value continued over lines with `\` is replaced whole.
    void continuedValueIsReplacedWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        write_all(path, "[tmt]\nhost=a\\\nb\nregion=ap-x\n");
        // The backslash at the line end joins "a" and "b" into "ab". Replacing only the first line
        // would leave a stray "b" line behind, which the byte comparison below would show.
        QCOMPARE(read_settings(path).tmt.host, QString("ab"));
        Settings s = read_settings(path);
        s.tmt.host = "c";
        QVERIFY(settingsfile::save(path, s, nullptr));
        QCOMPARE(read_all(path), QByteArray("[tmt]\nhost=c\nregion=ap-x\n"));
    }

    // A new file and the folders made for it are their owner's alone.
    void newFileIsPrivate() {
        QTemporaryDir dir;
        // Neither config nor the folder inside it exists yet, so the save has to make both before
        // it can write the file.
        const QString folder = dir.filePath("config/Sorvane");
        const QString path = folder + "/sorvane.ini";
        Settings s;
        s.translate.key = "k";
        QVERIFY(settingsfile::save(path, s, nullptr));
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(folder), 0700);
        // Only what differs from the built-in values is written.
        QCOMPARE(read_all(path), QByteArray("[translate]\nkey=k\n"));
    }

    // An existing file keeps its mode, unless a secret goes into a file that others may read:
    // then it becomes its owner's alone, and the save says so.
    void modeOfAnExistingFile_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("after");
        // The file already holds a signing key, yet its mode stays. What counts is whether the
        // value being written is a secret, not what the file held before.
        QTest::newRow("644, a host") << 0644 << "translate/host"
                                     << "h" << 0644;
        QTest::newRow("644, the signing key") << 0644 << "translate/key"
                                              << "k" << 0600;
        QTest::newRow("640, a secret id") << 0640 << "tmt/secret_id"
                                          << "i" << 0600;
        QTest::newRow("604, a secret key") << 0604 << "tmt/secret_key"
                                           << "s" << 0600;
        QTest::newRow("664, an API key") << 0664 << "ocr/api_key"
                                         << "a" << 0600;
        QTest::newRow("644, a recognition secret") << 0644 << "ocr/secret_key"
                                                   << "s" << 0600;
        // Writing an empty text puts no secret into the file, so others may go on reading it.
        QTest::newRow("644, a secret cleared") << 0644 << "translate/key"
                                               << "" << 0644;
        QTest::newRow("600 already") << 0600 << "translate/key"
                                     << "k" << 0600;
        // The group may write here but not read, and only read access for others leads to a change
        // of mode.
        QTest::newRow("620: nobody else reads it") << 0620 << "translate/key"
                                                   << "k" << 0620;
    }
    void modeOfAnExistingFile() {
        QFETCH(int, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        write_all(path, "[translate]\nkey=old\n");
        // Set explicitly, because the mode of a newly created file depends on the umask of the
        // process running the tests.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
        // The notice starts with a text so that the rows without a mode change prove that
        // save_keys clears it rather than leaving it alone.
        QString error, notice = "stale";
        QVERIFY2(settingsfile::save_keys(path, {{key, value}}, &error, &notice), qPrintable(error));
        QCOMPARE(mode(path), after);
        QCOMPARE(notice,
                 after != before ? "设置文件含有密钥，已改为仅本人可读写：" + path : QString());
        QCOMPARE(ini::read(read_all(path)).value(key).text, value);
    }

    // The writer sees the lines the reader sees: it replaces the value the reader takes, and adds
    // a key where the reader finds it in its section.
    void writerFollowsTheReader_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("a repeated key: the last")
            << QByteArray("[translate]\nkey=a\nkey=b\n") << "translate/key"
            << QByteArray("[translate]\nkey=a\nkey=v\n");
        QTest::newRow("a repeated section: the last")
            << QByteArray("[translate]\nkey=a\n[x]\n[translate]\n") << "translate/host"
            << QByteArray("[translate]\nkey=a\n[x]\n[translate]\nhost=v\n");
        // %65 stands for the letter e, so the line names the key "key". The writer has to decode
        // names to find it, but keeps the spelling it found.
        QTest::newRow("a key in % escapes")
            << QByteArray("[translate]\nk%65y = a ;c\n") << "translate/key"
            << QByteArray("[translate]\nk%65y = v ;c\n");
        QTest::newRow("a header without ']'")
            << QByteArray("[translate\nkey=a\n") << "translate/key"
            << QByteArray("[translate\nkey=v\n");
        QTest::newRow("a header with a comment")
            << QByteArray("[translate] ; mine\n") << "translate/key"
            << QByteArray("[translate] ; mine\nkey=v\n");
        QTest::newRow("after a key's comment")
            << QByteArray("[translate]\nhost=h ; note\n; more\n") << "translate/key"
            << QByteArray("[translate]\nhost=h ; note\nkey=v\n; more\n");
        // The quotes stay open over three lines, so "[tmt]" is part of the value and starts no
        // section. The whole value is replaced, and host still belongs to [translate].
        QTest::newRow("a quoted value over lines")
            << QByteArray("[translate]\nkey=\"a\n[tmt]\nb\"\nhost=h\n") << "translate/key"
            << QByteArray("[translate]\nkey=v\nhost=h\n");
        // The slash in the file is part of the key's name. It does not stand for a section, so the
        // line is left alone and a real [translate] is appended.
        QTest::newRow("a key outside any section is not the section's")
            << QByteArray("translate/key=a\n") << "translate/key"
            << QByteArray("translate/key=a\n\n[translate]\nkey=v\n");
        // Decoding the file to text and encoding it again would alter the stray bytes, so
        // everything outside the changed value must pass through as raw bytes.
        QTest::newRow("a byte order mark and bytes that are no UTF-8 stay")
            << QByteArray("\xef\xbb\xbf[translate]\nkey=a\n[x]\ny=\xff\xc3\n") << "translate/key"
            << QByteArray("\xef\xbb\xbf[translate]\nkey=v\n[x]\ny=\xff\xc3\n");
    }
    void writerFollowsTheReader() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QByteArray, after);
        const QByteArray written = settingsfile::with_value(before, key, "v");
        QCOMPARE(written, after);
        // Ties the expected bytes to the reader: a row with a wrong expectation that the writer
        // happens to meet would still fail here.
        QCOMPARE(ini::read(written).value(key).text, QString("v"));
    }

    // A file that ends inside quotes would swallow a key added after it: the save refuses, and
    // the file stays as it was.
    void valueThatWouldNotReadBack_isNotSaved() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        // The quote is never closed. A [history] section appended after it would become part of
        // the value of key, and reading back would not find keep=5.
        const QByteArray before = "[translate]\nkey=\"abc";
        write_all(path, before);
        QString error;
        QVERIFY(!settingsfile::save_keys(path, {{"history/keep", "5"}}, &error));
        QVERIFY2(error.contains("[history] keep"), qPrintable(error));
        QCOMPARE(read_all(path), before);
    }

    // A place that cannot take the file: the save says why and changes nothing there.
    void unwritablePlace_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("folder is a file") << "file-as-folder";
        QTest::newRow("file is a folder") << "folder-as-file";
    }
    void unwritablePlace() {
        QFETCH(QString, layout);
        QTemporaryDir dir;
        QString path;
        if (layout == "file-as-folder") {
            write_all(dir.filePath("blocker"), "keep me");
            // A regular file stands where the folder would have to be, so the folder cannot be
            // made.
            path = dir.filePath("blocker/sorvane.ini");
        } else {
            QVERIFY(QDir(dir.path()).mkdir("sorvane.ini"));
            path = dir.filePath("sorvane.ini");
        }
        Settings s;
        s.translate.key = "k";
        QString error;
        QVERIFY(!settingsfile::save(path, s, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        // The one entry is the blocking file or folder itself, so a failed save must leave no
        // half-written file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
        if (layout == "file-as-folder") QCOMPARE(read_all(dir.filePath("blocker")), "keep me");
    }

    // The reader and the dialog refuse the same texts with the same lines.
    void checksAreTheReaders_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("max_chars 0") << "translate/max_chars"
                                     << "0" << true;
        QTest::newRow("max_chars sign") << "tmt/max_chars"
                                        << "+5" << true;
        // Spaces around a number are accepted, while the plus sign in the row above is refused.
        QTest::newRow("max_chars ok") << "tmt/max_chars"
                                      << " 300 " << false;
        QTest::newRow("rate slow") << "translate/rate"
                                   << "0.01" << true;
        QTest::newRow("rate inf") << "tmt/rate"
                                  << "inf" << true;
        QTest::newRow("rate ok") << "tmt/rate"
                                 << "0.5" << false;
        QTest::newRow("min_run 1") << "report/min_run"
                                   << "1" << true;
        QTest::newRow("keep 0") << "history/keep"
                                << "0" << false;
        QTest::newRow("keep words") << "history/keep"
                                    << "many" << true;
        QTest::newRow("engine") << "ocr/engine"
                                << "paper" << true;
    }
    // Each text goes two ways: through a file to read_settings, and directly to the settings_check
    // function for its key. Both must agree on whether it is refused and on the wording.
    void checksAreTheReaders() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        // The key is split at its slash, so translate/max_chars with 0 becomes "[translate]" and
        // "max_chars=0". It is the only key in the file, so any problem reported comes from it.
        write_all(path, QString("[%1]\n%2=%3\n")
                            .arg(key.section('/', 0, 0), key.section('/', 1), text)
                            .toUtf8());
        const QStringList fromReader = read_settings(path).problems;
        QStringList fromCheck;
        if (key.endsWith("rate")) {
            settings_check::rate(key, text, 1, fromCheck);
        } else if (key == "ocr/engine") {
            settings_check::engine(text, fromCheck);
        } else {
            // These minimums have to match the ones the reader applies. With 1 in place of 2 for
            // report/min_run, the check would accept the text "1" that the reader refuses, and
            // that row would fail.
            const int minimum = key == "report/min_run" ? 2 : key == "history/keep" ? 0 : 1;
            settings_check::whole_number(key, text, minimum, 0, fromCheck);
        }
        QCOMPARE(fromReader.size(), refused ? 1 : 0);
        QCOMPARE(fromCheck.size(), refused ? 1 : 0);
        // The same line up to the fallback it names.
        if (refused) {
            QCOMPARE(fromReader.front().section(';', 0, 0), fromCheck.front().section(';', 0, 0));
        }
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
