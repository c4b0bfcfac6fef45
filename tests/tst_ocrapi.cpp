/*
 * Runs the ocrapi client against a local HTTPS service that hands out numbered tokens and canned
 * recognition answers, and checks both sides of the exchange. A typical test sets the replies of a
 * FakeOcr, passes its config() to ocrapi::init() and calls run(), which recognises the file named
 * by the global ocrapi::filePath. The test then compares the returned text, what went to the two
 * output streams and the requests the fake recorded. The key and token texts hold marker words, so
 * a leak into the output is found by a plain search. Since filePath is shared state, it is set
 * again before each test row.
 */
#include <sys/stat.h>
#include <QtTest>
#include <functional>
#include <mutex>

#include "fakeserver.h"
#include "ocrapi.h"
#include "testpki.h"
#include "testutil.h"

namespace {

// Real keys are letters and digits; these carry form delimiters to prove the encoding. Their
// marker words, and the tokens', must never show in what the program writes.
const char kApiKey[] = "APIKEY+never/out&x=1";
// The blank and the '%' must arrive as "%20" and "%25"; a '%' sent raw would be read as the start
// of an escape.
const char kSecretKey[] = "SECRETKEY never%out";
// Searched with case, so a message that speaks of a "token" or "access_token" is no leak, while
// "24.TOKEN1.2592000" is.
const QByteArray kMarkers[] = {"APIKEY", "SECRETKEY", "TOKEN"};

// The expires argument is a piece of raw JSON with its own leading comma, so an empty string
// leaves the member out altogether. With n = 1 and the default the answer begins
// {"access_token":"24.TOKEN1.2592000","expires_in":2592000.
std::string token_answer(int n, const char* expires = R"(,"expires_in":2592000)") {
    return R"({"access_token":"24.TOKEN)" + std::to_string(n) + R"(.2592000")" + expires +
           R"(,"scope":"public brain_all_scope"})";
}

// The words go in without JSON escaping, so a caller must not pass quotes, backslashes or control
// characters. The log_id is beyond 2^53, where a double no longer holds each integer exactly.
std::string words_answer(const std::string& words) {
    return R"({"log_id":1234567890123456789,"words_result_num":1,"words_result":[{"words":")" +
           words + R"("}],"direction":0})";
}

const char kRejected[] = R"({"log_id":1,"error_code":110,"error_msg":"Access token invalid"})";

// A form body's members, decoded. '+' is left as it is: the client must never send one raw.
QMap<QByteArray, QByteArray> form(const std::string& body, QMap<QByteArray, QByteArray>* raw) {
    // Splitting comes before decoding, so an encoded "%26" stays inside its value. Were the '&' of
    // kApiKey sent raw, a member named "x" would appear here and the comparison of the names would
    // fail.
    QMap<QByteArray, QByteArray> members;
    for (const QByteArray& pair : QByteArray::fromStdString(body).split('&')) {
        const int eq = pair.indexOf('=');
        const QByteArray name = pair.left(eq), value = pair.mid(eq + 1);
        (*raw)[name] = value;
        // A name sent twice keeps its last value. The raw map is added to and not cleared, so one
        // map can serve several bodies, as in the test of the two forms.
        members[name] = QByteArray::fromPercentEncoding(value);
    }
    return members;
}

// Tells whether a raw form value holds nothing but '%' and the characters that need no encoding.
// An empty value passes too, so callers also compare the decoded value.
bool only_encoded(const QByteArray& value) {
    for (const char c : value) {
        if (!(QChar::isLetterOrNumber(c) || c == '%' || c == '-' || c == '.' || c == '_' ||
              c == '~')) {
            return false;
        }
    }
    return true;
}

