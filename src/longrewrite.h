#pragma once

#include <QString>
#include <optional>

class QWidget;
class RewriteBackend;

// A rewrite of many requests, run on a worker thread while a modal progress dialog over
// parent counts the requests and offers to cancel. Returns when the rewrite has ended;
// cancelled tells whether the user stopped it (then there is no text and nothing was written).
namespace longrewrite {

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           bool* cancelled);

}  // namespace longrewrite
