/*
 * Watches a text box and treats each well-formed token in it as one unit. Each cursor or selection
 * change goes through cursorMoved(), which lets outside() push the ends out of a token and sets
 * the corrected cursor back. Key presses go through eventFilter(), which deletes a neighbouring
 * token in one edit. Both set moving_ around their own changes, because these send the same
 * signals again.
 */
#include "tokenguard.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "docx.h"

namespace {

// The token around position pos of the document ([begin, end), positions), if pos lies
// strictly inside one; touching its ends is outside.
bool token_around(const QTextDocument* doc, int pos, int* begin, int* end) {
    // Offsets within the block are used for the search, so a token never spans paragraphs. In
    // "a⟦[12]⟧b" at offset 3, open is 1 and close is 6, which gives [1, 7); at offset 7 the
    // closing mark before it lies after open, so the position is outside.
    const QTextBlock block = doc->findBlock(pos);
    if (!block.isValid()) return false;
    const QString text = block.text();
    const int at = pos - block.position();
    const int open = int(text.lastIndexOf(docx::kOpen, at - 1));
    if (open < 0) return false;
    const int closed_before = int(text.lastIndexOf(docx::kClose, at - 1));
    if (closed_before > open) return false;
    const int close = int(text.indexOf(docx::kClose, at));
    if (close < 0) return false;
    // A second opening mark before the close means a broken token, which is left as plain text.
    const int reopened = int(text.indexOf(docx::kOpen, open + 1));
    if (reopened >= 0 && reopened < close) return false;
    *begin = block.position() + open;
    *end = block.position() + close + 1;
    return true;
}

// The cursor with each end that lies inside a token moved out of it: a collapsed one on past
// the token the way it went from last (so that the arrow keys step over it), a selection's ends
// outwards.
QTextCursor outside(QTextCursor c, int last) {
    const QTextDocument* doc = c.document();
    int b = 0, e = 0;
    if (!c.hasSelection()) {
        if (!token_around(doc, c.position(), &b, &e)) return c;
        // With a token at [1, 7), the right arrow from 1 lands on 2 and goes on to 7; the left
        // arrow from 7 lands on 6 and goes back to 1. If last is itself inside, the direction of
        // the move decides.
        const bool onwards = last <= b || (last < e && c.position() > last);
        c.setPosition(onwards ? e : b);
        return c;
    }
    int anchor = c.anchor(), position = c.position();
    const bool forward = position > anchor;
    if (token_around(doc, anchor, &b, &e)) anchor = forward ? b : e;
    if (token_around(doc, position, &b, &e)) position = forward ? e : b;
    // Anchor first, then position, so that a selection made backwards stays backwards.
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    return c;
}

}  // namespace

// The box is the parent and owns the guard. Just one of plain_ and rich_ is set, and the other
// methods choose by plain_.
TokenGuard::TokenGuard(QPlainTextEdit* edit) : QObject(edit), plain_(edit) {
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, &TokenGuard::cursorMoved);
    connect(edit, &QPlainTextEdit::selectionChanged, this, &TokenGuard::cursorMoved);
    edit->installEventFilter(this);
}

TokenGuard::TokenGuard(QTextEdit* edit) : QObject(edit), rich_(edit) {
    connect(edit, &QTextEdit::cursorPositionChanged, this, &TokenGuard::cursorMoved);
    connect(edit, &QTextEdit::selectionChanged, this, &TokenGuard::cursorMoved);
    edit->installEventFilter(this);
}

void TokenGuard::cursorMoved() {
    if (moving_) return;
    const QTextCursor now = plain_ ? plain_->textCursor() : rich_->textCursor();
    const QTextCursor out = outside(now, last_);
    // Recorded even when nothing is corrected, as the next move is judged against it.
    last_ = out.position();
    if (out.position() == now.position() && out.anchor() == now.anchor()) return;
    moving_ = true;
    if (plain_) {
        plain_->setTextCursor(out);
    } else {
        rich_->setTextCursor(out);
    }
    moving_ = false;
}

bool TokenGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool back = key->key() == Qt::Key_Backspace;
    if ((!back && key->key() != Qt::Key_Delete) || key->modifiers() != Qt::NoModifier) {
        return QObject::eventFilter(watched, event);
    }
    QTextCursor c = plain_ ? plain_->textCursor() : rich_->textCursor();
    // cursorMoved() has already widened a selection to whole tokens, so the box's own deletion
    // will do.
    if (c.hasSelection()) return QObject::eventFilter(watched, event);
    const QTextBlock block = c.block();
    const QString text = block.text();
    const int at = c.position() - block.position();
    int begin = -1, end = -1;
    if (back && at > 0 && text[at - 1] == docx::kClose) {
        begin = int(text.lastIndexOf(docx::kOpen, at - 1));
        end = at;
    } else if (!back && at < text.size() && text[at] == docx::kOpen) {
        begin = at;
        const int close = int(text.indexOf(docx::kClose, at));
        end = close < 0 ? -1 : close + 1;
    }
    if (begin < 0 || end < 0) return QObject::eventFilter(watched, event);
    const QStringView token = QStringView(text).mid(begin, end - begin);
    // In "⟦a⟦b⟧", Delete at the start would span two opening marks; the box then deletes a single
    // character as usual.
    if (token.count(docx::kOpen) != 1 || token.count(docx::kClose) != 1) {
        return QObject::eventFilter(watched, event);
    }
    moving_ = true;
    c.setPosition(block.position() + begin);
    c.setPosition(block.position() + end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    moving_ = false;
    // The key is used up; passed on, it would delete one more character.
    return true;
}
