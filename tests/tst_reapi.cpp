/*
 * Runs the translation client against a local HTTP server that records what it receives, and
 * checks signing, query encoding, the switch from GET to POST, the handling of bad answers and the
 * two-step rewrite through English and back. A test sets the fake's reply, takes a config that
 * points at the fake, makes the call, then inspects the recorded requests and the captured output.
 * The salt is random, so tests read it from the request and rebuild the expected target and
 * signature from it.
 */
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "fakeserver.h"
#include "reapi.h"
#include "testutil.h"
#include "transsign.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Signs the requests, and is also the text the failure tests search for in captured output, so it
// must stay distinctive enough not to turn up there by chance.
const char* const kKey = "SIGNING_KEY_never_out";

// A translation service that records every request and answers with `reply(to)`.
struct FakeTranslator {
    // Must be set before the first request, since calling an empty std::function throws. It runs
    // in the server's handler, not in the test's own flow.
    std::function<std::string(const std::string& to)> reply;
    // Guards requests and times, which handlers append to together, so index i in both means the
    // same request.
    std::mutex mutex;
    std::vector<httplib::Request> requests;
    std::vector<Clock::time_point> times;
    // Declared last on purpose: members are destroyed in reverse order, so the server goes before
    // the reply, mutex and vectors that its handlers use.
    FakeServer server{[this](httplib::Server& s) {
        s.Get("/api/trans/vip/translate",
              [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // A long request comes as a form; its members are read as the query's would be.
        s.Post("/api/trans/vip/translate",
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
                   // The request is const and a content-reader handler gets its body unread, so a
                   // copy takes the body and the parsed fields. After that, get_param_value works
                   // alike for GET and POST.
                   httplib::Request form = req;
                   form.body = read_body(reader);
                   httplib::detail::parse_query_text(form.body, form.params);
                   answer(form, res);
               });
    }};

    void answer(const httplib::Request& req, httplib::Response& res) {
        {
            // The lock covers only the recording. The request is stored before the reply is sent,
            // so it is there once the client has its answer, and a slow reply does not hold the
            // mutex.
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(req);
            times.push_back(Clock::now());
        }
        res.set_content(reply(req.get_param_value("to")), "application/json");
    }

    // The default rate is so high that requests are in effect not spaced out; a test of the
    // spacing passes its own.
    reapi::Config config(double rate = 1e9) {
        reapi::Config c;
        c.app_id = "20150630000000011";
        c.key = kKey;
        c.host = server.host();
        c.http.connect_timeout_ms = 1000;
        c.http.total_timeout_ms = 1000;
        c.rate = rate;
        return c;
    }
};

// dst is pasted into the JSON without escaping, so it must hold no quote, backslash or line break.
std::string answer(const std::string& dst) {
    return R"({"from":"zh","to":"en","trans_result":[{"src":"x","dst":")" + dst + R"("}]})";
}

}  // namespace

class TestReapi : public QObject {
    Q_OBJECT

private slots:
    void sign_matchesThePublishedExample() {
        // The arguments are app id, text, salt and key, in that order; the result is 32 lower-case
        // hex digits.
        QCOMPARE(transsign::sign("2015063000000001", "apple", "1435660288", "12345678"),
                 QString("f89f9594663708c1605f3d736d01d2d4"));
    }

    void encodeQuery_data() {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QByteArray>("encoded");
        // The expected values are wrapped in QByteArray because Qt Test stores a bare literal as a
        // QString, which would not match the column's type.
        QTest::newRow("kept as is") << "Az09_.-~/" << QByteArray("Az09_.-~/");
        // A blank becomes %20, not +, and a real + becomes %2B, so form decoding cannot confuse
        // the two.
        QTest::newRow("blank & +") << "a b&c+d" << QByteArray("a%20b%26c%2Bd");
        // Each character is three UTF-8 bytes and so nine encoded ones: 苹 gives %E8%8B%B9.
        QTest::newRow("chinese, upper-case hex")
            << QString::fromUtf8("苹果") << QByteArray("%E8%8B%B9%E6%9E%9C");
        QTest::newRow("line break, = ? #") << "a\nb=c?d#" << QByteArray("a%0Ab%3Dc%3Fd%23");
    }

