#include "onscreen.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace onscreen {

void keep(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // Before the window manager has framed the window its frame is unknown: allow for a title
    // bar and a border.
    QRect frame = window.frameGeometry();
    if (frame == window.geometry()) frame = window.geometry().marginsAdded(QMargins(4, 30, 4, 4));
    if (room.contains(frame)) return;
    if (frame.width() > room.width() || frame.height() > room.height()) {
        window.showMaximized();
        return;
    }
    const int x = std::clamp(frame.left(), room.left(), room.right() + 1 - frame.width());
    const int y = std::clamp(frame.top(), room.top(), room.bottom() + 1 - frame.height());
    window.move(window.pos() + QPoint(x - frame.left(), y - frame.top()));
}

}  // namespace onscreen
