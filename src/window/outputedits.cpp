#include "outputedits.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

OutputEdits::OutputEdits(QTextEdit* edit) : QObject(edit), edit_(edit) {
    QTextDocument* document = edit->document();
    connect(document, &QTextDocument::contentsChanged, this, &OutputEdits::contentsChanged);
    connect(document, &QTextDocument::redoAvailable, this, &OutputEdits::redoAvailable);
}

void OutputEdits::place(const QString& text) {
    QTextDocument* document = edit_->document();
    placing_ = true;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    placing_ = false;
    document->setModified(false);
    base_ = document->availableUndoSteps();
    behind_ = dropped_ = false;
    // As a new text shows: from its start.
    edit_->moveCursor(QTextCursor::Start);
}

bool OutputEdits::edited() const {
    return edit_->document()->isModified();
}

void OutputEdits::contentsChanged() {
    // Undo takes a placing back whole: fewer steps than right after it means it is undone.
    behind_ = edit_->document()->availableUndoSteps() < base_;
    if (!placing_ && following()) emit changed();
}

void OutputEdits::redoAvailable(bool available) {
    // An edit after an undo empties the redo history, the placing with it. A redo back to the
    // placing also ends the redo history, but after the change that has already cleared
    // behind_.
    if (!available && behind_) dropped_ = true;
}
