/*
 * Answers HTTP requests from one background thread, one connection at a time. The constructor
 * binds and listens before it starts the thread, so host() names a port that already takes
 * connections. serve() hands each accepted socket to answer() and closes it afterwards. set_body()
 * may be called while the thread runs: the mutex guards the ready-made response that both sides
 * share.
 */
#include "plainfake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

PlainFake::PlainFake() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the kernel picks a free one; getsockname() then reads it back into
    // addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("plain fake: 127.0.0.1");
        std::abort();
    }
    port_ = ntohs(addr.sin_port);
    set_body("{}");
    thread_ = std::thread([this] { serve(); });
}

PlainFake::~PlainFake() {
    stopping_ = true;
    // Wakes the blocked accept().
    ::shutdown(listener_, SHUT_RDWR);
    // The thread uses listener_, so it must end before the descriptor is closed and its number can
    // be reused.
    thread_.join();
    ::close(listener_);
}

void PlainFake::set_body(std::string body) {
    std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=utf-8\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = std::move(response);
}

std::string PlainFake::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void PlainFake::serve() {
    while (!stopping_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
    }
}

void PlainFake::answer(int fd) {
    // The requests are GETs: the head is the whole request.
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        head.append(buffer, static_cast<size_t>(n));
    }
    std::string response;
    {
        // Copied under the lock and sent without it, so a slow client does not hold up set_body().
        std::lock_guard<std::mutex> lock(mutex_);
        response = response_;
    }
    size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t n = ::write(fd, response.data() + sent, response.size() - sent);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}