// The token and recognition service on HTTPS, counting what it is asked. Tokens are numbered
// from 1: "24.TOKEN1.2592000", "24.TOKEN2.2592000", ...
struct FakeOcr {
    // Both replies are called on the server's threads at the time of the request. A test may
    // replace them, but only while no request is under way, since the handlers read them without
    // the lock.
    std::function<std::string(int n)> token_reply = [](int n) { return token_answer(n); };
    std::function<std::string(const std::string& token)> ocr_reply = [](const std::string&) {
        return words_answer("ok");
    };
    // Guards the two vectors against handlers running at once. The tests read them without it,
    // once run() has returned and the request they look at has been answered.
    std::mutex mutex;
    std::vector<httplib::Request> tokens, recognitions;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the server
    // starts after the replies, mutex and vectors exist and goes before they do. Its handlers hold
    // this, so the object must stay where it was built.
    FakeServer server{
        [this](httplib::Server& s) {
            s.Post("/oauth/2.0/token", [this](const httplib::Request& req, httplib::Response& res) {
                int n;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    tokens.push_back(req);
                    // Counted under the same lock as the insertion, so n is the place of this very
                    // request: the first gets 1, and tokens[n - 1] is the request that received
                    // token n.
                    n = static_cast<int>(tokens.size());
                }
                // The reply is made after the lock is released, so a slow one holds up no other
                // request. No status is set, so even an error text arrives with status 200 and the
                // client has the body alone to judge by.
                res.set_content(token_reply(n), "application/json");
            });
            s.Post("/rest/2.0/ocr/v1/webimage", [this](const httplib::Request& req,
                                                       httplib::Response& res) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    recognitions.push_back(req);
                }
                res.set_content(ocr_reply(req.get_param_value("access_token")), "application/json");
            });
        },
        test_pki().server_cert, test_pki().server_key};

    // Returns a fresh copy, which a test may change before handing it to ocrapi::init(). The CA
    // file is the one that lets the client verify the fake's certificate. The time limits are
    // generous for a local server; the time-out row lowers one of them.
    ocrapi::Config config() const {
        ocrapi::Config c;
        c.app_id = "12345678";
        c.api_key = kApiKey;
        c.secret_key = kSecretKey;
        c.host = server.host();
        c.http.connect_timeout_ms = 2000;
        c.http.total_timeout_ms = 2000;
        c.http.ca_file = test_pki().ca;
        return c;
    }
};

// What one recognition gave. An absent text means failure, while a present but empty text is a
// success on an image without words.
struct Run {
    std::optional<QString> text;
    QByteArray out, err;
    // Looks in both streams, so a key or token in an error message counts as much as one in the
    // normal output.
    bool leaks() const {
        for (const QByteArray& marker : kMarkers) {
            if (out.contains(marker) || err.contains(marker)) return true;
        }
        return false;
    }
};

// One recognition of filePath with both standard streams captured.
Run run() {
    // Both captures start before api() is called, so whatever it writes from its first step on is
    // caught.
    CaptureFd out;
    CaptureFd err(STDERR_FILENO);
    Run r;
    r.text = ocrapi::api();
    r.out = out.take();
    r.err = err.take();
    return r;
}

}  // namespace

