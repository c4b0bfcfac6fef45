#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>

#include "example.h"
#include "testutil.h"

// The window at the scale factor of the environment (QT_SCALE_FACTOR, read as the application
// starts): CTest runs this once for each factor a desktop may have.
class TestLayout : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString savedCwd_;
    std::unique_ptr<Example> w_;

    // The boxes, buttons, radio buttons, check box and labels, with their names for messages.
    QList<QWidget*> own_widgets() const {
        QList<QWidget*> widgets;
        for (QWidget* child : w_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child) ||
                qobject_cast<QAbstractScrollArea*>(child)) {
                widgets << child;
            }
        }
        return widgets;
    }

    // The window at size, or at its least where that is smaller.
    void resize_to(const QSize& size) {
        w_->resize(size);
        QTRY_COMPARE(w_->size(), size.expandedTo(w_->minimumSize()));
    }

    static void sizes() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("720 x 480") << QSize(720, 480);
        QTest::newRow("1600 x 1200") << QSize(1600, 1200);
    }

    static QString name(const QWidget* widget) {
        QString text;
        if (auto* b = qobject_cast<const QAbstractButton*>(widget)) text = b->text();
        if (auto* l = qobject_cast<const QLabel*>(widget)) text = l->text().left(8);
        return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
            .arg(QString::fromLatin1(widget->metaObject()->className()), text)
            .arg(widget->x())
            .arg(widget->y())
            .arg(widget->width())
            .arg(widget->height());
    }

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        savedCwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        CaptureFd quiet;  // the start-up image check writes its line
        w_ = std::make_unique<Example>(Settings());
        w_->resize(720, 480);
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        qInfo("scale factor %s, device pixel ratio %g", qgetenv("QT_SCALE_FACTOR").constData(),
              w_->devicePixelRatioF());
    }
    void cleanupTestCase() {
        w_.reset();
        QDir::setCurrent(savedCwd_);
    }

    void ownWidgets_doNotOverlap_data() { sizes(); }
    void ownWidgets_doNotOverlap() {
        QFETCH(QSize, size);
        resize_to(size);
        const QList<QWidget*> widgets = own_widgets();
        QVERIFY(widgets.size() >= 9);
        for (int i = 0; i < widgets.size(); ++i) {
            for (int j = i + 1; j < widgets.size(); ++j) {
                QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                         qPrintable(name(widgets[i]) + " overlaps " + name(widgets[j])));
            }
        }
    }

    void bars_coverNoWidget_data() { sizes(); }
    void bars_coverNoWidget() {
        QFETCH(QSize, size);
        resize_to(size);
        QList<QWidget*> bars{w_->menuBar(), w_->statusBar()};
        for (QToolButton* b : w_->toolbar->findChildren<QToolButton*>()) {
            if (b->isVisible()) bars << b;
        }
        QVERIFY(bars.size() >= 3);
        for (QWidget* bar : bars) {
            const QRect area(bar->mapTo(w_.get(), QPoint(0, 0)), bar->size());
            QVERIFY2(w_->rect().contains(area), qPrintable(name(bar) + " lies outside"));
            for (QWidget* widget : own_widgets()) {
                QVERIFY2(!area.intersects(widget->geometry()),
                         qPrintable(name(bar) + " covers " + name(widget)));
            }
        }
    }

    void texts_fit_data() { sizes(); }
    void texts_fit() {
        QFETCH(QSize, size);
        resize_to(size);
        for (QWidget* widget : own_widgets()) {
            if (qobject_cast<QAbstractScrollArea*>(widget)) continue;
            const QSize hint = widget->sizeHint();
            QVERIFY2(
                hint.width() <= widget->width() && hint.height() <= widget->height(),
                qPrintable(name(widget) +
                           QStringLiteral(" needs %1x%2").arg(hint.width()).arg(hint.height())));
        }
    }

    // A larger window gives its extra room to the two boxes, half the width each; the rest keeps
    // its place beside them, and all of it comes back at the least size.
    void boxes_takeTheExtraRoom() {
        const auto places = [this] {
            QMap<QString, QRect> at;
            for (QWidget* widget : own_widgets()) {
                at[name(widget).section(QStringLiteral(" at "), 0, 0)] = widget->geometry();
            }
            return at;
        };
        resize_to(QSize(720, 480));
        const QMap<QString, QRect> least = places();
        const QRect input = w_->textboxedit->geometry();
        const QRect output = w_->text_browser->geometry();

        resize_to(QSize(1600, 1200));
        const QRect bigInput = w_->textboxedit->geometry();
        const QRect bigOutput = w_->text_browser->geometry();
        const int right = bigInput.width() - input.width();
        const int down = bigInput.height() - input.height();
        QVERIFY(right + bigOutput.width() - output.width() >= (1600 - 720) * 8 / 10);
        QVERIFY(std::abs(right - (bigOutput.width() - output.width())) <= 1);
        QVERIFY(down >= (1200 - w_->minimumHeight()) * 8 / 10);
        QCOMPARE(bigInput.topLeft(), input.topLeft());
        QCOMPARE(bigOutput.top(), output.top());
        QCOMPARE(bigOutput.height(), bigInput.height());
        // The output box keeps its gap to the input box and its margin at the right.
        QCOMPARE(bigOutput.left(), output.left() + right);
        QCOMPARE(w_->width() - bigOutput.right(), 720 - output.right());
        // The check box above the output box moves right with it; what lies below the boxes
        // moves down with their bottom; the rest stays.
        const QMap<QString, QRect> large = places();
        for (auto it = least.begin(); it != least.end(); ++it) {
            if (it.value() == input || it.value() == output) continue;
            QRect expected = it.value();
            if (it.key().startsWith(QStringLiteral("QCheckBox"))) expected.translate(right, 0);
            if (expected.top() > input.bottom()) expected.translate(0, down);
            const QRect now = large.value(it.key());
            QVERIFY2(now == expected, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                     .arg(it.key())
                                                     .arg(now.x())
                                                     .arg(now.y())
                                                     .arg(now.width())
                                                     .arg(now.height())));
        }

        resize_to(QSize(720, 480));
        QCOMPARE(places(), least);
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
