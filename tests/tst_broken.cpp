#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QtTest>
#include <functional>

#include "brokenserver.h"
#include "example.h"
#include "modal.h"
#include "ocrapi.h"
#include "reapi.h"
#include "secrets.h"
#include "testpki.h"
#include "testutil.h"
#include "txapi.h"
#include "wx.h"

using Fault = BrokenServer::Fault;
using namespace std::chrono_literals;

namespace {

// Short time-outs keep the tables quick; the program's own are longer (see config_from).
constexpr long kConnectMs = 500;
constexpr long kTotalMs = 1500;
// What a loaded machine may add to a time-out before a call counts as hanging.
constexpr qint64 kSlackMs = 5000;
constexpr qint64 kCap = 64 * 1024;

const QByteArray kTranslation =
    R"({"from":"zh","to":"en","trans_result":[{"src":"原文","dst":"text"}]})";
const QByteArray kTextTranslate = R"({"Response":{"TargetText":"text","Source":"zh","Target":"en",)"
                                  R"("RequestId":"000ee211-f19e-4a34-a214-e2bb1122d248"}})";
const QByteArray kWords = R"({"log_id":1,"words_result_num":1,"words_result":[{"words":"字"}]})";

QByteArray token_answer() {
    return QByteArray(R"({"access_token":")") + secrets::token +
           R"(","expires_in":2592000,"scope":"public brain_all_scope"})";
}

// Binary, with NUL and CR LF, and larger than a TLS record, but under the cap.
QByteArray image_bytes() {
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\r\n\x1A\n", 16);
    for (int i = 0; bytes.size() < 40 * 1024; ++i) bytes.append(char((i * 131 + 7) & 0xFF));
    return bytes;
}

http::Options quick(http::Options o) {
    o.connect_timeout_ms = kConnectMs;
    o.total_timeout_ms = kTotalMs;
    o.max_body = kCap;
    o.ca_file = test_pki().ca;
    return o;
}

QString cert_file(const QString& name) {
    const TestPki& pki = test_pki();
    if (name == "server") return pki.server_cert;
    if (name == "wronghost") return pki.wronghost_cert;
    if (name == "expired") return pki.expired_cert;
    if (name == "rogue") return pki.rogue_cert;
    return QString();  // plain HTTP
}

// The servers of one row: the broken one, and a proper plain one that a redirect may point to.
// Connections before `at` get proper answers and the one at `at` the fault; answer i carries
// bodies[i], or the last body, and the last answer repeats.
struct Site {
    Site(Fault fault, const QString& cert, int at, const QList<QByteArray>& bodies,
         const std::string& path = "/")
        : plain({{Fault::None, bodies.last(), {}}}),
          broken(script(fault, at, bodies, "http://" + plain.host().toStdString() + path),
                 {cert_file(cert), test_pki().server_key}) {}

    static std::vector<BrokenServer::Answer> script(Fault fault, int at,
                                                    const QList<QByteArray>& bodies,
                                                    const std::string& location) {
        std::vector<BrokenServer::Answer> answers;
        for (int i = 0; i <= std::max(at, int(bodies.size()) - 1); ++i) {
            answers.push_back(
                {i == at ? fault : Fault::None, bodies[std::min(i, bodies.size() - 1)], location});
        }
        return answers;
    }

    BrokenServer plain;
    BrokenServer broken;
};

enum class Client { Reapi, Txapi, Ocr, Wx };

