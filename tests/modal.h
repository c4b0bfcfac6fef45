#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <memory>

// Acts on the next modal widget from inside its event loop; `answered` tells that it ran.
// The returned timer stops polling when it goes out of scope, so it never acts on a dialog
// of a later test.
[[nodiscard]] inline std::unique_ptr<QTimer> on_next_modal(std::function<void(QWidget*)> act,
                                                           bool* answered) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, act, answered] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        t->stop();
        *answered = true;
        act(modal);
    });
    timer->start();
    return timer;
}

// Chooses path in the file dialog `modal` and accepts it (accept() is protected, but a slot).
inline void choose_file(QWidget* modal, const QString& path) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
}
