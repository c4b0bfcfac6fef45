/*
 * Runs scripted misbehaviour over raw sockets on one background thread. The loop accepts a
 * connection, wraps it in a Connection, and calls serve with successive answers from the script
 * until serve says the connection is finished. Connection hides whether bytes pass through TLS or
 * straight through the socket, and turns each would-block result into a poll. That poll also
 * watches the wake pipe, so one byte from the destructor ends whatever wait the thread is in. The
 * script position runs on across connections and stays on the last answer.
 */
#include "brokenserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loopback.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "broken server: %s\n", what);
    std::abort();
}

// Each entry in headers must bring its own CRLF, because the blank line that ends the head is
// added here. With close false, nothing is said about the connection, which in HTTP/1.1 means it
// persists.
std::string head(int status, const char* reason, const std::string& headers, bool close = true) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
           (close ? "Connection: close\r\n\r\n" : "\r\n");
}

std::string length(qint64 n) {
    return "Content-Length: " + std::to_string(n) + "\r\n";
}

}  // namespace

// One accepted connection, plain or TLS, on a non-blocking socket. Every wait also watches
// the server's wake pipe, so that the destructor never waits for a client.
class BrokenServer::Connection {
public:
    Connection(int fd, int wake, SSL_CTX* tls) : fd_(fd), wake_(wake) {
        if (tls) {
            ssl_ = SSL_new(tls);
            SSL_set_fd(ssl_, fd_);
        }
    }
    ~Connection() {
        if (ssl_ && close_notify_) SSL_shutdown(ssl_);  // the body ends here, not cut
        if (ssl_) SSL_free(ssl_);
        // OpenSSL's error queue belongs to the thread, and one thread serves every connection: an
        // entry left here could make SSL_get_error misjudge the next connection.
        ERR_clear_error();
        ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool tls() const { return ssl_ != nullptr; }
    // Drop the connection without a TLS close_notify: a cut, not an end.
    void cut() { close_notify_ = false; }

    bool handshake() {
        if (close_notify_) return true;  // done already, for an earlier request
        for (;;) {
            const int r = SSL_accept(ssl_);
            // The assignment is meant: it returns true and records that the handshake is done,
            // which also allows the destructor to send close_notify.
            if (r == 1) return close_notify_ = true;
            if (!wait_for(SSL_get_error(ssl_, r))) return false;
        }
    }

    // Reads the request's head and its Content-Length body; the target goes to *target.
    bool read_request(std::string* target) {
        std::string data;
        size_t end = std::string::npos;
        // The 1 MiB limit is checked before each read and covers the search for the end of the
        // head; the body loop below has no such limit.
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            if (data.size() > (1 << 20) || !read_some(&data)) return false;
        }
        // The target lies between the first two spaces: for "GET /a HTTP/1.1" sp is 3 and the
        // second space is at 6, so two characters are taken, "/a".
        const size_t sp = data.find(' ');
        *target = data.substr(sp + 1, data.find(' ', sp + 1) - sp - 1);
        // Header names are case-insensitive, so the search runs on a lowered copy, while the
        // target above keeps its case.
        std::string lower = data.substr(0, end);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t cl = lower.find("\r\ncontent-length:");
        // 17 is the length of the searched text with its leading CRLF; stoul skips the blank after
        // the colon and stops at the line's end. Without the header the body counts as empty.
        const size_t body = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 17));
        // The first reads may already have brought part of the body. With the head ending at 50
        // and a body of 10, reading goes on until 64 bytes are there, 4 of them the blank line's.
        while (data.size() < end + 4 + body) {
            if (!read_some(&data)) return false;
        }
        return true;
    }

    // Until the client leaves or the server stops, reading and dropping what comes; below
    // TLS when `raw`, so that a handshake never begins.
    void hold(bool raw = false) {
        std::string sink;
        while (read_some(&sink, raw)) sink.clear();
    }

    bool write(const char* data, size_t size) {
        while (size > 0) {
            long n;
            if (ssl_) {
                // The cap keeps the size within int. After a wait, data and size are unchanged, so
                // the retry passes the same buffer, as OpenSSL requires by default.
                n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
                if (n <= 0 && !wait_for(SSL_get_error(ssl_, static_cast<int>(n)))) return false;
            } else {
                n = ::send(fd_, data, size, MSG_NOSIGNAL);
                if (n < 0 && !(errno == EAGAIN && wait(POLLOUT, -1))) return false;
            }
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            }
        }
        return true;
    }
    bool write(const std::string& s) { return write(s.data(), s.size()); }

    // Sleeps, unless the server stops first.
    bool pause(int ms) { return !wait_wake(ms); }

