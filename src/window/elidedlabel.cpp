/*
 * Cuts the text afresh at each paint from the current width, so a resize leaves no stale state.
 */
#include "elidedlabel.h"

#include <QPainter>
#include <QStyle>

QString ElidedLabel::shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(1, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    // QLabel's own painting is not called, so a pixmap, rich text or frame would not show.
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown(), foregroundRole());
}
