/*
 * Checks what read_settings() makes of an INI file: the values it takes over, the defaults it uses
 * for missing or refused ones, and the lines it leaves in Settings::problems. A typical test
 * writes bytes to a fresh temporary file, reads that file back and compares the fields; the
 * row-driven tests get bytes and expectations from the function of the same name ending in _data.
 * One test instead runs ini::read() and QSettings over the same bytes and demands the same texts.
 * The last test covers settings_path(), and changes the environment and working directory of the
 * whole process while it runs. The tests share only a temporary directory and a file counter.
 */
#include <QSettings>
#include <QtTest>

#include "ini.h"
#include "reapi.h"
#include "settings.h"
#include "settingsfile.h"
#include "testutil.h"
#include "txapi.h"

// Qt Test calls the private slots in the order of their declaration and runs a slot once for each
// row of its _data slot. The column names are strings, so a QFETCH variable must match its
// addColumn name and type exactly, or the test aborts at run time.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files of earlier tests and rows are still there when
    // later ones run. The directory is removed with the object.
    QTemporaryDir dir_;

    // Puts the content in a new file and returns its full path. The counter is raised first, so
    // the files are s1.ini, s2.ini and so on, and no name comes back within a run. That matters to
    // the comparison with QSettings, which may answer from its cache for a path it has already
    // read.
    QString write(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("s%1.ini").arg(++count_));
        write_file(path, content);
        return path;
    }
    // The number of the file written last, 0 before the first. The settings_path() test rebuilds
    // that file's name from it, so it must be raised nowhere but in write().
    int count_ = 0;

