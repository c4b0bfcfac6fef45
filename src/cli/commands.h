#pragma once

#include <QByteArray>
#include <QString>

#include "arguments.h"

// The commands; each returns the exit code: 0 done, 1 failed (after one line on standard
// error), 130 cancelled.
namespace cli {

int rewrite(const Command& command);
int check(const Command& command);

// One line on standard error.
void say(const QString& line);
// Bytes on standard output; false (after a line) when they could not all be written.
bool put(const QByteArray& bytes);

}  // namespace cli
