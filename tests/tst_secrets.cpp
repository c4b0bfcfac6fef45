#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QtTest>
#include <functional>
#include <map>
#include <mutex>

#include "example.h"
#include "fakeserver.h"
#include "history.h"
#include "limitedtranslator.h"
#include "modal.h"
#include "ocrapi.h"
#include "reapi.h"
#include "secrets.h"
#include "testpki.h"
#include "testutil.h"
#include "txapi.h"
#include "wx.h"

using namespace std::chrono_literals;

namespace {

// The whole request as the server saw it: request line, every header, the body.
QString quoted(const httplib::Request& req) {
    std::string text = req.method + " " + req.target + "\n";
    for (const auto& [name, value] : req.headers) text += name + ": " + value + "\n";
    return QString::fromStdString(text + "\n" + req.body);
}

std::string json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// How the services fail. Each failing answer quotes the whole request back, the worst a
// service can do: whatever the program sent could then reach what it writes.
enum class Mode {
    Error,   // the service's error object, the request in its message
    Status,  // HTTP 500, the request as the body
    Text,    // HTTP 200, the request as the body: not JSON
    Empty,   // HTTP 200, an empty object
    Second,  // the first translation or the token is answered properly, then Error
};

// Every service at once, on one server: translation, TextTranslate, token and recognition,
// and the QR image (always 404, the request quoted).
struct Services {
    explicit Services(Mode m)
        : mode(m),
          server([this](httplib::Server& s) { routes(s); }, test_pki().server_cert,
                 test_pki().server_key),
          plain([this](httplib::Server& s) { routes(s); }) {}

    void routes(httplib::Server& s) {
        s.Get("/api/trans/vip/translate", [this](const auto& req, auto& res) {
            answer(req, res, {{"error_code", "54001"}, {"error_msg", quoted(req)}},
                   R"({"trans_result":[{"src":"x","dst":"english"}]})");
        });
        s.Post("/", [this](const auto& req, auto& res) {
            const QJsonObject error{{"Code", "AuthFailure.SignatureFailure"},
                                    {"Message", quoted(req)}};
            answer(req, res, {{"Response", QJsonObject{{"Error", error}, {"RequestId", "r"}}}},
                   R"({"Response":{"TargetText":"english","Source":"zh","Target":"en",)"
                   R"("RequestId":"000ee211-f19e-4a34-a214-e2bb1122d248"}})");
        });
        s.Post("/oauth/2.0/token", [this](const auto& req, auto& res) {
            answer(req, res, {{"error", "invalid_client"}, {"error_description", quoted(req)}},
                   QJsonObject{{"access_token", secrets::token}, {"expires_in", 2592000}});
        });
        s.Post("/rest/2.0/ocr/v1/webimage", [this](const auto& req, auto& res) {
            count(req);
            // 110: the token is taken for stale, fetched again and the recognition repeated.
            res.set_content(json({{"log_id", 1}, {"error_code", 110}, {"error_msg", quoted(req)}}),
                            "application/json");
        });
        s.Get("/cdn/qr.jpg", [this](const auto& req, auto& res) {
            count(req);
            res.status = 404;
            res.set_content(quoted(req).toStdString(), "text/plain");
        });
    }

    void answer(const httplib::Request& req, httplib::Response& res, const QJsonObject& error,
                const QJsonObject& proper) {
        answer(req, res, error, json(proper));
    }
    void answer(const httplib::Request& req, httplib::Response& res, const QJsonObject& error,
                const std::string& proper) {
        const int nth = count(req);
        switch (mode) {
            case Mode::Second:
                if (nth == 1) return res.set_content(proper, "application/json");
                [[fallthrough]];
            case Mode::Error:
                return res.set_content(json(error), "application/json");
            case Mode::Status:
                res.status = 500;
                [[fallthrough]];
            case Mode::Text:
                return res.set_content(quoted(req).toStdString(), "text/plain");
            case Mode::Empty:
                return res.set_content("{}", "application/json");
        }
    }

    // How many requests reached this one's path so far, this one included.
    int count(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex);
        return ++counts[req.path];
    }
    int requests(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        return counts[path];
    }

    Mode mode;
    std::mutex mutex;
    std::map<std::string, int> counts;
    // Last: their destructors stop the handlers that use the members above.
    FakeServer server;
    FakeServer plain;  // the default back-end speaks plain HTTP
};

// Where a row points the clients.
enum class Where { Services, Refused, NoHost };