private slots:
    // Gives each key a value of its own, so that a value landing in the wrong field shows. The
    // three host keys and the two secret_key keys differ only by their section.
    void fullFile_readsEveryKey() {
        const Settings s = read_settings(
            write("[translate]\napp_id=20150630000000011\nkey=k_ey\nhost=127.0.0.1:8080\n"
                  "[tmt]\nsecret_id=SID\nsecret_key=SKEY\nregion=ap-beijing\nhost=tmt.example\n"
                  "[ocr]\napp_id=12345678\napi_key=AK\nsecret_key=OSK\nhost=ocr.example:8443\n"
                  "[links]\nqr_url=https://cdn.example/a,b/qr.jpg\nblog_url=https://blog.example/\n"
                  "update_url=https://blog.example/\xe6\x9b\xb4\xe6\x96\xb0\n"
                  "[network]\nca_file=/etc/ca.pem\n"));
        // Seventeen digits do not fit a 32-bit integer; the id is text and must come back digit
        // for digit.
        QCOMPARE(s.translate.app_id, QString("20150630000000011"));
        QCOMPARE(s.translate.key, QString("k_ey"));
        QCOMPARE(s.translate.host, QString("127.0.0.1:8080"));
        QCOMPARE(s.tmt.secret_id, QString("SID"));
        QCOMPARE(s.tmt.secret_key, QString("SKEY"));
        QCOMPARE(s.tmt.region, QString("ap-beijing"));
        QCOMPARE(s.tmt.host, QString("tmt.example"));
        QCOMPARE(s.ocr.app_id, QString("12345678"));
        QCOMPARE(s.ocr.api_key, QString("AK"));
        QCOMPARE(s.ocr.secret_key, QString("OSK"));
        QCOMPARE(s.ocr.host, QString("ocr.example:8443"));
        // The INI reader would split at the comma; the value must come back whole.
        QCOMPARE(s.links.qr_url, QString("https://cdn.example/a,b/qr.jpg"));
        QCOMPARE(s.links.blog_url, QString("https://blog.example/"));
        // The file holds the two characters as raw UTF-8 bytes, e6 9b b4 and e6 96 b0, so this
        // fails if the reader takes the bytes for Latin-1.
        QCOMPARE(s.links.update_url, QString::fromUtf8("https://blog.example/更新"));
        QCOMPARE(s.ca_file, QString("/etc/ca.pem"));
    }

    // Each row is one ca_file line as a user would type it, with the value the program must see.
    // Raw strings keep the backslashes as they stand in the file.
    void backslashAndSemicolon_data() {
        QTest::addColumn<QByteArray>("line");  // in [network]
        QTest::addColumn<QString>("value");
        // Chosen because it goes wrong in two ways when the backslashes are not doubled: \c is an
        // unknown escape and vanishes, while \xca is a hex escape and becomes U+00CA. So
        // C:\certs\xca.pem turns into "C:", "erts", that one character and ".pem".
        const QString path = R"(C:\certs\xca.pem)";
        QTest::newRow("path in forward slashes")
            << QByteArray("ca_file = C:/certs/xca.pem") << QString("C:/certs/xca.pem");
        QTest::newRow("backslashes doubled")
            << QByteArray(R"(ca_file = C:\\certs\\xca.pem)") << path;
        QTest::newRow("in quotes, backslashes doubled")
            << QByteArray(R"(ca_file = "C:\\certs\\xca.pem")") << path;
        // Quotes protect the semicolon, so the value is all five characters; the last row has the
        // same text unquoted and keeps only "ab".
        QTest::newRow("semicolon in quotes")
            << QByteArray(R"(ca_file = "ab;cd")") << QString("ab;cd");
        QTest::newRow("both, in quotes")
            << QByteArray(R"(ca_file = "a\\b;c")") << QString(R"(a\b;c)");
        // As the configuration guide warns: a single backslash starts an escape, a semicolon a
        // comment.
        QTest::newRow("single backslashes are escapes")
            << QByteArray(R"(ca_file = C:\certs\xca.pem)") << QString::fromUtf8("C:erts\u00CA.pem");
        QTest::newRow("unquoted semicolon starts a comment")
            << QByteArray("ca_file = ab;cd") << QString("ab");
    }

    // The row's line becomes the only key of a [network] section, and the value is compared after
    // unescaping and trimming.
    void backslashAndSemicolon() {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        QCOMPARE(read_settings(write("[network]\n" + line + "\n")).ca_file, value);
    }

    // The exists column tells a file that is not there from one that is there but empty. Both must
    // read alike.
    void missingOrBroken_givesEmptyValuesAndTheDefaultRegion_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("no region") << QByteArray("[tmt]\nsecret_id=x\n") << true;
        // The length is given because the bytes contain a NUL, at which a plain C string would
        // end. The literal has 11 bytes, and the twelfth is its closing NUL, which goes into the
        // file too.
        QTest::newRow("garbage") << QByteArray("\xff\xfe[\0=\n=[[\n\x80", 12) << true;
    }

    void missingOrBroken_givesEmptyValuesAndTheDefaultRegion() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        // No test writes none.ini, so this path names a file that does not exist. The empty file
        // takes the other branch, with no content but a real path.
        const QString path = exists ? write(content) : dir_.filePath(QStringLiteral("none.ini"));
        const Settings s = read_settings(path);
        // The region and the smallest run have defaults that are not empty; the three values
        // checked after them have none and stay empty.
        QCOMPARE(s.tmt.region, QString("ap-chengdu"));
        QCOMPARE(s.report.min_run, 13);
        QVERIFY(s.translate.key.isEmpty());
        QVERIFY(s.ocr.host.isEmpty());
        QVERIFY(s.links.qr_url.isEmpty());
        if (!exists) QVERIFY(!QFile::exists(path));  // reading never creates the file
    }

    // The refused column holds the beginnings of the expected problem lines, in the order they are
    // reported: [translate] before [tmt], and max_chars before rate. The defaults are 1000
    // characters at rate 1 for [translate] and 2000 at rate 5 for [tmt].
    void limits_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("translateChars");
        QTest::addColumn<double>("translateRate");
        QTest::addColumn<int>("tmtChars");
        QTest::addColumn<double>("tmtRate");
        QTest::addColumn<QStringList>("refused");  // keys named by the problem lines
        QTest::newRow("missing: defaults, silently")
            << QByteArray("[translate]\nkey=k\n") << 1000 << 1.0 << 2000 << 5.0 << QStringList();
        // The blanks around the second 6000 must not make the number invalid, and a rate may be a
        // fraction where a character limit may not.
        QTest::newRow("set")
            << QByteArray(
                   "[translate]\nmax_chars=6000\nrate=10\n[tmt]\nmax_chars= 6000 \nrate=0.5\n")
            << 6000 << 10.0 << 6000 << 0.5 << QStringList();
        // One reason for refusal per key: zero, a negative number, a fraction where a whole number
        // is needed, and infinity, which parses as a floating-point number but is no usable rate.
        QTest::newRow("not positive numbers")
            << QByteArray("[translate]\nmax_chars=0\nrate=-1\n[tmt]\nmax_chars=1.5\nrate=inf\n")
            << 1000 << 1.0 << 2000 << 5.0
            << QStringList{"[translate] max_chars", "[translate] rate", "[tmt] max_chars",
                           "[tmt] rate"};
        // The bound itself is accepted: 1 / 0.05 is 20 seconds between requests. 0.049 lies just
        // below it and falls back to 5. This row gives the full problem line, so the wording and
        // the replacement value are checked as well.
        QTest::newRow("the slowest rate is one request every 20 s")
            << QByteArray("[translate]\nrate=0.05\n[tmt]\nrate=0.049\n") << 1000 << 0.05 << 2000
            << 5.0 << QStringList{"[tmt] rate must be a number of at least 0.05; using 5"};
        // Both are valid positive numbers, so a test for "greater than zero" alone would let them
        // through; 0.001 would mean 1000 seconds between requests.
        QTest::newRow("a tiny rate would stop the window for a day")
            << QByteArray("[translate]\nrate=1e-300\n[tmt]\nrate=0.001\n") << 1000 << 1.0 << 2000
            << 5.0 << QStringList{"[translate] rate", "[tmt] rate"};
        // The INI syntax makes a list of 1,5 and the reader joins it again, so the number parser
        // sees "1,5". A decimal comma must be refused, not read as 1 or 15.
        QTest::newRow("words and a comma")
            << QByteArray("[translate]\nmax_chars=many\nrate=1,5\n") << 1000 << 1.0 << 2000 << 5.0
            << QStringList{"[translate] max_chars", "[translate] rate"};
    }

    // A refused value falls back to its default and names itself in one problem line each.
    void limits() {
        QFETCH(QByteArray, content);
        QFETCH(int, translateChars);
        QFETCH(double, translateRate);
        QFETCH(int, tmtChars);
        QFETCH(double, tmtRate);
        QFETCH(QStringList, refused);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.translate.max_chars, translateChars);
        // QCOMPARE compares doubles with a relative tolerance, so a rate such as 0.05 need not
        // match to the last bit.
        QCOMPARE(s.translate.rate, translateRate);
        QCOMPARE(s.tmt.max_chars, tmtChars);
        QCOMPARE(s.tmt.rate, tmtRate);
        // The sizes must be compared first: a failing QCOMPARE leaves the function, so the loop
        // below cannot index past the end of problems.
        QCOMPARE(s.problems.size(), refused.size());
        // Matching only the beginning lets a row give just the section and key, or the whole line
        // when the wording counts.
        for (int i = 0; i < refused.size(); ++i) QVERIFY(s.problems[i].startsWith(refused[i]));
    }

    // With in_flight missing, the expected number comes from the rate of the same section: 1 at
    // the [translate] default of 1, and 4 at the [tmt] default of 5.
    void inFlight_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("translate");
        QTest::addColumn<int>("tmt");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("missing: one at the standard rate, four at a higher one")
            << QByteArray("[translate]\nkey=k\n") << 1 << 4 << QStringList();
        // The rates are turned round, 10 for [translate] and 1 for [tmt], and the defaults turn
        // with them to 4 and 1. A default fixed per section would fail here.
        QTest::newRow("missing, the rates changed")
            << QByteArray("[translate]\nrate=10\n[tmt]\nrate=1\n") << 4 << 1 << QStringList();
        // A number in the file wins over the one derived from the rate: 8 stands although
        // [translate] keeps its default rate of 1, and 1 stands although [tmt] runs at 5.
        QTest::newRow("set") << QByteArray("[translate]\nin_flight=8\n[tmt]\nin_flight=1\n") << 8
                             << 1 << QStringList();
        // The fallback named in the line is the derived one. Rate 20 gives 4 for [translate], not
        // the 1 of its default rate, and [tmt] at its default of 5 gives 4 as well.
        QTest::newRow("zero and a fraction: the default with a line")
            << QByteArray("[translate]\nrate=20\nin_flight=0\n[tmt]\nin_flight=2.5\n") << 4 << 4
            << QStringList{"[translate] in_flight must be a whole number of at least 1; using 4",
                           "[tmt] in_flight must be a whole number of at least 1; using 4"};
    }

    // The default follows the rate as read; a wrong value keeps it and says so.
    void inFlight() {
        QFETCH(QByteArray, content);
        QFETCH(int, translate);
        QFETCH(int, tmt);
        QFETCH(QStringList, refused);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.translate.in_flight, translate);
        QCOMPARE(s.tmt.in_flight, tmt);
        QCOMPARE(s.problems, refused);
        // The number must also reach the configurations that the two clients are built from, not
        // only the Settings object.
        QCOMPARE(reapi::config_from(s).in_flight, translate);
        QCOMPARE(txapi::config_from(s).in_flight, tmt);
    }

    // The said column separates a silent default from a reported one: a missing or empty key
    // counts as not set, while a wrong value costs one line.
    void minRun_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("minRun");
        QTest::addColumn<bool>("said");  // one diagnostic line
        QTest::newRow("missing") << QByteArray("[report]\n") << 13 << false;
        QTest::newRow("empty") << QByteArray("[report]\nmin_run =\n") << 13 << false;
        QTest::newRow("20") << QByteArray("[report]\nmin_run = 20\n") << 20 << false;
        // The smallest accepted value; leading zeros must neither be refused nor make the number
        // octal.
        QTest::newRow("2, leading zeros") << QByteArray("[report]\nmin_run=002\n") << 2 << false;
        // Too many digits for an int is still a whole number of at least 2, so it is cut to
        // INT_MAX without a line instead of overflowing or being refused.
        QTest::newRow("beyond int")
            << QByteArray("[report]\nmin_run=99999999999999999999999\n") << INT_MAX << false;
        QTest::newRow("1") << QByteArray("[report]\nmin_run=1\n") << 13 << true;
        QTest::newRow("0") << QByteArray("[report]\nmin_run=0\n") << 13 << true;
        QTest::newRow("negative") << QByteArray("[report]\nmin_run=-5\n") << 13 << true;
        // Only digits count as a whole number here: a sign is refused even where the number after
        // it would be in range.
        QTest::newRow("plus sign") << QByteArray("[report]\nmin_run=+5\n") << 13 << true;
        QTest::newRow("fraction") << QByteArray("[report]\nmin_run=13.5\n") << 13 << true;
        QTest::newRow("words") << QByteArray("[report]\nmin_run=thirteen\n") << 13 << true;
        QTest::newRow("a list") << QByteArray("[report]\nmin_run=1,3\n") << 13 << true;
    }

    void minRun() {
        QFETCH(QByteArray, content);
        QFETCH(int, minRun);
        QFETCH(bool, said);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.report.min_run, minRun);
        QCOMPARE(
            s.problems,
            said ? QStringList{"[report] min_run must be a whole number of at least 2; using 13"}
                 : QStringList());
        // The check against the sources reads its own key alike, and the other not at all.
        const Settings c = read_settings(write(QByteArray(content).replace("[report]", "[check]")));
        // For the row "20" this file has [check] min_run=20 and no [report] section, so the first
        // must be 20 and the second stay at 13. Mixing up the two sections fails one of the
        // comparisons.
        QCOMPARE(c.check.min_run, minRun);
        QCOMPARE(c.report.min_run, 13);
        QCOMPARE(
            c.problems,
            said ? QStringList{"[check] min_run must be a whole number of at least 2; using 13"}
                 : QStringList());
    }

    // Unlike the other whole numbers, these two accept 0, so the smallest value refused is
    // negative and the problem lines say "at least 0".
    void history_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("cacheMb");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("missing") << QByteArray("[history]\n") << 1000 << 64 << QStringList();
        // Zero must come back as zero, without a line; replacing it by the default would switch
        // the feature on again.
        QTest::newRow("0 turns them off")
            << QByteArray("[history]\nkeep = 0\ncache_mb = 0\n") << 0 << 0 << QStringList();
        QTest::newRow("set") << QByteArray("[history]\nkeep=50\ncache_mb=512\n") << 50 << 512
                             << QStringList();
        QTest::newRow("negative")
            << QByteArray("[history]\nkeep=-1\ncache_mb=-1\n") << 1000 << 64
            << QStringList{"[history] keep must be a whole number of at least 0; using 1000",
                           "[history] cache_mb must be a whole number of at least 0; using 64"};
        QTest::newRow("words and a fraction")
            << QByteArray("[history]\nkeep=all\ncache_mb=1.5\n") << 1000 << 64
            << QStringList{"[history] keep must be a whole number of at least 0; using 1000",
                           "[history] cache_mb must be a whole number of at least 0; using 64"};
    }

    void history() {
        QFETCH(QByteArray, content);
        QFETCH(int, keep);
        QFETCH(int, cacheMb);
        QFETCH(QStringList, problems);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.history.keep, keep);
        QCOMPARE(s.history.cache_mb, cacheMb);
        QCOMPARE(s.problems, problems);
    }

    // The default is true, so for a refused row both the value and the line matter: the value
    // alone could not tell "refused" from "read as true".
    void secondPass_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("secondPass");
        QTest::addColumn<QStringList>("problems");
        // The complete line expected from the rows with a wrong value, kept once so that the rows
        // cannot differ in its wording.
        const QStringList said{"[rewrite] second_pass must be true or false; using true"};
        QTest::newRow("missing: checked") << QByteArray("[rewrite]\n") << true << QStringList();
        QTest::newRow("empty") << QByteArray("[rewrite]\nsecond_pass =\n") << true << QStringList();
        QTest::newRow("false") << QByteArray("[rewrite]\nsecond_pass = false\n") << false
                               << QStringList();
        QTest::newRow("any case") << QByteArray("[rewrite]\nsecond_pass=False\n") << false
                                  << QStringList();
        QTest::newRow("true") << QByteArray("[rewrite]\nsecond_pass=TRUE\n") << true
                              << QStringList();
        // 0 and off look like ways to say false, but only the words true and false are taken, in
        // any case. These keep the default true and report it.
        QTest::newRow("a number") << QByteArray("[rewrite]\nsecond_pass=0\n") << true << said;
        QTest::newRow("a word") << QByteArray("[rewrite]\nsecond_pass=off\n") << true << said;
    }

    void secondPass() {
        QFETCH(QByteArray, content);
        QFETCH(bool, secondPass);
        QFETCH(QStringList, problems);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.rewrite.second_pass, secondPass);
        QCOMPARE(s.problems, problems);
    }

    // Each row's content is the body of a [rewrite] section, without the header. The expected list
    // is in order: first the terms of keep, then those of keep_file that are not there yet.
    void keptTerms_data() {
        QTest::addColumn<QByteArray>("content");  // [rewrite]
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<bool>("said");
        QTest::newRow("none") << QByteArray() << QStringList() << false;
        // Terms may be parted by the ASCII comma or the full-width one, also mixed in one value;
        // blanks around a term are dropped.
        QTest::newRow("both commas") << QByteArray("keep = 鲁棒性, 图神经网络，GNN\n")
                                     << QStringList{"鲁棒性", "图神经网络", "GNN"} << false;
        // A relative name is looked up beside the settings file, not in the working directory. GNN
        // stands in both sources and must appear once, at its place from keep.
        QTest::newRow("a file beside the settings, and the union")
            << QByteArray("keep = 鲁棒性, GNN\nkeep_file = terms/field.txt\n")
            << QStringList{"鲁棒性", "GNN", "图神经网络", "注意力机制"} << false;
        // This runs before the file is written, which does no harm: only the path is put together
        // here, and the test creates the file before it reads the settings.
        QTest::newRow("a file at a full path")
            << QByteArray("keep_file = " + dir_.filePath("terms/field.txt").toUtf8() + "\n")
            << QStringList{"GNN", "图神经网络", "注意力机制"} << false;
        QTest::newRow("a missing file: the rest still counts")
            << QByteArray("keep = 鲁棒性\nkeep_file = missing.txt\n") << QStringList{"鲁棒性"}
            << true;
        // It would never end.
        QTest::newRow("a device") << QByteArray("keep = 鲁棒性\nkeep_file = /dev/zero\n")
                                  << QStringList{"鲁棒性"} << true;
    }

    void keptTerms() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keep);
        QFETCH(bool, said);
        // Done again for each row; mkpath also succeeds when the directory is already there. The
        // file must exist before read_settings(), which reads the terms along with the settings.
        QVERIFY(QDir(dir_.path()).mkpath("terms"));
        // The expected lists hold none of the rest of this file: the line starting with '#', the
        // blank line, and the carriage return that ends the fourth line must leave no term and no
        // stray character behind.
        QVERIFY(write_file(dir_.filePath("terms/field.txt"),
                           "# terms of the field\nGNN\n\n图神经网络\r\n注意力机制\n"));
        const Settings s = read_settings(write("[rewrite]\n" + content));
        QCOMPARE(s.rewrite.keep, keep);
        QCOMPARE(s.problems.size(), said ? 1 : 0);
        if (said) {
            QVERIFY(s.problems[0].startsWith("[rewrite] keep_file: cannot read "));
            // The text after the last '=' is the file name as the row wrote it: for "keep_file =
            // missing.txt" this leaves "missing.txt". The user must be able to find that name in
            // the message.
            QVERIFY(s.problems[0].contains(QString(content).section('=', -1).trimmed()));
        }
    }

    // The engine travels as an int, because a column of the enum type itself would first have to
    // be declared to Qt's meta-type system.
    void ocrEngine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("engine");  // Settings::Ocr::Engine
        QTest::addColumn<bool>("said");
        using E = Settings::Ocr::Engine;
        QTest::newRow("missing") << QByteArray("[ocr]\n") << int(E::Auto) << false;
        QTest::newRow("empty") << QByteArray("[ocr]\nengine =\n") << int(E::Auto) << false;
        QTest::newRow("auto") << QByteArray("[ocr]\nengine = auto\n") << int(E::Auto) << false;
        QTest::newRow("cloud") << QByteArray("[ocr]\nengine=cloud\n") << int(E::Cloud) << false;
        QTest::newRow("local, any case")
            << QByteArray("[ocr]\nengine = Local\n") << int(E::Local) << false;
        QTest::newRow("unknown name")
            << QByteArray("[ocr]\nengine = tesseract\n") << int(E::Auto) << true;
        // Each element is a valid name, but the value as a whole is "local,cloud", which is none.
        // The reader must not pick the first element.
        QTest::newRow("a list") << QByteArray("[ocr]\nengine=local,cloud\n") << int(E::Auto)
                                << true;
    }

    // A wrong name falls back to auto with one line, as every refused value does.
    void ocrEngine() {
        QFETCH(QByteArray, content);
        QFETCH(int, engine);
        QFETCH(bool, said);
        const Settings s = read_settings(write(content));
        QCOMPARE(int(s.ocr.engine), engine);
        QCOMPARE(s.problems,
                 said ? QStringList{"[ocr] engine must be auto, cloud or local; using auto"}
                      : QStringList());
    }

    // An author of nothing but blanks counts as missing, and neither case is a mistake to report.
    // The expected texts can be plain literals, as Qt Test turns a const char* into a QString
    // column.
    void documentAuthor_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("author");
        QTest::newRow("missing") << QByteArray("[document]\n") << "Sorvane";
        QTest::newRow("blank") << QByteArray("[document]\nauthor =  \n") << "Sorvane";
        QTest::newRow("a name, trimmed")
            << QByteArray("[document]\nauthor = 王小明 \n") << "王小明";
    }

    // The author of a document's tracked changes.
    void documentAuthor() {
        QFETCH(QByteArray, content);
        QFETCH(QString, author);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.document.author, author);
        QCOMPARE(s.problems, QStringList());
    }

    // As with second_pass, the rows "no" and "0" expect the value true together with a line, which
    // shows that they were refused and not understood.
    void keepStructure_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("said");
        QTest::newRow("missing") << QByteArray("[rewrite]\n") << true << false;
        QTest::newRow("empty") << QByteArray("[rewrite]\nkeep_structure =\n") << true << false;
        QTest::newRow("false") << QByteArray("[rewrite]\nkeep_structure = false\n") << false
                               << false;
        QTest::newRow("True, any case")
            << QByteArray("[rewrite]\nkeep_structure=True\n") << true << false;
        QTest::newRow("no") << QByteArray("[rewrite]\nkeep_structure = no\n") << true << true;
        QTest::newRow("0") << QByteArray("[rewrite]\nkeep_structure = 0\n") << true << true;
    }

    // Headings and captions are left as they are unless the file says false.
    void keepStructure() {
        QFETCH(QByteArray, content);
        QFETCH(bool, keep);
        QFETCH(bool, said);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.rewrite.keep_structure, keep);
        QCOMPARE(s.problems,
                 said ? QStringList{"[rewrite] keep_structure must be true or false; using true"}
                      : QStringList());
        // only_flagged is read alike, with the same default.
        const Settings f =
            read_settings(write(QByteArray(content).replace("keep_structure", "only_flagged")));
        // The same rows serve the second key: its name is put in place of the first in a copy of
        // the content, so the defaults and refusals of both must stay alike for this to pass.
        QCOMPARE(f.rewrite.only_flagged, keep);
        QCOMPARE(f.problems,
                 said ? QStringList{"[rewrite] only_flagged must be true or false; using true"}
                      : QStringList());
    }

    // The reader is ours, so that no value ever reaches Qt's decoders of serialised types; for
    // every value that is text it must read what Qt's reader reads, so that old files read the
    // same. Each row's bytes go through both, and every key the program reads must agree.
    void reader_agreesWithQSettings_data() {
        // A row has no expected value of its own: QSettings supplies it when the test runs. To
        // cover another piece of syntax, add its bytes here.
        QTest::addColumn<QByteArray>("content");
        // Puts the bytes between a section header and a host line. That line shows whether the
        // reader finds its way back after odd input, and for bytes that yield no key it is the key
        // that is still found.
        const auto row = [](const char* name, const QByteArray& translate) {
            QTest::newRow(name) << "[translate]\n" + translate + "\nhost=h\n";
        };
        row("plain", "key=abc");
        row("blanks around key and value", "  key \t=  \t a  b \t ");
        row("empty", "key=");
        row("blanks only", "key=  \t ");
        row("comment after", "key = abc ; note=x");
        row("comment lines", "; key=x\n  ;key=y\nkey=z ;\n;");
        row("'#' is no comment", "#key=x\nkey=#y");
        row("semicolon in quotes", "key=\"a;b\" ; c");
        row("escaped semicolon", "key=a\\;b");
        row("quotes in the middle", "key=a\"b  c\"d");
        row("blanks after a closing quote", "key=\"a \"   b  ");
        row("blanks inside quotes", "key=\"  a  \"");
        row("empty quotes", "key=\"\"");
        // With no closing quote the value runs to the end of the file, so the host=h that row()
        // adds becomes part of key too and is no key of its own.
        row("unclosed quote takes the next lines", "key=\"abc\nhost=x\napp_id=y");
        row("line break in quotes", "key=\"a\nb\" ,c");
        row("one-letter escapes", R"(key=\a\b\f\n\r\t\v\'\"\?\\)");
        row("hex escapes", R"(key=\x41\x4e2d\x7a!)");
        // The hex digits run on as long as they last, so the number is 0x10041. Its low 16 bits
        // are 0x41, which gives "A" followed by the z.
        row("hex escape kept to 16 bits", R"(key=\x10041z)");
        row("hex escape upper case digits", R"(key=\xAbCz)");
        row("empty hex escape", R"(key=a\xg\x)");
        row("upper X is no escape", R"(key=a\X41)");
        // Octal digits are not limited to three as they are in C: \101 is 65, the letter A, while
        // \1010 is the single number 520. In \0x the x ends the escape and stays as text.
        row("octal escapes", R"(key=\101\1010\0x)");
        // Seven octal sevens are 21 one bits, of which the low 16 remain: 0xFFFF.
        row("octal escape kept to 16 bits", R"(key=\7777777)");
        row("unknown escapes vanish", R"(key=\k\q\8\9\ z)");
        row("escaped blanks stay", R"(key=a\t \x20 )");
        // The row's bytes are followed by the line break that row() adds, so this backslash stands
        // directly before it, as in the continued lines below.
        row("trailing backslash keeps blanks", "key=abc  \\");
        row("trailing empty hex escape keeps blanks", "key=abc  \\x");
        row("continued line", "key=ab\\\ncd");
        row("continued line, CRLF", "key=ab\\\r\ncd");
        row("continued line, LFCR", "key=ab\\\n\rcd");
        row("continued line, CR", "key=ab\\\rcd");
        row("continued key", "ke\\\ny=v");
        row("list", "key=a, b ,c");
        row("list with quotes", "key=\" a \", b,\"c,d\"");
        row("list of empties", "key=,");
        row("list with a trailing comma", "key=a,b,");
        row("list with blanks", "key= a  ,  , b ");
        row("double at", "key=@@x");
        row("double at in a list", "key=@@a,@@b,c@");
        row("lone at", "key=@");
        row("at inside", "key=a@Variant(x)");
        row("quoted double at", "key=\"@@Size(1 2)\"");
        row("UTF-8", "key=密钥é€ 中");
        // The literal is split because a C++ hex escape takes as many hex digits as follow: in one
        // piece, \xbfabc would be read as a single escape.
        row("byte order mark in a value",
            "key=\xef\xbb\xbf"
            "abc");
        row("byte order mark after an escape",
            "key=\\t\xef\xbb\xbf"
            "abc,\xef\xbb\xbf");
        // Holds a lead byte without its partner, two bytes that never occur in UTF-8, and at the
        // end the first two bytes of a three-byte character. The replacement characters must agree
        // in number and place.
        row("invalid UTF-8", "key=\xc3(\xff\xfe a\xe4\xb8");
        // The three bytes e4 b8 ad would form one character, but the escape parts them, so the
        // pieces before and after it are each decoded alone and are both invalid.
        row("UTF-8 cut by an escape", "key=\xe4\\t\xb8\xad");
        // The length 7 counts the NUL, without which the content would end at "key=a".
        row("NUL", QByteArray("key=a\0b", 7));
        row("equals in the value", "key=a=b==c");
        row("semicolon only", "key=;");
        row("duplicated key", "key=a\nkey=b");
        row("duplicated key, the last empty", "key=a\nkey=");
        // %65 and %U0065 both stand for the letter e, so the first line sets key itself. The last
        // line ends in a percent sign with no digits behind it.
        row("percent escapes in the key", "k%65y=a\nk%U0065y2=b\nkey%=c");
        row("backslash in the key", "k\\ey=a\nkey=b");
        row("quoted key with '='", "\"key=x\"=a\nkey=b");
        row("no '='", "key\nkey abc\n=x");
        // From here on the rows give the whole file, since they are about line ends, section
        // headers or what comes before the first section, which row() would fix.
        QTest::newRow("CRLF") << QByteArray(
            "[translate]\r\nkey = a \r\nhost=h\r\n\r\n[tmt]\r\nregion=r");
        QTest::newRow("CR only") << QByteArray("[translate]\rkey=a\rhost=h\r");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[translate]\nkey=a\n");
        QTest::newRow("duplicated section")
            << QByteArray("[translate]\nkey=a\nhost=h\n[tmt]\nregion=r\n[translate]\nkey=b\n");
        // A key before any section has no prefix, so "translate/key" written out in full names the
        // same key as key in [translate], while the bare key=y belongs to no section.
        QTest::newRow("keys outside any section")
            << QByteArray("translate/key=x\nkey=y\n[translate]\nhost=h\n[General]\nx=1\n");
        QTest::newRow("[General] and [%General]")
            << QByteArray("[general]\ntranslate/key=x\n[%General]\nkey=y\n[translate]\nhost=h\n");
        QTest::newRow("section case") << QByteArray("[Translate]\nkey=x\n[translate]\nhost=h\n");
        QTest::newRow("section without ']'") << QByteArray("[translate\nkey=x\n[tmt ; c\nregion=r");
        QTest::newRow("section with blanks, text and a comment")
            << QByteArray("[ translate ] x=y ; c\nkey=x\n");
        QTest::newRow("percent escapes in the section")
            << QByteArray("[transl%61te]\nkey=x\n[%U0074mt]\nregion=r\n");
        QTest::newRow("section in quotes over lines")
            << QByteArray("[translate]\nkey=a\n[x\"\n[translate]\nhost=h\"\nkey=b\n");
        QTest::newRow("every key") << QByteArray(
            "[translate]\napp_id=1\nkey=k\nhost=h\nmax_chars=10\nrate=2\nin_flight=3\n"
            "[tmt]\nsecret_id=i\nsecret_key=s\nregion=r\nhost=h\nmax_chars=5\nrate=1\n"
            "in_flight=2\n[ocr]\nengine=local\napp_id=a\napi_key=k\nsecret_key=s\nhost=h\n"
            "[links]\nqr_url=q\nblog_url=b\nupdate_url=u\n[network]\nca_file=c\n"
            "[rewrite]\npivots=en,ja\nkeep=a，b\nkeep_file=f\nkeep_structure=false\n"
            "[report]\nmin_run=5\n"
            "[history]\nkeep=3\ncache_mb=4\n");
    }

    // Compares presence, type and text of each key that settingsfile::texts() lists. ini::read()
    // gets the bytes directly, QSettings the file that was written from them.
    void reader_agreesWithQSettings() {
        QFETCH(QByteArray, content);
        const QString path = write(content);
        const QHash<QString, ini::Value> ours = ini::read(content);
        // A reader of its own for each row: Qt keeps a file it has read.
        QSettings qt(path, QSettings::IniFormat);
        // Must come before the first value() call, as the codec is used when the file is parsed;
        // without it the rows with non-ASCII bytes would be decoded differently.
        qt.setIniCodec("UTF-8");
        // Counts the keys both readers have. Without the check at the end, a row in which neither
        // reader finds anything would pass without having compared a text.
        int found = 0;
        // Read one by one, as the program reads them: Qt parses a section at a key's first use.
        for (const auto& [key, unused] : settingsfile::texts(Settings())) {
            const QVariant v = qt.value(key);
            // Any other type means that one of Qt's decoders has run, so the row is no longer
            // about plain text and does not belong in this test.
            QVERIFY2(
                !v.isValid() || v.type() == QVariant::String || v.type() == QVariant::StringList,
                qPrintable(key));
            // Qt splits a value at unquoted commas into a list, the program's reader gives one
            // text. Joining with a bare comma makes them comparable: "a, b ,c" becomes "a,b,c" on
            // both sides.
            const QString theirs = v.type() == QVariant::StringList
                                       ? v.toStringList().join(QLatin1Char(','))
                                       : v.toString();
            // Presence is compared before the missing keys are skipped; after the skip, a key that
            // only the program's reader finds would go unnoticed.
            QCOMPARE(ours.contains(key), v.isValid());
            if (!v.isValid()) continue;
            ++found;
            QVERIFY2(ours[key].serialised.isEmpty(), qPrintable(key));
            QCOMPARE(ours[key].text, theirs);
        }
        QVERIFY(found > 0);
    }

    // The values Qt would decode as serialised types, in every way of writing that reaches its
    // decoders: each key is left as if missing, with one line, and the rest still counts.
    void serialisedValues_areIgnored_data() {
        // The form column is what the problem line shows of the value: the word after '@' if it is
        // one of Qt's own forms, otherwise just "@…", so the rest of the value does not reach the
        // message.
        QTest::addColumn<QByteArray>("value");  // of [report] min_run
        QTest::addColumn<QString>("form");
        QTest::newRow("@Variant") << QByteArray(R"(@Variant(\0\0\0\x2\0k))") << "@Variant";
        QTest::newRow("@DateTime") << QByteArray(R"(@DateTime(\0\0\0\x10\0))") << "@DateTime";
        QTest::newRow("@ByteArray") << QByteArray("@ByteArray(20)") << "@ByteArray";
        QTest::newRow("@String") << QByteArray("@String(20)") << "@String";
        QTest::newRow("@Size") << QByteArray("@Size(1 2)") << "@Size";
        QTest::newRow("@Rect") << QByteArray("@Rect(1 2 3 4)") << "@Rect";
        QTest::newRow("@Point") << QByteArray("@Point(1 2)") << "@Point";
        QTest::newRow("@Invalid") << QByteArray("@Invalid()") << "@Invalid";
        QTest::newRow("another word: no name shown") << QByteArray("@secret") << "@…";
        // One serialised element spoils the whole value: the 20 in front of it is not used either.
        QTest::newRow("an element of a list") << QByteArray("20, @Size(1 2)") << "@Size";
        QTest::newRow("a lone '@' in a list") << QByteArray("20,@") << "@…";
        // The raw string has the delimiter x because its text contains quotes and brackets. The
        // blank inside the quotes keeps the first element from starting with '@', so it is text;
        // the second does start with it, and so the form is @Point.
        QTest::newRow("quoted") << QByteArray(R"x(" @Size(1 2)"x,"@Point(1 2)")x") << "@Point";
        // The '@' appears only once the escape is resolved, so the check has to look at the
        // unescaped value, not at the bytes in the file.
        QTest::newRow("'@' as a hex escape") << QByteArray(R"(\x40Size(1 2))") << "@Size";
        QTest::newRow("'@' as an octal escape") << QByteArray(R"(\100Rect(1 2 3 4))") << "@Rect";
    }

    void serialisedValues_areIgnored() {
        QFETCH(QByteArray, value);
        QFETCH(QString, form);
        // The same value is given to a number and to a text key, as both kinds must refuse it, and
        // the host line after them must still be read.
        const Settings s = read_settings(
            write("[report]\nmin_run=" + value + "\n[translate]\nkey=" + value + "\nhost=h\n"));
        QCOMPARE(s.report.min_run, 13);
        QVERIFY(s.translate.key.isEmpty());
        QCOMPARE(s.translate.host, QString("h"));
        // [translate] is reported first although [report] comes first in the file: the lines
        // follow the order in which the program goes through its keys. The outer brackets keep the
        // QCOMPARE macro from splitting its arguments at the comma inside the braces.
        QCOMPARE(
            s.problems,
            (QStringList{
                "[translate] key holds a serialised value (" + form + "), not text; ignored",
                "[report] min_run holds a serialised value (" + form + "), not text; ignored"}));
    }

    // A file that is no settings file is not read at all, and says so.
    void unreadableFile_usesNoneOfIt_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("over 1 MiB") << "large";
        QTest::newRow("no permission to read") << "private";
    }

    void unreadableFile_usesNoneOfIt() {
        QFETCH(QString, kind);
        QByteArray content = "[translate]\nkey=k\n";
        // 1 << 20 is 1048576 bytes, exactly 1 MiB, and the 18 bytes of real content push the file
        // over it. The filler is one long comment, so the key would be read if the file were
        // parsed at all.
        if (kind == "large") content += QByteArray(1 << 20, ';');
        const QString path = write(content);
        if (kind == "private") {
            // The superuser is not bound by the permission bits, so the file would be read and the
            // test fail for no reason.
            if (::geteuid() == 0) QSKIP("the superuser reads every file");
            QFile::setPermissions(path, QFile::WriteOwner);
        }
        const Settings s = read_settings(path);
        QVERIFY(s.translate.key.isEmpty());
        QCOMPARE(s.tmt.region, QString("ap-chengdu"));
        QCOMPARE(s.problems.size(), 1);
        // What follows the colon is the reason, which differs between the two rows and is left out
        // of the comparison.
        QVERIFY2(s.problems[0].startsWith("cannot read the settings file " + path + ": "),
                 qPrintable(s.problems[0]));
    }

    // Goes through the lookup from the strongest source to the weakest: the environment variable,
    // then sorvane.ini in the working directory, then a fixed folder. Both the variable and the
    // directory belong to the whole process, so they are saved first and put back at the end.
    void path_prefersEnvironmentThenWorkingDirectory() {
        const QByteArray saved = qgetenv("SORVANE_CONFIG");
        const QString savedCwd = QDir::currentPath();
        QDir::setCurrent(dir_.path());

        // No such file exists: the variable is taken as it stands, without a look at the disk.
        qputenv("SORVANE_CONFIG", "/somewhere/my.ini");
        QCOMPARE(settings_path(), QString("/somewhere/my.ini"));

        qunsetenv("SORVANE_CONFIG");
        // So far the directory holds only numbered files and no sorvane.ini, so the fixed folder
        // is the answer. This must come before the rename below, which changes the result.
        QVERIFY(settings_path().endsWith("/Sorvane/sorvane.ini"));
        // write() chooses the name itself, so the new file, the one numbered count_, is renamed to
        // the name the lookup expects. Its content does not matter, only that it exists.
        write("");
        QFile::rename(dir_.filePath(QStringLiteral("s%1.ini").arg(count_)),
                      dir_.filePath("sorvane.ini"));
        QCOMPARE(settings_path(), dir_.filePath("sorvane.ini"));

        QDir::setCurrent(savedCwd);
        qputenv("SORVANE_CONFIG", saved);
    }
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
