#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "history.h"
#include "reader.h"
#include "source.h"

// Many sources read one after the other, for the window (on a worker, through Loader) and the
// command line (read_all) alike. A bad file gives its state and line and the others go on.
namespace sources {

// done of total files read; name is the file read next (empty at the end).
using ProgressFunction = std::function<void(int done, int total, const QString& name)>;

struct Options {
    Limits limits;
    // Whether the files join the list kept in the history (添加…), or are only read (a source
    // named on the command line). Their texts are cached either way.
    bool remember = false;
};

struct Loaded {
    std::vector<Source> sources;  // in the order of the files; a bad one with its state
    bool cancelled = false;       // the files after the cancel are left out
};

// What the history's list keeps of a source.
history::SourceRow row_of(const Source& source, qint64 added_ms);

// Reads the files the paths name (a folder gives its files: see expand()). store may be null.
// cancel is checked between files and between pages.
Loaded read_all(const QStringList& paths, const Options& options, history::Store* store,
                const std::atomic<bool>* cancel = nullptr,
                const ProgressFunction& progress = nullptr);

// The files of the history's list, read again: from the cache unless a file's bytes changed.
Loaded read_listed(history::Store& store, const Limits& limits = {},
                   const std::atomic<bool>* cancel = nullptr,
                   const ProgressFunction& progress = nullptr);

// read_all on a worker thread: progress and finished come on the thread that made the loader.
// One reading at a time; a loader destroyed while reading cancels it and waits for it.
class Loader : public QObject {
    Q_OBJECT
public:
    explicit Loader(history::Store* store, QObject* parent = nullptr);
    ~Loader() override;

    // False, doing nothing, while a reading runs. An empty paths reads the history's list.
    bool start(const QStringList& paths, const Options& options = {});
    void cancel();
    bool running() const;

signals:
    void progress(int done, int total, const QString& name);
    void finished(const sources::Loaded& loaded);

private:
    history::Store* store_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QFutureWatcher<Loaded> watcher_;
};

}  // namespace sources

// So that finished may also reach a receiver on another thread.
Q_DECLARE_METATYPE(sources::Loaded)
