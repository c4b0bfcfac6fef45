#include "linkedscroll.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

namespace {

// Where a box's view starts: a line (a block of its document) by number, and how far into it,
// from 0 to 1.
struct Top {
    int line = 0;
    double into = 0;
};

// A plain-text box scrolls by its lines as wrapped.
Top top_of(const QPlainTextEdit& edit) {
    const int value = edit.verticalScrollBar()->value();
    const QTextBlock block = edit.document()->findBlockByLineNumber(value);
    if (!block.isValid()) return {};
    const int lines = std::max(1, block.lineCount());
    return {block.blockNumber(), double(value - block.firstLineNumber()) / lines};
}

void scroll_to(QPlainTextEdit& edit, Top top) {
    QTextBlock block = edit.document()->findBlockByNumber(top.line);
    if (!block.isValid()) block = edit.document()->lastBlock();
    const int lines = std::max(1, block.lineCount());
    const int into = std::min(lines - 1, int(std::lround(top.into * lines)));
    edit.verticalScrollBar()->setValue(block.firstLineNumber() + into);
}

// A rich-text box scrolls by pixels of its document. The first line's stretch starts at the
// document's top, its margin included, so that its start is the box at rest.
std::pair<double, double> stretch(const QTextEdit& edit, const QTextBlock& block) {
    const QRectF box = edit.document()->documentLayout()->blockBoundingRect(block);
    return {block.blockNumber() == 0 ? 0.0 : box.top(), box.bottom()};
}

Top top_of(const QTextEdit& edit) {
    const int value = edit.verticalScrollBar()->value();
    QTextBlock block = edit.cursorForPosition(QPoint(0, 0)).block();
    if (!block.isValid()) return {};
    // On a line's top edge the hit test answers the line before.
    if (block.next().isValid() && stretch(edit, block).second <= value) block = block.next();
    const auto [top, bottom] = stretch(edit, block);
    const double into = bottom > top ? (value - top) / (bottom - top) : 0;
    return {block.blockNumber(), std::clamp(into, 0.0, 1.0)};
}

void scroll_to(QTextEdit& edit, Top top) {
    QTextBlock block = edit.document()->findBlockByNumber(top.line);
    if (!block.isValid()) block = edit.document()->lastBlock();
    const auto [from, to] = stretch(edit, block);
    // Up, the pixel row would still be the line before's.
    edit.verticalScrollBar()->setValue(int(std::ceil(from + top.into * (to - from))));
}

}  // namespace

LinkedScroll::LinkedScroll(QPlainTextEdit* input, QTextEdit* output)
    : QObject(input), input_(input), output_(output) {
    connect(input->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &LinkedScroll::followInput);
    connect(output->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &LinkedScroll::followOutput);
}

void LinkedScroll::setEnabled(bool on) {
    enabled_ = on;
    followOutput();
}

void LinkedScroll::followInput() {
    if (!enabled_ || moving_) return;
    const QScopedValueRollback<bool> moving(moving_, true);
    scroll_to(*output_, top_of(*input_));
}

void LinkedScroll::followOutput() {
    if (!enabled_ || moving_) return;
    const QScopedValueRollback<bool> moving(moving_, true);
    scroll_to(*input_, top_of(*output_));
}
