#pragma once

#include <QFile>
#include <QString>

namespace regularfile {

// Opens path for reading only if it is a regular file, after following links. A device
// reports a size of 0 and never ends (/dev/zero); a FIFO blocks its opener until a writer comes.
bool open(const QString& path, QFile* file);

}  // namespace regularfile
