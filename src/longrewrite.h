#pragma once

#include <QString>
#include <optional>

#include "roundtrip.h"

class QWidget;
class RewriteBackend;

// Runs a rewrite on a worker thread. While it is short (its requests and waits as a
// two-request rewrite has them) the window waits for it unseen, as it always has. A text of
// many requests shows a modal progress dialog over parent at once, and a rewrite that turns
// long on its way (an English of many requests, a pacing wait over a second) shows it then:
// the dialog counts the requests and offers to cancel. Returns when the rewrite has ended;
// cancelled tells whether the user stopped it (then there is no text and nothing was written;
// a cancel in the second pass keeps the result as that pass had left it).
namespace longrewrite {

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           const roundtrip::Options& options, bool* cancelled);

}  // namespace longrewrite
