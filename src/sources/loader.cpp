/*
 * Turns paths into files and reads them in order, passing over to the caller whatever was read
 * before a cancel. The stored list is read by feeding its paths through the same loop. A worker
 * thread can run either, sharing an atomic flag with the object that started it and queueing
 * progress back to that object's thread; the future watcher announces the result.
 */
#include "loader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtConcurrent>

namespace sources {

history::SourceRow row_of(const Source& s, qint64 added_ms) {
    return history::SourceRow{s.path,       s.name,   s.pages,  qint64(s.text.size()),
                              int(s.state), s.sha256, added_ms, s.error};
}

Loaded read_all(const QStringList& paths, const Options& options, history::Store* store,
                const std::atomic<bool>* cancel, const ProgressFunction& progress) {
    Loaded out;
    const QStringList files = expand(paths);
    const int total = int(files.size());
    for (int i = 0; i < total; ++i) {
        if (cancel && cancel->load()) {
            out.cancelled = true;
            break;
        }
        if (progress) progress(i, total, QFileInfo(files[i]).fileName());
        bool cancelled = false;
        Source s = read(files[i], options.limits, store, cancel, &cancelled);
        // A file interrupted by the cancel is dropped here, before it can reach the stored list or
        // the result.
        if (cancelled) {
            out.cancelled = true;
            break;
        }
        if (store && options.remember) {
            store->keep_source(row_of(s, QDateTime::currentMSecsSinceEpoch()));
        }
        out.sources.push_back(std::move(s));
    }
    // Calls before each file count those already done, so three files report 0, 1 and 2 of 3, and
    // this one reports 3 of 3.
    if (progress && !out.cancelled) progress(total, total, QString());
    return out;
}

Loaded read_listed(history::Store& store, const Limits& limits, const std::atomic<bool>* cancel,
                   const ProgressFunction& progress) {
    QStringList paths;
    for (const history::SourceRow& row : store.sources()) paths.append(row.path);
    Options options;
    options.limits = limits;
    // Kept up to date: a changed file gets its new figures in the list.
    options.remember = true;
    return read_all(paths, options, &store, cancel, progress);
}

Loader::Loader(history::Store* store, QObject* parent) : QObject(parent), store_(store) {
    connect(&watcher_, &QFutureWatcher<Loaded>::finished, this,
            [this] { emit finished(watcher_.result()); });
}

Loader::~Loader() {
    // The flag must be set before the wait, or the destructor would block until every remaining
    // file was read.
    cancel();
    watcher_.waitForFinished();
}

bool Loader::start(const QStringList& paths, const Options& options) {
    if (running()) return false;
    // A new flag for each reading, so that an earlier cancel does not stop this one. The worker's
    // copy of the pointer keeps the flag alive while it reads.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const auto cancel = cancel_;
    history::Store* const store = store_;
    // The loader outlives the worker (its destructor waits); a call still queued when it goes
    // is dropped with it.
    Loader* const self = this;
    const ProgressFunction report = [self](int done, int total, const QString& name) {
        QMetaObject::invokeMethod(
            self, [self, done, total, name] { emit self->progress(done, total, name); },
            Qt::QueuedConnection);
    };
    watcher_.setFuture(QtConcurrent::run([=]() -> Loaded {
        // The worker's own connection to the history ends with the reading.
        history::Store::ThreadScope scope(store);
        if (paths.isEmpty() && store)
            return read_listed(*store, options.limits, cancel.get(), report);
        return read_all(paths, options, store, cancel.get(), report);
    }));
    return true;
}

void Loader::cancel() {
    // Null until the first start. This only raises the flag and returns; running() stays true
    // until the worker has noticed it and ended.
    if (cancel_) cancel_->store(true);
}

bool Loader::running() const {
    return watcher_.isRunning();
}

}  // namespace sources
