#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

// Keeps the requests to one service at least 1/rate seconds apart, across every rewrite that
// shares it. The interval runs from the end of a request to the start of the next, so that the
// service sees it whatever the time on the way: a start-to-start spacing shrinks at the service
// when one request is slower to arrive than the next.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pacer(double rate);

    // Waits until a request may start; false when cancel is set first (it is checked every
    // few milliseconds).
    bool wait_turn(const std::atomic<bool>* cancel = nullptr);
    // A request has ended: the next may start one interval from now.
    void done();
    // How long wait_turn() would wait now.
    Clock::duration wait_ahead();

private:
    std::mutex mutex_;
    Clock::duration interval_;
    Clock::time_point next_{};
};

// Sleeps for duration, or less when cancel is set; false when it was.
bool sleep_unless_cancelled(std::chrono::nanoseconds duration, const std::atomic<bool>* cancel);
