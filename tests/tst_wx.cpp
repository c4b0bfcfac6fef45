/*
 * Runs a small image download against local fake servers and checks what it prints, what it leaves
 * on disk and how many requests it sends. A test builds an ImageHost, gets settings that point at
 * one of its paths, and passes them to run_captured, which returns the printed bytes. The request
 * counter and the directory listings then tell apart failures that print the same message: refused
 * before sending, failed in transfer, or failed on writing. Paths such as "img" are relative, so
 * the cases rely on init having moved the process into a fresh directory.
 */
#include <sys/resource.h>
#include <QtTest>
#include <atomic>
#include <csignal>

#include "fakeserver.h"
#include "testpki.h"
#include "testutil.h"
#include "wx.h"

namespace {

// Output is compared with these as whole byte strings, newline included, so a second message or a
// stray warning in the captured output fails the case as well.
const QByteArray kSaved = QStringLiteral("图片保存成功\n").toUtf8();
const QByteArray kPresent = QStringLiteral("图片已存在\n").toUtf8();
const QByteArray kFailed = QStringLiteral("图片获取失败\n").toUtf8();

// Binary on purpose (NUL, CR LF, 0xFF) and larger than one TLS record, so that a text-mode
// write or a lost chunk shows.
QByteArray image_bytes() {
    // The length is given because the literal holds NUL bytes, at which a plain C string would
    // end. It counts the 15 bytes written out plus the literal's own terminating NUL.
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\r\n\x1A\n", 16);
    // 131 is odd, so the low byte runs through all 256 values before it repeats: 7, 138, 13 and so
    // on. The result is exactly 204800 bytes, a size the cut, cap and write-limit cases rely on.
    for (int i = 0; bytes.size() < 200 * 1024; ++i) bytes.append(char((i * 131 + 7) & 0xFF));
    return bytes;
}

// An image host on 127.0.0.1 over HTTPS that counts the requests it gets.
struct ImageHost {
    const QByteArray image = image_bytes();
    // Atomic because the server's handlers run on other threads than the test that reads it.
    std::atomic<int> requests{0};
    // What /answer/qr.jpg answers; set before the request.
    int answer_status = 200;
    QByteArray answer_body;
    // Plain HTTP, serving the image too: a redirect there fails only because it is plain.
    FakeServer plain{[this](httplib::Server& s) {
        s.Get("/cdn/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(image.toStdString(), "image/jpeg");
        });
    }};
    FakeServer tls{[this](httplib::Server& s) { routes(s); }, test_pki().server_cert,
                   test_pki().server_key};

    void routes(httplib::Server& s) {
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            // Counting here, before a route is chosen, includes requests that match no route. Each
            // hop of a redirect counts too. Unhandled lets normal routing go on.
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/cdn/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(image.toStdString(), "image/jpeg");
        });
        s.Get("/moved/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            // The address is built when the request arrives, because the server's port is not
            // known while the routes are being registered.
            res.set_redirect(url("/cdn/qr.jpg").toStdString());
        });
        s.Get("/to-plain/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(
                QStringLiteral("http://%1/cdn/qr.jpg").arg(plain.host()).toStdString());
        });
        s.Get("/loop/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(url("/loop/qr.jpg").toStdString());
        });
        s.Get(R"(/status/(\d+)/qr.jpg)", [](const httplib::Request& req, httplib::Response& res) {
            // The status comes from the path: /status/404/qr.jpg answers 404. The pattern admits
            // digits only, but a number too large for int would make stoi throw.
            res.status = std::stoi(req.matches[1]);
            res.set_content("<html>not here</html>", "text/html");
        });
        s.Get("/answer/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.status = answer_status;
            // The type says image/jpeg whatever the body is, so the header gives no hint that an
            // HTML or JSON body is not an image.
            if (!answer_body.isEmpty()) res.set_content(answer_body.toStdString(), "image/jpeg");
        });
        // Announces the whole image, sends half of it, then drops the connection.
        s.Get("/cut/qr.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(static_cast<size_t>(image.size()), "image/jpeg",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call, at offset 0, sends 102400 of the 204800
                                         // announced bytes. The next call comes with offset
                                         // 102400, and returning false there ends the transfer
                                         // with half of it missing.
                                         if (offset > 0) return false;
                                         sink.write(image.constData(),
                                                    static_cast<size_t>(image.size() / 2));
                                         return true;
                                     });
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("https://%1%2").arg(tls.host(), path);
    }

    // The program's own settings, only the time-outs shortened.
    wx::Config config(const QString& url) const {
        Settings settings;
        settings.links.qr_url = url;
        // The fake server's certificate is a test one, so its CA has to be supplied for the HTTPS
        // connection to verify.
        settings.ca_file = test_pki().ca;
        wx::Config c = wx::config_from(settings);
        c.http.connect_timeout_ms = 2000;
        c.http.total_timeout_ms = 3000;
        return c;
    }
};

