#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "example.h"
#include "fakeocr.h"
#include "fakeserver.h"
#include "limitedtranslator.h"
#include "modal.h"
#include "reason.h"
#include "secrets.h"
#include "settingsdialog.h"
#include "testpki.h"
#include "testutil.h"

using Service = SettingsDialog::Service;

namespace {

// Where nothing listens.
QString dead_host() {
    return QStringLiteral("127.0.0.1:%1").arg(refused_port());
}

void set(SettingsDialog& d, const QString& key, const QString& value) {
    QLineEdit* edit = d.field(key);
    QVERIFY2(edit, qPrintable(key));
    edit->setText(value);
}

// Presses "测试" and waits for the answer; the requests' own time-outs bound the wait.
QString run_test(SettingsDialog& d, Service s) {
    d.testButton(s)->click();
    if (!QTest::qWaitFor([&d, s] { return !d.testing(s); }, 40000)) {
        return QStringLiteral("(no answer)");
    }
    QCoreApplication::processEvents();  // the watcher's finished signal
    return d.testResult(s)->text();
}

// Fills a service's page with the values a fake answers to.
void point_at(SettingsDialog& d, const reapi::Config& c) {
    set(d, "translate/app_id", c.app_id);
    set(d, "translate/key", secrets::signing_key);
    set(d, "translate/host", c.host);
}
void point_at(SettingsDialog& d, const txapi::Config& c) {
    set(d, "tmt/secret_id", secrets::tmt_secret_id);
    set(d, "tmt/secret_key", secrets::tmt_secret_key);
    set(d, "tmt/region", c.region);
    set(d, "tmt/host", c.host);
    set(d, "network/ca_file", c.http.ca_file);
}

const char kReapiRefusal[] = R"({"error_code":"52003","error_msg":"UNAUTHORIZED USER"})";
const char kTxapiRefusal[] =
    R"({"Response":{"Error":{"Code":"AuthFailure.SecretIdNotFound","Message":"x"},)"
    R"("RequestId":"r"}})";

}  // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString savedCwd_;

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        savedCwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
    }
    void cleanupTestCase() { QDir::setCurrent(savedCwd_); }

    // "测试" on the translation pages: one request with the dialog's values, answered in the
    // status bar's words.
    void translationTest_data() {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("outcome");
        for (const bool advanced : {false, true}) {
            const char* name = advanced ? "tmt " : "translate ";
            QTest::newRow(QByteArray(name).append("success")) << advanced << "success";
            QTest::newRow(QByteArray(name).append("wrong key")) << advanced << "wrong key";
            QTest::newRow(QByteArray(name).append("unreachable")) << advanced << "unreachable";
            QTest::newRow(QByteArray(name).append("missing")) << advanced << "missing";
        }
    }
    void translationTest() {
        QFETCH(bool, advanced);
        QFETCH(QString, outcome);
        const QString dead = dead_host();
        using Kind = LimitedTranslator::Kind;
        LimitedTranslator fake(advanced ? Kind::Txapi : Kind::Reapi, 1000, 100);
        if (outcome == "wrong key") {
            fake.set_override([advanced](int, const QString&) {
                return std::string(advanced ? kTxapiRefusal : kReapiRefusal);
            });
        }
        SettingsDialog d(Settings(), dir_.filePath("unused.ini"));
        if (advanced) {
            point_at(d, fake.txapi_config());
        } else {
            point_at(d, fake.reapi_config());
        }
        const QString hostKey = advanced ? "tmt/host" : "translate/host";
        if (outcome == "unreachable") set(d, hostKey, dead);
        if (outcome == "missing") set(d, hostKey, "");
        const Service s = advanced ? Service::Tmt : Service::Translate;

        CaptureFd out(STDOUT_FILENO);
        CaptureFd err(STDERR_FILENO);
        const QString result = run_test(d, s);
        const QByteArray written = out.take() + err.take();
        QCOMPARE(secrets::found_in(written), QByteArray());

        if (outcome == "success") {
            QCOMPARE(result, QString("连接成功"));
            QCOMPARE(int(fake.seen().size()), 1);
            QCOMPARE(fake.seen().front().text, QString("测试"));
        } else if (outcome == "wrong key") {
            QCOMPARE(result,
                     reason::rewrite_line(
                         reason::refused(advanced ? "AuthFailure.SecretIdNotFound" : "52003"),
                         QString()));
        } else if (outcome == "unreachable") {
            QVERIFY2(result.startsWith("翻译失败：无法连接 " + dead), qPrintable(result));
        } else {
            QCOMPARE(result,
                     QString("翻译失败：未设置 [%1] host").arg(advanced ? "tmt" : "translate"));
            QCOMPARE(int(fake.seen().size()), 0);
        }
        QCOMPARE(d.testButton(s)->text(), QString("测试"));
    }

    // The recognition page asks for a token with its keys.
    void recognitionTest_data() {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "success";
        QTest::newRow("wrong key") << "wrong key";
        QTest::newRow("unreachable") << "unreachable";
    }
    void recognitionTest() {
        QFETCH(QString, outcome);
        const QString dead = dead_host();
        FakeOcr ocr(R"({"words_result":[]})");
        FakeServer refusing(
            [](httplib::Server& s) {
                s.Post("/oauth/2.0/token", [](const httplib::Request&, httplib::Response& res) {
                    res.status = 401;
                    res.set_content(R"({"error":"invalid_client","error_description":"x"})",
                                    "application/json");
                });
            },
            test_pki().server_cert, test_pki().server_key);
        SettingsDialog d(Settings(), dir_.filePath("unused.ini"));
        set(d, "ocr/api_key", secrets::ocr_api_key);
        set(d, "ocr/secret_key", secrets::ocr_secret_key);
        set(d, "network/ca_file", test_pki().ca);
        set(d, "ocr/host",
            outcome == "success"     ? ocr.settings().ocr.host
            : outcome == "wrong key" ? refusing.host()
                                     : dead);
        CaptureFd out(STDOUT_FILENO);
        CaptureFd err(STDERR_FILENO);
        const QString result = run_test(d, Service::Ocr);
        QCOMPARE(secrets::found_in(out.take() + err.take()), QByteArray());
        if (outcome == "success") {
            QCOMPARE(result, QString("连接成功"));
        } else if (outcome == "wrong key") {
            reason::Failure token;
            token.kind = reason::Failure::Kind::Token;
            // The service refuses unknown keys with an error object and no token.
            QCOMPARE(result, reason::recognition_line(token, QString()));
        } else {
            QVERIFY2(result.startsWith("识别失败：无法连接 " + dead), qPrintable(result));
        }
    }

    // A second press cancels a test under way; the dialog does not wait for the service.
    void testCanBeCancelled() {
        std::atomic<bool> release{false};
        FakeServer slow([&release](httplib::Server& s) {
            s.Get(".*", [&release](const httplib::Request&, httplib::Response& res) {
                for (int i = 0; i < 300 && !release; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                res.set_content("{}", "application/json");
            });
        });
        SettingsDialog d(Settings(), dir_.filePath("unused.ini"));
        set(d, "translate/app_id", "1");
        set(d, "translate/key", "k");
        set(d, "translate/host", slow.host());
        d.testButton(Service::Translate)->click();
        QVERIFY(d.testing(Service::Translate));
        QCOMPARE(d.testButton(Service::Translate)->text(), QString("取消"));
        d.testButton(Service::Translate)->click();
        // Well before the server would answer.
        QTRY_VERIFY_WITH_TIMEOUT(!d.testing(Service::Translate), 10000);
        QTRY_COMPARE(d.testResult(Service::Translate)->text(), QString("已取消"));
        release = true;
    }

    // The host fields name each service's real host as a hint; an empty one is still no host.
    void hostFields_hintTheRealHosts() {
        SettingsDialog d(Settings(), dir_.filePath("unused.ini"));
        const QStringList hints = {d.field("translate/host")->placeholderText(),
                                   d.field("tmt/host")->placeholderText(),
                                   d.field("ocr/host")->placeholderText()};
        QCOMPARE(hints, (QStringList{"api.fanyi.baidu.com", "tmt.tencentcloudapi.com",
                                     "aip.baidubce.com"}));
        const Settings s = d.settings();
        QCOMPARE(s.translate.host + s.tmt.host + s.ocr.host, QString());
        QCOMPARE(run_test(d, Service::Translate),
                 reason::rewrite_line({}, reason::missing_translate(Settings())));
    }

    // A result is cleared once a value its test read changes: a field of the service's page,
    // the recognition engine, or the certificate file; other pages leave it.
    void testResult_clearedByAnEdit_data() {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("key");  // "engine" for the combo box
        QTest::addColumn<bool>("cleared");
        QTest::newRow("default back-end: its host")
            << int(Service::Translate) << "translate/host" << true;
        QTest::newRow("advanced back-end: its region") << int(Service::Tmt) << "tmt/region" << true;
        QTest::newRow("recognition: its key") << int(Service::Ocr) << "ocr/api_key" << true;
        QTest::newRow("recognition: the engine") << int(Service::Ocr) << "engine" << true;
        QTest::newRow("the certificate file") << int(Service::Tmt) << "network/ca_file" << true;
        QTest::newRow("another service's host") << int(Service::Translate) << "tmt/host" << false;
        QTest::newRow("a rewriting setting") << int(Service::Ocr) << "rewrite/pivots" << false;
    }
    void testResult_clearedByAnEdit() {
        QFETCH(int, service);
        QFETCH(QString, key);
        QFETCH(bool, cleared);
        const auto s = Service(service);
        SettingsDialog d(Settings(), dir_.filePath("unused.ini"));
        // Nothing is set: the answer names what is missing, at once and without a request.
        const QString missing = run_test(d, s);
        QVERIFY2(missing.contains("未设置"), qPrintable(missing));
        if (key == "engine") {
            d.engine->setCurrentIndex((d.engine->currentIndex() + 1) % d.engine->count());
        } else {
            set(d, key, "x");
        }
        QCOMPARE(d.testResult(s)->text(), cleared ? QString() : missing);
    }

    // An edit while a test is under way neither stops nor changes it; its answer, for the
    // values it started with, is shown only if the fields hold them again.
    void editDuringATest_data() {
        QTest::addColumn<bool>("putBack");
        QTest::newRow("edited: the answer is dropped") << false;
        QTest::newRow("edited and put back: the answer is shown") << true;
    }
    void editDuringATest() {
        QFETCH(bool, putBack);
        std::atomic<bool> release{false};
        std::atomic<int> requests{0};
        FakeServer slow([&](httplib::Server& server) {
            server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
                ++requests;
                for (int i = 0; i < 300 && !release; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                res.set_content("{}", "application/json");
            });
        });
        SettingsDialog d(Settings(), dir_.filePath("unused.ini"));
        set(d, "translate/app_id", "1");
        set(d, "translate/key", "k");
        set(d, "translate/host", slow.host());
        QLabel* result = d.testResult(Service::Translate);
        d.testButton(Service::Translate)->click();
        QTRY_COMPARE_WITH_TIMEOUT(requests.load(), 1, 10000);
        set(d, "translate/app_id", "2");
        if (putBack) set(d, "translate/app_id", "1");
        QVERIFY(d.testing(Service::Translate));
        QCOMPARE(result->text(), QString("正在测试……"));
        QCOMPARE(d.testButton(Service::Translate)->text(), QString("取消"));
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!d.testing(Service::Translate), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(d.testButton(Service::Translate)->text(), QString("测试"));
        if (putBack) {
            QVERIFY2(result->text().startsWith("翻译失败："), qPrintable(result->text()));
        } else {
            QCOMPARE(result->text(), QString());
        }
        QCOMPARE(requests.load(), 1);
    }

    // Secrets show as dots until "显示" is ticked.
    void secretsAreHidden() {
        SettingsDialog d(secrets::settings(), dir_.filePath("unused.ini"));
        for (const char* key : {"translate/key", "tmt/secret_id", "tmt/secret_key", "ocr/api_key",
                                "ocr/secret_key"}) {
            QCOMPARE(d.field(key)->echoMode(), QLineEdit::Password);
        }
        QCOMPARE(d.field("translate/app_id")->echoMode(), QLineEdit::Normal);
        QCOMPARE(d.field("translate/key")->text(), QString(secrets::signing_key));
        auto* show = d.pages->widget(0)->findChild<QCheckBox*>("show");
        QVERIFY(show);
        show->setChecked(true);
        QCOMPARE(d.field("translate/key")->echoMode(), QLineEdit::Normal);
        QCOMPARE(d.field("tmt/secret_key")->echoMode(), QLineEdit::Password);  // its own page
    }

    // A value the reader would refuse is marked and nothing is written.
    void refusedValuesAreMarked_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("max_chars") << "translate/max_chars"
                                   << "0";
        QTest::newRow("rate") << "tmt/rate"
                              << "fast";
        QTest::newRow("min_run") << "report/min_run"
                                 << "1";
        QTest::newRow("keep") << "history/keep"
                              << "-1";
        QTest::newRow("cache_mb") << "history/cache_mb"
                                  << "1.5";
        QTest::newRow("pivots") << "rewrite/pivots"
                                << "xx";
    }
    void refusedValuesAreMarked() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        SettingsDialog d(Settings(), path);
        bool saved = false;
        connect(&d, &SettingsDialog::saved, [&saved] { saved = true; });
        set(d, key, text);
        d.save->click();
        QVERIFY(!saved);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!d.field(key)->styleSheet().isEmpty());
        QVERIFY(!d.field(key)->toolTip().isEmpty());
        QVERIFY(!d.message->text().isEmpty());
        QVERIFY(d.field("translate/host")->styleSheet().isEmpty());
        QCOMPARE(d.pages->currentWidget(), d.field(key)->parentWidget());  // shown
        // Mended, it saves.
        set(d, key, "");
        d.save->click();
        QVERIFY(saved);
        QVERIFY(d.field(key)->styleSheet().isEmpty());
    }

    // The dialog shows the file as it is when it opens, not the values read at start, and saves
    // only what the user changed: an edit made by hand after the start stays.
    void fileEditedAfterStart_isShownAndKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        Settings atStart;
        atStart.translate.host = "old.example";
        atStart.translate.rate = 10;
        atStart.history.keep = 5;
        write_file(path, "[translate]\nhost = new.example ; by hand\nrate = 1.0\n");
        SettingsDialog d(atStart, path);
        QCOMPARE(d.field("translate/host")->text(), QString("new.example"));
        QCOMPARE(d.field("translate/rate")->text(), QString("1"));
        QCOMPARE(d.field("history/keep")->text(), QString("1000"));
        std::optional<Settings> saved;
        connect(&d, &SettingsDialog::saved, [&saved](const Settings& s) { saved = s; });
        set(d, "translate/app_id", "2015");
        d.save->click();
        QVERIFY(saved);
        QCOMPARE(read_all(path), QByteArray("[translate]\nhost = new.example ; by hand\n"
                                            "rate = 1.0\napp_id=2015\n"));
        QCOMPARE(saved->translate.host, QString("new.example"));
        QCOMPARE(saved->translate.app_id, QString("2015"));
        QCOMPARE(saved->history.keep, 1000);
    }

    // [rewrite] keep_structure is a check box on the 改写 page, written as true or false only
    // when it is changed.
    void keepStructure_isACheckBoxWrittenWhenChanged() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        write_file(path, "[rewrite]\npivots = en\n");
        {
            SettingsDialog d(read_settings(path), path);
            QVERIFY(d.keepStructure->isChecked());
            QCOMPARE(d.pages->tabText(d.pages->indexOf(d.keepStructure->parentWidget())),
                     QString("改写"));
            set(d, "translate/app_id", "2015");
            d.save->click();
            QCOMPARE(read_all(path), QByteArray("[rewrite]\npivots = en\n\n[translate]\n"
                                                "app_id=2015\n"));
        }
        std::optional<Settings> saved;
        {
            SettingsDialog d(read_settings(path), path);
            connect(&d, &SettingsDialog::saved, [&saved](const Settings& s) { saved = s; });
            d.keepStructure->setChecked(false);
            d.save->click();
        }
        QVERIFY(saved);
        QVERIFY(!saved->rewrite.keep_structure);
        QVERIFY(read_all(path).contains("pivots = en\nkeep_structure=false\n"));
        SettingsDialog again(read_settings(path), path);
        QVERIFY(!again.keepStructure->isChecked());
    }

    // With no file, the dialog shows the values in effect, and a save keeps what it showed.
    void noFile_savesTheValuesShown() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        Settings current;
        current.translate.app_id = "2015";
        current.tmt.in_flight = 2;
        SettingsDialog d(current, path);
        QCOMPARE(d.field("translate/app_id")->text(), QString("2015"));
        QCOMPARE(d.field("translate/in_flight")->text(), QString());
        set(d, "translate/host", "h");
        d.save->click();
        QCOMPARE(read_all(path),
                 QByteArray("[translate]\napp_id=2015\nhost=h\n\n[tmt]\nin_flight=2\n"));
    }

    // Another copy's save or a hand edit while the dialog is open: the first press saves nothing
    // and says so, the fields the user left show the file as it is now, the user's edits stay,
    // and the next press saves them into that file.
    void fileChangedWhileOpen_isReadAgainBeforeSaving() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        write_file(path, "[translate]\nhost=a.example\nkey=k1\n[ocr]\nengine=cloud\n");
        SettingsDialog d(read_settings(path), path);
        int saves = 0;
        connect(&d, &SettingsDialog::saved, [&saves] { ++saves; });
        set(d, "translate/key", "k2");
        set(d, "tmt/region", "ap-beijing");
        const QByteArray other =
            "[translate]\nhost=b.example\nkey=k1\n[tmt]\nregion=ap-shanghai\n"
            "[ocr]\nengine=local\n[history]\ncache_mb=8\n";
        write_file(path, other);
        d.save->click();
        QCOMPARE(saves, 0);
        QCOMPARE(read_all(path), other);
        QCOMPARE(d.message->text(), QString("设置文件在打开后被修改，已重新读取；请检查后再保存"));
        QCOMPARE(d.field("translate/host")->text(), QString("b.example"));
        QCOMPARE(d.field("history/cache_mb")->text(), QString("8"));
        QCOMPARE(d.engine->currentData().toInt(), int(Settings::Ocr::Engine::Local));
        QCOMPARE(d.field("translate/key")->text(), QString("k2"));
        QCOMPARE(d.field("tmt/region")->text(), QString("ap-beijing"));
        d.save->click();
        QCOMPARE(saves, 1);
        const Settings back = read_settings(path);
        QCOMPARE(back.translate.host, QString("b.example"));
        QCOMPARE(back.translate.key, QString("k2"));
        QCOMPARE(back.tmt.region, QString("ap-beijing"));
        QCOMPARE(back.ocr.engine, Settings::Ocr::Engine::Local);
        QCOMPARE(back.history.cache_mb, 8);
    }

    // An in_flight that the file does not set follows the rate: an empty field with the derived
    // value as its placeholder, kept out of the file, so that what is in effect after a save is
    // what the next start reads. One the user sets is written, whatever its value.
    void inFlight_data() {
        QTest::addColumn<QByteArray>("file");      // [translate]
        QTest::addColumn<QString>("shown");        // the field at first
        QTest::addColumn<QString>("placeholder");  // then
        QTest::addColumn<QString>("inFlight");     // typed; "-" for untouched
        QTest::addColumn<QString>("written");      // the file's line; empty for none
        QTest::addColumn<int>("inEffect");         // after the rate became 10
        QTest::newRow("only the rate changes") << QByteArray("rate=1\n") << ""
                                               << "1"
                                               << "-"
                                               << "" << 4;
        QTest::newRow("set to the old derived value") << QByteArray("rate=1\n") << ""
                                                      << "1"
                                                      << "1"
                                                      << "in_flight=1" << 1;
        QTest::newRow("a set value stays set") << QByteArray("rate=1\nin_flight=2\n") << "2"
                                               << "1"
                                               << "-"
                                               << "in_flight=2" << 2;
        QTest::newRow("emptied: it follows the rate again")
            << QByteArray("rate=1\nin_flight=2\n") << "2"
            << "1"
            << ""
            << "in_flight=" << 4;
        QTest::newRow("refused by the reader: it follows the rate")
            << QByteArray("rate=1\nin_flight=0\n") << ""
            << "1"
            << "-"
            << "in_flight=0" << 4;
    }
    void inFlight() {
        QFETCH(QByteArray, file);
        QFETCH(QString, shown);
        QFETCH(QString, placeholder);
        QFETCH(QString, inFlight);
        QFETCH(QString, written);
        QFETCH(int, inEffect);
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        write_file(path, "[translate]\n" + file);
        SettingsDialog d(read_settings(path), path);
        QLineEdit* field = d.field("translate/in_flight");
        QCOMPARE(field->text(), shown);
        QCOMPARE(field->placeholderText(), placeholder);
        set(d, "translate/rate", "10");
        QCOMPARE(field->placeholderText(), QString("4"));
        if (inFlight != "-") set(d, "translate/in_flight", inFlight);
        std::optional<Settings> saved;
        connect(&d, &SettingsDialog::saved, [&saved](const Settings& s) { saved = s; });
        d.save->click();
        QVERIFY(saved);
        const QList<QByteArray> lines = read_all(path).split('\n');
        const auto line = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) {
            return l.startsWith("in_flight");
        });
        QCOMPARE(line == lines.end() ? QByteArray() : *line, written.toUtf8());
        QCOMPARE(saved->translate.in_flight, inEffect);
        QCOMPARE(read_settings(path).translate.in_flight, inEffect);
    }

    // A secret saved into a file that others may read makes it its owner's alone, and the
    // status bar says so once the dialog has closed; other values leave the mode as it was.
    void secretIntoReadableFile_makesItPrivate_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("after");
        QTest::newRow("a host") << "translate/host" << 0644;
        QTest::newRow("the signing key") << "translate/key" << 0600;
        QTest::newRow("a recognition secret") << "ocr/secret_key" << 0600;
    }
    void secretIntoReadableFile_makesItPrivate() {
        QFETCH(QString, key);
        QFETCH(int, after);
        QTemporaryDir home;
        const QByteArray savedConfig = qgetenv("SORVANE_CONFIG");
        const QString path = home.filePath("sorvane.ini");
        qputenv("SORVANE_CONFIG", path.toUtf8());
        FreshDataHome data;
        write_file(path, "[translate]\napp_id=1\n");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        const QString notice = "设置文件含有密钥，已改为仅本人可读写：" + path;
        CaptureFd quiet;
        Example w(read_settings(path));
        auto* label = w.statusBar()->findChild<QLabel*>();
        QString fromDialog;
        bool answered = false;
        const auto timer = on_next_modal(
            [&](QWidget* modal) {
                auto* d = qobject_cast<SettingsDialog*>(modal);
                QVERIFY(d);
                set(*d, key, "value");
                d->save->click();
                fromDialog = d->notice();
            },
            &answered);
        w.showSettings();
        QVERIFY(answered);
        QCOMPARE(mode(path), after);
        QCOMPARE(fromDialog, after == 0600 ? notice : QString());
        if (after == 0600) QCOMPARE(label->text(), notice);
        QCOMPARE(read_settings(path).translate.app_id, QString("1"));
        qputenv("SORVANE_CONFIG", savedConfig);
    }

    // A file that cannot be written: the dialog stays open and says why.
    void failedSaveIsShown() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath("blocker/sorvane.ini");
        SettingsDialog d(Settings(), path);
        bool saved = false;
        connect(&d, &SettingsDialog::saved, [&saved] { saved = true; });
        set(d, "translate/host", "h");
        d.save->click();
        QVERIFY(!saved);
        QVERIFY2(d.message->text().contains(path), qPrintable(d.message->text()));
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // A first start: no file, no keys. The status bar names "设置"; the values saved there
    // are in effect at once, on the back-end that stays selected, and nothing secret is written.
    void savedValuesTakeEffectAtOnce() {
        QTemporaryDir home;
        const QByteArray savedConfig = qgetenv("SORVANE_CONFIG");
        const QString path = home.filePath("Sorvane/sorvane.ini");
        qputenv("SORVANE_CONFIG", path.toUtf8());
        FreshDataHome data;
        LimitedTranslator reapiFake(LimitedTranslator::Kind::Reapi, 1000, 100);
        LimitedTranslator tmtFake(LimitedTranslator::Kind::Txapi, 1000, 100);

        CaptureFd out(STDOUT_FILENO);
        CaptureFd err(STDERR_FILENO);
        Settings first;
        first.tmt.region = "ap-chengdu";
        auto w = std::make_unique<Example>(first);
        auto* label = w->statusBar()->findChild<QLabel*>();
        QVERIFY(label->text().contains("“设置”"));
        QTest::mouseClick(w->cb1, Qt::LeftButton);  // the advanced back-end stays chosen

        QAction* open = nullptr;
        for (QAction* a : w->menuBar()->actions()) {
            if (a->text() == "设置") open = a;
        }
        QVERIFY(open);
        QCOMPARE(open->shortcut(), QKeySequence("Ctrl+,"));
        bool answered = false;
        QString testResult;
        const auto timer = on_next_modal(
            [&](QWidget* modal) {
                auto* d = qobject_cast<SettingsDialog*>(modal);
                QVERIFY(d);
                point_at(*d, reapiFake.reapi_config());
                point_at(*d, tmtFake.txapi_config());
                set(*d, "tmt/rate", "50");
                testResult = run_test(*d, Service::Tmt);
                d->findChild<QCheckBox*>("show")->setChecked(true);
                d->save->click();
            },
            &answered);
        open->trigger();
        QVERIFY(answered);
        QCOMPARE(testResult, QString("连接成功"));
        QVERIFY(label->text().isEmpty());  // the note went with the missing settings

        w->textboxedit->setPlainText("你好");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(!w->text_browser->toPlainText().isEmpty());
        QCOMPARE(int(tmtFake.seen().size()), 3);  // the test, then there and back
        QCOMPARE(int(reapiFake.seen().size()), 0);
        QVERIFY(w->cb1->isChecked());

        // The other back-end got its new values too.
        QTest::mouseClick(w->cb0, Qt::LeftButton);
        w->textboxedit->setPlainText("再见");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(int(reapiFake.seen().size()), 2);

        const Settings back = read_settings(path);
        QCOMPARE(back.tmt.host, tmtFake.txapi_config().host);
        QCOMPARE(back.tmt.rate, 50.0);
        QCOMPARE(back.translate.key, QString(secrets::signing_key));
        QCOMPARE(mode(path), 0600);
        w.reset();
        QCOMPARE(secrets::found_in(out.take() + err.take()), QByteArray());
        qputenv("SORVANE_CONFIG", savedConfig);
    }

    // Values saved while a rewrite runs wait for its end: every request of that rewrite goes to
    // the service it started with, the next rewrite to the new one.
    void savedDuringRewriteWaits() {
        FreshDataHome data;
        LimitedTranslator before(LimitedTranslator::Kind::Reapi, 10, 100);
        LimitedTranslator after(LimitedTranslator::Kind::Reapi, 10, 100);
        Settings s;
        const reapi::Config c = before.reapi_config();
        s.translate.app_id = c.app_id;
        s.translate.key = c.key;
        s.translate.host = c.host;
        s.translate.max_chars = 10;
        s.translate.rate = 100;
        s.history.keep = 0;
        CaptureFd quiet;
        Example w(s);
        Settings changed = s;
        changed.translate.host = after.reapi_config().host;
        w.textboxedit->setPlainText(
            "第一句话很长很长很长。\n第二句话也很长很长。\n第三句话还是很长很长。");
        bool answered = false;
        // The progress dialog of the long rewrite: the save comes while it runs.
        const auto timer = on_next_modal([&](QWidget*) { w.applySettings(changed); }, &answered);
        QTest::mouseClick(w.button, Qt::LeftButton);
        QVERIFY(answered);
        QVERIFY(!w.text_browser->toPlainText().isEmpty());
        QVERIFY(before.seen().size() > 2);
        QCOMPARE(int(after.seen().size()), 0);
        QCoreApplication::processEvents();  // the rewrite has ended: the values take effect
        w.textboxedit->setPlainText("短句。");
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(int(after.seen().size()), 2);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
