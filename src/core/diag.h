#pragma once

#include <QString>

namespace diag {

// Writes one diagnostic line to standard output (or standard error, see use_standard_error) in
// UTF-8 and flushes it, so that a reader of a pipe sees it at once. Every control character, line
// and paragraph separator and bidirectional control inside the text becomes a blank.
void line(const QString& text);

// Sends the lines to standard error from now on: the command line's standard output carries
// only its result.
void use_standard_error(bool on);

// Makes a write to a closed standard output fail instead of ending the process (SIGPIPE).
// Called once at start; does nothing where there is no such signal.
void ignore_broken_pipe();

}  // namespace diag
