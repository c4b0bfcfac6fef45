#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "roundtrip.h"

class QWidget;
class RewriteBackend;

// Runs a rewrite on a worker thread. While it is short (its requests and waits as a
// two-request rewrite has them) the window waits for it unseen, as it always has, for a second
// at most. A text of many requests shows a modal progress dialog over parent at once, and a
// rewrite that turns long on its way (an English of many requests, a pacing wait over a
// second, a service slow to answer) shows it then: the dialog counts the requests and offers
// to cancel. Returns when the rewrite has ended;
// cancelled tells whether the user stopped it (then there is no text and nothing was written;
// a cancel in the second pass keeps the result as that pass had left it).
namespace longrewrite {

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           const roundtrip::Options& options, bool* cancelled);

// Other long work the same way: work runs on a worker thread and should end soon after its
// flag turns true; a modal dialog over parent shows label, without a count, once the work
// has taken longer than a moment, and its cancel button sets the flag. Returns when the work
// has ended; cancelled tells whether the user stopped it.
void run_busy(QWidget* parent, const QString& label,
              const std::function<void(const std::atomic<bool>& cancel)>& work, bool* cancelled);

}  // namespace longrewrite
