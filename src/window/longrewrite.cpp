#include "longrewrite.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "progresstext.h"
#include "rewritebackend.h"

namespace longrewrite {
namespace {

// The longest the window waits unseen, its events held, for a short rewrite.
constexpr std::chrono::seconds kUnseenWait{1};

// The bar's scale: it shows the rewrite's share done, which never falls, while its text
// counts the requests.
constexpr int kBarScale = 1000;

void show_progress(QProgressDialog& dialog, const roundtrip::Progress& progress) {
    QString text = progresstext::label(progress);
    if (progress.left) text += QLatin1Char('\n') + progresstext::time_left(*progress.left);
    dialog.setLabelText(text);
    if (auto* bar = dialog.findChild<QProgressBar*>()) {
        bar->setFormat(progresstext::requests(progress));
    }
    dialog.setValue(int(std::lround(progress.filled * kBarScale)));
}

// What the worker tells the window while the window waits unseen.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool going_long = false;
    bool ended = false;
    std::optional<roundtrip::Progress> progress;  // the last report
};

void set(State& state, bool State::*flag) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.*flag = true;
    }
    state.changed.notify_all();
}

// Escape cancels through the button's shortcut while the dialog is the active window, and
// rejects the dialog otherwise: either way the work stops.
void prepare(QProgressDialog& dialog, const QString& label, std::atomic<bool>& cancel) {
    dialog.setWindowTitle(QStringLiteral("Sorvane"));
    dialog.setLabelText(label);
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
    QObject::connect(&dialog, &QDialog::rejected, [&cancel] { cancel = true; });
}

// Runs the window's events until the work has ended.
template <typename Result>
Result wait_for(const QFuture<Result>& work, std::atomic<bool>& cancel) {
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);
    if (!watcher.isFinished()) loop.exec();
    // The loop also ends when the application quits: the worker must not outlive what it uses.
    if (!watcher.isFinished()) cancel = true;
    watcher.waitForFinished();
    if constexpr (!std::is_void_v<Result>) return watcher.result();
}

void setup(QProgressDialog& dialog, std::atomic<bool>& cancel) {
    prepare(dialog, QStringLiteral("正在译为英文……"), cancel);
    auto* bar = new QProgressBar(&dialog);
    bar->setFormat(QString());  // requests tell more than a percentage: set with each report
    dialog.setBar(bar);
    dialog.setRange(0, kBarScale);
    dialog.setMinimumDuration(0);
}

}  // namespace

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           const roundtrip::Options& options, bool* cancelled) {
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(parent);
    setup(dialog, cancel);

    State state;
    roundtrip::Job job;
    job.options = options;
    job.cancel = &cancel;
    // From the worker: the dialog is updated on its own thread, and a report still queued
    // when the dialog is gone is dropped with it. After a cancel a late report would show the
    // hidden dialog again.
    job.progress = [&dialog, &state, &cancel](const roundtrip::Progress& progress) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.progress = progress;
        }
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog, &cancel, progress] {
                if (!cancel) show_progress(dialog, progress);
            },
            Qt::QueuedConnection);
    };
    job.going_long = [&state] { set(state, &State::going_long); };

    const QFuture<std::optional<QString>> work = QtConcurrent::run([&backend, &job, &state, text] {
        std::optional<QString> result = backend.rewrite(text, job);
        set(state, &State::ended);
        return result;
    });

    bool shown = backend.requests_needed(text) > 1;
    if (!shown) {
        // A short rewrite keeps the window waiting without a word, as it always has; a service
        // that takes longer than a moment to answer gets the dialog and its cancel.
        std::optional<roundtrip::Progress> progress;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait_for(lock, kUnseenWait,
                                   [&state] { return state.going_long || state.ended; });
            shown = !state.ended;
            progress = state.progress;
        }
        if (shown && progress) show_progress(dialog, *progress);
    }
    if (shown) {
        dialog.show();
        wait_for(work, cancel);
    }
    // A cancel in the second pass keeps the result the main round trip had made.
    std::optional<QString> result = work.result();  // once it has ended
    const bool kept = result && state.progress && state.progress->second_pass;
    *cancelled = cancel.load() && !kept;
    return *cancelled ? std::nullopt : result;
}

void run_busy(QWidget* parent, const QString& label,
              const std::function<void(const std::atomic<bool>& cancel)>& work, bool* cancelled) {
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(parent);
    prepare(dialog, label, cancel);
    dialog.setRange(0, 0);
    // Shown once the work has taken half a second: a quick one ends before the dialog would
    // only flash. (The dialog's own timer waits 4 s when no value is ever set.)
    QTimer::singleShot(500, &dialog, [&dialog] { dialog.show(); });
    wait_for(QtConcurrent::run([&work, &cancel] { work(cancel); }), cancel);
    *cancelled = cancel.load();
}

}  // namespace longrewrite
