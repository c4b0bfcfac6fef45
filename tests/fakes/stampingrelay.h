#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Stands on 127.0.0.1 in front of a plain-HTTP server there, passes every byte both ways, and
// notes when each request reached this machine: the kernel's receive time of its first bytes
// (SO_TIMESTAMPNS). The server's own thread may wake to read a request many milliseconds after
// it came (up to 18 ms on a busy two-core machine); a fake that judged the spacing of arrivals
// by that would refuse requests that came in time.
class StampingRelay {
public:
    using Clock = std::chrono::steady_clock;

    explicit StampingRelay(int server_port);
    ~StampingRelay();
    StampingRelay(const StampingRelay&) = delete;
    StampingRelay& operator=(const StampingRelay&) = delete;

    // "127.0.0.1:<port>": where clients connect.
    QString host() const;
    // When the request the server is reading from the relay's connection on local port `port`
    // came; nothing when the relay knows no such connection.
    std::optional<Clock::time_point> arrival(int port);

private:
    void accept_loop();
    void relay(int client);

    int server_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;       // under mutex_
    std::map<int, Clock::time_point> arrivals_;  // by the relay's port to the server; under mutex_
};