    void encodeQuery() {
        QFETCH(QString, q);
        QFETCH(QByteArray, encoded);
        QCOMPARE(transsign::encode_query(q), encoded);
    }

    void salt_coversBothEnds() {
        // The fixed seed makes every run draw the same salts.
        QRandomGenerator generator(20240101);
        bool low = false, high = false;
        // The range has 32,769 values, so an even draw would hit each end about 61 times in
        // 2,000,000 tries; the loop stops once both have been seen.
        for (int i = 0; i < 2000000 && !(low && high); ++i) {
            const int salt = transsign::draw_salt(generator);
            QVERIFY(salt >= 32768 && salt <= 65536);
            low |= salt == 32768;
            high |= salt == 65536;
        }
        QVERIFY(low);
        QVERIFY(high);
    }

    void request_targetInItsOrderWithRawSignature() {
        FakeTranslator fake;
        fake.reply = [](const std::string&) { return answer("ok"); };
        const QString q = QString::fromUtf8("苹果 & a+b/c");
        QVERIFY(reapi::translate(fake.config(), q, "en"));
        // Read without the mutex: translate has returned with its answer, so the handler has
        // already recorded the request.
        QCOMPARE(fake.requests.size(), size_t(1));
        const httplib::Request& req = fake.requests[0];
        const std::string salt = req.get_param_value("salt");
        const int saltValue = std::stoi(salt);
        QVERIFY(saltValue >= 32768 && saltValue <= 65536);
        // The signature covers the raw text; signing the percent-encoded form would give a
        // different value.
        const QString sign =
            transsign::sign("20150630000000011", q, QString::fromStdString(salt), kKey);
        const std::string expected =
            "/api/trans/vip/translate?appid=20150630000000011&q="
            "%E8%8B%B9%E6%9E%9C%20%26%20a%2Bb/c&from=auto&to=en&salt=" +
            salt + "&sign=" + sign.toStdString();
        // httplib's target is the undecoded request line, so this also checks member order and
        // escaping, which parsed parameters would hide.
        QCOMPARE(req.target, expected);
        QCOMPARE(req.method, std::string("GET"));
        QVERIFY(req.body.empty());
    }

    void longTarget_data() {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QByteArray>("method");
        reapi::Config config;
        // Must equal the app id in FakeTranslator::config, since its length is part of rest.
        config.app_id = "20150630000000011";
        // Salts have five digits, so every target of one text has the same length.
        const int rest = int(reapi::request_target(config, "", "en", 40000).size());
        // rest is the target's length with an empty text, and each `a` encodes to one byte, so
        // 8000 - rest of them land exactly on the limit.
        QTest::newRow("target of 8,000 bytes: GET")
            << QString(8000 - rest, 'a') << QByteArray("GET");
        QTest::newRow("target of 8,001 bytes: POST")
            << QString(8001 - rest, 'a') << QByteArray("POST");
        QString chinese;
        // 1,000 characters at nine encoded bytes each make 9,000 bytes, over the limit although
        // the text itself is short.
        for (int i = 0; i < 1000; ++i) chinese += QChar(0x4E00 + i);
        QTest::newRow("1,000 Chinese characters, about 9 KB: POST")
            << chinese << QByteArray("POST");
        // The 3,000 characters force a POST; the tail holds what form decoding would alter if it
        // went unescaped.
        QTest::newRow("& + = / and line breaks in a POST")
            << QString(3000, QChar(0x82F9)) + "\na & b+c=d/e\r\n"
            << QByteArray("POST");
    }

