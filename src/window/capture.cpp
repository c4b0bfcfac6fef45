#include "capture.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QtMath>

#include "diag.h"

namespace capture {

namespace {

// Long enough for the desktop to draw again what the hidden window covered.
constexpr int settle_ms = 250;
// Names tried for one second's captures before giving up.
constexpr int max_names = 100;

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Keeps a shown window hidden for its own lifetime.
class Hidden {
public:
    explicit Hidden(QWidget* window) {
        if (!window || !window->isVisible()) return;
        window_ = window;
        window->hide();
        wait(settle_ms);
    }
    ~Hidden() {
        if (!window_) return;
        window_->show();
        window_->activateWindow();
    }
    Hidden(const Hidden&) = delete;
    Hidden& operator=(const Hidden&) = delete;

private:
    QPointer<QWidget> window_;
};

QImage dim(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
    return image;
}

std::optional<QByteArray> encode_png(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

// Writes `bytes` as a new file; false when `path` is taken (a dangling link too) or cannot be
// written, which `taken` tells apart. A failed write leaves nothing behind.
bool write_new(const QString& path, const QByteArray& bytes, bool* taken) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *taken = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        return false;
    }
    *taken = false;
    if (file.write(bytes) == bytes.size() && file.flush()) return true;
    file.remove();
    return false;
}

}  // namespace

bool system_tool() {
#ifdef Q_OS_WIN
    return true;
#else
    return !QStandardPaths::findExecutable(QStringLiteral("SnippingTool")).isEmpty();
#endif
}

Shot grab_screens() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return {};
    const QList<QScreen*> screens = primary->virtualSiblings();
    const QRect area = primary->virtualGeometry();
    // Screens of different densities share the densest one's scale: none loses a pixel.
    qreal ratio = 1;
    for (QScreen* screen : screens) ratio = qMax(ratio, screen->devicePixelRatio());
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    bool any = false;
    QPainter painter(&image);
    for (QScreen* screen : screens) {
        const QPixmap pixels = screen->grabWindow(0);
        if (pixels.isNull()) continue;
        const QRect place = screen->geometry().translated(-area.topLeft());
        painter.drawPixmap(QRectF(QPointF(place.topLeft()) * ratio, QSizeF(place.size()) * ratio),
                           pixels, QRectF(pixels.rect()));
        any = true;
    }
    painter.end();
    if (!any) return {};
    image.setDevicePixelRatio(ratio);
    return {image, area.topLeft()};
}

std::function<Shot()> grab = grab_screens;

bool usable(const QImage& image) {
    if (image.isNull()) return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (line[x] & RGB_MASK) return true;
        }
    }
    return false;
}

std::optional<QImage> take(QWidget* window, QString* why) {
    const Hidden hidden(window);
    const Shot shot = grab ? grab() : Shot();
    if (!usable(shot.image)) {
        const QString line = QStringLiteral("截图失败：无法获取屏幕图像");
        diag::line(line);
        if (why) *why = line;
        return std::nullopt;
    }
    return select(shot);
}

std::optional<QImage> select(const Shot& shot) {
    Selector selector(shot);
    if (selector.exec() != QDialog::Accepted) return std::nullopt;
    return selector.cut();
}

std::optional<QString> save(const QImage& cut, const QDateTime& when, QString* why) {
    // Qt 5 formats a date in the system's locale, whose digits need not be ASCII ones.
    const QString stem = QStringLiteral("img/截图-") +
                         QLocale::c().toString(when, QStringLiteral("yyyyMMdd-HHmmss"));
    const std::optional<QByteArray> png = encode_png(cut);
    if (png && QDir().mkpath(QStringLiteral("img"))) {
        for (int n = 1; n <= max_names; ++n) {
            const QString path = n == 1 ? stem + QStringLiteral(".png")
                                        : QStringLiteral("%1-%2.png").arg(stem).arg(n);
            bool taken = false;
            if (write_new(path, *png, &taken)) return path;
            if (!taken) break;
        }
    }
    diag::line(QStringLiteral("截图保存失败"));
    if (why) *why = QStringLiteral("截图失败：无法保存到 img 文件夹");
    return std::nullopt;
}

