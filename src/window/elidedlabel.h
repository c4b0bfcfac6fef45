#pragma once

#include <QLabel>

// A label of one line that ends its text with "…" where its width cuts it, so that the cut
// shows; text() stays the whole text, for a tip to show it.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text as it is painted at the label's width now.
    QString shown() const;
    // Any width: the label never widens the window.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