    // A target over 8,000 bytes goes as a form POST with the same members, order, encoding and
    // signature; up to 8,000 it is the GET it always was.
    void longTarget() {
        QFETCH(QString, q);
        QFETCH(QByteArray, method);
        FakeTranslator fake;
        fake.reply = [](const std::string&) { return answer("ok"); };
        QCOMPARE(reapi::translate(fake.config(), q, "en"), std::optional<QString>("ok"));
        QCOMPARE(fake.requests.size(), size_t(1));
        const httplib::Request& req = fake.requests[0];
        QCOMPARE(QByteArray::fromStdString(req.method), method);
        const std::string salt = req.get_param_value("salt");
        // Rebuilt with the salt the server saw, so that the two can be compared byte for byte.
        const std::string target = reapi::request_target(fake.config(), q, "en", std::stoi(salt));
        if (method == "GET") {
            QCOMPARE(req.target.size(), size_t(target.size()));
            QCOMPARE(req.target, target);
            QVERIFY(req.body.empty());
        } else {
            QCOMPARE(req.target, std::string("/api/trans/vip/translate"));
            QCOMPARE(req.get_header_value("Content-Type"),
                     std::string("application/x-www-form-urlencoded"));
            // The body is exactly the part of the GET target after the question mark.
            QCOMPARE(req.body, target.substr(target.find('?') + 1));
        }
        // What the service checks: the decoded text and its signature over the raw text.
        QCOMPARE(QString::fromStdString(req.get_param_value("q")), q);
        QCOMPARE(QString::fromStdString(req.get_param_value("sign")),
                 transsign::sign("20150630000000011", q, QString::fromStdString(salt), kKey));
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("body");
        // A fragment that the printed line must contain, not the whole line.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QByteArray("not JSON");
        QTest::newRow("not UTF-8")
            << QByteArray("{\"trans_result\":[{\"dst\":\"\xff\xfe\"}]}") << QByteArray("UTF-8");
        QTest::newRow("no trans_result")
            << QByteArray("{\"from\":\"en\"}") << QByteArray("no trans_result");
        QTest::newRow("empty trans_result")
            << QByteArray("{\"trans_result\":[]}") << QByteArray("empty");
        QTest::newRow("element without dst")
            << QByteArray("{\"trans_result\":[{\"src\":\"a\"}]}") << QByteArray("no dst");
        QTest::newRow("dst not a string")
            << QByteArray("{\"trans_result\":[{\"dst\":5}]}") << QByteArray("no dst");
        QTest::newRow("array, not object")
            << QByteArray("[1,2]") << QByteArray("not a JSON object");
        QTest::newRow("error object")
            << QByteArray(R"({"error_code":"54001","error_msg":"Invalid Sign"})")
            << QByteArray("54001: Invalid Sign");
        // The code may come as a number as well as a string, and is printed the same way.
        QTest::newRow("numeric error code")
            << QByteArray(R"({"error_code":52003,"error_msg":"UNAUTHORIZED USER"})")
            << QByteArray("52003: UNAUTHORIZED");
    }

