#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <vector>

#include "similarity.h"

// Paints a background under runs of a text document. The marks live in the document's layout,
// not in its text: the plain text, and what a copy of it carries, stay as they were. Each
// block looks up only its own runs, so marking costs time in proportion to the text.
class RunMarks : public QSyntaxHighlighter {
public:
    RunMarks(QTextDocument* document, const QColor& background);

    // Runs as positions of the document, in order and apart; none clears the marks.
    void setRuns(std::vector<similarity::Run> runs);

protected:
    void highlightBlock(const QString& text) override;

private:
    std::vector<similarity::Run> runs_;
    QTextCharFormat format_;
};
