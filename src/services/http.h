#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The one HTTP client of the program: synchronous libcurl calls with time-outs, a cap on the
// body size and certificate checks that cannot be switched off.
namespace http {

// Connections kept open after their requests, for the next requests to the same host: a
// service's requests, on whatever threads, then go without setting up a connection (and its
// TLS handshake) whenever an earlier one has ended. Each request takes a handle of libcurl's
// that no other is using, with the connections it keeps; a kept connection is used again only
// where libcurl finds it alive and made under the same rules (certificates, protocols). (One
// cache shared through libcurl's share interface would do the same, but the libcurl of Debian 12
// cannot share connections between threads safely.) The handles are closed with the object,
// which must outlive the requests that use it. libcurl is loaded at the first request, not here.
class Connections {
public:
    Connections();
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

private:
    friend class Lease;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

struct Options {
    long connect_timeout_ms = 10000;
    long total_timeout_ms = 30000;
    qint64 max_body = 16 * 1024 * 1024;
    bool follow_redirects = false;
    long max_redirects = 5;
    // With redirects: only https addresses may be followed.
    bool https_redirects_only = true;
    // PEM bundle of certificate authorities used instead of the system's store; empty = system.
    QString ca_file;
    // When set, the transfer is abandoned within about a second of its turning true.
    const std::atomic<bool>* cancel = nullptr;
    // When set, called once the connection is made or a kept one taken, right before the
    // request goes out (before the transfer with a libcurl older than 7.80); false abandons the
    // transfer. A caller that
    // spaces arrivals at the server so leaves the connection's set-up out of the spacing.
    std::function<bool()> before_send;
    // When set, called once the request has been written to the connection (its headers, and
    // its body with them when it fits). A caller that spaces arrivals at the server counts from
    // here: a thread held up between its turn and the write would otherwise send late, close
    // before the next request.
    std::function<void()> after_send;
    // When set, the request uses a connection kept there when one is free, and leaves its own
    // there; none: a connection of its own, closed at its end.
    Connections* connections = nullptr;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    QByteArray body;
};

struct Response {
    long status = 0;
    QByteArray body;
};

// Why no response came, for a reason the user can read; the error line has the details.
enum class Trouble { None, Resolve, Connect, Timeout, Certificate, TooLarge, Other };

struct Result {
    bool ok = false;
    Response response;  // valid when ok
    QString error;      // one readable line when !ok; never holds the URL's query or a header
    Trouble trouble = Trouble::None;  // set when !ok
};

// Every option is checked: one that libcurl refuses fails the request, with a line that
// names it, before anything is sent.
Result perform(const Request& request, const Options& options);

// Seams for the tests: what a library other than the one loaded would do.
namespace testing {
// Makes libcurl refuse the named option ("CURLOPT_PROTOCOLS_STR"); nullptr: none.
void refuse_option(const char* name);
// Chooses options as for a libcurl of this version (0x075400 for 7.84.0); 0: the one loaded.
void pretend_version(unsigned version);
}  // namespace testing

}  // namespace http
