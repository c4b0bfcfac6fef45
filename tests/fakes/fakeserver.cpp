#include "fakeserver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "loopback.h"

FakeServer::FakeServer(const Routes& routes) : server_(std::make_unique<httplib::Server>()) {
    start(routes);
}

FakeServer::FakeServer(const Routes& routes, const QString& cert, const QString& key)
    : server_(std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(),
                                                   key.toLocal8Bit().constData())) {
    start(routes);
}

void FakeServer::start(const Routes& routes) {
    if (!server_->is_valid()) {
        std::fprintf(stderr, "fake server: cannot load its certificate\n");
        std::abort();
    }
    // Each piece of an answer goes at once, as from a service's servers: on a kept connection,
    // Nagle's wait for the client's delayed acknowledgement would hold its second piece back
    // for up to 40 ms.
    server_->set_tcp_nodelay(true);
    routes(*server_);
    int listening = -1;
    server_->set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    server_->set_socket_options(httplib::default_socket_options);
    // The library listens with a backlog of 5: of a client's requests connected at once, the
    // rest are dropped, and the kernel tries them again only a second later.
    if (port_ <= 0 || ::listen(listening, 64) != 0) {
        std::fprintf(stderr, "fake server: cannot bind 127.0.0.1\n");
        std::abort();
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is lost on a server whose loop has not begun yet.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
    server_->stop();
    thread_.join();
}

QString FakeServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

int refused_port() {
    // Bind a port and close it again: the kernel will not hand it out again at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int port = local_port(fd);
    ::close(fd);
    return port;
}
