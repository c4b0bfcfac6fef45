/*
 * Checks that onscreen::keep moves a window wholly into the primary screen's available area
 * without resizing it, leaves one that already fits where it is, and maximises one as large as the
 * area. Each test places a QWidget, which it never shows itself, relative to the area's top left
 * corner, calls keep and reads the window back.
 */
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include "onscreen.h"

class TestOnScreen : public QObject {
    Q_OBJECT

private slots:
    void keep_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("moves");
        QTest::newRow("held whole: stays") << QPoint(40, 60) << false;
        QTest::newRow("off the bottom right") << QPoint(300, 300) << true;
        QTest::newRow("off the top left") << QPoint(-200, -100) << true;
    }

    // A window the screen does not hold whole is moved into its free area, frame and all.
    void keep() {
        QFETCH(QPoint, at);
        QFETCH(bool, moves);
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        const QSize size(room.width() / 2, room.height() / 2);
        window.setGeometry(QRect(room.topLeft() + at, size));
        onscreen::keep(window);
        QCOMPARE(window.size(), size);
        QCOMPARE(window.pos() != room.topLeft() + at, moves);
        // The added margins leave room for a frame: 4 pixels at the sides and bottom, 30 at the
        // top.
        QVERIFY(room.contains(window.geometry().marginsAdded(QMargins(4, 30, 4, 4))));
    }

    // Larger than the free area: maximised.
    void keep_maximisesAWindowTooLarge() {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        window.setMinimumSize(room.size());
        window.setGeometry(QRect(room.topLeft(), room.size()));
        onscreen::keep(window);
        QVERIFY(window.isMaximized());
    }
};

QTEST_MAIN(TestOnScreen)
#include "tst_onscreen.moc"