private:
    // Appends one chunk of at most 16 KiB. False covers the client's close, an error and the
    // server's stop alike; callers don't tell them apart.
    bool read_some(std::string* data, bool raw = false) {
        char buffer[16384];
        for (;;) {
            long n;
            if (ssl_ && !raw) {
                n = SSL_read(ssl_, buffer, sizeof buffer);
                if (n <= 0 && wait_for(SSL_get_error(ssl_, static_cast<int>(n)))) continue;
            } else {
                n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EAGAIN && wait(POLLIN, -1)) continue;
            }
            if (n <= 0) return false;
            data->append(buffer, static_cast<size_t>(n));
            return true;
        }
    }

    // The direction comes from OpenSSL, not from the caller: a TLS write may have to wait for
    // input, and a read for output.
    bool wait_for(int ssl_error) {
        if (ssl_error == SSL_ERROR_WANT_READ) return wait(POLLIN, -1);
        if (ssl_error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT, -1);
        ERR_clear_error();
        return false;
    }

    // True when the socket is ready; false when the server stops.
    bool wait(short events, int ms) {
        pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
        const int r = ::poll(fds, 2, ms);
        // Stop wins even when the socket is ready too. An error or hang-up on the socket counts as
        // ready, so that the next read or write reports it.
        return r > 0 && !(fds[1].revents & POLLIN);
    }
    bool wait_wake(int ms) {
        pollfd fd{wake_, POLLIN, 0};
        return ::poll(&fd, 1, ms) > 0;
    }

    int fd_;
    int wake_;
    SSL* ssl_ = nullptr;
    // Doubles as the mark that the handshake is done, which handshake() checks on a kept
    // connection.
    bool close_notify_ = false;  // after a handshake, unless cut
};

BrokenServer::BrokenServer(std::vector<Answer> script, const Tls& tls)
    : script_(std::move(script)) {
    // A client that leaves mid-write must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The loop indexes up to size() - 1, which would wrap around on an empty script.
    if (script_.empty()) fail("empty script");
    if (!tls.cert.isEmpty()) {
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        if (!c || SSL_CTX_use_certificate_chain_file(c, tls.cert.toLocal8Bit().constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(c, tls.key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) !=
                1) {
            fail("cannot load its certificate");
        }
        tls_ = c;
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) fail("no pipe");
    listener_ = listen_on_loopback(16, &port_);
    if (listener_ < 0) fail("cannot listen on 127.0.0.1");
    // Started last, since the loop uses the listener, the pipe and the TLS context at once.
    thread_ = std::thread([this] { loop(); });
}

BrokenServer::~BrokenServer() {
    // The byte is never read, so the pipe stays readable and every later wait ends too. The
    // descriptors are closed only after the join, as the thread polls them until then.
    const char stop = 's';
    if (::write(wake_[1], &stop, 1) != 1) fail("cannot stop");
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (tls_) SSL_CTX_free(tls_);
}

QString BrokenServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

void BrokenServer::loop() {
    for (size_t next = 0;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
        // Non-blocking is required: Connection relies on EAGAIN to reach its poll, and a blocking
        // read would not notice the wake pipe.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Connection c(fd, wake_[0], tls_);
        // An answer is used up by each call to serve, even if the client leaves without a request.
        // A script of two gives indexes 0, 1, 1, 1.
        while (serve(c, script_[std::min(next++, script_.size() - 1)])) {
        }
    }
}

bool BrokenServer::serve(Connection& c, const Answer& answer) {
    // These two faults act before the handshake and the request; the others need both done first.
    if (answer.fault == Fault::NoHandshake) {
        c.hold(true);
        return false;
    }
    if (answer.fault == Fault::Eager) {
        // Then waits for the client to leave: a close now could reset the connection before
        // the client has read the answer.
        if (c.write(head(400, "Bad Request", length(0)))) c.hold(true);
        return false;
    }
    std::string target;
    if ((c.tls() && !c.handshake()) || !c.read_request(&target)) return false;
    const std::string body = answer.body.toStdString();
    const std::string blanks(64 * 1024, ' ');
    switch (answer.fault) {
        case Fault::None:
        case Fault::NoHandshake:
        case Fault::Eager:
            // Only Close announces the end in the head; Drop returns false without a word, and
            // Keep returns true if the write succeeded.
            return c.write(head(200, "OK", length(body.size()), answer.then == Then::Close) +
                           body) &&
                   answer.then == Then::Keep;
        case Fault::Silent:
            c.hold();
            break;
        case Fault::Drip: {
            const std::string all = head(200, "OK", length(body.size())) + body;
            for (const char byte : all) {
                if (!c.write(&byte, 1) || !c.pause(1000)) return false;
            }
            break;
        }
        case Fault::HugeAnnounced: {
            const qint64 announced = qint64(1) << 30;
            if (!c.write(head(200, "OK", length(announced)) + body)) return false;
            // Never sends more than announced: with a body of 100 bytes, 16383 blocks of 64 KiB go
            // out and the answer ends 65436 bytes short.
            for (qint64 sent = body.size(); sent + qint64(blanks.size()) <= announced;
                 sent += blanks.size()) {
                if (!c.write(blanks)) return false;
            }
            break;
        }
        case Fault::HugeStreamed: {
            if (!c.write(head(200, "OK", "") + body)) return false;
            // The total may pass huge_body by less than one block: a body of 100 bytes gets 128
            // blocks, 8388708 bytes in all. With no length given, the close marks the end.
            for (qint64 sent = body.size(); sent < huge_body; sent += blanks.size()) {
                if (!c.write(blanks)) return false;
            }
            break;
        }
        case Fault::Cut:
            c.write(head(200, "OK", length(body.size())) + body.substr(0, body.size() / 2));
            // Over TLS the missing close_notify shows the client a truncation; in plain HTTP only
            // the unmet Content-Length does.
            c.cut();
            break;
        case Fault::Http09:
            c.write(body);
            break;
        case Fault::RedirectLoop:
            c.write(head(302, "Found", "Location: " + target + "\r\n" + length(0)));
            break;
        case Fault::Redirect:
            c.write(head(302, "Found", "Location: " + answer.location + "\r\n" + length(0)));
            break;
    }
    return false;
}
