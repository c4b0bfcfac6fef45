#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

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

    void ownWidgets_doNotOverlap() {
        const QList<QWidget*> widgets = own_widgets();
        QVERIFY(widgets.size() >= 9);
        for (int i = 0; i < widgets.size(); ++i) {
            for (int j = i + 1; j < widgets.size(); ++j) {
                QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                         qPrintable(name(widgets[i]) + " overlaps " + name(widgets[j])));
            }
        }
    }

    void bars_coverNoWidget() {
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

    void texts_fit() {
        for (QWidget* widget : own_widgets()) {
            if (qobject_cast<QAbstractScrollArea*>(widget)) continue;
            const QSize hint = widget->sizeHint();
            QVERIFY2(
                hint.width() <= widget->width() && hint.height() <= widget->height(),
                qPrintable(name(widget) +
                           QStringLiteral(" needs %1x%2").arg(hint.width()).arg(hint.height())));
        }
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
