#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A server of raw sockets on 127.0.0.1 and a free port, for the faults a well-behaved
// library server will not commit: silence, a drip, an endless body, a cut, an answer without
// a status line, redirects. Plain or TLS. It serves one connection at a time and reads each
// request whole first; each request gets the next answer of its script (the last one
// repeats). A connection ends after one answer unless the answer keeps it.
class BrokenServer {
public:
    enum class Fault {
        None,           // a proper answer: 200, Content-Length, the body
        Silent,         // reads the request, then says nothing until the client leaves
        NoHandshake,    // TLS only: accepts the connection and never answers the handshake
        Eager,          // answers 400 at once, before any request, as a plain HTTP server
                        // does when a TLS handshake reaches it
        Drip,           // the proper answer, one byte a second
        HugeAnnounced,  // announces 1 GiB and sends the body padded with blanks towards it
        HugeStreamed,   // no length: the body padded with blanks to huge_body, then the end
        Cut,            // announces the whole body, sends half of it and drops the connection
        Http09,         // the body alone: no status line, no headers
        RedirectLoop,   // 302 back to the target that was asked for
        Redirect,       // 302 to location
    };
    // What a proper answer (Fault::None) says of its connection, and does with it.
    enum class Then {
        Close,  // "Connection: close", and closes it
        Keep,   // nothing: keeps it for the next request
        Drop,   // nothing, then closes it, as a server does with a kept connection it lets go
    };
    struct Answer {
        Fault fault = Fault::None;
        QByteArray body;
        std::string location;  // where Redirect points
        Then then = Then::Close;
    };
    struct Tls {
        QString cert, key;  // empty: plain HTTP
    };

    // The body a HugeStreamed answer reaches: far over any cap the tests set, still valid
    // JSON when the body is, so a client without a cap would take it as an answer.
    static constexpr qint64 huge_body = 8 * 1024 * 1024;

    explicit BrokenServer(std::vector<Answer> script, const Tls& tls = {});
    ~BrokenServer();
    BrokenServer(const BrokenServer&) = delete;
    BrokenServer& operator=(const BrokenServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the form of a host setting.
    QString host() const;
    int connections() const { return connections_; }

private:
    class Connection;
    void loop();
    // True when the connection is kept for the next request.
    bool serve(Connection& c, const Answer& answer);

    std::vector<Answer> script_;
    struct ssl_ctx_st* tls_ = nullptr;  // OpenSSL's SSL_CTX; null for plain HTTP
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // written by the destructor: every wait watches it
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};
