/*
 * Keeps two lists of text runs for one edit, input runs at index 0 and source runs at index 1, and
 * turns them into rectangles in viewport coordinates. An event filter on the viewport draws the
 * rectangles and answers tooltip requests, while the document's change signal lets follow() shift
 * or drop runs between two calls of the setters. The lookups are binary searches, so each list
 * must be sorted and free of overlaps; the setters take that on trust and follow() preserves it.
 */
#include "runmarks.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace {

// The protected geometry of a plain text edit's blocks, through a member pointer.
struct PlainGeometry : QPlainTextEdit {
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
};

}  // namespace

// The public constructors delegate here and then set either edit_ or plain_. Code that needs
// geometry picks its branch by which of the two is set. Both kinds share one colour until
// setSourceRuns() replaces the second.
RunMarks::RunMarks(QAbstractScrollArea* area, QTextDocument* document, const QColor& background)
    : QObject(area),
      area_(area),
      viewport_(area->viewport()),
      document_(document),
      background_{background, background} {
    // A scroll area's paint and tooltip events are delivered to its viewport, so a filter on the
    // edit itself would miss them.
    area->viewport()->installEventFilter(this);
    connect(document, &QTextDocument::contentsChange, this, &RunMarks::follow);
}

RunMarks::RunMarks(QTextEdit* edit, const QColor& background)
    : RunMarks(static_cast<QAbstractScrollArea*>(edit), edit->document(), background) {
    edit_ = edit;
}

RunMarks::RunMarks(QPlainTextEdit* edit, const QColor& background)
    : RunMarks(static_cast<QAbstractScrollArea*>(edit), edit->document(), background) {
    plain_ = edit;
}

void RunMarks::setRuns(std::vector<similarity::Run> runs) {
    runs_[0] = std::move(runs);
    area_->viewport()->update();
}

void RunMarks::setSourceRuns(std::vector<similarity::Run> runs, QStringList tips,
                             const QColor& background) {
    runs_[1] = std::move(runs);
    tips_ = std::move(tips);
    background_[1] = background;
    area_->viewport()->update();
}

// The search finds the first run that ends after position; that run counts only if it has also
// begun. With runs [3,7) and [10,12), position 7 lands on the second run, which begins at 10, so
// the result is empty; position 10 gives tip 1.
QString RunMarks::tipAt(int position) const {
    const std::vector<similarity::Run>& runs = runs_[1];
    const auto run = std::upper_bound(runs.begin(), runs.end(), position,
                                      [](int at, const similarity::Run& r) { return at < r.end; });
    if (run == runs.end() || run->begin > position) return QString();
    return tips_.value(int(run - runs.begin()));
}

// Handles one change: removed characters at position gave way to added ones. Deleting 3 characters
// at 2 moves a run [10,15) to [7,12); typing at 12 drops it; typing at 15 leaves it as it is,
// because the end is exclusive.
void RunMarks::follow(int position, int removed, int added) {
    const int end = position + removed;
    for (int kind = 0; kind < 2; ++kind) {
        if (runs_[kind].empty()) continue;
        std::vector<similarity::Run> kept;
        QStringList tips;
        kept.reserve(runs_[kind].size());
        for (size_t i = 0; i < runs_[kind].size(); ++i) {
            const similarity::Run& run = runs_[kind][i];
            // The size tells afterwards whether this run survived. Its tip is carried along only
            // then, which keeps tips_ and runs_[1] on the same indexes, as tipAt() needs.
            const size_t before = kept.size();
            if (run.end <= position) {
                kept.push_back(run);
            } else if (run.begin >= end && (removed > 0 || run.begin > position)) {
                kept.push_back({run.begin + added - removed, run.end + added - removed});
            } else if (run.begin == position && removed == 0) {
                kept.push_back({run.begin + added, run.end + added});  // typed just before it
            }
            // Any other run had characters replaced or typed inside it: it is no longer a copy.
            if (kind == 1 && kept.size() > before) tips << tips_.value(int(i));
        }
        runs_[kind] = std::move(kept);
        if (kind == 1) tips_ = std::move(tips);
    }
    area_->viewport()->update();
}

// A paint event is passed on, or the edit would never draw its text. A tooltip event ends here
// while there are source runs, even where no tip lies under the mouse.
bool RunMarks::eventFilter(QObject* watched, QEvent* event) {
    // Compared, not asked: events still come while the edit is destroyed.
    if (watched != viewport_) return false;
    // The viewport's background is filled before its paint event reaches the edit: what is
    // painted here lies between that background and the text.
    if (event->type() == QEvent::Paint && (!runs_[0].empty() || !runs_[1].empty())) {
        // The painter is closed at the end of this block, before the edit opens its own on the
        // same viewport.
        QPainter painter(area_->viewport());
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<QRectF> marks;
            paint(runs_[kind], area, marks);
            for (const QRectF& mark : marks) painter.fillRect(mark, background_[kind]);
        }
    }
    if (event->type() == QEvent::ToolTip && !runs_[1].empty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int at = edit_ ? edit_->cursorForPosition(help->pos()).position()
                             : plain_->cursorForPosition(help->pos()).position();
        const QString tip = tipAt(at);
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, area_->viewport());
        }
        return true;
    }
    return false;
}

