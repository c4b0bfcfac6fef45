#include <QtTest>

#include "reapi.h"
#include "settings.h"
#include "testutil.h"
#include "txapi.h"

class TestSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString write(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("s%1.ini").arg(++count_));
        write_file(path, content);
        return path;
    }
    int count_ = 0;

private slots:
    void fullFile_readsEveryKey() {
        const Settings s = read_settings(
            write("[translate]\napp_id=20150630000000011\nkey=k_ey\nhost=127.0.0.1:8080\n"
                  "[tmt]\nsecret_id=SID\nsecret_key=SKEY\nregion=ap-beijing\nhost=tmt.example\n"
                  "[ocr]\napp_id=12345678\napi_key=AK\nsecret_key=OSK\nhost=ocr.example:8443\n"
                  "[links]\nqr_url=https://cdn.example/a,b/qr.jpg\nblog_url=https://blog.example/\n"
                  "update_url=https://blog.example/\xe6\x9b\xb4\xe6\x96\xb0\n"
                  "[network]\nca_file=/etc/ca.pem\n"));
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
        QCOMPARE(s.links.update_url, QString::fromUtf8("https://blog.example/更新"));
        QCOMPARE(s.ca_file, QString("/etc/ca.pem"));
    }

    void backslashAndSemicolon_data() {
        QTest::addColumn<QByteArray>("line");  // in [network]
        QTest::addColumn<QString>("value");
        const QString path = R"(C:\certs\xca.pem)";
        QTest::newRow("path in forward slashes")
            << QByteArray("ca_file = C:/certs/xca.pem") << QString("C:/certs/xca.pem");
        QTest::newRow("backslashes doubled")
            << QByteArray(R"(ca_file = C:\\certs\\xca.pem)") << path;
        QTest::newRow("in quotes, backslashes doubled")
            << QByteArray(R"(ca_file = "C:\\certs\\xca.pem")") << path;
        QTest::newRow("semicolon in quotes")
            << QByteArray(R"(ca_file = "ab;cd")") << QString("ab;cd");
        QTest::newRow("both, in quotes")
            << QByteArray(R"(ca_file = "a\\b;c")") << QString(R"(a\b;c)");
        // As the configuration guide warns: a single backslash starts an escape, a semicolon a comment.
        QTest::newRow("single backslashes are escapes")
            << QByteArray(R"(ca_file = C:\certs\xca.pem)") << QString::fromUtf8("C:erts\u00CA.pem");
        QTest::newRow("unquoted semicolon starts a comment")
            << QByteArray("ca_file = ab;cd") << QString("ab");
    }

    void backslashAndSemicolon() {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        QCOMPARE(read_settings(write("[network]\n" + line + "\n")).ca_file, value);
    }

    void missingOrBroken_givesEmptyValuesAndTheDefaultRegion_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("no region") << QByteArray("[tmt]\nsecret_id=x\n") << true;
        QTest::newRow("garbage") << QByteArray("\xff\xfe[\0=\n=[[\n\x80", 12) << true;
    }

    void missingOrBroken_givesEmptyValuesAndTheDefaultRegion() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString path = exists ? write(content) : dir_.filePath(QStringLiteral("none.ini"));
        const Settings s = read_settings(path);
        QCOMPARE(s.tmt.region, QString("ap-chengdu"));
        QCOMPARE(s.report.min_run, 13);
        QVERIFY(s.translate.key.isEmpty());
        QVERIFY(s.ocr.host.isEmpty());
        QVERIFY(s.links.qr_url.isEmpty());
        if (!exists) QVERIFY(!QFile::exists(path));  // reading never creates the file
    }

    void limits_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("translateChars");
        QTest::addColumn<double>("translateRate");
        QTest::addColumn<int>("tmtChars");
        QTest::addColumn<double>("tmtRate");
        QTest::addColumn<QStringList>("refused");  // keys named by the problem lines
        QTest::newRow("missing: defaults, silently")
            << QByteArray("[translate]\nkey=k\n") << 1000 << 1.0 << 2000 << 5.0 << QStringList();
        QTest::newRow("set")
            << QByteArray(
                   "[translate]\nmax_chars=6000\nrate=10\n[tmt]\nmax_chars= 6000 \nrate=0.5\n")
            << 6000 << 10.0 << 6000 << 0.5 << QStringList();
        QTest::newRow("not positive numbers")
            << QByteArray("[translate]\nmax_chars=0\nrate=-1\n[tmt]\nmax_chars=1.5\nrate=inf\n")
            << 1000 << 1.0 << 2000 << 5.0
            << QStringList{"[translate] max_chars", "[translate] rate", "[tmt] max_chars",
                           "[tmt] rate"};
        QTest::newRow("the slowest rate is one request every 20 s")
            << QByteArray("[translate]\nrate=0.05\n[tmt]\nrate=0.049\n") << 1000 << 0.05 << 2000
            << 5.0 << QStringList{"[tmt] rate must be a number of at least 0.05; using 5"};
        QTest::newRow("a tiny rate would stop the window for a day")
            << QByteArray("[translate]\nrate=1e-300\n[tmt]\nrate=0.001\n") << 1000 << 1.0 << 2000
            << 5.0 << QStringList{"[translate] rate", "[tmt] rate"};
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
        QCOMPARE(s.translate.rate, translateRate);
        QCOMPARE(s.tmt.max_chars, tmtChars);
        QCOMPARE(s.tmt.rate, tmtRate);
        QCOMPARE(s.problems.size(), refused.size());
        for (int i = 0; i < refused.size(); ++i) QVERIFY(s.problems[i].startsWith(refused[i]));
    }

    void inFlight_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("translate");
        QTest::addColumn<int>("tmt");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("missing: one at the standard rate, four at a higher one")
            << QByteArray("[translate]\nkey=k\n") << 1 << 4 << QStringList();
        QTest::newRow("missing, the rates changed")
            << QByteArray("[translate]\nrate=10\n[tmt]\nrate=1\n") << 4 << 1 << QStringList();
        QTest::newRow("set") << QByteArray("[translate]\nin_flight=8\n[tmt]\nin_flight=1\n") << 8
                             << 1 << QStringList();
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
        QCOMPARE(reapi::config_from(s).in_flight, translate);
        QCOMPARE(txapi::config_from(s).in_flight, tmt);
    }

    void minRun_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("minRun");
        QTest::addColumn<bool>("said");  // one diagnostic line
        QTest::newRow("missing") << QByteArray("[report]\n") << 13 << false;
        QTest::newRow("empty") << QByteArray("[report]\nmin_run =\n") << 13 << false;
        QTest::newRow("20") << QByteArray("[report]\nmin_run = 20\n") << 20 << false;
        QTest::newRow("2, leading zeros") << QByteArray("[report]\nmin_run=002\n") << 2 << false;
        QTest::newRow("beyond int")
            << QByteArray("[report]\nmin_run=99999999999999999999999\n") << INT_MAX << false;
        QTest::newRow("1") << QByteArray("[report]\nmin_run=1\n") << 13 << true;
        QTest::newRow("0") << QByteArray("[report]\nmin_run=0\n") << 13 << true;
        QTest::newRow("negative") << QByteArray("[report]\nmin_run=-5\n") << 13 << true;
        QTest::newRow("plus sign") << QByteArray("[report]\nmin_run=+5\n") << 13 << true;
        QTest::newRow("fraction") << QByteArray("[report]\nmin_run=13.5\n") << 13 << true;
        QTest::newRow("words") << QByteArray("[report]\nmin_run=thirteen\n") << 13 << true;
        QTest::newRow("a list") << QByteArray("[report]\nmin_run=1,3\n") << 13 << true;
        QTest::newRow("a typed value")
            << QByteArray("[report]\nmin_run=@Size(1 2)\n") << 13 << true;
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
    }

    void historyKeep_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("said");  // one diagnostic line
        QTest::newRow("missing") << QByteArray("[history]\n") << 1000 << false;
        QTest::newRow("0 turns it off") << QByteArray("[history]\nkeep = 0\n") << 0 << false;
        QTest::newRow("50") << QByteArray("[history]\nkeep=50\n") << 50 << false;
        QTest::newRow("negative") << QByteArray("[history]\nkeep=-1\n") << 1000 << true;
        QTest::newRow("words") << QByteArray("[history]\nkeep=all\n") << 1000 << true;
    }

    void historyKeep() {
        QFETCH(QByteArray, content);
        QFETCH(int, keep);
        QFETCH(bool, said);
        const Settings s = read_settings(write(content));
        QCOMPARE(s.history.keep, keep);
        QCOMPARE(
            s.problems,
            said ? QStringList{"[history] keep must be a whole number of at least 0; using 1000"}
                 : QStringList());
    }

    void keptTerms_data() {
        QTest::addColumn<QByteArray>("content");  // [rewrite]
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<bool>("said");
        QTest::newRow("none") << QByteArray() << QStringList() << false;
        QTest::newRow("both commas") << QByteArray("keep = 鲁棒性, 图神经网络，GNN\n")
                                     << QStringList{"鲁棒性", "图神经网络", "GNN"} << false;
        QTest::newRow("a file beside the settings, and the union")
            << QByteArray("keep = 鲁棒性, GNN\nkeep_file = terms/field.txt\n")
            << QStringList{"鲁棒性", "GNN", "图神经网络", "注意力机制"} << false;
        QTest::newRow("a file at a full path")
            << QByteArray("keep_file = " + dir_.filePath("terms/field.txt").toUtf8() + "\n")
            << QStringList{"GNN", "图神经网络", "注意力机制"} << false;
        QTest::newRow("a missing file: the rest still counts")
            << QByteArray("keep = 鲁棒性\nkeep_file = missing.txt\n") << QStringList{"鲁棒性"}
            << true;
    }

    void keptTerms() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keep);
        QFETCH(bool, said);
        QVERIFY(QDir(dir_.path()).mkpath("terms"));
        QVERIFY(write_file(dir_.filePath("terms/field.txt"),
                           "# terms of the field\nGNN\n\n图神经网络\r\n注意力机制\n"));
        const Settings s = read_settings(write("[rewrite]\n" + content));
        QCOMPARE(s.rewrite.keep, keep);
        QCOMPARE(s.problems.size(), said ? 1 : 0);
        if (said) {
            QVERIFY(s.problems[0].startsWith("[rewrite] keep_file: cannot read "));
            QVERIFY(s.problems[0].contains("missing.txt"));
        }
    }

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
        QTest::newRow("a list") << QByteArray("[ocr]\nengine=local,cloud\n") << int(E::Auto)
                                << true;
        QTest::newRow("a typed value")
            << QByteArray("[ocr]\nengine=@Size(1 2)\n") << int(E::Auto) << true;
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

    void path_prefersEnvironmentThenWorkingDirectory() {
        const QByteArray saved = qgetenv("SORVANE_CONFIG");
        const QString savedCwd = QDir::currentPath();
        QDir::setCurrent(dir_.path());

        qputenv("SORVANE_CONFIG", "/somewhere/my.ini");
        QCOMPARE(settings_path(), QString("/somewhere/my.ini"));

        qunsetenv("SORVANE_CONFIG");
        QVERIFY(settings_path().endsWith("/Sorvane/sorvane.ini"));
        write("");
        QFile::rename(dir_.filePath(QStringLiteral("s%1.ini").arg(count_)),
                      dir_.filePath("sorvane.ini"));
        QCOMPARE(settings_path(), dir_.filePath("sorvane.ini"));

        QDir::setCurrent(savedCwd);
        qputenv("SORVANE_CONFIG", saved);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
