#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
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
// The path is typed into the name field, as a user would: selectFile() goes through the
// dialog's model of the folder, which while still being read can leave nothing selected, and
// accept() then keeps the dialog open.
inline void choose_file(QWidget* modal, const QString& path) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");
}