// One table for every client; `why` is what the diagnostic line must name, for the clients
// that write the failure's text.
void add_rows(Client client) {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("cert");  // the server's certificate; empty for plain HTTP
    QTest::addColumn<int>("at");        // the connection that goes wrong
    QTest::addColumn<QString>("why");
    const bool tls = client != Client::Reapi;
    const QString good = tls ? "server" : "";
    const char* redirect = client == Client::Reapi ? "not JSON" : "HTTP status 302";
    auto row = [](const QString& name, Fault fault, const QString& cert, int at, const char* why) {
        QTest::newRow(qPrintable(name)) << int(fault) << cert << at << QString(why);
    };
    // For recognition, every fault that can strike a single connection comes twice: at the
    // token and at the recognition.
    const int steps = client == Client::Ocr ? 2 : 1;
    row("proper answers", Fault::None, good, steps - 1, "");
    for (int at = 0; at < steps; ++at) {
        const QString step = steps == 1 ? "" : at == 0 ? "token: " : "recognition: ";
        if (tls) {
            row(step + "never answers the TLS handshake", Fault::NoHandshake, good, at, "Timeout");
        }
        row(step + "never answers", Fault::Silent, good, at, "Timeout");
        row(step + "drips a byte a second", Fault::Drip, good, at, "Timeout");
        row(step + "announces a body over the cap", Fault::HugeAnnounced, good, at, "larger than");
        row(step + "streams a body over the cap", Fault::HugeStreamed, good, at, "larger than");
        row(step + "cuts the connection mid-body", Fault::Cut, good, at, "remaining");
        row(step + "HTTP/0.9: no status line", Fault::Http09, good, at, "HTTP/0.9");
        row(step + "redirects in a loop", Fault::RedirectLoop, good, at, redirect);
        if (tls) row(step + "redirects to plain http", Fault::Redirect, good, at, redirect);
    }
    if (tls) {
        row("certificate for another host", Fault::None, "wronghost", 0, "host name");
        row("expired certificate", Fault::None, "expired", 0, "expired");
        row("certificate of an unknown authority", Fault::None, "rogue", 0, "issuer");
        row("plain http on the TLS port", Fault::Eager, "", 0, "SSL connect error");
    }
}

// The longest time any broken server held a client, for the record.
struct Longest {
    qint64 ms = 0;
    QString row;
} longest;

void note(const Streams& s) {
    if (s.ms <= longest.ms) return;
    longest = {s.ms, QString("%1(%2)").arg(QTest::currentTestFunction(), QTest::currentDataTag())};
}

// What both back-ends promise: the text from proper answers; else no text and one line
// naming the fault; never a secret, never past the time-out.
void check_backend(const Streams& s, const std::optional<QString>& text, bool proper,
                   const QString& why) {
    note(s);
    if (proper) {
        QCOMPARE(text, std::optional<QString>("text"));
        QCOMPARE(s.out, QByteArray());
    } else {
        QVERIFY(!text);
        QCOMPARE(s.out.count('\n'), 1);
        QVERIFY2(s.out.contains(why.toUtf8()), s.out.constData());
    }
    QCOMPARE(s.err, QByteArray());
    QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
    QVERIFY2(s.ms < kTotalMs + kSlackMs, qPrintable(QString::number(s.ms)));
}

}  // namespace