// Files may grow to `bytes` at most while it lives: a write past that fails (EFBIG) instead
// of ending the process. The way to make a write fail when the tests run as root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal has to be ignored before the limit is lowered, since its default action ends
        // the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Restored last, so that the default action cannot come back while the low limit is still
        // in force.
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the process-wide state a second time, perhaps while another limit is
    // active.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

QByteArray run_captured(const wx::Config& config) {
    CaptureFd out;
    wx::run(config);
    return out.take();
}

}  // namespace

class TestWx : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString savedCwd_;

private slots:
    // Every case starts in an empty working directory of its own.
    void init() {
        savedCwd_ = QDir::currentPath();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QDir::setCurrent(dir_->path()));
    }
    void cleanup() {
        // Leave the directory before it is deleted, or the process would be left in one that no
        // longer exists.
        QDir::setCurrent(savedCwd_);
        dir_.reset();
    }

    void firstStart_makesFolderAndFile_secondStartSendsNothing() {
        ImageHost host;
        const wx::Config config = host.config(host.url("/cdn/qr.jpg"));
        QVERIFY(!QFileInfo::exists("img"));

        QCOMPARE(run_captured(config), kSaved);
        QCOMPARE(host.requests.load(), 1);
        QVERIFY(QFileInfo("img").isDir());
        QCOMPARE(entries("img"), QStringList{"qr.jpg"});
        QCOMPARE(read_all(wx::shown_file), host.image);

        // A file already there, whatever it holds, is kept and nothing is sent.
        QVERIFY(write_file(wx::shown_file, "older"));
        QCOMPARE(run_captured(config), kPresent);
        // Still 1, the count from the first start, so the second start sent nothing.
        QCOMPARE(host.requests.load(), 1);
        QCOMPARE(read_all(wx::shown_file), QByteArray("older"));
    }

    void saved_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("requests");
        // Two requests: one for /moved/qr.jpg and one for /cdn/qr.jpg, where it points.
        QTest::newRow("redirect followed") << "/moved/qr.jpg"
                                           << "qr.jpg" << 2;
        QTest::newRow("query and fragment not in the name") << "/cdn/qr.jpg?v=2&name=x.png#top"
                                                            << "qr.jpg" << 1;
    }

    void saved() {
        QFETCH(QString, path);
        QFETCH(QString, stored);
        QFETCH(int, requests);
        ImageHost host;
        QVERIFY(QDir().mkdir("img"));  // an existing folder is used as it is
        QCOMPARE(run_captured(host.config(host.url(path))), kSaved);
        QCOMPARE(host.requests.load(), requests);
        // Comparing the whole listing also shows that no temporary file was left beside the image.
        QCOMPARE(entries("img"), QStringList{stored});
        QCOMPARE(read_all("img/" + stored), host.image);
    }

    void failure_data() {
        QTest::addColumn<QString>("url");  // {tls} and {plain} stand for the two servers
        QTest::addColumn<bool>("sends");
        QTest::addColumn<qint64>("maxBody");
        const qint64 enough = 16 * 1024 * 1024;
        QTest::newRow("404") << "https://{tls}/status/404/qr.jpg" << true << enough;
        QTest::newRow("400, the first failing status")
            << "https://{tls}/status/400/qr.jpg" << true << enough;
        QTest::newRow("refused connection")
            << QStringLiteral("https://127.0.0.1:%1/qr.jpg").arg(refused_port()) << false << enough;
        QTest::newRow("transfer cut short") << "https://{tls}/cut/qr.jpg" << true << enough;
        // The image is 204800 bytes, far over this cap of 1024, so the case fails on size although
        // the server answers normally.
        QTest::newRow("body over the cap") << "https://{tls}/cdn/qr.jpg" << true << qint64(1024);
        QTest::newRow("redirect to plain http")
            << "https://{tls}/to-plain/qr.jpg" << true << enough;
        QTest::newRow("endless redirects") << "https://{tls}/loop/qr.jpg" << true << enough;
        QTest::newRow("plain http address") << "http://{plain}/cdn/qr.jpg" << false << enough;
        QTest::newRow("empty setting") << "" << false << enough;
        QTest::newRow("ends in /") << "https://{tls}/cdn/" << false << enough;
        QTest::newRow("no path") << "https://{tls}" << false << enough;
        QTest::newRow("name only in the query") << "https://{tls}/cdn/?f=qr.jpg" << false << enough;
        QTest::newRow(".") << "https://{tls}/cdn/." << false << enough;
        QTest::newRow("..") << "https://{tls}/cdn/.." << false << enough;
        // %2E%2e decodes to "..", so checking only the raw text of the name would miss it. The
        // mixed case covers both spellings of the hex digits.
        QTest::newRow("encoded ..") << "https://{tls}/cdn/%2E%2e" << false << enough;
    }

    void failure() {
        QFETCH(QString, url);
        QFETCH(bool, sends);
        QFETCH(qint64, maxBody);
        ImageHost host;
        // The ports are known only once this case's own servers run, so the rows carry
        // placeholders that are filled in here.
        url.replace("{tls}", host.tls.host()).replace("{plain}", host.plain.host());
        wx::Config config = host.config(url);
        config.http.max_body = maxBody;

        QCOMPARE(run_captured(config), kFailed);
        if (sends) {
            // No exact count, because it differs by row: one for a 404, several for the endless
            // redirects.
            QVERIFY(host.requests.load() > 0);
        } else {
            QCOMPARE(host.requests.load(), 0);
        }
        // Nothing written anywhere, temporary files included; the folder is still made.
        QCOMPARE(entries("."), QStringList{"img"});
        QCOMPARE(entries("img"), QStringList{});
    }

    void answerNotAnImage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("saved");
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QImage(21, 21, QImage::Format_Mono).save(&buffer, "PNG");
        QTest::newRow("204 No Content") << 204 << QByteArray() << false;
        QTest::newRow("302 without Location") << 302 << QByteArray() << false;
        QTest::newRow("200, empty") << 200 << QByteArray() << false;
        QTest::newRow("200, HTML page")
            << 200 << QByteArray("<!DOCTYPE html><html><body>login</body></html>") << false;
        QTest::newRow("200, JSON error") << 200 << QByteArray(R"({"error":"gone"})") << false;
        // Kept although both the name and the declared type say JPEG: the content decides, not the
        // label.
        QTest::newRow("200, a PNG image") << 200 << png << true;
    }

    // Only an image the toolkit can read is stored; anything else is a failure.
    void answerNotAnImage() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, saved);
        ImageHost host;
        host.answer_status = status;
        host.answer_body = body;
        const QByteArray printed = run_captured(host.config(host.url("/answer/qr.jpg")));
        // One request in each row, so an unusable answer is not asked for again.
        QCOMPARE(host.requests.load(), 1);
        if (saved) {
            QCOMPARE(printed, kSaved);
            QCOMPARE(read_all(wx::shown_file), body);
        } else {
            QCOMPARE(printed, kFailed);
            QCOMPARE(entries("img"), QStringList{});
        }
    }

    // A half-written image would be taken for a good one by every later start.
    void writeFails_leavesNoPartialFile() {
        ImageHost host;
        QByteArray printed;
        {
            // The limit holds for the whole process, so the block ends it before the checks run.
            // The image is 50 times larger than 4096 bytes, so it cannot be written in full.
            FileSizeLimit limit(4096);
            printed = run_captured(host.config(host.url("/cdn/qr.jpg")));
        }
        QCOMPARE(printed, kFailed);
        // The request did go out, which places the failure after sending, unlike the cases that
        // expect 0.
        QCOMPARE(host.requests.load(), 1);
        QCOMPARE(entries("img"), QStringList{});
    }

    void folderCannotBeMade_failsWithoutSending() {
        ImageHost host;
        QVERIFY(write_file("img"));  // a file where the folder should be
        QCOMPARE(run_captured(host.config(host.url("/cdn/qr.jpg"))), kFailed);
        // Zero requests shows that the folder is dealt with before anything is sent.
        QCOMPARE(host.requests.load(), 0);
        QVERIFY(QFileInfo("img").isFile());
    }

    void removeShown_deletesTheFileKeepsTheFolder() {
        QVERIFY(QDir().mkdir("img"));
        for (const char* name : {"qr.jpg", "other.jpg"}) {
            QVERIFY(write_file(QStringLiteral("img/") + name));
        }
        // Captures across all three calls below, so the single check at the end covers their
        // output together.
        CaptureFd out;
        wx::remove_shown();
        QVERIFY(!QFileInfo::exists(wx::shown_file));
        QCOMPARE(entries("img"), QStringList{"other.jpg"});

        // Missing file, then missing folder: nothing happens, nothing is written.
        wx::remove_shown();
        QVERIFY(QDir("img").removeRecursively());
        wx::remove_shown();
        QVERIFY(!QFileInfo::exists("img"));
        QCOMPARE(out.take(), QByteArray());
    }
};

// Starts only a core application, so the tests need no display. QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestWx)
#include "tst_wx.moc"
