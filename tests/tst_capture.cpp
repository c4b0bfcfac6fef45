/*
 * Drives screen capture from the raw picture to the recognised text, with fake mouse and key
 * events in place of a user. Gestures are lists of steps replayed on whatever widget is under
 * test, and a numbered colour pattern stands in for the screen, so a cut can be compared pixel by
 * pixel. The later tests open the real main window, replace capture::grab and PATH, and follow one
 * shot through the selection, the file in img/ and the recognition request. The working folder is
 * shared by all tests, so img is cleared before each row.
 */
#include <QAction>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

#include "capture.h"
#include "example.h"
#include "fakeocr.h"
#include "modal.h"
#include "testutil.h"

namespace {

// One thing the user does on the selection.
struct Step {
    enum Kind { Press, Move, Release, RightPress, Escape } kind;
    // In the widget's logical coordinates; not used by Escape.
    QPointF at;
};
// QVector needs this for its own ==, which screenshot() uses to tell whether the row drags.
bool operator==(const Step& a, const Step& b) {
    return a.kind == b.kind && a.at == b.at;
}
using Gesture = QVector<Step>;

// The move passes through a point that is not on the way to a corner of the result, so only the
// release point may decide the cut: (10,20) to (60,50) gives 50 × 30 at (10,20).
const Gesture kDrag{{Step::Press, {10, 20}}, {Step::Move, {30, 30}}, {Step::Release, {60, 50}}};
const Gesture kEscape{{Step::Escape, {}}};

// Ends in a newline because it is compared with the whole captured output.
const QByteArray kNoPicture = "截图失败：无法获取屏幕图像\n";

void send_mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPointF at) {
    // Qt reports the buttons as they are after the event, so a released button is no longer among
    // the held ones.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, at, target->mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effects are visible when the call returns.
    QApplication::sendEvent(target, &event);
}

void perform(QWidget* target, const Gesture& gesture) {
    for (const Step& step : gesture) {
        switch (step.kind) {
            case Step::Press:
                send_mouse(target, QEvent::MouseButtonPress, Qt::LeftButton, step.at);
                break;
            case Step::Move:
                send_mouse(target, QEvent::MouseMove, Qt::LeftButton, step.at);
                break;
            case Step::Release:
                send_mouse(target, QEvent::MouseButtonRelease, Qt::LeftButton, step.at);
                break;
            case Step::RightPress:
                send_mouse(target, QEvent::MouseButtonPress, Qt::RightButton, step.at);
                break;
            case Step::Escape:
                QTest::keyClick(target, Qt::Key_Escape);
                break;
        }
    }
}

// A 200 × 150 picture (device pixels) whose every pixel differs from its neighbours, so that a
// cut shifted by one pixel shows.
capture::Shot pattern(qreal ratio = 1, QPoint origin = {}) {
    QImage image(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Red is x and green is y, which both fit in a byte at this size, so a pixel tells where
        // it came from: (150,120) is red 150, green 120, blue 270 % 256 = 14.
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x + y) % 256));
    }
    image.setDevicePixelRatio(ratio);
    return {image, origin};
}

QImage black(QImage::Format format) {
    QImage image(64, 48, format);
    // In a format with alpha this also makes the pixels fully transparent.
    image.fill(0);
    return image;
}

QStringList shots() {
    // System makes the listing include dangling links, and a missing img simply gives an empty
    // list.
    return QDir("img").entryList({"截图-*"}, QDir::Files | QDir::System | QDir::Hidden);
}

// Puts a folder on PATH, alone or before the others, for its lifetime.
class PathTo {
public:
    explicit PathTo(const QString& dir, bool keep = false) : saved_(qgetenv("PATH")) {
        // With keep, "/a" before "/usr/bin" gives "/a:/usr/bin"; without it, programs in the usual
        // folders can no longer be found by name.
        qputenv("PATH", keep ? dir.toUtf8() + ":" + saved_ : dir.toUtf8());
    }
    ~PathTo() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

}  // namespace

// Has to stand at global scope and before the first addColumn or QFETCH of a Gesture, which need
// the type registered.
Q_DECLARE_METATYPE(Gesture)