void add_rows() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("where");
    QTest::newRow("service error quoting the request") << int(Mode::Error) << int(Where::Services);
    QTest::newRow("status 500 quoting the request") << int(Mode::Status) << int(Where::Services);
    QTest::newRow("not JSON, quoting the request") << int(Mode::Text) << int(Where::Services);
    QTest::newRow("empty object") << int(Mode::Empty) << int(Where::Services);
    QTest::newRow("second request fails") << int(Mode::Second) << int(Where::Services);
    QTest::newRow("refused connection") << int(Mode::Error) << int(Where::Refused);
    QTest::newRow("no host set") << int(Mode::Error) << int(Where::NoHost);
}

QString host_for(int where, const FakeServer& server) {
    if (Where(where) == Where::Refused) return QStringLiteral("127.0.0.1:%1").arg(refused_port());
    if (Where(where) == Where::NoHost) return QString();
    return server.host();
}

http::Options quick(http::Options o) {
    o.connect_timeout_ms = 2000;
    o.total_timeout_ms = 2000;
    o.ca_file = test_pki().ca;
    return o;
}

// The secret id names the key, much as a user name does, and is sent in the Authorization
// header of every call; a service that quotes that header back shows it, and the program
// writes the service's message as it came. Every other secret is never sent where a service
// could quote it to us, or, for recognition, its failures are not written at all.
QList<QByteArray> unquotable() {
    QList<QByteArray> list = secrets::all();
    list.removeAll(secrets::tmt_secret_id);
    return list;
}

}  // namespace

