/*
 * Runs the txapi client against a local HTTPS server that stands in for the translation service.
 * The server checks each request's signature with tc3sign::sign, records the request and answers
 * with what the test supplies, so a translation that comes back also shows that the request was
 * signed properly. The tests then look at three sides: the recorded requests, the returned
 * optional text, and the captured output. A success must print nothing, a failure exactly one
 * line, and the secret key must appear nowhere.
 */
#include <QtTest>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "fakeserver.h"
#include "tc3sign.h"
#include "testpki.h"
#include "testutil.h"
#include "txapi.h"

using namespace std::chrono_literals;

namespace {

const char* const kSecretId = "AKIDfakeSecretId0000000000000000test";
const char* const kSecretKey = "fakeSecretKeyNeverOut00000000000";

const std::string kSignatureFailure =
    R"({"Response":{"Error":{"Code":"AuthFailure.SignatureFailure","Message":"fake: signature mismatch"},"RequestId":"fake"}})";

// Building the body with QJsonDocument escapes quotes, backslashes and control characters in the
// text, so the client has to undo real JSON escapes.
std::string success(const QString& targetText, const char* source = "zh") {
    QJsonObject response{{"TargetText", targetText},
                         {"Source", source},
                         {"Target", "en"},
                         {"RequestId", "000ee211-f19e-4a34-a214-e2bb1122d248"}};
    return QJsonDocument(QJsonObject{{"Response", response}}).toJson().toStdString();
}

// The machine translation service as far as the client sees it: checks each request's
// signature the way the service does and, when it holds, answers `reply(Target)`.
class FakeTmt {
public:
    using Reply = std::function<std::pair<int, std::string>(const QString& target)>;

    // The server starts last, when the reply, the mutex and the list exist, since its handlers use
    // them through this. The object must therefore stay where it is; its mutex also forbids
    // copying.
    explicit FakeTmt(Reply reply, const QString& cert = test_pki().server_cert)
        : reply_(std::move(reply)),
          server_([this](httplib::Server& s) { s.Post("/", handler()); }, cert,
                  test_pki().server_key) {}

    // Trusts the test authority, so the default server certificate is accepted. The short limits
    // keep a hanging test from lasting long; a test may shorten them further.
    txapi::Config config() const {
        txapi::Config c;
        c.secret_id = kSecretId;
        c.secret_key = kSecretKey;
        c.region = "ap-chengdu";
        c.host = server_.host();
        c.http.ca_file = test_pki().ca;
        c.http.connect_timeout_ms = 1000;
        c.http.total_timeout_ms = 2000;
        return c;
    }

    QString host() const { return server_.host(); }

    // Returns a copy made under the lock, as handler threads may still be adding to the list.
    std::vector<httplib::Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    int bad_signatures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bad_signatures_;
    }

private:
    // Signs the request again from what arrived and compares the whole Authorization value, so a
    // wrong date, scope or list of signed headers fails as well as a wrong signature.
    static bool signed_correctly(const httplib::Request& req) {
        bool isNumber = false;
        const qint64 timestamp =
            QByteArray::fromStdString(req.get_header_value("X-TC-Timestamp")).toLongLong(&isNumber);
        // A missing or non-numeric timestamp fails here, as does one more than 300 seconds from
        // now in either direction, even if its signature holds.
        if (!isNumber || qAbs(QDateTime::currentSecsSinceEpoch() - timestamp) > 300) return false;
        tc3sign::Input in;
        in.method = QByteArray::fromStdString(req.method);
        in.host = QByteArray::fromStdString(req.get_header_value("Host"));
        in.content_type = QByteArray::fromStdString(req.get_header_value("Content-Type"));
        in.body = QByteArray::fromStdString(req.body);
        in.timestamp = timestamp;
        // Fixed whatever host the client was given, so the client must arrive at the same service
        // for the address of this server.
        in.service = "tmt";
        in.secret_id = kSecretId;
        in.secret_key = kSecretKey;
        return req.get_header_value("Authorization") ==
               tc3sign::sign(in).authorization.toStdString();
    }