class TestCapture : public QObject {
    Q_OBJECT

private:
    InTempDir cwd_;  // img/ is made here
    FreshDataHome home_;

private slots:
    void initTestCase() { drop_offscreen_noise(); }
    // Tests install lambdas that refer to their own local variables, so the real function is put
    // back once the last one is done.
    void cleanupTestCase() { capture::grab = capture::grab_screens; }
    void init() {
        QDir("img").removeRecursively();
        // One test leaves a plain file called img, which removeRecursively does not remove. Both
        // calls do nothing when the name is absent.
        QFile::remove("img");
    }

    void selection_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<QRect>("cut");  // in device pixels; empty when cancelled
        QTest::newRow("drag down and right") << 1.0 << kDrag << QRect(10, 20, 50, 30);
        // Press and release are swapped corners, so the rectangle must be normalised before
        // cutting.
        QTest::newRow("drag up and left")
            << 1.0 << Gesture{{Step::Press, {60, 50}}, {Step::Release, {10, 20}}}
            << QRect(10, 20, 50, 30);
        // Logical points are doubled: (5,10) becomes (10,20) and (30.5,40) becomes (61,80), hence
        // 51 × 60. Rounding before scaling would lose the odd pixel.
        QTest::newRow("HiDPI: device pixels")
            << 2.0 << Gesture{{Step::Press, {5, 10}}, {Step::Release, {30.5, 40}}}
            << QRect(10, 20, 51, 60);
        // The drag spans x 150 to 400 and y -30 to 100; within the 200 × 150 picture that leaves
        // 50 × 100 at (150,0).
        QTest::newRow("past the edge: clipped")
            << 1.0 << Gesture{{Step::Press, {150, 100}}, {Step::Release, {400, -30}}}
            << QRect(150, 0, 50, 100);
        QTest::newRow("bare click")
            << 1.0 << Gesture{{Step::Press, {10, 20}}, {Step::Release, {10, 20}}} << QRect();
        // The pointer moves by 3 and 2 pixels, a shaky click and not a drag.
        QTest::newRow("wobble within the drag distance")
            << 1.0 << Gesture{{Step::Press, {10, 20}}, {Step::Release, {13, 22}}} << QRect();
        // 80 pixels wide is well past a click, but the height is 0, so there is nothing to cut.
        QTest::newRow("a line has no area")
            << 1.0 << Gesture{{Step::Press, {10, 20}}, {Step::Release, {90, 20}}} << QRect();
        QTest::newRow("Escape") << 1.0 << kEscape << QRect();
        QTest::newRow("Escape while dragging")
            << 1.0 << Gesture{{Step::Press, {10, 20}}, {Step::Move, {60, 50}}, {Step::Escape, {}}}
            << QRect();
        QTest::newRow("right click") << 1.0 << Gesture{{Step::RightPress, {10, 20}}} << QRect();
        QTest::newRow("right click while dragging") << 1.0
                                                    << Gesture{{Step::Press, {10, 20}},
                                                               {Step::Move, {60, 50}},
                                                               {Step::RightPress, {60, 50}}}
                                                    << QRect();
    }

    void selection() {
        QFETCH(qreal, ratio);
        QFETCH(Gesture, gesture);
        QFETCH(QRect, cut);
        // The negative origin is that of a desktop with a screen left of the primary one.
        const capture::Shot shot = pattern(ratio, QPoint(-100, 40));
        QRect geometry;
        bool answered = false;
        // Set up before select(), which blocks until the selection closes. The returned object
        // must stay alive until then.
        const auto user = on_next_modal(
            [&](QWidget* modal) {
                QVERIFY(qobject_cast<capture::Selector*>(modal));
                geometry = modal->geometry();
                perform(modal, gesture);
            },
            &answered);
        const std::optional<QImage> got = capture::select(shot);
        QVERIFY(answered);
        // Over the whole desktop, in logical coordinates.
        QCOMPARE(geometry, QRect(QPoint(-100, 40), QSize(200, 150) / ratio));
        // An empty cut in the table means the user cancelled, and then there must be no image at
        // all, not an empty one.
        QCOMPARE(got.has_value(), !cut.isEmpty());
        if (!got) return;
        QCOMPARE(got->size(), cut.size());
        QCOMPARE(got->devicePixelRatio(), 1.0);
        // copy() carries the source's pixel ratio over, so the expected image is brought to 1 like
        // the result.
        QImage expected = shot.image.copy(cut);
        expected.setDevicePixelRatio(1);
        QCOMPARE(*got, expected);
    }

    void overlay_dimsAllButTheSelection() {
        const capture::Shot shot = pattern();
        capture::Selector selector(shot);
        // No release, so the selection is still being dragged when the widget is drawn.
        perform(&selector, {{Step::Press, {10, 20}}, {Step::Move, {60, 50}}});
        QCOMPARE(selector.selection(), QRect(10, 20, 50, 30));
        const QImage shown = selector.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(200, 150));
        QCOMPARE(shown.pixel(55, 45), shot.image.pixel(55, 45));  // inside: as it was
        // This pixel has plenty of red and green to lose; its blue is only 14, so it is left out
        // of the comparison.
        const QRgb outside = shown.pixel(150, 120), was = shot.image.pixel(150, 120);
        QVERIFY(qRed(outside) < qRed(was) && qGreen(outside) < qGreen(was));
    }

    void usable_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("usable");
        QImage dot = black(QImage::Format_RGB32);
        // The faintest possible colour in the very last pixel: the check must scan the whole
        // picture and may not use a threshold.
        dot.setPixel(63, 47, qRgb(0, 0, 1));
        QTest::newRow("null") << QImage() << false;
        QTest::newRow("black") << black(QImage::Format_RGB32) << false;
        // Alpha is 0 here and full in the row above; neither makes black usable.
        QTest::newRow("transparent black") << black(QImage::Format_ARGB32) << false;
        QTest::newRow("black but the last pixel") << dot << true;
    }

    void usable() {
        QFETCH(QImage, image);
        QFETCH(bool, usable);
        QCOMPARE(capture::usable(image), usable);
    }

    void save_namesByTimeAndNeverReplaces() {
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        const QImage cut = pattern().image.copy(10, 20, 30, 40);
        QDir().mkpath("img");
        // With -2 and -3 taken, the first save gets the plain name and the second must go on to
        // -4.
        QVERIFY(write_file("img/截图-20260304-050607-2.png", "older"));
        // A dangling link: QFile::exists reports it as missing, yet its name is taken.
        QVERIFY(QFile::link("nowhere", "img/截图-20260304-050607-3.png"));
        QCOMPARE(capture::save(cut, when).value_or(""), QString("img/截图-20260304-050607.png"));
        QCOMPARE(capture::save(cut, when).value_or(""), QString("img/截图-20260304-050607-4.png"));
        QCOMPARE(read_all("img/截图-20260304-050607-2.png"), QByteArray("older"));
        QVERIFY(!QFile::exists("nowhere"));
        QImage back;
        QVERIFY(back.load("img/截图-20260304-050607-4.png", "PNG"));
        // PNG is lossless, so the pixels must match exactly once the formats agree.
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), cut);
    }

    void save_failureWritesALineAndNothingElse() {
        // A plain file under this name means the folder cannot be made, nor anything created
        // inside it.
        QVERIFY(write_file("img", "a file where the folder should be"));
        CaptureFd out;
        QVERIFY(!capture::save(pattern().image, QDateTime::currentDateTime()));
        QCOMPARE(out.take(), QByteArray("截图保存失败\n"));
        QCOMPARE(read_all("img"), QByteArray("a file where the folder should be"));
    }

    void pathChoice_aToolOnPathRunsInstead() {
        QTemporaryDir bin;
        const QString marker = bin.filePath("ran");
        QVERIFY(write_file(bin.filePath("SnippingTool"),
                           ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8()));
        // A script must be readable as well as executable, since the shell opens it itself.
        QFile(bin.filePath("SnippingTool")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        int grabs = 0;
        capture::grab = [&] {
            ++grabs;
            return pattern();
        };
        // Swallows what the window prints while it starts.
        CaptureFd quiet;
        Example w{Settings()};
        {
            // The old folders stay on PATH because the script has to find touch.
            const PathTo path(bin.path(), true);
            QVERIFY(capture::system_tool());
            w.stool();
        }
        // Checked right after stool() returns, so the tool must have finished by then.
        QVERIFY(QFile::exists(marker));
        QCOMPARE(grabs, 0);
        QVERIFY(shots().isEmpty());
    }

    void screenshot_data() {
        QTest::addColumn<QString>("via");  // "Ctrl+J" or "button"
        QTest::addColumn<QImage>("screen");
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("printed");
        const QByteArray lines = R"({"log_id":1,"words_result_num":2,)"
                                 R"("words_result":[{"words":"第一行"},{"words":"第二行"}]})";
        const QByteArray error = R"({"error_code":216201,"error_msg":"image format error"})";
        const QImage screen = pattern().image;
        QTest::newRow("drag, recognised") << "Ctrl+J" << screen << kDrag << lines << "第一行第二行"
                                          << QByteArray("第一行第二行\n");
        QTest::newRow("drag from the button, recognised")
            << "button" << screen << kDrag << lines << "第一行第二行"
            << QByteArray("第一行第二行\n");
        // The cut is still saved and sent; only the recognition fails, so the input box keeps its
        // text and nothing is printed.
        QTest::newRow("drag, service error")
            << "Ctrl+J" << screen << kDrag << error << "before" << QByteArray();
        QTest::newRow("Escape") << "Ctrl+J" << screen << kEscape << lines << "before"
                                << QByteArray();
        // The empty gesture says that no selection may open at all.
        QTest::newRow("no picture: black") << "Ctrl+J" << black(QImage::Format_RGB32) << Gesture()
                                           << lines << "before" << kNoPicture;
        QTest::newRow("no picture: none")
            << "button" << QImage() << Gesture() << lines << "before" << kNoPicture;
    }

    void screenshot() {
        QFETCH(QString, via);
        QFETCH(QImage, screen);
        QFETCH(Gesture, gesture);
        QFETCH(QByteArray, answer);
        QFETCH(QString, input);
        QFETCH(QByteArray, printed);
        FakeOcr ocr(answer);
        QTemporaryDir bin;  // no SnippingTool in it
        // The only folder on PATH is empty, so no system tool is found and the built-in selection
        // runs.
        const PathTo path(bin.path());
        std::unique_ptr<Example> w;
        {
            CaptureFd quiet;
            w = std::make_unique<Example>(ocr.settings());
        }
        // Ctrl+J is a key event to the window, which must be active for a shortcut to work.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->textboxedit->setPlainText("before");
        bool hiddenWhileTaken = false;
        capture::grab = [&] {
            // Noted at the moment of the grab, since the window is visible again by the time the
            // checks run.
            hiddenWhileTaken = !w->isVisible();
            return capture::Shot{screen, {}};
        };
        bool answered = false;
        const auto user =
            on_next_modal([&](QWidget* modal) { perform(modal, gesture); }, &answered);
        // value(0) gives null instead of failing an assertion when the toolbar is empty.
        QAction* shot = w->toolbar->actions().value(0);

        // Inside the application's loop, where the last window's closing would end it.
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        CaptureFd out;
        // Runs once exec() has started. The click or key press includes the whole selection, so
        // exit(7) marks the end of the run.
        QTimer::singleShot(0, w.get(), [&] {
            if (via == "button") {
                QTest::mouseClick(w->toolbar->widgetForAction(shot), Qt::LeftButton);
            } else {
                QTest::keyClick(w.get(), Qt::Key_J, Qt::ControlModifier);
            }
            qApp->exit(7);
        });
        // Tied to the window, so a timer left over from one row dies with it and cannot stop the
        // next.
        QTimer::singleShot(10000, w.get(), [] { qApp->exit(99); });  // a watchdog
        QCOMPARE(qApp->exec(), 7);
        QCOMPARE(out.take(), printed);
        QVERIFY(hiddenWhileTaken);
        QVERIFY(w->isVisible());
        QCOMPARE(lastClosed.count(), 0);  // closing the selection must not end the program
        QCOMPARE(answered, !gesture.isEmpty());
        QCOMPARE(w->textboxedit->toPlainText(), input);

        // True for the service error too: the file is written and sent whatever the answer is.
        const bool cut = gesture == kDrag;
        QCOMPARE(shots().size(), cut ? 1 : 0);
        QCOMPARE(ocr.images().size(), cut ? 1 : 0);
        if (!cut) return;
        // What was recognised is the saved file, and that holds the dragged pixels.
        const QString file = "img/" + shots()[0];
        QCOMPARE(ocr.images()[0], read_all(file));
        QImage saved;
        QVERIFY(saved.load(file, "PNG"));
        // The rectangle is that of kDrag; at pixel ratio 1, logical and device pixels are the
        // same.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), screen.copy(10, 20, 50, 30));
    }
};

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