// Qt Test calls initTestCase() once, init() before each test function or data row, and pairs each
// test with the _data function of the same name. The temporary folder lives as long as this
// object, so files made by one row are still there for later ones.
class TestOcrapi : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString image_;
    // Bytes whose base64 holds '+', '/' and '=', and a NUL and line break besides.
    const QByteArray bytes_ = QByteArray("\xfb\xff\xbf\x00\r\n\xff\xfe", 8);

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The eight bytes encode to "+/+/AA0K//4=". The check guards the test data: without these
        // three characters the encoding of the image member would not really be tried.
        const QByteArray base64 = bytes_.toBase64();
        QVERIFY(base64.contains('+') && base64.contains('/') && base64.contains('='));
        image_ = dir_.filePath("scan.png");
        QVERIFY(write_file(image_, bytes_));
    }

    // Needed before each row because otherFailures() points filePath at other files or clears it,
    // and those changes would otherwise reach the next row.
    void init() { ocrapi::filePath = image_; }

    // Setting up must cost no request; a token is asked for when a recognition needs one.
    void init_sendsNothing() {
        FakeOcr fake;
        ocrapi::init(fake.config());
        QVERIFY(fake.tokens.empty());
        QVERIFY(fake.recognitions.empty());
    }

    void fileContent_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");  // -1: whatever the file holds, but something
        QTest::newRow("link to a regular file") << "link" << qint64(8);
        // The cap itself is still allowed. Its other side, one byte more, is a row of
        // otherFailures().
        QTest::newRow("exactly the size cap") << "cap" << ocrapi::max_image_size;
        QTest::newRow("regular file that reports size 0") << "proc" << qint64(-1);
    }

    // Regular files are read whole, whatever size the file system reports for them.
    void fileContent() {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QString path = "/proc/self/status";
        if (kind == "link") {
            path = dir_.filePath("link.png");
            // QFile::link() fails when the name already exists, so a leftover link is removed
            // first. This removes the link and not the image it points to.
            QFile::remove(path);
            QVERIFY(QFile::link(image_, path));
        }
        if (kind == "cap") {
            QFile cap(dir_.filePath("cap.png"));
            QVERIFY(cap.open(QIODevice::WriteOnly));
            QVERIFY(cap.resize(size));  // sparse: costs no disk
            // The QFile closes at the end of this block, before the content is read through the
            // path.
            path = cap.fileName();
        }
        const std::optional<QByteArray> content = ocrapi::get_file_content(path);
        // Ends the test when there is no content, so the lines below may dereference it.
        QVERIFY(content);
        if (size >= 0) QCOMPARE(content->size(), size);
        if (kind == "link") QCOMPARE(*content, bytes_);
        // On Linux /proc/self/status reports size 0 and yet has text that begins with "Name:". A
        // reader that trusted the reported size would return nothing here.
        if (kind == "proc") QVERIFY(content->startsWith("Name:"));
    }

    void requests_carryTheFormsTheServiceExpects() {
        FakeOcr fake;
        ocrapi::init(fake.config());
        const Run r = run();
        QCOMPARE(r.text, std::optional<QString>("ok"));
        QVERIFY(!r.leaks());
        // These two counts come before the indexing below: a failed QCOMPARE leaves the function,
        // so element 0 is known to exist.
        QCOMPARE(fake.tokens.size(), size_t(1));
        QCOMPARE(fake.recognitions.size(), size_t(1));

        // The keys travel in the body only, never in the address.
        const httplib::Request& token = fake.tokens[0];
        // The target is the address with its query string, so equality with the bare path proves
        // that nothing was appended. The recognition below compares path instead, as its token
        // does travel in the query.
        QCOMPARE(token.target, std::string("/oauth/2.0/token"));
        QCOMPARE(token.get_header_value("Content-Type"),
                 std::string("application/x-www-form-urlencoded"));
        QMap<QByteArray, QByteArray> raw;
        QMap<QByteArray, QByteArray> members = form(token.body, &raw);
        // QMap gives its keys in sorted order, so the list holds whatever order the client sent,
        // and a missing or extra member fails.
        QCOMPARE(members.keys(), QList<QByteArray>({"client_id", "client_secret", "grant_type"}));
        QCOMPARE(members["grant_type"], QByteArray("client_credentials"));
        QCOMPARE(members["client_id"], QByteArray(kApiKey));
        QCOMPARE(members["client_secret"], QByteArray(kSecretKey));
        // The decoded comparison above cannot see a raw '+', since form() leaves it as it is and
        // it would match. The raw value has to show that it was sent as "%2B".
        QVERIFY(only_encoded(raw["client_id"]) && only_encoded(raw["client_secret"]));

        const httplib::Request& ocr = fake.recognitions[0];
        QCOMPARE(ocr.path, std::string("/rest/2.0/ocr/v1/webimage"));
        QCOMPARE(ocr.get_param_value("access_token"), std::string("24.TOKEN1.2592000"));
        QCOMPARE(ocr.get_header_value("Content-Type"),
                 std::string("application/x-www-form-urlencoded"));
        members = form(ocr.body, &raw);
        QCOMPARE(members.keys(), QList<QByteArray>({"detect_direction", "image", "language_type"}));
        QCOMPARE(members["detect_direction"], QByteArray("true"));
        QCOMPARE(members["language_type"], QByteArray("CHN_ENG"));
        QVERIFY2(only_encoded(raw["image"]), raw["image"].constData());
        // By default Qt skips characters that are not base64, which would hide a damaged value.
        // With this option a blank in place of a '+' makes the decoding fail.
        const QByteArray::FromBase64Result image = QByteArray::fromBase64Encoding(
            members["image"], QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(image);
        QCOMPARE(*image, bytes_);
    }

    void tokenLifetime_data() {
        QTest::addColumn<QByteArray>("expires");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("tokens");
        QTest::newRow("thirty days: kept") << QByteArray(R"(,"expires_in":2592000)") << 300 << 1;
        // 301 seconds less the margin of 300 leave about one second, so the second recognition has
        // to start within it for the token to be shared.
        QTest::newRow("just over the margin: kept")
            << QByteArray(R"(,"expires_in":301)") << 300 << 1;
        QTest::newRow("within the margin: fetched anew")
            << QByteArray(R"(,"expires_in":300)") << 300 << 2;
        QTest::newRow("no expires_in: fetched anew") << QByteArray() << 300 << 2;
        // The margin is 0 here to show that a lifetime given as a string counts as none: even
        // without a margin the token is not used again.
        QTest::newRow("expires_in not a number")
            << QByteArray(R"(,"expires_in":"2592000")") << 0 << 2;
    }

    // Two recognitions share a token while it has life left beyond the margin.
    void tokenLifetime() {
        QFETCH(QByteArray, expires);
        QFETCH(int, margin);
        QFETCH(int, tokens);
        FakeOcr fake;
        // The lambda refers to expires, which is declared before fake and therefore outlives the
        // server that calls it.
        fake.token_reply = [&](int n) { return token_answer(n, expires.constData()); };
        ocrapi::Config config = fake.config();
        config.token_margin = std::chrono::seconds(margin);
        // The counts below start from this row's own fake, so init() must not carry over a token
        // kept from an earlier row.
        ocrapi::init(config);
        QCOMPARE(run().text, std::optional<QString>("ok"));
        QCOMPARE(run().text, std::optional<QString>("ok"));
        QCOMPARE(fake.tokens.size(), size_t(tokens));
        QCOMPARE(fake.recognitions.size(), size_t(2));
        // The number in the token tells which one was used: "24.TOKEN1.2592000" when the first was
        // shared, "24.TOKEN2.2592000" when a second was fetched.
        QCOMPARE(fake.recognitions[1].get_param_value("access_token"),
                 "24.TOKEN" + std::to_string(tokens) + ".2592000");
    }

    void rejectedToken_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("110 invalid") << 110;
        QTest::newRow("111 expired") << 111;
    }

    // One new token and one repeat; the new token then serves later recognitions.
    void rejectedToken() {
        QFETCH(int, code);
        FakeOcr fake;
        fake.ocr_reply = [&](const std::string& token) {
            // Refuses the first token alone, so the outcome depends on the client really sending
            // the new one and not repeating the old.
            if (token != "24.TOKEN1.2592000") return words_answer("fine");
            return R"({"log_id":1,"error_code":)" + std::to_string(code) +
                   R"(,"error_msg":"Access token expired"})";
        };
        ocrapi::init(fake.config());
        const Run r = run();
        QCOMPARE(r.text, std::optional<QString>("fine"));
        // One line for two requests: the refused attempt must leave no trace on standard output.
        QCOMPARE(r.out, QByteArray("fine\n"));
        QVERIFY(!r.leaks());
        QCOMPARE(fake.tokens.size(), size_t(2));
        QCOMPARE(fake.recognitions.size(), size_t(2));
        QCOMPARE(fake.recognitions[1].get_param_value("access_token"),
                 std::string("24.TOKEN2.2592000"));
        // The repeat sends the same form; what changes is the token in the address.
        QCOMPARE(fake.recognitions[1].body, fake.recognitions[0].body);

        // The counts run on from the first recognition: still 2 tokens, and a third request, so
        // token 2 was kept after it had worked.
        QCOMPARE(run().text, std::optional<QString>("fine"));
        QCOMPARE(fake.tokens.size(), size_t(2));
        QCOMPARE(fake.recognitions.size(), size_t(3));
    }

    // A fresh token rejected too ends the recognition; the rejected token is not kept.
    void rejectedTwice_failsWithoutLooping() {
        FakeOcr fake;
        fake.ocr_reply = [](const std::string&) { return kRejected; };
        ocrapi::init(fake.config());
        const Run r = run();
        QVERIFY(!r.text);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.leaks());
        // Two tokens and two requests are the whole effort. A client that kept renewing would
        // raise both counts for as long as the service refuses.
        QCOMPARE(fake.tokens.size(), size_t(2));
        QCOMPARE(fake.recognitions.size(), size_t(2));

        // The swap is made between two runs, when no handler is reading ocr_reply.
        fake.ocr_reply = [](const std::string&) { return words_answer("back"); };
        QCOMPARE(run().text, std::optional<QString>("back"));
        // The third token shows that token 2 was dropped after its refusal, although its lifetime
        // of 2592000 seconds had hardly begun.
        QCOMPARE(fake.tokens.size(), size_t(3));
    }

    void joinedText_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("lines joined with nothing between")
            << QByteArray(R"({"log_id":1,"words_result_num":3,"words_result":)"
                          R"([{"words":"第一行"},{"words":"second line "},{"words":"第三行"}]})")
            << QString::fromUtf8("第一行second line 第三行");
        // The expected text is empty but present. An absent result would not equal it, so this row
        // tells "no words found" from a failure.
        QTest::newRow("empty words_result: empty text")
            << QByteArray(R"({"log_id":1,"words_result_num":0,"words_result":[]})") << QString();
        QTest::newRow("empty words kept in order")
            << QByteArray(R"({"words_result":[{"words":"a"},{"words":""},{"words":"b"}]})")
            << QString("ab");
        // The log_id has 30 digits, too many for a 64-bit integer, so a parser that insists on one
        // would reject an otherwise good answer.
        QTest::newRow("huge log_id and unknown members ignored")
            << QByteArray(R"({"log_id":123456789012345678901234567890,"direction":1,)"
                          R"("words_result":[{"words":"x","location":{"top":1}}],"extra":null})")
            << QString("x");
    }

    // The text is returned and written as exactly one line.
    void joinedText() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        FakeOcr fake;
        fake.ocr_reply = [&](const std::string&) { return answer.toStdString(); };
        ocrapi::init(fake.config());
        const Run r = run();
        QCOMPARE(r.text, std::optional<QString>(text));
        // An empty text still gives its line break, so the output is then the single byte '\n'.
        QCOMPARE(r.out, text.toUtf8() + '\n');
        QVERIFY(!r.leaks());
    }

    void recognitionFailures_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("error object")
            << QByteArray(R"({"log_id":1,"error_code":216201,"error_msg":"image format error"})");
        QTest::newRow("other error, not retried") << QByteArray(
            R"({"error_code":17,"error_msg":"Open api daily request limit reached"})");
        // A count of 0 does not stand in for the missing array: this is a failure, while an empty
        // words_result is a success with empty text.
        QTest::newRow("no words_result") << QByteArray(R"({"log_id":1,"words_result_num":0})");
        QTest::newRow("words_result not an array")
            << QByteArray(R"({"words_result":{"words":"a"}})");
        // The first element is good in this row and the next, so they also show that no partial
        // text "a" is returned or written.
        QTest::newRow("element without words")
            << QByteArray(R"({"words_result":[{"words":"a"},{"text":"b"}]})");
        QTest::newRow("words not a string")
            << QByteArray(R"({"words_result":[{"words":"a"},{"words":7}]})");
        QTest::newRow("element not an object") << QByteArray(R"({"words_result":["a"]})");
        QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>");
        // The byte 0xFF occurs nowhere in valid UTF-8, so the answer must be refused and not shown
        // with a replacement character.
        QTest::newRow("not UTF-8") << QByteArray("{\"words_result\":[{\"words\":\"\xff\"}]}");
    }

    // No text, nothing written, and no second token for errors other than 110 and 111.
    void recognitionFailures() {
        QFETCH(QByteArray, answer);
        FakeOcr fake;
        fake.ocr_reply = [&](const std::string&) { return answer.toStdString(); };
        ocrapi::init(fake.config());
        const Run r = run();
        QVERIFY(!r.text);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.leaks());
        QCOMPARE(fake.tokens.size(), size_t(1));
        QCOMPARE(fake.recognitions.size(), size_t(1));
    }

    void tokenFailures_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("unknown client")
            << QByteArray(R"({"error":"invalid_client","error_description":"unknown client id"})");
        QTest::newRow("token not a string") << QByteArray(R"({"access_token":5,"expires_in":9})");
        // An empty string has the right type and would pass a check of the type alone, but it must
        // not be sent on as a token.
        QTest::newRow("empty token") << QByteArray(R"({"access_token":"","expires_in":9})");
        QTest::newRow("not JSON") << QByteArray("Service Unavailable");
    }

    // Without a token nothing is sent for recognition, and the next recognition asks again.
    void tokenFailures() {
        QFETCH(QByteArray, answer);
        FakeOcr fake;
        fake.token_reply = [&](int) { return answer.toStdString(); };
        ocrapi::init(fake.config());
        const Run r = run();
        QVERIFY(!r.text);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.leaks());
        QCOMPARE(fake.recognitions.size(), size_t(0));
        // Two runs make two token requests in total: one for each recognition, so a failure is
        // neither repeated within a run nor remembered for the next.
        QVERIFY(!run().text);
        QCOMPARE(fake.tokens.size(), size_t(2));
    }

    void otherFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dialog cancelled: empty path") << "empty";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("file over the size cap") << "huge";
        QTest::newRow("link to /dev/zero, which reports size 0") << "zero";
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("time-out") << "slow";
    }

    // Each row spoils one thing, in the file, the address or the time allowed, and the common
    // checks below ask for a prompt and silent failure. Changes to config have to come before
    // init().
    void otherFailures() {
        QFETCH(QString, kind);
        FakeOcr fake;
        ocrapi::Config config = fake.config();
        if (kind == "empty") ocrapi::filePath.clear();
        if (kind == "missing") ocrapi::filePath = dir_.filePath("gone.png");
        if (kind == "folder") ocrapi::filePath = dir_.path();
        if (kind == "huge") {
            QFile huge(dir_.filePath("huge.png"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // One byte over the cap, the smallest size that must be refused.
            QVERIFY(huge.resize(ocrapi::max_image_size + 1));  // sparse: costs no disk
            ocrapi::filePath = huge.fileName();
        }
        // The device never runs out of bytes and reports size 0, so neither a size check
        // beforehand nor waiting for the end of the file would stop the read.
        if (kind == "zero") {
            ocrapi::filePath = dir_.filePath("zero.jpg");
            QVERIFY(QFile::link("/dev/zero", ocrapi::filePath));
        }
        // On POSIX a plain open of a FIFO for reading waits until someone opens it for writing.
        // Nobody does here, so a blocking open would hang the test.
        if (kind == "fifo") {
            ocrapi::filePath = dir_.filePath("fifo.jpg");
            QVERIFY(::mkfifo(QFile::encodeName(ocrapi::filePath).constData(), 0600) == 0);
        }
        // The fake keeps running, but the client is sent to another port, so nothing may reach it.
        if (kind == "refused") config.host = QStringLiteral("127.0.0.1:%1").arg(refused_port());
        if (kind == "slow") {
            // The answer comes after 800 ms against a limit of 200 ms. Without a working limit the
            // run would still end within the 1000 ms checked below, but with the text "late", and
            // the check for no text would fail.
            fake.ocr_reply = [](const std::string&) {
                QThread::msleep(800);
                return words_answer("late");
            };
            config.http.total_timeout_ms = 200;
        }
        ocrapi::init(config);
        QElapsedTimer timer;
        // Started after init(), so the limit of one second is for the recognition alone.
        timer.start();
        const Run r = run();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!r.text);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.leaks());
        // An unreadable file ends the recognition before anything is sent.
        if (kind != "slow") QVERIFY(fake.recognitions.empty());
        // In the slow row both requests got through and the handler may still be asleep, so its
        // records are left alone. For the unreadable files even the token request must not have
        // been made.
        if (kind != "slow" && kind != "refused") QVERIFY(fake.tokens.empty());
    }
};

// Creates a QCoreApplication and no GUI, so the tests run without a display. The moc include after
// it is needed because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestOcrapi)
#include "tst_ocrapi.moc"