// Every failure of every client, with recognisable secrets in the settings: no key, secret
// key, signing key or token reaches standard output or standard error.
class TestSecrets : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    FreshDataHome home_;
    QString savedCwd_;

    QString image() const { return dir_.filePath("scan.png"); }

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        QVERIFY(write_file(image(), "\x89PNG\r\n\x1a\n not really an image"));
        savedCwd_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));  // the QR image goes here
    }
    void cleanupTestCase() { QDir::setCurrent(savedCwd_); }

    void reapi_data() { add_rows(); }
    void reapi() {
        QFETCH(int, mode);
        QFETCH(int, where);
        Services services{Mode(mode)};
        reapi::Config config = reapi::config_from(secrets::settings());
        config.host = host_for(where, services.plain);
        config.http = quick(config.http);
        config.rate = 1e9;  // unpaced
        std::optional<QString> text;
        const Streams s = captured([&] { text = reapi::Reapi(config).api("原文"); });
        QVERIFY(!text);
        QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
        QCOMPARE(s.out.count('\n'), 1);
    }

    void txapi_data() { add_rows(); }
    void txapi() {
        QFETCH(int, mode);
        QFETCH(int, where);
        Services services{Mode(mode)};
        txapi::Config config = txapi::config_from(secrets::settings());
        config.host = host_for(where, services.server);
        config.http = quick(config.http);
        std::optional<QString> text;
        const Streams s = captured([&] { text = txapi::Txapi(config).api("原文"); });
        QVERIFY(!text);
        QCOMPARE(secrets::found_in(s.out + s.err, unquotable()), QByteArray());
        if (Mode(mode) != Mode::Error && Mode(mode) != Mode::Second) {
            QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
        }
        QCOMPARE(s.out.count('\n'), 1);
    }

    void ocrapi_data() {
        add_rows();
        QTest::newRow("unreadable image") << int(Mode::Error) << int(Where::Services);
    }
    void ocrapi() {
        QFETCH(int, mode);
        QFETCH(int, where);
        Services services{Mode(mode)};
        ocrapi::Config config = ocrapi::config_from(secrets::settings());
        config.host = host_for(where, services.server);
        config.http = quick(config.http);
        ocrapi::init(config);
        ocrapi::filePath = QTest::currentDataTag() == QByteArray("unreadable image")
                               ? dir_.filePath("missing.png")
                               : image();
        std::optional<QString> text;
        const Streams s = captured([&] { text = ocrapi::api(); });
        QVERIFY(!text);
        QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
        QCOMPARE(s.out, QByteArray());
        ocrapi::init(ocrapi::Config());
    }

    void wx_data() {
        QTest::addColumn<int>("where");
        QTest::newRow("404 quoting the request") << int(Where::Services);
        QTest::newRow("refused connection") << int(Where::Refused);
    }
    void wx() {
        QFETCH(int, where);
        Services services{Mode::Error};
        Settings settings = secrets::settings();
        settings.links.qr_url =
            QString("https://%1/cdn/qr.jpg").arg(host_for(where, services.server));
        wx::Config config = wx::config_from(settings);
        config.http = quick(config.http);
        const Streams s = captured([&] { wx::run(config); });
        QCOMPARE(s.out, QString("图片获取失败\n").toUtf8());
        QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
    }

    // The program as a user runs it: the settings read from an INI file, the window built
    // from them, then a failed start-up image, a failed rewrite on each back-end and a failed
    // recognition. Every service answers the first request properly and quotes the later
    // ones back in its error: the token it handed out comes back in a quoted address.
    void window() {
        Services services{Mode::Second};
        const Settings s = secrets::settings();
        const QString tls = services.server.host();
        const QString path = dir_.filePath("sorvane.ini");
        {
            const QStringList lines{"[translate]",
                                    "app_id=" + s.translate.app_id,
                                    "key=" + s.translate.key,
                                    "host=" + services.plain.host(),
                                    "[tmt]",
                                    "secret_id=" + s.tmt.secret_id,
                                    "secret_key=" + s.tmt.secret_key,
                                    "host=" + tls,
                                    "[ocr]",
                                    "app_id=" + s.ocr.app_id,
                                    "api_key=" + s.ocr.api_key,
                                    "secret_key=" + s.ocr.secret_key,
                                    "host=" + tls,
                                    "[links]",
                                    "qr_url=https://" + tls + "/cdn/qr.jpg",
                                    "[network]",
                                    "ca_file=" + test_pki().ca};
            QVERIFY(write_file(path, lines.join('\n').toUtf8()));
        }
        const Settings settings = read_settings(path);
        QCOMPARE(settings.tmt.secret_key, QString(secrets::tmt_secret_key));
        QCOMPARE(settings.ocr.host, tls);

        bool answered = false;
        std::unique_ptr<QTimer> answerer;
        const Streams streams = captured([&] {
            ocrapi::init(ocrapi::config_from(settings));
            auto w = std::make_unique<Example>(settings);
            w->textboxedit->setPlainText("原文");
            QTest::mouseClick(w->button, Qt::LeftButton);
            QTest::mouseClick(w->cb1, Qt::LeftButton);
            QTest::mouseClick(w->button, Qt::LeftButton);
            answerer =
                on_next_modal([&](QWidget* modal) { choose_file(modal, image()); }, &answered);
            QTest::mouseClick(w->buttonocr, Qt::LeftButton);
            QCOMPARE(w->textboxedit->toPlainText(), QString("原文"));
        });
        QVERIFY(answered);
        // Every failure was met: the image, both steps of each rewrite, and a recognition
        // repeated once with a fresh token.
        QCOMPARE(services.requests("/cdn/qr.jpg"), 1);
        QCOMPARE(services.requests("/api/trans/vip/translate"), 2);
        QCOMPARE(services.requests("/"), 2);
        QCOMPARE(services.requests("/oauth/2.0/token"), 2);
        QCOMPARE(services.requests("/rest/2.0/ocr/v1/webimage"), 1);
        QCOMPARE(secrets::found_in(streams.out + streams.err, unquotable()), QByteArray());
        // 图片获取失败, the default back-end's failure, "2", the advanced back-end's failure.
        QCOMPARE(streams.out.count('\n'), 4);
        ocrapi::init(ocrapi::Config());
    }

    // The history file, its journal included, after rewrites through both back-ends with every
    // secret set: texts, answers and counts only.
    void historyFile() {
        FreshDataHome home;
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 20, 1000);
        LimitedTranslator tls(LimitedTranslator::Kind::Txapi, 20, 1000);
        Settings settings = secrets::settings();
        settings.translate.host = plain.reapi_config().host;
        settings.tmt.host = tls.txapi_config().host;
        settings.ca_file = test_pki().ca;
        const Streams streams = captured([&] {
            auto w = std::make_unique<Example>(settings);
            w->textboxedit->setPlainText("第一句话在这里。\n第二句话。");
            QTest::mouseClick(w->button, Qt::LeftButton);
            QVERIFY(!w->text_browser->toPlainText().isEmpty());
            QTest::mouseClick(w->cb1, Qt::LeftButton);
            w->textboxedit->setPlainText("第三句话。");
            QTest::mouseClick(w->button, Qt::LeftButton);
            QVERIFY(!w->text_browser->toPlainText().isEmpty());
        });
        QCOMPARE(secrets::found_in(streams.out + streams.err), QByteArray());
        const QString folder = QFileInfo(history::default_path()).absolutePath();
        QVERIFY(folder.startsWith(home.path()));
        QByteArray all;
        for (const QString& name : entries(folder)) all += read_all(folder + "/" + name);
        QVERIFY(all.contains(QString("第三句话。").toUtf8()));  // it was looked at
        QCOMPARE(secrets::found_in(all), QByteArray());
    }
};

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
