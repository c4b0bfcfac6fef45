/*
 * Drives http::perform() against servers each test starts itself: FakeServer, whose routes are
 * written in the test, and BrokenServer, which plays a script of answers and faults. A test takes
 * its options from quick(), adjusts them, performs a request, then compares the Result with what
 * the server side counted, so that a request which should not have gone out is noticed even if the
 * Result looks right. The _data functions supply the rows that the function of the same name
 * fetches by column name. Two overrides in http::testing, for a refused option and a pretended
 * libcurl version, outlast a single request and are reset by cleanup().
 */
#include <QtTest>
#include <atomic>
#include <thread>

#include "brokenserver.h"
#include "fakeserver.h"
#include "http.h"
#include "testpki.h"
#include "testutil.h"

using namespace std::chrono_literals;
using Fault = BrokenServer::Fault;
using Then = BrokenServer::Then;
// Qt Test carries the cells of a data table in QVariant, so the types used as columns in
// keptConnections_data() have to be known to the meta-type system before addColumn and QFETCH name
// them.
Q_DECLARE_METATYPE(BrokenServer::Fault)
Q_DECLARE_METATYPE(BrokenServer::Then)
Q_DECLARE_METATYPE(http::Trouble)

class TestHttp : public QObject {
    Q_OBJECT

private:
    // Both limits are two seconds, so a request that hangs ends its row soon. The authority file
    // is needed by the https tests: certificates() shows that the same server certificate is
    // refused without it.
    static http::Options quick() {
        http::Options o;
        o.connect_timeout_ms = 2000;
        o.total_timeout_ms = 2000;
        o.ca_file = test_pki().ca;
        return o;
    }

private slots:
    // Qt Test runs this after each data row, also after one that stopped at a failed check.
    // Without it an option refused or a version pretended in one row would still hold in the next.
    // A null option and version 0 mean that nothing is overridden.
    void cleanup() {
        http::testing::refuse_option(nullptr);
        http::testing::pretend_version(0);
    }