    httplib::Server::Handler handler() {
        return [this](const httplib::Request& req, httplib::Response& res) {
            const bool ok = signed_correctly(req);
            {
                // Requests are recorded before the answer is sent, and wrongly signed ones too, so
                // a test can look at them once the call has returned. The lock ends before reply_
                // runs; a reply that sleeps does not block requests().
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
                if (!ok) ++bad_signatures_;
            }
            if (!ok) {
                // The error stands in the JSON body and no error status is set, so a client that
                // looked at the status alone would miss it.
                res.set_content(kSignatureFailure, "application/json");
                return;
            }
            // A body that is not a JSON object gives an empty object, and the reply then gets an
            // empty target.
            const QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            const auto [status, content] = reply_(body.value("Target").toString());
            res.status = status;
            res.set_content(content, "application/json");
        };
    }

    Reply reply_;
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
    int bad_signatures_ = 0;
    FakeServer server_;  // last: its destructor stops the handlers that use the members above
};

// The lambda keeps copies of both values, since it outlives the arguments. It answers each target
// alike, so a test using it must count requests to notice a second call.
FakeTmt::Reply always(int status, const std::string& body) {
    return [=](const QString&) { return std::make_pair(status, body); };
}

// A body that does not parse gives an empty object; the comparison of its members then fails in
// the test.
QJsonObject body_of(const httplib::Request& req) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

}  // namespace

