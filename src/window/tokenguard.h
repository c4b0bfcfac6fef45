#pragma once

#include <QObject>

class QPlainTextEdit;
class QTextEdit;

// Keeps a document's unit tokens ("⟦[12]⟧", "⟦公式⟧") whole in a text box: the cursor never
// rests inside one, a selection that cuts one takes it whole, and Backspace or Delete beside one
// removes it whole. A token typed or pasted by hand is only text; one that is broken anyway
// leaves its paragraph as it was when the document is saved.
class TokenGuard : public QObject {
    Q_OBJECT

public:
    // A child of the box; it watches the box's cursor and keys.
    explicit TokenGuard(QPlainTextEdit* edit);
    explicit TokenGuard(QTextEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cursorMoved();

    QPlainTextEdit* plain_ = nullptr;
    QTextEdit* rich_ = nullptr;
    bool moving_ = false;  // the guard itself moves the cursor
    int last_ = 0;         // where the cursor was last, outside any token
};
