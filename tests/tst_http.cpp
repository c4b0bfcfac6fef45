#include <QtTest>
#include <atomic>
#include <thread>

#include "fakeserver.h"
#include "http.h"
#include "testpki.h"

using namespace std::chrono_literals;

class TestHttp : public QObject {
    Q_OBJECT

private:
    static http::Options quick() {
        http::Options o;
        o.connect_timeout_ms = 2000;
        o.total_timeout_ms = 2000;
        o.ca_file = test_pki().ca;
        return o;
    }

private slots:
    void getAndPost_carryStatusBodyAndHeaders() {
        FakeServer server([](httplib::Server& s) {
            s.Get("/g", [](const httplib::Request&, httplib::Response& res) {
                res.status = 503;
                res.set_content("busy", "text/plain");
            });
            s.Post("/p", [](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
                res.set_content(req.get_header_value("X-Test") + "|" + read_body(reader),
                                "text/plain");
            });
        });
        const QString base = "http://" + server.host();
        http::Result get = http::perform({"GET", (base + "/g").toStdString(), {}, {}}, quick());
        QVERIFY(get.ok);
        QCOMPARE(get.response.status, 503L);
        QCOMPARE(get.response.body, QByteArray("busy"));

        QByteArray big(300000, 'x');  // large enough for libcurl to consider "Expect: 100"
        http::Result post =
            http::perform({"POST", (base + "/p").toStdString(), {"X-Test: 1"}, big}, quick());
        QVERIFY2(post.ok, qPrintable(post.error));
        QCOMPARE(post.response.status, 200L);
        QCOMPARE(post.response.body, "1|" + big);
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused") << "refused"
                                 << "connect";
        QTest::newRow("time-out") << "slow"
                                  << "timed out";
        QTest::newRow("body over the cap") << "big"
                                           << "larger than";
        QTest::newRow("redirect not asked for is not followed") << "redirect"
                                                                << "";
        QTest::newRow("https to http redirect") << "downgrade"
                                                << "";
        QTest::newRow("redirect loop") << "loop"
                                       << "redirect";
    }

    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        std::atomic<int> hits{0};
        const auto& pki = test_pki();
        FakeServer server(
            [&](httplib::Server& s) {
                s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
                    std::this_thread::sleep_for(1500ms);
                    res.set_content("late", "text/plain");
                });
                s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content(std::string(4096, 'b'), "text/plain");
                });
                s.Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("/target");
                });
                s.Get("/downgrade", [](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("http://127.0.0.1:1/target");
                });
                s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("/loop");
                });
                s.Get("/target", [&](const httplib::Request&, httplib::Response& res) {
                    ++hits;
                    res.set_content("target", "text/plain");
                });
            },
            pki.server_cert, pki.server_key);
        http::Options options = quick();
        options.total_timeout_ms = 500;
        options.max_body = 1024;
        options.follow_redirects = kind == "downgrade" || kind == "loop";
        const QString host =
            kind == "refused" ? QStringLiteral("127.0.0.1:%1").arg(refused_port()) : server.host();
        const std::string url =
            ("https://" + host + "/" + kind + "?access_token=SECRET-TOKEN").toStdString();
        const http::Result r = http::perform({"GET", url, {}, {}}, options);
        if (expected.isEmpty()) {
            // A redirect that must not be followed ends on the redirect itself or fails.
            QVERIFY(!r.ok || r.response.status / 100 == 3);
        } else {
            QVERIFY(!r.ok);
            QVERIFY2(r.error.contains(expected, Qt::CaseInsensitive), qPrintable(r.error));
        }
        QCOMPARE(hits.load(), 0);
        QVERIFY(!r.error.contains("SECRET-TOKEN"));
    }

    void certificates_data() {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<bool>("useCa");
        QTest::addColumn<bool>("ok");
        const auto& pki = test_pki();
        QTest::newRow("signed by the configured authority") << pki.server_cert << true << true;
        QTest::newRow("system store does not know the test authority")
            << pki.server_cert << false << false;
        QTest::newRow("unknown authority") << pki.rogue_cert << true << false;
        QTest::newRow("other host name") << pki.wronghost_cert << true << false;
        QTest::newRow("expired") << pki.expired_cert << true << false;
    }

    void certificates() {
        QFETCH(QString, cert);
        QFETCH(bool, useCa);
        QFETCH(bool, ok);
        FakeServer server(
            [](httplib::Server& s) {
                s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("hello", "text/plain");
                });
            },
            cert, test_pki().server_key);
        http::Options options = quick();
        if (!useCa) options.ca_file.clear();
        const http::Result r = http::perform(
            {"GET", ("https://" + server.host() + "/").toStdString(), {}, {}}, options);
        QCOMPARE(r.ok, ok);
        if (ok) QCOMPARE(r.response.body, QByteArray("hello"));
        if (!ok) QVERIFY(!r.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
