#pragma once

#include <QByteArray>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

// Captures what the code under test writes to a standard stream (fd 1 or 2) until take().
class CaptureFd {
public:
    explicit CaptureFd(int fd = STDOUT_FILENO) : fd_(fd) {
        file_.open();
        std::fflush(nullptr);
        saved_ = ::dup(fd_);
        ::dup2(file_.handle(), fd_);
    }
    ~CaptureFd() { restore(); }
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;

    QByteArray take() {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int fd_;
    int saved_ = -1;
};
