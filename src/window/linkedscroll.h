#pragma once

#include <QObject>

class QPlainTextEdit;
class QTextEdit;

// Links the vertical scrolling of the input box and the output box by line: whichever the user
// scrolls, the other shows the same line (a paragraph of the text, by its number) at its top,
// as far into that line as the first is. The two texts keep their lines through a rewrite, so
// a line of the source stands beside its rewrite.
class LinkedScroll : public QObject {
    Q_OBJECT

public:
    // A child of input; it watches both boxes' scroll bars. On at first.
    LinkedScroll(QPlainTextEdit* input, QTextEdit* output);

    bool enabled() const { return enabled_; }

public slots:
    // On: the input box takes the output box's place at once.
    void setEnabled(bool on);
    // One box shows the other's top line: the input box after a new result, the output box
    // after both were resized (a plain-text box keeps its top line, the other its pixels).
    void followOutput();
    void followInput();

private:

    QPlainTextEdit* input_;
    QTextEdit* output_;
    bool enabled_ = true;
    bool moving_ = false;  // one box follows the other: its own scrolling leads nowhere
};
