#include "stampingrelay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "loopback.h"

namespace {

using namespace std::chrono_literals;

// Each piece goes on at once: Nagle's wait for an acknowledgement would hold an answer's
// second piece back behind the client's delayed one.
void no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connect_to(int port) {
    const int fd = connect_to_loopback(port);
    if (fd >= 0) no_delay(fd);
    return fd;
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

std::chrono::nanoseconds since_epoch(const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Reads what has come, and when it reached this machine: the kernel's stamp, moved onto the
// steady clock; now when there is none.
ssize_t receive(int fd, char* buffer, size_t size, StampingRelay::Clock::time_point& came) {
    alignas(cmsghdr) char control[256];
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, 0);
    timespec real_now{};
    ::clock_gettime(CLOCK_REALTIME, &real_now);
    came = StampingRelay::Clock::now();
    if (n <= 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        const auto ago = since_epoch(real_now) - since_epoch(stamp);
        if (ago > 0ns && ago < 10s) came -= ago;
    }
    return n;
}

}  // namespace

StampingRelay::StampingRelay(int server_port, std::chrono::milliseconds set_up)
    : server_port_(server_port), set_up_(set_up) {
    listener_ = listen_on_loopback(64, &port_);
    const int on = 1;
    // Connections accepted from the listener take its stamping; none is made before it is set.
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        std::fprintf(stderr, "stamping relay: cannot listen on 127.0.0.1: %s\n",
                     std::strerror(errno));
        std::abort();
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

StampingRelay::~StampingRelay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // ends a waiting accept()
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
}

QString StampingRelay::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

std::optional<StampingRelay::Clock::time_point> StampingRelay::arrival(int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = arrivals_.find(port);
    if (it == arrivals_.end()) return std::nullopt;
    return it->second;
}

int StampingRelay::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

int StampingRelay::overlapped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return overlapped_;
}

void StampingRelay::accept_loop() {
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        no_delay(client);
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        if (set_up_.count() > 0) ++setting_up_;
        threads_.emplace_back([this, client] { relay(client); });
    }
}

// Until size bytes have come; false when the client leaves or the relay stops first.
bool StampingRelay::read_exactly(int fd, char* data, size_t size) {
    while (size > 0 && !stopping_) {
        pollfd end{fd, POLLIN, 0};
        const int ready = ::poll(&end, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return size == 0;
}

// Wherever the client asks to go, the connection goes to the relay's server.
bool StampingRelay::open_as_proxy(int client) {
    const bool asked = read_socks_request(client);
    if (asked) {
        const auto until = Clock::now() + set_up_;
        while (!stopping_ && Clock::now() < until) std::this_thread::sleep_for(1ms);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --setting_up_;
    }
    const char opened[] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    return asked && !stopping_ && send_all(client, opened, sizeof opened);
}

// The greeting, answered, and the request to connect; false when they are not as expected.
bool StampingRelay::read_socks_request(int client) {
    char head[4];
    if (!read_exactly(client, head, 2) || head[0] != 5) return false;
    std::string methods(size_t(uint8_t(head[1])), '\0');
    if (!read_exactly(client, methods.data(), methods.size())) return false;
    const char no_authentication[] = {5, 0};
    if (!send_all(client, no_authentication, sizeof no_authentication)) return false;
    // Version, command, reserved, and an address of its type, then the port.
    if (!read_exactly(client, head, 4) || head[0] != 5 || head[1] != 1) return false;
    size_t address = 0;
    if (head[3] == 1) address = 4;
    if (head[3] == 4) address = 16;
    if (head[3] == 3) {
        char length = 0;
        if (!read_exactly(client, &length, 1)) return false;
        address = uint8_t(length);
    }
    std::string rest(address + 2, '\0');
    return address > 0 && read_exactly(client, rest.data(), rest.size());
}

// Passes bytes both ways until either side closes. The first bytes from the client after an
// answer (or at the start) begin a request: their stamp is its arrival, noted before the
// server can read them.
void StampingRelay::relay(int client) {
    if (set_up_.count() > 0 && !open_as_proxy(client)) {
        ::close(client);
        return;
    }
    const int server = connect_to(server_port_);
    const int port = server >= 0 ? local_port(server) : 0;
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[64 * 1024];
    bool answered = true;
    while (server >= 0 && !stopping_) {
        const int ready = ::poll(ends, 2, 100);  // looks at stopping_ ten times a second
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (ends[0].revents != 0) {
            Clock::time_point came;
            const ssize_t n = receive(client, buffer, sizeof buffer, came);
            if (n <= 0) break;
            if (answered) {
                std::lock_guard<std::mutex> lock(mutex_);
                arrivals_[port] = came;
                if (setting_up_ > 0) ++overlapped_;
                answered = false;
            }
            if (!send_all(server, buffer, size_t(n))) break;
        }
        if (ends[1].revents != 0) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answered = true;
            if (!send_all(client, buffer, size_t(n))) break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        arrivals_.erase(port);
    }
    if (server >= 0) ::close(server);
    ::close(client);
}

ProxyRoute::ProxyRoute(const QString& proxy_host) {
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("http_proxy", ("socks5://" + proxy_host).toLocal8Bit().constData(), 1);
}

ProxyRoute::~ProxyRoute() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}
