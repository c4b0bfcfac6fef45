#pragma once

#include <atomic>

// Ctrl+C (SIGINT) and SIGTERM as the dialog's 取消: they set a flag the rewrite checks, in its
// steps and inside its requests and waits.
namespace interrupt {

// Installs the handlers and returns the flag they set. The first signal also restores the
// default action, so that a second one ends the program at once.
const std::atomic<bool>& install();

}  // namespace interrupt