// Merges by start. Runs of different kinds may overlap in the result, which next() and previous()
// tolerate because they compare starts only.
std::vector<similarity::Run> RunMarks::all() const {
    std::vector<similarity::Run> out;
    std::merge(
        runs_[0].begin(), runs_[0].end(), runs_[1].begin(), runs_[1].end(), std::back_inserter(out),
        [](const similarity::Run& a, const similarity::Run& b) { return a.begin < b.begin; });
    return out;
}

std::optional<similarity::Run> RunMarks::next(int position) const {
    const std::vector<similarity::Run> runs = all();
    if (runs.empty()) return std::nullopt;
    // With starts 5 and 20, position 5 gives the run at 5, position 6 the one at 20, and 21 wraps
    // round to 5. To step onwards a caller must pass a position beyond the current start.
    const auto run =
        std::lower_bound(runs.begin(), runs.end(), position,
                         [](const similarity::Run& r, int at) { return r.begin < at; });
    return run != runs.end() ? *run : runs.front();
}

std::optional<similarity::Run> RunMarks::previous(int position) const {
    const std::vector<similarity::Run> runs = all();
    if (runs.empty()) return std::nullopt;
    // The run before the first one that starts at or after position. With starts 5 and 20,
    // position 20 gives 5, and position 5 wraps round to 20.
    const auto run =
        std::lower_bound(runs.begin(), runs.end(), position,
                         [](const similarity::Run& r, int at) { return r.begin < at; });
    return run != runs.begin() ? *(run - 1) : runs.back();
}

std::vector<QRectF> RunMarks::painted(const QRect& area) const {
    std::vector<QRectF> marks;
    paint(runs_[0], area, marks);
    paint(runs_[1], area, marks);
    return marks;
}

QRectF RunMarks::blockBox(const QTextBlock& block) const {
    if (plain_) {
        // Naming the protected members through the derived struct yields pointers to members of
        // QPlainTextEdit itself, so they can be called on any such edit without a cast.
        const auto geometry = &PlainGeometry::blockBoundingGeometry;
        const auto offset = &PlainGeometry::contentOffset;
        return (plain_->*geometry)(block).translated((plain_->*offset)());
    }
    // The layout of a QTextEdit works in document pixels, as do its scroll bars. A plain text
    // edit's vertical bar counts lines instead, hence the separate branch above.
    const QPointF scroll(edit_->horizontalScrollBar()->value(),
                         edit_->verticalScrollBar()->value());
    return document_->documentLayout()->blockBoundingRect(block).translated(-scroll);
}

void RunMarks::paint(const std::vector<similarity::Run>& runs, const QRect& area,
                     std::vector<QRectF>& marks) const {
    if (runs.empty()) return;
    const QTextCursor first = edit_ ? edit_->cursorForPosition(area.topLeft())
                                    : plain_->cursorForPosition(area.topLeft());
    for (QTextBlock block = first.block(); block.isValid(); block = block.next()) {
        const QRectF box = blockBox(block);
        if (box.top() > area.bottom()) break;
        const int begin = block.position();
        // A block's length includes its paragraph separator, which gets no mark.
        const int end = begin + block.length() - 1;
        // The first run that ends inside or after this block; a run may span several blocks.
        auto run = std::upper_bound(runs.begin(), runs.end(), begin,
                                    [](int at, const similarity::Run& r) { return at < r.end; });
        for (; run != runs.end() && run->begin < end; ++run) {
            // Cuts the run to this block and makes it relative to the block's start. A run
            // [95,130) in a block from 100 to 120 becomes 0 to 20; the next block takes up the
            // rest.
            const int from = std::max(run->begin, begin) - begin;
            const int to = std::min(run->end, end) - begin;
            const QTextLayout* lines = block.layout();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                // A wrapped block has several lines, and each gets a rectangle for its own share
                // of the run.
                const int a = std::max(from, line.textStart());
                const int b = std::min(to, line.textStart() + line.textLength());
                if (a >= b) continue;
                const qreal x1 = line.cursorToX(a);
                const qreal x2 = line.cursorToX(b);
                // In right-to-left text x falls as the position grows, so the left edge is the
                // smaller of the two and the width their distance.
                marks.emplace_back(box.left() + std::min(x1, x2), box.top() + line.y(),
                                   std::abs(x2 - x1), line.height());
            }
        }
    }
}
