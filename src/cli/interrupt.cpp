#include "interrupt.h"

#include <signal.h>

namespace interrupt {
namespace {

// A lock-free store is all a signal handler may do with it.
std::atomic<bool> cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int) {
    cancel.store(true);
}

}  // namespace

const std::atomic<bool>& install() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return cancel;
}

}  // namespace interrupt
