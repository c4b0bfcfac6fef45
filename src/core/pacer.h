#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

// Keeps the requests to one service at least 1/rate seconds apart, across every rewrite that
// shares it. One request at a time (wait_turn, done): the interval runs from the end of a
// request to the start of the next, so that the service sees it whatever the time on the way:
// a start-to-start spacing shrinks at the service when one request is slower to arrive than
// the next. Several under way at once (claim): no end comes before the next start, so starts
// are spaced start to start, by the interval and a margin of a twentieth of it: the margin
// stands in for the end-to-start slack, so that one request a little slower on its way than
// the next still arrives 1/rate before it. Proportional, it costs every rate the same share; a
// fixed floor would cost most where the interval is shortest (10 ms halved a rate of 100).
// Each start is claimed under the lock at the moment it is made, so a thread that wakes late
// pushes the next start back instead of crowding it, and again once the request has been
// written, for a thread held up between the two.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pacer(double rate);

    // Waits until a request may start; false when cancel is set first (it is checked every
    // few milliseconds).
    bool wait_turn(const std::atomic<bool>* cancel = nullptr);
    // A request has ended: the next may start one interval from now.
    void done();
    // How long wait_turn() or claim() would wait now.
    Clock::duration wait_ahead();

    // For requests under way at once: true when a request may start now, and then it has
    // started: the next may start one interval and its margin from now.
    bool try_claim();
    // Waits for try_claim(); false when cancel is set first.
    bool claim(const std::atomic<bool>* cancel);
    // A claimed request has been written: the next starts no sooner than a spacing from now,
    // however long the write came after the claim.
    void sent();
    // From one claimed start to the next.
    Clock::duration spacing() const { return spacing_; }

private:
    std::mutex mutex_;
    Clock::duration interval_;
    Clock::duration spacing_;  // start to start: the interval and its margin
    Clock::time_point next_{};
};

// Sleeps for duration, or less when cancel is set; false when it was.
bool sleep_unless_cancelled(std::chrono::nanoseconds duration, const std::atomic<bool>* cancel);
