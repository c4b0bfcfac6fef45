#include "pacer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// One request a day at the slowest: a tinier rate would overflow the clock's arithmetic.
constexpr double kMaxIntervalSeconds = 86400;

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

}  // namespace

Pacer::Pacer(double rate) {
    const double seconds =
        (std::isfinite(rate) && rate > 0) ? std::min(1.0 / rate, kMaxIntervalSeconds) : 0;
    interval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // What two requests written one after the other may differ by on their way, the
    // connection being made already.
    spacing_ = interval_ + interval_ / 20;
}

bool Pacer::wait_turn(const std::atomic<bool>* cancel) {
    Clock::time_point next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next = next_;
    }
    const auto now = Clock::now();
    if (next > now && !sleep_unless_cancelled(next - now, cancel)) return false;
    return !cancelled(cancel);
}

void Pacer::done() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Not sooner than a start claimed meanwhile allows.
    next_ = std::max(next_, Clock::now() + interval_);
}

bool Pacer::try_claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    if (now < next_) return false;
    next_ = now + spacing_;
    return true;
}

void Pacer::sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::max(next_, Clock::now() + spacing_);
}

bool Pacer::claim(const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancelled(cancel)) return false;
        if (try_claim()) return true;
        if (!sleep_unless_cancelled(
                std::min<Clock::duration>(wait_ahead(), std::chrono::milliseconds(10)), cancel)) {
            return false;
        }
    }
}

Pacer::Clock::duration Pacer::wait_ahead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::max(next_ - Clock::now(), Clock::duration::zero());
}

bool sleep_unless_cancelled(std::chrono::nanoseconds duration, const std::atomic<bool>* cancel) {
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto until = Pacer::Clock::now() + duration;
    for (;;) {
        if (cancelled(cancel)) return false;
        const auto left = until - Pacer::Clock::now();
        if (left <= Pacer::Clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<Pacer::Clock::duration>(left, kSlice));
    }
}
