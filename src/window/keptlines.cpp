/*
 * Greys lines of a text box and explains them in a tip, pairing notes with document blocks by
 * number. setNotes() and changes of the document lead to show(), which rebuilds the marks from
 * nothing; eventFilter() finds the block under the pointer and looks up its note. Both depend on
 * showing(), so neither marks nor tips appear while the counts differ. The constructor sets one of
 * plain_ and rich_, the other stays null, and box_ is that same widget.
 */
#include "keptlines.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

namespace {

// Half way between the box's text and its background: readable, and plainly not the body.
QColor muted(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Black text at 0 on a white base at 255 gives 127 in each channel.
    return QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                  (text.blue() + base.blue()) / 2);
}

}  // namespace

KeptLines::KeptLines(QPlainTextEdit* edit) : QObject(edit), plain_(edit), box_(edit) {
    document_ = edit->document();
    attach();
}

KeptLines::KeptLines(QTextEdit* edit) : QObject(edit), rich_(edit), box_(edit) {
    document_ = edit->document();
    attach();
}

void KeptLines::attach() {
    colour_ = muted(box_->palette());
    // Tip events over the text arrive at the viewport, not at the box itself.
    box_->viewport()->installEventFilter(this);
    // A line added or removed moves the others; an edit inside a line may change its end.
    connect(document_, &QTextDocument::contentsChanged, this, [this] {
        if (!notes_.isEmpty() || shown_) show();
    });
}

void KeptLines::setNotes(const QStringList& notes) {
    notes_ = notes;
    show();
}

bool KeptLines::showing() const {
    // Three notes fit a box of three blocks; a fourth block clears the marks until the count fits
    // again. The equality also keeps notes_[line] in show() within range.
    return !notes_.isEmpty() && document_->blockCount() == notes_.size();
}

QString KeptLines::note(int line) const {
    return showing() && line >= 0 && line < notes_.size() ? notes_[line] : QString();
}

void KeptLines::show() {
    QList<QTextEdit::ExtraSelection> marks;
    if (showing()) {
        QTextCharFormat grey;
        grey.setForeground(colour_);
        int line = 0;
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next(), ++line) {
            // length() counts the block's separator, so 1 is an empty line with nothing to colour.
            if (notes_[line].isEmpty() || block.length() <= 1) continue;
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            marks.append({cursor, grey});
        }
    }
    // setExtraSelections() replaces the box's whole list, so it is not called when no mark is due
    // and none of ours is there.
    if (marks.isEmpty() && !shown_) return;
    shown_ = !marks.isEmpty();
    if (plain_) plain_->setExtraSelections(marks);
    if (rich_) rich_->setExtraSelections(marks);
}

QTextBlock KeptLines::blockAt(const QPoint& at, QRectF* rect) const {
    const auto cursor = [this](const QPoint& p) {
        return plain_ ? plain_->cursorForPosition(p) : rich_->cursorForPosition(p);
    };
    const auto place = [this](const QTextCursor& c) {
        return plain_ ? plain_->cursorRect(c) : rich_->cursorRect(c);
    };
    const QTextBlock block = cursor(at).block();
    QTextCursor first(block), last(block);
    last.movePosition(QTextCursor::EndOfBlock);
    // A wrapped line spans several rows, so its two ends give top and bottom. QRect's bottom is
    // top + height - 1, hence the + 1 below: from 10 to 25 is 16 high.
    const QRect top = place(first), bottom = place(last);
    *rect = QRectF(0, top.top(), box_->viewport()->width(), bottom.bottom() - top.top() + 1);
    return block;
}

bool KeptLines::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched == box_->viewport() && showing()) {
        auto* help = static_cast<QHelpEvent*>(event);
        QRectF rect;
        const QTextBlock block = blockAt(help->pos(), &rect);
        // On the line itself: below the last line the nearest block is no answer.
        const QString why = rect.contains(help->pos()) ? note(block.blockNumber()) : QString();
        if (!why.isEmpty()) {
            QToolTip::showText(help->globalPos(), why, box_->viewport());
            return true;
        }
        // Another unit's tips (a run's source) may stand on a line that is sent.
    }
    return false;
}
