#include "runmarks.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

RunMarks::RunMarks(QTextEdit* edit, const QColor& background)
    : QObject(edit), edit_(edit), background_(background) {
    edit->viewport()->installEventFilter(this);
    connect(edit->document(), &QTextDocument::contentsChange, this, &RunMarks::follow);
}

void RunMarks::setRuns(std::vector<similarity::Run> runs) {
    runs_ = std::move(runs);
    edit_->viewport()->update();
}

void RunMarks::follow(int position, int removed, int added) {
    if (runs_.empty()) return;
    const int end = position + removed;
    std::vector<similarity::Run> kept;
    kept.reserve(runs_.size());
    for (const similarity::Run& run : runs_) {
        if (run.end <= position) {
            kept.push_back(run);
        } else if (run.begin >= end && (removed > 0 || run.begin > position)) {
            kept.push_back({run.begin + added - removed, run.end + added - removed});
        } else if (run.begin == position && removed == 0) {
            kept.push_back({run.begin + added, run.end + added});  // typed just before it
        }
        // Any other run had characters replaced or typed inside it: it is no longer a copy.
    }
    runs_ = std::move(kept);
    edit_->viewport()->update();
}

bool RunMarks::eventFilter(QObject* watched, QEvent* event) {
    // The viewport's background is filled before its paint event reaches the edit: what is
    // painted here lies between that background and the text.
    if (event->type() == QEvent::Paint && watched == edit_->viewport() && !runs_.empty()) {
        QPainter painter(edit_->viewport());
        for (const QRectF& mark : painted(static_cast<QPaintEvent*>(event)->rect())) {
            painter.fillRect(mark, background_);
        }
    }
    return false;
}

std::optional<similarity::Run> RunMarks::next(int position) const {
    if (runs_.empty()) return std::nullopt;
    const auto run =
        std::lower_bound(runs_.begin(), runs_.end(), position,
                         [](const similarity::Run& r, int at) { return r.begin < at; });
    return run != runs_.end() ? *run : runs_.front();
}

std::optional<similarity::Run> RunMarks::previous(int position) const {
    if (runs_.empty()) return std::nullopt;
    const auto run =
        std::lower_bound(runs_.begin(), runs_.end(), position,
                         [](const similarity::Run& r, int at) { return r.begin < at; });
    return run != runs_.begin() ? *(run - 1) : runs_.back();
}

std::vector<QRectF> RunMarks::painted(const QRect& area) const {
    std::vector<QRectF> marks;
    if (runs_.empty()) return marks;
    const QPointF scroll(edit_->horizontalScrollBar()->value(),
                         edit_->verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = edit_->document()->documentLayout();
    for (QTextBlock block = edit_->cursorForPosition(area.topLeft()).block(); block.isValid();
         block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block).translated(-scroll);
        if (box.top() > area.bottom()) break;
        const int begin = block.position();
        const int end = begin + block.length() - 1;
        // The first run that ends inside or after this block; a run may span several blocks.
        auto run = std::upper_bound(runs_.begin(), runs_.end(), begin,
                                    [](int at, const similarity::Run& r) { return at < r.end; });
        for (; run != runs_.end() && run->begin < end; ++run) {
            const int from = std::max(run->begin, begin) - begin;
            const int to = std::min(run->end, end) - begin;
            const QTextLayout* lines = block.layout();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const int a = std::max(from, line.textStart());
                const int b = std::min(to, line.textStart() + line.textLength());
                if (a >= b) continue;
                const qreal x1 = line.cursorToX(a);
                const qreal x2 = line.cursorToX(b);
                marks.emplace_back(box.left() + std::min(x1, x2), box.top() + line.y(),
                                   std::abs(x2 - x1), line.height());
            }
        }
    }
    return marks;
}
