#pragma once

#include <httplib.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// A server of our own on 127.0.0.1 and a free port, started by the constructor with the
// routes given, stopped and joined by the destructor.
class FakeServer {
public:
    using Routes = std::function<void(httplib::Server&)>;

    // Plain HTTP.
    explicit FakeServer(const Routes& routes);
    // HTTPS with the given certificate and key files (see testpki.h).
    FakeServer(const Routes& routes, const QString& cert, const QString& key);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the form of a host setting.
    QString host() const;

private:
    void start(const Routes& routes);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// The whole request body, read through a content reader. The library refuses form bodies
// over 8 KiB in plain handlers (413); a handler with a content reader gets them whole.
inline std::string read_body(const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    });
    return body;
}

// A port on 127.0.0.1 where nothing listens: connections to it are refused.
int refused_port();