// Each client against servers that misbehave: each call must end in the client's documented
// failure within its time-out, write nothing but that, and leave no file half-written.
class TestBroken : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString savedCwd_;
    FreshDataHome home_;
    QTemporaryDir images_;
    const QByteArray image_ = image_bytes();

    QString image_path() const { return images_.filePath("page.png"); }

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        QVERIFY(write_file(image_path(), "\x89PNG\r\n\x1a\n not really an image"));
        test_pki();  // made before any timing starts
    }

    // The figure the README quotes.
    void cleanupTestCase() {
        qInfo(
            "longest a broken server held a client: %lld ms, in %s (time-outs: %ld ms to "
            "connect, %ld ms in all)",
            longest.ms, qPrintable(longest.row), kConnectMs, kTotalMs);
    }

    // Every case runs in an empty working folder of its own: the QR image goes there.
    void init() {
        savedCwd_ = QDir::currentPath();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir_->path()));
    }
    void cleanup() {
        QDir::setCurrent(savedCwd_);
        dir_.reset();
    }

    // The default back-end, plain HTTP: no text and one line naming the fault.
    void reapi_data() { add_rows(Client::Reapi); }
    void reapi() {
        QFETCH(int, fault);
        QFETCH(QString, cert);
        QFETCH(int, at);
        QFETCH(QString, why);
        Site site(Fault(fault), cert, at, {kTranslation});
        reapi::Config config = reapi::config_from(secrets::settings());
        config.host = site.broken.host();
        config.http = quick(config.http);
        config.rate = 1e9;  // unpaced
        std::optional<QString> text;
        const Streams s = captured([&] { text = reapi::Reapi(config).api("原文"); });
        check_backend(s, text, Fault(fault) == Fault::None, why);
    }

    // The advanced back-end, HTTPS: no text and one line naming the fault.
    void txapi_data() { add_rows(Client::Txapi); }
    void txapi() {
        QFETCH(int, fault);
        QFETCH(QString, cert);
        QFETCH(int, at);
        QFETCH(QString, why);
        Site site(Fault(fault), cert, at, {kTextTranslate});
        txapi::Config config = txapi::config_from(secrets::settings());
        config.host = site.broken.host();
        config.http = quick(config.http);
        std::optional<QString> text;
        const Streams s = captured([&] { text = txapi::Txapi(config).api("原文"); });
        check_backend(s, text, Fault(fault) == Fault::None && cert == "server", why);
    }

    // Recognition, HTTPS, at either step: no text and nothing written at all.
    void ocrapi_data() { add_rows(Client::Ocr); }
    void ocrapi() {
        QFETCH(int, fault);
        QFETCH(QString, cert);
        QFETCH(int, at);
        Site site(Fault(fault), cert, at, {token_answer(), kWords});
        ocrapi::Config config = ocrapi::config_from(secrets::settings());
        config.host = site.broken.host();
        config.http = quick(config.http);
        ocrapi::init(config);
        ocrapi::filePath = image_path();
        std::optional<QString> text;
        const Streams s = captured([&] { text = ocrapi::api(); });
        note(s);
        if (Fault(fault) == Fault::None && cert == "server") {
            QCOMPARE(text, std::optional<QString>("字"));
            QCOMPARE(s.out, QString("字\n").toUtf8());
        } else {
            QVERIFY(!text);
            QCOMPARE(s.out, QByteArray());
        }
        QCOMPARE(s.err, QByteArray());
        QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
        // Nothing is sent after the connection that went wrong: no recognition without a
        // token, no repeat.
        QCOMPARE(site.broken.connections(), at + 1);
        QVERIFY2(s.ms < kTotalMs + kSlackMs, qPrintable(QString::number(s.ms)));
        ocrapi::init(ocrapi::Config());
    }

    // The QR download, HTTPS, redirects followed: the fixed failure line, and the file whole
    // or absent.
    void wx_data() { add_rows(Client::Wx); }
    void wx() {
        QFETCH(int, fault);
        QFETCH(QString, cert);
        QFETCH(int, at);
        Site site(Fault(fault), cert, at, {image_}, "/cdn/qr.jpg");
        Settings settings = secrets::settings();
        settings.links.qr_url = QString("https://%1/cdn/qr.jpg").arg(site.broken.host());
        settings.ca_file = test_pki().ca;
        wx::Config config = wx::config_from(settings);
        config.http = quick(config.http);
        const Streams s = captured([&] { wx::run(config); });
        note(s);
        if (Fault(fault) == Fault::None && cert == "server") {
            QCOMPARE(s.out, QString("图片保存成功\n").toUtf8());
            QCOMPARE(entries("img"), QStringList{"qr.jpg"});
            QCOMPARE(read_all(wx::shown_file), image_);
        } else {
            QCOMPARE(s.out, QString("图片获取失败\n").toUtf8());
            QCOMPARE(entries("."), QStringList{"img"});
            QCOMPARE(entries("img"), QStringList{});
        }
        // A redirect loop is followed as far as the limit; plain http is never fetched.
        if (Fault(fault) == Fault::RedirectLoop) {
            QCOMPARE(site.broken.connections(), int(config.http.max_redirects) + 1);
        }
        QCOMPARE(site.plain.connections(), 0);
        QCOMPARE(s.err, QByteArray());
        QVERIFY2(s.ms < kTotalMs + kSlackMs, qPrintable(QString::number(s.ms)));
    }

    // The window with the program's own clients and time-outs, every service broken: the
    // start-up goes on without the image, the input box keeps its text, a failed rewrite
    // empties the output box, and no secret is written. Faults that end at once only: the
    // program's time-outs are long.
    void window_data() {
        QTest::addColumn<QString>("action");  // "默认接口", "高级接口" or "文字识别"
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("cert");
        const struct {
            const char* name;
            Fault fault;
            const char* cert;
        } faults[] = {
            {"cut mid-body", Fault::Cut, "server"},
            {"HTTP/0.9", Fault::Http09, "server"},
            {"body over the cap", Fault::HugeAnnounced, "server"},
            {"certificate for another host", Fault::None, "wronghost"},
        };
        for (const char* action : {"默认接口", "高级接口", "文字识别"}) {
            for (const auto& f : faults) {
                // The default back-end speaks plain HTTP: no certificate to get wrong.
                if (QString(action) == "默认接口" && QString(f.cert) != "server") continue;
                QTest::newRow(qPrintable(QString("%1, %2").arg(action, f.name)))
                    << QString(action) << int(f.fault) << QString(f.cert);
            }
        }
    }

    void window() {
        QFETCH(QString, action);
        QFETCH(int, fault);
        QFETCH(QString, cert);
        const QString tls = cert;
        BrokenServer qr({{Fault(fault), image_, {}}}, {cert_file(tls), test_pki().server_key});
        BrokenServer plain({{Fault(fault), kTranslation, {}}});
        BrokenServer tmt({{Fault(fault), kTextTranslate, {}}},
                         {cert_file(tls), test_pki().server_key});
        BrokenServer ocr({{Fault(fault), token_answer(), {}}},
                         {cert_file(tls), test_pki().server_key});
        Settings settings = secrets::settings();
        settings.translate.host = plain.host();
        settings.tmt.host = tmt.host();
        settings.ocr.host = ocr.host();
        settings.links.qr_url = QString("https://%1/cdn/qr.jpg").arg(qr.host());
        settings.ca_file = test_pki().ca;
        ocrapi::init(ocrapi::config_from(settings));

        std::unique_ptr<Example> w;
        bool answered = false;
        std::unique_ptr<QTimer> answerer;
        const Streams s = captured([&] {
            w = std::make_unique<Example>(settings);
            w->textboxedit->setPlainText("保留的原文");
            w->text_browser->setPlainText("earlier result");
            if (action == "文字识别") {
                answerer = on_next_modal([&](QWidget* modal) { choose_file(modal, image_path()); },
                                         &answered);
                QTest::mouseClick(w->buttonocr, Qt::LeftButton);
            } else {
                if (action == "高级接口") QTest::mouseClick(w->cb1, Qt::LeftButton);
                QTest::mouseClick(w->button, Qt::LeftButton);
            }
        });
        QCOMPARE(w->textboxedit->toPlainText(), QString("保留的原文"));
        QCOMPARE(entries("img"), QStringList{});
        QCOMPARE(qr.connections(), 1);
        QByteArray lines = QString("图片获取失败\n").toUtf8();
        if (action == "文字识别") {
            QVERIFY(answered);
            QCOMPARE(ocr.connections(), 1);
            QCOMPARE(w->text_browser->toPlainText(), QString("earlier result"));
            QCOMPARE(s.out, lines);
        } else {
            if (action == "高级接口") lines += "2\n";
            QCOMPARE((action == "高级接口" ? tmt : plain).connections(), 1);
            QVERIFY(w->text_browser->toPlainText().isEmpty());
            QVERIFY2(s.out.startsWith(lines), s.out.constData());
            QCOMPARE(s.out.count('\n'), lines.count('\n') + 1);
        }
        QCOMPARE(secrets::found_in(s.out + s.err), QByteArray());
        ocrapi::init(ocrapi::Config());
    }
};

QTEST_MAIN(TestBroken)
#include "tst_broken.moc"