    // An answer with an error status still counts as ok: the 503 arrives with its body, and ok
    // says that the exchange worked, not that the server was content.
    void getAndPost_carryStatusBodyAndHeaders() {
        FakeServer server([](httplib::Server& s) {
            s.Get("/g", [](const httplib::Request&, httplib::Response& res) {
                res.status = 503;
                res.set_content("busy", "text/plain");
            });
            // The handler takes a ContentReader, so it has to read the body itself. It sends back
            // the header and the body joined by a bar, which lets a single comparison prove that
            // both arrived: "1|" and 300000 bytes make 300002.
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

    // The kind is both the path requested and the choice of route. A non-empty expected text is a
    // fragment that the error must contain, in either case of letters; an empty one marks a
    // redirect that must not reach its target.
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
        // Counts arrivals at /target. The handlers run on the server's side while the test waits
        // in perform(), hence the atomic.
        std::atomic<int> hits{0};
        const auto& pki = test_pki();
        FakeServer server(
            [&](httplib::Server& s) {
                s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
                    // Three times the 500 ms that the options below allow in total, so the
                    // time-out comes before the answer does.
                    std::this_thread::sleep_for(1500ms);
                    res.set_content("late", "text/plain");
                });
                s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
                    // 4096 bytes against a max_body of 1024: the answer is four times too large.
                    res.set_content(std::string(4096, 'b'), "text/plain");
                });
                s.Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("/target");
                });
                s.Get("/downgrade", [](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("http://127.0.0.1:1/target");
                });
                s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
                    // The route points at itself, so following it ends only when the client gives
                    // up counting redirects.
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
        // The two rows about where a redirect may lead, or how often, need following switched on.
        // The plain redirect row leaves it off and so has to end on the 3xx answer itself.
        options.follow_redirects = kind == "downgrade" || kind == "loop";
        // The refused row goes to a port from refused_port() and not to the server, which is
        // running all the same; its error has to speak of connecting.
        const QString host =
            kind == "refused" ? QStringLiteral("127.0.0.1:%1").arg(refused_port()) : server.host();
        // The query holds a marker in the place of an access token, so that the last check of this
        // test can look for it in the error text.
        const std::string url =
            ("https://" + host + "/" + kind + "?access_token=SECRET-TOKEN").toStdString();
        const http::Result r = http::perform({"GET", url, {}, {}}, options);
        // Integer division keeps the class of the status: 302 / 100 is 3.
        if (expected.isEmpty()) {
            // A redirect that must not be followed ends on the redirect itself or fails.
            QVERIFY(!r.ok || r.response.status / 100 == 3);
        } else {
            QVERIFY(!r.ok);
            QVERIFY2(r.error.contains(expected, Qt::CaseInsensitive), qPrintable(r.error));
        }
        // Holds for all rows: /target is the goal of the redirect row alone, and that row does not
        // follow.
        QCOMPARE(hits.load(), 0);
        // Error texts may end up in front of a user or in a log, so the query of the address must
        // not be repeated in them, whichever way the request failed.
        QVERIFY(!r.error.contains("SECRET-TOKEN"));
    }

    // The first two rows present the same good certificate and differ only in useCa, so the
    // failure of the second comes from the missing authority. The other failing rows keep the
    // authority and vary the certificate.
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
        // Whatever certificate the row names, it is served with the one private key, so each
        // certificate has to be issued for that key.
        FakeServer server(
            [](httplib::Server& s) {
                s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("hello", "text/plain");
                });
            },
            cert, test_pki().server_key);
        http::Options options = quick();
        // With no file named, verification is left to the system's own store, which has not heard
        // of the authority made for the tests.
        if (!useCa) options.ca_file.clear();
        const http::Result r = http::perform(
            {"GET", ("https://" + server.host() + "/").toStdString(), {}, {}}, options);
        QCOMPARE(r.ok, ok);
        if (ok) QCOMPARE(r.response.body, QByteArray("hello"));
        // A failed handshake must leave a reason behind, not just a false ok.
        if (!ok) QVERIFY(!r.error.isEmpty());
    }
    // A row with used set names an option that perform() has to set for that method and libcurl
    // version, so refusing it must fail the request. With used false the option belongs to the
    // other form of the protocol rules, and refusing it must make no difference.
    void refusedOption_data() {
        QTest::addColumn<QByteArray>("option");
        QTest::addColumn<unsigned>("version");  // 0: the library loaded
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("used");
        // libcurl packs its version with one byte each for major, minor and patch: 0x07 is 7, 0x54
        // is 84 and 0x00 is 0.
        const unsigned old = 0x075400;  // 7.84.0, the last without the protocol texts
        QTest::newRow("protocols, text")
            << QByteArray("CURLOPT_PROTOCOLS_STR") << 0u << QByteArray("GET") << true;
        QTest::newRow("redirect protocols, text")
            << QByteArray("CURLOPT_REDIR_PROTOCOLS_STR") << 0u << QByteArray("GET") << true;
        QTest::newRow("protocols, bitmask, on 7.84")
            << QByteArray("CURLOPT_PROTOCOLS") << old << QByteArray("GET") << true;
        QTest::newRow("redirect protocols, bitmask, on 7.84")
            << QByteArray("CURLOPT_REDIR_PROTOCOLS") << old << QByteArray("GET") << true;
        QTest::newRow("certificate check")
            << QByteArray("CURLOPT_SSL_VERIFYPEER") << 0u << QByteArray("GET") << true;
        QTest::newRow("certificate authorities")
            << QByteArray("CURLOPT_CAINFO") << 0u << QByteArray("GET") << true;
        QTest::newRow("time-out") << QByteArray("CURLOPT_TIMEOUT_MS") << 0u << QByteArray("GET")
                                  << true;
        QTest::newRow("body cap") << QByteArray("CURLOPT_MAXFILESIZE_LARGE") << 0u
                                  << QByteArray("GET") << true;
        QTest::newRow("POST body")
            << QByteArray("CURLOPT_POSTFIELDS") << 0u << QByteArray("POST") << true;
        QTest::newRow("headers, set last")
            << QByteArray("CURLOPT_HTTPHEADER") << 0u << QByteArray("POST") << true;
        // The other form of the protocol rules is not even tried.
        QTest::newRow("text unused on 7.84")
            << QByteArray("CURLOPT_PROTOCOLS_STR") << old << QByteArray("GET") << false;
        QTest::newRow("bitmask unused on the library loaded")
            << QByteArray("CURLOPT_PROTOCOLS") << 0u << QByteArray("GET") << false;
    }

    // A refused option refuses the request, in one line naming it, before anything is sent.
    void refusedOption() {
        QFETCH(QByteArray, option);
        QFETCH(unsigned, version);
        QFETCH(QByteArray, method);
        QFETCH(bool, used);
        std::atomic<int> hits{0};
        FakeServer server(
            [&](httplib::Server& s) {
                // This handler runs before httplib looks for a route, and Handled ends the matter
                // there. It therefore counts a GET and a POST alike, whatever the path, and a
                // request that slips out cannot hide behind a 404.
                s.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
                    ++hits;
                    res.set_content("hello", "text/plain");
                    return httplib::Server::HandlerResponse::Handled;
                });
            },
            test_pki().server_cert, test_pki().server_key);
        http::Options options = quick();
        // On in all rows, because some of them refuse the options that limit where a redirect may
        // go.
        options.follow_redirects = true;
        // The name is passed as a pointer into the fetched array, which lives until this function
        // returns and so through the whole of perform().
        http::testing::refuse_option(option.constData());
        http::testing::pretend_version(version);
        const http::Result r = http::perform({method.toStdString(),
                                              ("https://" + server.host() + "/").toStdString(),
                                              {"X-Test: 1"},
                                              "body"},
                                             options);
        // Refusing an option that is not set has no effect. The hit count of 1 shows that the
        // request really went out, not merely that no error was reported.
        if (!used) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(hits.load(), 1);
            return;
        }
        QVERIFY(!r.ok);
        // The text has a fixed start, such as "libcurl refused option CURLOPT_CAINFO: ", and the
        // reason follows the colon.
        QVERIFY2(r.error.startsWith("libcurl refused option " + option + ": "),
                 qPrintable(r.error));
        QVERIFY(!r.error.contains('\n'));
        // The server is up and would have answered, so zero hits means that the refusal came
        // before the request was sent. A request sent without, say, its certificate check would
        // show up here.
        QCOMPARE(hits.load(), 0);
    }

    void protocolRules_data() {
        QTest::addColumn<unsigned>("version");
        QTest::addColumn<QString>("path");  // {file} stands for a local file's URL
        QTest::addColumn<bool>("ok");
        // The same three rows are made for the libcurl loaded and for a pretended 7.84, six in
        // all, so both ways of stating the protocol rules meet the same cases. The prefix keeps
        // the row names apart.
        for (const unsigned version : {0u, 0x075400u}) {
            const QByteArray library = version ? "7.84: " : "loaded: ";
            QTest::newRow(library + "https to https redirect followed")
                << version << "/moved" << true;
            QTest::newRow(library + "https to http redirect refused")
                << version << "/downgrade" << false;
            QTest::newRow(library + "file URL refused") << version << "{file}" << false;
        }
    }

    // The protocol rules hold whichever form of them the library takes.
    void protocolRules() {
        QFETCH(unsigned, version);
        QFETCH(QString, path);
        QFETCH(bool, ok);
        std::atomic<int> plainHits{0};
        // Both servers have a /target, and their bodies differ, so the body tells which one
        // answered. This one comes first because a handler of the other server asks it for its
        // host; being declared earlier, it is also destroyed later.
        FakeServer plain([&](httplib::Server& s) {
            s.Get("/target", [&](const httplib::Request&, httplib::Response& res) {
                ++plainHits;
                res.set_content("plain", "text/plain");
            });
        });
        FakeServer tls(
            [&](httplib::Server& s) {
                // A relative target keeps scheme and host, so this redirect goes from https to
                // https.
                s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("/target");
                });
                s.Get("/downgrade", [&](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect("http://" + plain.host().toStdString() + "/target");
                });
                s.Get("/target", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("tls", "text/plain");
                });
            },
            test_pki().server_cert, test_pki().server_key);
        // The file exists and has content, so a failed file request cannot be put down to a
        // missing file. The flush matters for the body check below: unwritten text could not be
        // found there even if the file had been read.
        QTemporaryFile local;
        QVERIFY(local.open());
        local.write("local");
        local.flush();
        const QString url = path == "{file}" ? QUrl::fromLocalFile(local.fileName()).toString()
                                             : "https://" + tls.host() + path;
        http::Options options = quick();
        options.follow_redirects = true;
        http::testing::pretend_version(version);
        const http::Result r = http::perform({"GET", url.toStdString(), {}, {}}, options);
        // Checked for the successful rows too: no row may touch the plain server or bring back the
        // file's text, whatever ok says.
        QCOMPARE(plainHits.load(), 0);
        QVERIFY(!r.response.body.contains("local"));
        if (ok) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.response.body, QByteArray("tls"));
        } else {
            QVERIFY(!r.ok);
        }
    }
    void beforeSend_data() {
        QTest::addColumn<unsigned>("version");  // 0: the libcurl loaded
        QTest::addColumn<bool>("go");
        QTest::newRow("goes out") << 0u << true;
        QTest::newRow("abandoned") << 0u << false;
        // 0x074f00 is 7.79.0, since 0x4f is 79. libcurl has had its callback between connecting
        // and sending since 7.80, so these two rows take the way without it.
        QTest::newRow("libcurl 7.79: before the transfer") << 0x074f00u << true;
        QTest::newRow("libcurl 7.79, abandoned") << 0x074f00u << false;
    }

    // The hook is called once, when the connection is made (or before the transfer, with a
    // libcurl that has no such hook), and a false from it sends nothing.
    void beforeSend() {
        QFETCH(unsigned, version);
        QFETCH(bool, go);
        std::atomic<int> hits{0};
        FakeServer server(
            [&](httplib::Server& s) {
                s.Get("/", [&](const httplib::Request&, httplib::Response& res) {
                    ++hits;
                    res.set_content("hello", "text/plain");
                });
            },
            test_pki().server_cert, test_pki().server_key);
        http::testing::pretend_version(version);
        http::Options options = quick();
        // Changed by the hook and read after perform() has returned, so a plain int will do here,
        // unlike the counter shared with the server.
        int calls = 0;
        options.before_send = [&] {
            ++calls;
            return go;
        };
        const http::Result r = http::perform(
            {"GET", ("https://" + server.host() + "/").toStdString(), {}, {}}, options);
        QCOMPARE(calls, 1);
        // An abandoned request is reported as failed, not as a success with an empty answer, and
        // the server must not have seen it.
        QCOMPARE(r.ok, go);
        QCOMPARE(hits.load(), go ? 1 : 0);
        if (go) QCOMPARE(r.response.body, QByteArray("hello"));
    }

    void afterSend_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("connects");
        QTest::newRow("GET") << "GET" << true;
        QTest::newRow("POST") << "POST" << true;
        QTest::newRow("no connection") << "GET" << false;
    }

    // The hook is called once, as soon as the request has been written: the server has it
    // and waits for the hook before it answers. libcurl's report of what it wrote, headers
    // included, goes nowhere else.
    void afterSend() {
        QFETCH(QString, method);
        QFETCH(bool, connects);
        std::atomic<int> calls{0};
        // Holds the answer back until the hook has run, for at most 1500 ms. That is less than the
        // 2000 ms of quick(), so a hook that comes too late shows as the body "not told" rather
        // than as a time-out. Asking for exactly 1 also catches a hook called twice by then.
        const auto answer = [&calls](httplib::Response& res) {
            const auto until = std::chrono::steady_clock::now() + 1500ms;
            while (calls == 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
            res.set_content(calls == 1 ? "told" : "not told", "text/plain");
        };
        // The handlers keep references to answer and calls, so both are declared before the server
        // and outlive it.
        FakeServer server(
            [&answer](httplib::Server& s) {
                s.Get("/",
                      [&answer](const httplib::Request&, httplib::Response& res) { answer(res); });
                // Without a ContentReader httplib reads the whole body before it calls the
                // handler, so for the POST the 5000 bytes have arrived by the time the waiting
                // starts.
                s.Post("/",
                       [&answer](const httplib::Request&, httplib::Response& res) { answer(res); });
            },
            test_pki().server_cert, test_pki().server_key);
        const QString host =
            connects ? server.host() : QStringLiteral("127.0.0.1:%1").arg(refused_port());
        http::Options options = quick();
        options.after_send = [&calls] { ++calls; };
        http::Request request{method.toStdString(),
                              ("https://" + host + "/").toStdString(),
                              {"Authorization: secret-token"},
                              QByteArray(5000, 'x')};
        // libcurl writes its verbose report to standard error unless told otherwise, and that
        // report would include the Authorization header. Standard error is captured around
        // perform() and has to stay empty.
        CaptureFd err(STDERR_FILENO);
        const http::Result r = http::perform(request, options);
        QCOMPARE(err.take(), QByteArray());
        QCOMPARE(r.ok, connects);
        // With no connection nothing has been written, so the hook must stay silent.
        QCOMPARE(calls.load(), connects ? 1 : 0);
        if (connects) QCOMPARE(r.response.body, QByteArray("told"));
    }

    void keptConnections_data() {
        QTest::addColumn<bool>("kept");  // the two requests share an http::Connections
        QTest::addColumn<Then>("then");  // the first answer's
        QTest::addColumn<Fault>("second");
        QTest::addColumn<http::Trouble>("trouble");  // of the second request; None: answered
        QTest::addColumn<int>("connections");
        QTest::newRow("the second request on the first's connection")
            << true << Then::Keep << Fault::None << http::Trouble::None << 1;
        QTest::newRow("without Connections, one each")
            << false << Then::Keep << Fault::None << http::Trouble::None << 2;
        // The server hangs up after the first answer, so the second request needs a new
        // connection, yet it succeeds as if nothing had happened.
        QTest::newRow("the kept connection closed by the server")
            << true << Then::Drop << Fault::None << http::Trouble::None << 2;
        // A time-out must not be mistaken for a closed connection and sent again: the connection
        // count stays at 1.
        QTest::newRow("a time-out on the kept connection")
            << true << Then::Keep << Fault::Silent << http::Trouble::Timeout << 1;
        QTest::newRow("the body cap on the kept connection")
            << true << Then::Keep << Fault::HugeStreamed << http::Trouble::TooLarge << 1;
    }

    // A connection kept in Connections serves the next request, with the hooks and every rule
    // of a new one; one the server has closed meanwhile is replaced unseen.
    void keptConnections() {
        QFETCH(bool, kept);
        QFETCH(Then, then);
        QFETCH(Fault, second);
        QFETCH(http::Trouble, trouble);
        QFETCH(int, connections);
        // The script gives one entry for each of the two requests, and the bodies "first" and
        // "second" tell which entry was played.
        BrokenServer server({{Fault::None, "first", {}, then}, {second, "second", {}, Then::Keep}},
                            {test_pki().server_cert, test_pki().server_key});
        // The options keep a bare pointer to this, so it has to outlive both calls of perform().
        // Being declared after the server, it is destroyed before it.
        http::Connections pool;
        http::Options options = quick();
        // Limits for the faulty second answers: one second for the silent one, 1048576 bytes for
        // the oversized one.
        options.total_timeout_ms = 1000;
        options.max_body = 1024 * 1024;
        options.connections = kept ? &pool : nullptr;
        int before = 0, after = 0;
        options.before_send = [&before] {
            ++before;
            return true;
        };
        options.after_send = [&after] { ++after; };
        const http::Request request{"GET", ("https://" + server.host() + "/").toStdString()};
        const http::Result first = http::perform(request, options);
        // The second request proves nothing about reuse unless the first one was answered, so the
        // test stops here otherwise.
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(first.response.body, QByteArray("first"));
        const http::Result next = http::perform(request, options);
        QCOMPARE(next.trouble, trouble);
        if (trouble == http::Trouble::None) QCOMPARE(next.response.body, QByteArray("second"));
        QCOMPARE(server.connections(), connections);
        // Once for each request written; again for one that went out again on a new
        // connection when the kept one turned out closed.
        QCOMPARE(after, before);
        // The count depends on when the close is noticed: 2 if it is seen before the second
        // request is written, 3 if that request goes out on the old connection first and then
        // again on the new one.
        if (then == Then::Drop) {
            QVERIFY(before >= 2);
        } else {
            QCOMPARE(before, 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
