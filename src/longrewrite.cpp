#include "longrewrite.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <type_traits>

#include "rewritebackend.h"

namespace longrewrite {
namespace {

void show_progress(QProgressDialog& dialog, const roundtrip::Progress& progress) {
    dialog.setLabelText(progress.to_english ? QStringLiteral("正在译为英文……")
                                            : QStringLiteral("正在译回中文……"));
    dialog.setMaximum(progress.total);
    dialog.setValue(progress.done);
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

// Runs work on a worker and the window's events until it has ended.
template <typename Result>
Result wait_for(std::function<Result()> work, std::atomic<bool>& cancel) {
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    loop.exec();
    // The loop also ends when the application quits: the worker must not outlive what it uses.
    if (!watcher.isFinished()) cancel = true;
    watcher.waitForFinished();
    if constexpr (!std::is_void_v<Result>) return watcher.result();
}

}  // namespace

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           bool* cancelled) {
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(parent);
    prepare(dialog, QStringLiteral("正在译为英文……"), cancel);
    dialog.setMinimumDuration(0);

    roundtrip::Job job;
    job.cancel = &cancel;
    // From the worker: the dialog is updated on its own thread, and a report still queued
    // when the dialog is gone is dropped with it.
    job.progress = [&dialog](const roundtrip::Progress& progress) {
        QMetaObject::invokeMethod(
            &dialog, [&dialog, progress] { show_progress(dialog, progress); },
            Qt::QueuedConnection);
    };
    dialog.show();
    const std::optional<QString> result = wait_for<std::optional<QString>>(
        [&backend, &job, text] { return backend.rewrite(text, job); }, cancel);
    *cancelled = cancel.load();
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
    wait_for<void>([&work, &cancel] { work(cancel); }, cancel);
    *cancelled = cancel.load();
}

}  // namespace longrewrite
