/*
 * Colours the background of given runs of a document's text through the syntax highlighter: new
 * runs are stored first, then rehighlight() has each block formatted from them.
 */
#include "runmarks.h"

#include <QTextBlock>
#include <algorithm>

RunMarks::RunMarks(QTextDocument* document, const QColor& background)
    : QSyntaxHighlighter(document) {
    format_.setBackground(background);
}

void RunMarks::setRuns(std::vector<similarity::Run> runs) {
    runs_ = std::move(runs);
    rehighlight();
}

void RunMarks::highlightBlock(const QString& text) {
    const int begin = currentBlock().position();
    const int end = begin + text.size();
    // The first run that ends inside or after this block; a run may span several blocks.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), begin,
                                [](int at, const similarity::Run& r) { return at < r.end; });
    for (; run != runs_.end() && run->begin < end; ++run) {
        // setFormat() counts from the block's start: a run 8 to 15 in a block 10 to 30 marks 5
        // characters from 0.
        const int from = std::max(run->begin, begin);
        setFormat(from - begin, std::min(run->end, end) - from, format_);
    }
}
