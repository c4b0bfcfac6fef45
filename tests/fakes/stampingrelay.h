#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Stands on 127.0.0.1 in front of a plain-HTTP server there, passes every byte both ways, and
// notes when each request reached this machine: the kernel's receive time of its first bytes
// (SO_TIMESTAMPNS). The server's own thread may wake to read a request many milliseconds after
// it came (up to 18 ms on a busy two-core machine); a fake that judged the spacing of arrivals
// by that would refuse requests that came in time. Each connection may carry many requests,
// one after the other: each is stamped when its first bytes come after the answer before it.
//
// With a set-up time, the relay is reached as a SOCKS5 proxy (see ProxyRoute), and opens each
// connection that long after it was asked to, as a server far away would: the client's
// connection is made, and its request can go out, only then.
class StampingRelay {
public:
    using Clock = std::chrono::steady_clock;

    explicit StampingRelay(int server_port,
                           std::chrono::milliseconds set_up = std::chrono::milliseconds(0));
    ~StampingRelay();
    StampingRelay(const StampingRelay&) = delete;
    StampingRelay& operator=(const StampingRelay&) = delete;

    // "127.0.0.1:<port>": where clients connect.
    QString host() const;
    // When the request the server is reading from the relay's connection on local port `port`
    // came; nothing when the relay knows no such connection.
    std::optional<Clock::time_point> arrival(int port);
    // Connections accepted, and requests that came while another connection was still being
    // set up.
    int connections();
    int overlapped();

private:
    void accept_loop();
    void relay(int client);
    // The SOCKS5 greeting and request, the set-up time, then the reply; false when it fails.
    bool open_as_proxy(int client);
    bool read_socks_request(int client);
    bool read_exactly(int fd, char* data, size_t size);

    int server_port_;
    std::chrono::milliseconds set_up_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;           // of the connections; under mutex_
    std::map<int, Clock::time_point> arrivals_;  // by the relay's port to the server; under mutex_
    int connections_ = 0, setting_up_ = 0, overlapped_ = 0;  // under mutex_
};

// Sends this process's plain-HTTP requests through a SOCKS5 proxy on 127.0.0.1 for its life, as
// a user's http_proxy does (even to 127.0.0.1), and puts the environment back afterwards. Made
// only while no request is under way: libcurl reads the environment at each request.
class ProxyRoute {
public:
    explicit ProxyRoute(const QString& proxy_host);
    ~ProxyRoute();
    ProxyRoute(const ProxyRoute&) = delete;
    ProxyRoute& operator=(const ProxyRoute&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