Selector::Selector(const Shot& shot)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::BypassWindowManagerHint),
      image_(shot.image),
      ratio_(shot.image.devicePixelRatio()) {
    image_.setDevicePixelRatio(1);
    dimmed_ = dim(image_);
    // The window it stands in for is hidden: closing this one must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setCursor(Qt::CrossCursor);
    setGeometry(
        QRect(shot.origin, QSize(qCeil(image_.width() / ratio_), qCeil(image_.height() / ratio_))));
}

QRect Selector::selection() const {
    if (!active_) return {};
    const QRectF corners = QRectF(anchor_ * ratio_, current_ * ratio_).normalized();
    const QRect pixels(QPoint(qRound(corners.left()), qRound(corners.top())),
                       QPoint(qRound(corners.right()) - 1, qRound(corners.bottom()) - 1));
    return pixels.intersected(image_.rect());
}

QImage Selector::cut() const {
    return image_.copy(selection());
}

QRectF Selector::area(const QRect& pixels) const {
    return {QPointF(pixels.topLeft()) / ratio_, QSizeF(pixels.size()) / ratio_};
}

QString Selector::size_text(const QRect& pixels) {
    return QStringLiteral("%1 × %2").arg(pixels.width()).arg(pixels.height());
}

// Where the size goes: above the rectangle, else below it, else inside it.
QRectF Selector::label(const QRectF& area, const QString& text) const {
    const QSizeF size = QRectF(fontMetrics().boundingRect(text)).adjusted(-4, -2, 4, 2).size();
    QPointF at = area.topLeft() - QPointF(0, size.height() + 2);
    if (at.y() < 0) at = area.bottomLeft() + QPointF(0, 2);
    if (at.y() + size.height() > height()) at = area.topLeft() + QPointF(2, 2);
    return {at, size};
}

// What the selection draws over the dimmed picture: its pixels, its border and its size.
QRect Selector::drawn() const {
    const QRect pixels = selection();
    if (pixels.isEmpty()) return {};
    const QRectF inside = area(pixels);
    return inside.united(label(inside, size_text(pixels))).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void Selector::follow(const QPointF& at) {
    current_ = at;
    // Only what changed is drawn again: a whole screen at every move of the pointer lags.
    const QRect now = drawn();
    update(drawn_.united(now));
    drawn_ = now;
}

void Selector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF whole(0, 0, image_.width() / ratio_, image_.height() / ratio_);
    painter.drawImage(whole, dimmed_);
    const QRect pixels = selection();
    if (pixels.isEmpty()) return;
    const QRectF inside = area(pixels);
    painter.drawImage(inside, image_, QRectF(pixels));
    painter.setPen(QPen(QColor(0, 160, 255), 0));
    painter.drawRect(inside);
    const QString text = size_text(pixels);
    const QRectF box = label(inside, text);
    painter.fillRect(box, QColor(0, 0, 0, 180));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void Selector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return reject();
    if (event->button() != Qt::LeftButton) return;
    active_ = true;
    anchor_ = event->localPos();
    follow(anchor_);
}

void Selector::mouseMoveEvent(QMouseEvent* event) {
    if (active_) follow(event->localPos());
}

void Selector::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !active_) return;
    follow(event->localPos());
    const bool dragged =
        (current_ - anchor_).manhattanLength() >= QApplication::startDragDistance();
    if (dragged && !selection().isEmpty()) {
        accept();
    } else {
        reject();
    }
}

void Selector::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window manager is bypassed, so nothing else gives this one the keys (Escape).
    activateWindow();
    grabKeyboard();
}

}  // namespace capture
