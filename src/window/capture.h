#pragma once

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Our own region capture, for desktops without the system's screenshot tool: take the screens,
// let the user drag a rectangle over a frozen picture of them, save the cut for recognition.
namespace capture {

// True where the system's screenshot tool is to be run instead: on Windows, or when a program
// "SnippingTool" is on PATH.
bool system_tool();

// A picture of the whole desktop: its pixels are device pixels (the image's devicePixelRatio
// says how many to a logical one), and its top left corner lies at `origin`, in logical
// coordinates of the virtual desktop.
struct Shot {
    QImage image;
    QPoint origin;
};

// Every screen the pointer can reach, taken at once; a null image when the platform gives none.
Shot grab_screens();

// What take() grabs the screens with; grab_screens unless a test puts a picture of its own.
extern std::function<Shot()> grab;

// False for no picture at all: a null image, or one that is black all over (what a platform
// that refuses the grab hands out).
bool usable(const QImage& image);

// Hides `window` while the screens are taken and the user selects, then shows it again.
// Returns the selected pixels, or nothing when the user cancelled or the platform gave no
// picture (then one line says so, and why, when given, receives a line for the user).
std::optional<QImage> take(QWidget* window, QString* why = nullptr);

// Shows `shot` over the whole desktop, dimmed, and lets the user drag a rectangle; returns its
// pixels, or nothing when the user cancelled.
std::optional<QImage> select(const Shot& shot);

// Saves `cut` as PNG "img/截图-yyyyMMdd-HHmmss.png" below the working folder, named by `when`;
// when that name is taken, "-2", "-3", ... follow the time, so no file is ever replaced.
// Returns the path, or nothing after one line saying that it could not be saved (and why, when
// given, receives a line for the user).
std::optional<QString> save(const QImage& cut, const QDateTime& when, QString* why = nullptr);

// The full-screen selection. The press and release points are the rectangle's corners; a
// release closer than the desktop's drag distance to the press is a click, not a drag, and
// cancels, as do Escape and the right button.
class Selector : public QDialog {
    Q_OBJECT

public:
    explicit Selector(const Shot& shot);

    // The selected rectangle in device pixels of the shot; empty while there is none.
    QRect selection() const;
    // The selected pixels, valid once the dialog was accepted.
    QImage cut() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRectF area(const QRect& pixels) const;
    static QString size_text(const QRect& pixels);
    QRectF label(const QRectF& area, const QString& text) const;
    QRect drawn() const;
    void follow(const QPointF& at);

    QImage image_;
    QImage dimmed_;
    qreal ratio_ = 1;
    bool active_ = false;  // a press began a rectangle
    QPointF anchor_;
    QPointF current_;
    QRect drawn_;  // what the last drawn selection covered, in logical coordinates
};

}  // namespace capture
