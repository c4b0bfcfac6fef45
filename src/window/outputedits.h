#pragma once

#include <QObject>

class QTextEdit;

// The output box's text as the program last placed it there (a result, an entry of the
// history) and the user's edits of it. A placing is one step of the box's undo history, so
// that undo brings back the wording it replaced.
class OutputEdits : public QObject {
    Q_OBJECT

public:
    // A child of edit; it watches the edit's document.
    explicit OutputEdits(QTextEdit* edit);

    // Replaces the whole text, as plain text, in one undoable step that is no hand edit.
    void place(const QString& text);
    // The text was edited by hand since the last placing; undo back to it counts as none.
    bool edited() const;
    // The box holds the placed text or the user's edits of it, not the wording from before the
    // placing that an undo brought back.
    bool following() const { return !behind_ && !dropped_; }

signals:
    // A change by the user (typing, a paste, an undo or a redo) while following().
    void changed();

private:
    void contentsChanged();
    void redoAvailable(bool available);

    QTextEdit* edit_;
    int base_ = 0;          // the document's undo steps right after the last placing
    bool placing_ = false;  // the document changes under place()
    bool behind_ = false;   // the placing is undone: the box holds what it replaced
    // The user edited while behind_: the placing has left the undo history for good.
    bool dropped_ = false;
};
