#include "regularfile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace regularfile {

bool open(const QString& path, QFile* file) {
#ifdef Q_OS_UNIX
    // Non-blocking, so that opening a FIFO returns at once; fstat then judges what was opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file->setFileName(path);
    return QFileInfo(path).isFile() && file->open(QIODevice::ReadOnly);
#endif
}

}  // namespace regularfile
