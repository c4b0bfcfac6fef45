#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A plain-HTTP server on 127.0.0.1 and a free port that answers every request at once with
// the same JSON body and closes the connection, as the translation service's host does.
//
// Not cpp-httplib: its library refuses request targets over 8 KiB, and a rewrite of 5,000
// Chinese characters sends a target of about 45 KB.
class PlainFake {
public:
    PlainFake();
    ~PlainFake();
    PlainFake(const PlainFake&) = delete;
    PlainFake& operator=(const PlainFake&) = delete;

    void set_body(std::string body);
    // "127.0.0.1:<port>", the form of a host setting.
    std::string host() const;

private:
    void serve();
    void answer(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string response_;
    std::thread thread_;
};
