#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtGlobal>
#include <cstdio>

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

// The offscreen platform warns about what it cannot do (size hints, raise, keyboard grabs)
// whenever a dialog or menu opens; QtTest would print that into what a test captures. Everything
// else still reaches QtTest.
inline void drop_offscreen_noise() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.startsWith(QLatin1String("This plugin does not support"))) return;
            previous(type, context, text);
        });
}

// Every entry of a folder, hidden ones included: a leftover temporary file must show.
inline QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes bytes as a file's whole content; false when it cannot.
inline bool write_file(const QString& path, const QByteArray& bytes = {}) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file's whole content; empty when it cannot be read.
inline QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The permission bits of a file or folder, as 0600; -1 when it is missing.
inline int mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Makes a fresh temporary folder the working directory for its own lifetime.
class InTempDir {
public:
    InTempDir() : saved_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~InTempDir() { QDir::setCurrent(saved_); }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

private:
    QTemporaryDir dir_;
    QString saved_;
};

// Points the user's data folder, where the history file lives, at a fresh temporary folder for
// its own lifetime: no test meets another's history or cache, or the user's.
class FreshDataHome {
public:
    FreshDataHome() : saved_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    }
    ~FreshDataHome() { qputenv("XDG_DATA_HOME", saved_); }
    FreshDataHome(const FreshDataHome&) = delete;
    FreshDataHome& operator=(const FreshDataHome&) = delete;
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};