    // Each failure gives no text, exactly one line, and the English failure ends the rewrite.
    void failures() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, line);
        FakeTranslator fake;
        fake.reply = [&](const std::string&) { return body.toStdString(); };
        reapi::Reapi backend(fake.config());
        CaptureFd out;
        // Standard error is captured apart from the default stream, so the key is looked for in
        // both while only the default one must hold the single line.
        CaptureFd err(STDERR_FILENO);
        QVERIFY(!backend.api("你好"));
        const QByteArray printed = out.take();
        QVERIFY(!err.take().contains(kKey));
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY2(printed.contains(line), printed.constData());
        QVERIFY(!printed.contains(kKey));
        // One request means neither a retry nor a second step into Chinese.
        QCOMPARE(fake.requests.size(), size_t(1));
    }

    void transportFailures_data() {
        QTest::addColumn<int>("kind");
        // The numbers select the set-up in transportFailures. Kind 1 has no branch there, because
        // the slow reply alone causes the time-out.
        QTest::newRow("refused") << 0;
        QTest::newRow("time-out") << 1;
        QTest::newRow("no host set") << 2;
        QTest::newRow("option refused by libcurl") << 3;
    }

    void transportFailures() {
        QFETCH(int, kind);
        FakeTranslator fake;
        fake.reply = [](const std::string&) {
            std::this_thread::sleep_for(800ms);
            return answer("late");
        };
        reapi::Config config = fake.config();
        // Well below the reply's 800 ms, so a request that reaches the fake runs out of time.
        config.http.total_timeout_ms = 200;
        if (kind == 0) config.host = QStringLiteral("127.0.0.1:%1").arg(refused_port());
        if (kind == 2) config.host.clear();
        if (kind == 3) http::testing::refuse_option("CURLOPT_URL");
        CaptureFd out;
        QVERIFY(!reapi::Reapi(config).api("x"));
        http::testing::refuse_option(nullptr);
        const QByteArray printed = out.take();
        if (kind == 3) QVERIFY2(printed.contains("CURLOPT_URL"), printed.constData());
        // The refused option stops the call before anything is sent.
        if (kind == 3) QCOMPARE(fake.requests.size(), size_t(0));
        QCOMPARE(printed.count('\n'), 1);
        // With one line break counted above, more than one byte means the line is not blank.
        QVERIFY(printed.size() > 1);
        QVERIFY(!printed.contains(kKey));
    }

    void api_roundTripStartsItsRequestsOneSecondApart() {
        FakeTranslator fake;
        // The reply depends on the target language, so the two steps can be told apart: 你好 becomes
        // hello, and hello becomes 你好呀.
        fake.reply = [](const std::string& to) { return answer(to == "en" ? "hello" : "你好呀"); };
        const std::optional<QString> result = reapi::Reapi(fake.config(1)).api("你好");
        QCOMPARE(result, std::optional<QString>(QString::fromUtf8("你好呀")));
        QCOMPARE(fake.requests.size(), size_t(2));
        QCOMPARE(fake.requests[0].get_param_value("q"), std::string("你好"));
        QCOMPARE(fake.requests[0].get_param_value("to"), std::string("en"));
        QCOMPARE(fake.requests[1].get_param_value("q"), std::string("hello"));
        QCOMPARE(fake.requests[1].get_param_value("to"), std::string("zh"));
        // A rate of 1 means one request per second. The times are taken on arrival, with a steady
        // clock that changes to the system time cannot disturb.
        QVERIFY(fake.times[1] - fake.times[0] >= 1000ms);
    }

    void result_joinsEveryLineAndIgnoresTheStatus() {
        // Lends only its config; the host is replaced below, so the request goes to the second
        // server.
        FakeTranslator fake;
        FakeServer server([](httplib::Server& s) {
            s.Get("/api/trans/vip/translate", [](const httplib::Request&, httplib::Response& res) {
                // The body is still parsed under a 500. Its empty dst keeps its place as an empty
                // line, so three elements give 第一行, a blank line and 第三行.
                res.status = 500;
                res.set_content(
                    R"({"trans_result":[{"dst":"第一行"},{"dst":""},{"dst":"第三行"}]})",
                    "application/json");
            });
        });
        reapi::Config config = fake.config();
        config.host = server.host();
        QCOMPARE(reapi::translate(config, "a\nb\nc", "zh"),
                 std::optional<QString>(QString::fromUtf8("第一行\n\n第三行")));
    }

    void emptyText_isSentToo() {
        FakeTranslator fake;
        fake.reply = [](const std::string&) { return answer(""); };
        // An empty translation is a value and not a failure: the optional is set and holds an
        // empty string, and the empty English text still goes on to the second step.
        QCOMPARE(reapi::Reapi(fake.config()).api(QString()), std::optional<QString>(QString()));
        QCOMPARE(fake.requests.size(), size_t(2));
        QCOMPARE(fake.requests[0].get_param_value("q"), std::string());
    }
};

// Creates a QCoreApplication but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestReapi)
#include "tst_reapi.moc"
