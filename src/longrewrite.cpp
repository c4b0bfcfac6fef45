#include "longrewrite.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressBar>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "rewritebackend.h"

namespace longrewrite {
namespace {

void show_progress(QProgressDialog& dialog, const roundtrip::Progress& progress) {
    dialog.setLabelText(progress.to_english ? QStringLiteral("正在译为英文……")
                                            : QStringLiteral("正在译回中文……"));
    dialog.setMaximum(progress.total);
    dialog.setValue(progress.done);
}

}  // namespace

std::optional<QString> run(QWidget* parent, RewriteBackend& backend, const QString& text,
                           bool* cancelled) {
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(parent);
    auto* bar = new QProgressBar(&dialog);
    bar->setFormat(QStringLiteral("%v / %m 次请求"));  // requests tell more than a percentage
    dialog.setBar(bar);
    dialog.setWindowTitle(QStringLiteral("Sorvane"));
    dialog.setLabelText(QStringLiteral("正在译为英文……"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    // Escape cancels through the button's shortcut while the dialog is the active window, and
    // rejects the dialog otherwise: either way the rewrite stops.
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
    QObject::connect(&dialog, &QDialog::rejected, [&cancel] { cancel = true; });

    roundtrip::Job job;
    job.cancel = &cancel;
    // From the worker: the dialog is updated on its own thread, and a report still queued
    // when the dialog is gone is dropped with it.
    job.progress = [&dialog](const roundtrip::Progress& progress) {
        QMetaObject::invokeMethod(
            &dialog, [&dialog, progress] { show_progress(dialog, progress); },
            Qt::QueuedConnection);
    };

    QFutureWatcher<std::optional<QString>> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(
        QtConcurrent::run([&backend, &job, text] { return backend.rewrite(text, job); }));
    dialog.show();
    loop.exec();
    // The loop also ends when the application quits: the worker must not outlive job.
    if (!watcher.isFinished()) cancel = true;
    watcher.waitForFinished();
    *cancelled = cancel.load();
    return *cancelled ? std::nullopt : watcher.result();
}

}  // namespace longrewrite
