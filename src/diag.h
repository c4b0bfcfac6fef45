#pragma once

#include <QString>

namespace diag {

// Writes one diagnostic line to standard output in UTF-8 and flushes it, so that a
// reader of a pipe sees it at once. Line breaks inside the text become blanks.
void line(const QString& text);

}  // namespace diag
