#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class QWidget;
class RewriteBackend;

// A rewrite of many requests, run on a worker thread while a modal progress dialog over
// parent counts the requests and offers to cancel. Returns when the rewrite has ended;
// cancelled tells whether the user stopped it (then there is no text and nothing was written).
namespace longrewrite {

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           bool* cancelled);

// Other long work the same way: work runs on a worker thread and should end soon after its
// flag turns true; a modal dialog over parent shows label, without a count, once the work
// has taken longer than a moment, and its cancel button sets the flag. Returns when the work
// has ended; cancelled tells whether the user stopped it.
void run_busy(QWidget* parent, const QString& label,
              const std::function<void(const std::atomic<bool>& cancel)>& work, bool* cancelled);

}  // namespace longrewrite
