#pragma once

#include <QColor>
#include <QObject>
#include <vector>

#include "similarity.h"

class QPainter;
class QTextEdit;

// Paints a background under runs of a text edit's text. The marks are no part of the document:
// the plain text, and what a copy of it carries, stay as they were. They are painted before
// the text, never over it: a character format's background is painted line by line with each
// line's text, so the next line's covered whatever the line above reaches below its own
// height (the underscore of "d_k" in many fonts). Only the runs of visible lines are looked
// at, so painting costs no more for a long text than for a short one.
class RunMarks : public QObject {
public:
    // A child of edit; it watches the edit's viewport and document.
    RunMarks(QTextEdit* edit, const QColor& background);

    // Runs as positions of the document, in order and apart; none clears the marks.
    void setRuns(std::vector<similarity::Run> runs);
    const std::vector<similarity::Run>& runs() const { return runs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An edit moves the runs after it and drops those it touched, until they are measured anew.
    void follow(int position, int removed, int added);
    void paint(QPainter& painter, const QRect& area) const;

    QTextEdit* edit_;
    QColor background_;
    std::vector<similarity::Run> runs_;
};