class TestTxapi : public QObject {
    Q_OBJECT

private slots:
    void serviceOf_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("service");
        // A name with dots gives its first label in lower case, without the port.
        QTest::newRow("service host") << "tmt.tencentcloudapi.com"
                                      << "tmt";
        QTest::newRow("with a port") << "tmt.tencentcloudapi.com:8443"
                                     << "tmt";
        QTest::newRow("upper case") << "TMT.TencentCloudAPI.com"
                                    << "tmt";
        // An address has no label to take a service from, so the default "tmt" is expected. In the
        // IPv6 form the colons inside the brackets must not be taken for the port.
        QTest::newRow("IPv4 address") << "127.0.0.1:4433"
                                      << "tmt";
        QTest::newRow("IPv6 address") << "[::1]:4433"
                                      << "tmt";
        QTest::newRow("single label") << "localhost:8443"
                                      << "localhost";
    }

    void serviceOf() {
        QFETCH(QString, host);
        QFETCH(QString, service);
        QCOMPARE(txapi::service_of(host), service);
    }

    // The fake answers only a correctly signed request, so a text back also proves the signature.
    void request_carriesTextUnchangedAndTheListedMembers_data() {
        QTest::addColumn<QString>("text");
        // "\\n" is a backslash and an n, next to real line breaks in the same text; the two must
        // arrive as different characters.
        QTest::newRow("quotes, backslashes, line breaks, Chinese")
            << QString::fromUtf8("他说：\"你好\"\\n 不是换行\nC:\\dir\\file\r\n第三行\t完");
        QTest::newRow("escape-like sequences") << QString::fromUtf8("\\\" \\u0041 \\\\\"");
        // A hex escape takes in every hex digit after it, so the blank after \x1f also ends the
        // escape.
        QTest::newRow("control characters and emoji") << QString::fromUtf8("\x01\x1f \u2028 😀 end");
        // An empty text is still sent: the test expects one request and a translation.
        QTest::newRow("empty") << QString();
    }

    void request_carriesTextUnchangedAndTheListedMembers() {
        QFETCH(QString, text);
        FakeTmt fake(always(200, success("ok")));
        // Comparing with an optional tells a missing result from an empty text.
        QCOMPARE(txapi::translate(fake.config(), text, "en"), std::optional<QString>("ok"));
        QCOMPARE(fake.bad_signatures(), 0);
        const std::vector<httplib::Request> requests = fake.requests();
        QCOMPARE(requests.size(), size_t(1));
        const httplib::Request& req = requests[0];

        QCOMPARE(req.method, std::string("POST"));
        QCOMPARE(req.target, std::string("/"));
        QCOMPARE(QString::fromStdString(req.get_header_value("Host")), fake.host());
        QVERIFY(QByteArray::fromStdString(req.get_header_value("Content-Type"))
                    .startsWith("application/json"));
        QCOMPARE(req.get_header_value("X-TC-Action"), std::string("TextTranslate"));
        QCOMPARE(req.get_header_value("X-TC-Version"), std::string("2018-03-21"));
        QCOMPARE(req.get_header_value("X-TC-Region"), std::string("ap-chengdu"));
        QVERIFY(QByteArray::fromStdString(req.get_header_value("Authorization"))
                    .startsWith(QByteArray("TC3-HMAC-SHA256 Credential=") + kSecretId + "/"));

        const QJsonObject body = body_of(req);
        // keys() is sorted, so this says nothing of the order sent, but it does show that no
        // member is missing or added.
        QCOMPARE(body.keys(), QStringList({"ProjectId", "Source", "SourceText", "Target"}));
        QCOMPARE(body.value("SourceText").toString(), text);
        QCOMPARE(body.value("Source").toString(), QString("auto"));
        QCOMPARE(body.value("Target").toString(), QString("en"));
        QVERIFY(body.value("ProjectId").isDouble());
        QCOMPARE(body.value("ProjectId").toDouble(), 0.0);

        QVERIFY(req.body.find(kSecretKey) == std::string::npos);
        // Authorization is among these headers: it may carry the id and the signature, but not the
        // key.
        for (const auto& header : req.headers) {
            QVERIFY(header.second.find(kSecretKey) == std::string::npos);
        }
    }

    void api_translatesToEnglishThenTheEnglishToChinese() {
        const QString english = QString::fromUtf8("He said \"hi\" \\ twice");
        // The answer depends on the target, which shows the order of the calls. The lambda refers
        // to english, which is declared before the server and so outlives it.
        FakeTmt fake([&](const QString& target) {
            return std::make_pair(
                200, success(target == "en" ? english : QString::fromUtf8("他说了两次嗨")));
        });
        CaptureFd out;
        const std::optional<QString> result = txapi::Txapi(fake.config()).api("你好");
        // The caller gets the text as the return value; a success prints nothing.
        QVERIFY(out.take().isEmpty());
        QCOMPARE(result, std::optional<QString>(QString::fromUtf8("他说了两次嗨")));
        const std::vector<httplib::Request> requests = fake.requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(body_of(requests[0]).value("SourceText").toString(), QString::fromUtf8("你好"));
        QCOMPARE(body_of(requests[0]).value("Target").toString(), QString("en"));
        // The second call sends the decoded English. Had the JSON escapes been kept, the quotes
        // and the backslash would differ here.
        QCOMPARE(body_of(requests[1]).value("SourceText").toString(), english);
        QCOMPARE(body_of(requests[1]).value("Target").toString(), QString("zh"));
        QCOMPARE(fake.bad_signatures(), 0);
    }

    void result_isExactlyTargetText_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QByteArray id = "\"RequestId\":\"000ee211-f19e-4a34-a214-e2bb1122d248\"";
        QTest::newRow("single word")
            << R"({"Response":{"TargetText":"hello","Source":"zh","Target":"en",)" + id + "}}"
            << "hello";
        // The source code may be longer than two characters and must not affect the text.
        QTest::newRow("source code of five characters")
            << R"({"Response":{"TargetText":"Hello","Source":"zh-TW","Target":"en",)" + id + "}}"
            << "Hello";
        // The service escapes them in its JSON; the result must not keep the escapes.
        QTest::newRow("escaped quote and backslash")
            << QByteArray::fromStdString(success("say \"hi\" \\ now")) << "say \"hi\" \\ now";
        // The blanks at both ends belong to the translation and must not be trimmed.
        QTest::newRow("long text with blanks and Chinese")
            << QByteArray(
                   R"({"Response":{"TargetText":" 这是一段 很长的文本，with blanks 和中文。 ",)"
                   R"("Source":"en","Target":"zh",)") +
                   id + "}}"
            << QString::fromUtf8(" 这是一段 很长的文本，with blanks 和中文。 ");
        // TargetText is found by its name, wherever it stands, and unknown members are ignored.
        QTest::newRow("other members first, added members")
            << R"({"Response":{"UsedAmount":12,)" + id +
                   R"(,"Source":"en","Target":"zh","TargetText":"你好"}})"
            << QString::fromUtf8("你好");
        // An empty string is a success. The result must hold an empty text, not be without a
        // value, as it is after a failure.
        QTest::newRow("empty translation")
            << R"({"Response":{"TargetText":"",)" + id + "}}" << QString("");
    }

    void result_isExactlyTargetText() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        FakeTmt fake(always(200, body.toStdString()));
        CaptureFd out;
        const std::optional<QString> result = txapi::translate(fake.config(), "x", "en");
        QVERIFY(out.take().isEmpty());
        QCOMPARE(result, std::optional<QString>(text));
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A part that the printed line must contain, not the whole line.
        QTest::addColumn<QByteArray>("line");
        // The line is made of the code, the message and the request id from the body, although the
        // HTTP status is 200.
        QTest::newRow("service error")
            << 200
            << QByteArray(R"({"Response":{"Error":{"Code":)"
                          R"("FailedOperation.NoFreeAmount","Message":)"
                          R"("free amount used up"},"RequestId":"r-42"}})")
            << QByteArray(
                   "FailedOperation.NoFreeAmount: free amount "
                   "used up (RequestId r-42)");
        // The status outweighs the body: even a complete translation is refused when it comes with
        // 500.
        QTest::newRow("status 500 with a good body")
            << 500 << QByteArray::fromStdString(success("hello")) << QByteArray("HTTP status 500");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>bad gateway</html>")
                                  << QByteArray("not JSON");
        QTest::newRow("no Response")
            << 200 << QByteArray(R"({"TargetText":"hello"})") << QByteArray("no Response");
        QTest::newRow("no TargetText") << 200 << QByteArray(R"({"Response":{"RequestId":"r"}})")
                                       << QByteArray("no TargetText");
        // A value of another type is reported like a missing one; the 5 is not turned into a text.
        QTest::newRow("TargetText not a string")
            << 200 << QByteArray(R"({"Response":{"TargetText":5,"RequestId":"r"}})")
            << QByteArray("no TargetText");
    }

    // A failed English call: no text, exactly one line, no Chinese call, no secret anywhere.
    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, line);
        FakeTmt fake(always(status, body.toStdString()));
        CaptureFd out;
        CaptureFd err(STDERR_FILENO);
        const std::optional<QString> result = txapi::Txapi(fake.config()).api("你好");
        // Both outputs are taken before the first check, so QtTest's own report of a failure is
        // not counted among the printed lines.
        const QByteArray printed = out.take();
        const QByteArray errors = err.take();
        QVERIFY(!result);
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY2(printed.contains(line), printed.constData());
        QVERIFY(!printed.contains(kSecretKey));
        QVERIFY(!errors.contains(kSecretKey));
        // The server would have answered a second call too, so one request shows that api stopped
        // after the first failure.
        QCOMPARE(fake.requests().size(), size_t(1));
        QCOMPARE(fake.bad_signatures(), 0);
    }

    void transportFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("refused") << "refused" << QByteArray("connect");
        QTest::newRow("time-out") << "time-out" << QByteArray("timeout");
        // The server's certificate comes from an authority the client has not been told to trust.
        QTest::newRow("certificate of an unknown authority")
            << "rogue" << QByteArray("certificate");
        QTest::newRow("no host set") << "no host" << QByteArray("no host");
    }

    void transportFailures() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, line);
        const QString cert = kind == "rogue" ? test_pki().rogue_cert : test_pki().server_cert;
        // The reply takes 800 ms against the limit of 200 ms set below, which makes the time-out
        // row fail. The other rows fail before a reply is due, so they can share it.
        FakeTmt fake(
            [](const QString&) {
                std::this_thread::sleep_for(800ms);
                return std::make_pair(200, success("late"));
            },
            cert);
        txapi::Config config = fake.config();
        // Applies to each row, so the refused and rejected connections must also be reported
        // within the short limit, each by its own cause.
        config.http.total_timeout_ms = 200;
        if (kind == "refused") config.host = QStringLiteral("127.0.0.1:%1").arg(refused_port());
        if (kind == "no host") config.host.clear();
        CaptureFd out;
        CaptureFd err(STDERR_FILENO);
        const std::optional<QString> result = txapi::Txapi(config).api("x");
        const QByteArray printed = out.take();
        QVERIFY(!result);
        QCOMPARE(printed.count('\n'), 1);
        // The output is lower-cased before the search, so the expected parts must be written in
        // lower case; the wording's case is left open.
        QVERIFY2(printed.toLower().contains(line), printed.constData());
        QVERIFY(!printed.contains(kSecretKey));
        QVERIFY(!err.take().contains(kSecretKey));
        // The certificate must be refused before anything is sent: no request arrives, so neither
        // the text nor the Authorization header reaches the unknown server.
        if (kind == "rogue") QCOMPARE(fake.requests().size(), size_t(0));
    }
};

// Provides a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestTxapi)
#include "tst_txapi.moc"
