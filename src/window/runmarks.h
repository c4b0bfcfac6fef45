#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>
#include <optional>
#include <vector>

#include "similarity.h"

class QTextEdit;

// Paints a background under runs of a text edit's text. The marks are no part of the document:
// the plain text, and what a copy of it carries, stay as they were. They are painted before
// the text, never over it: a character format's background is painted line by line with each
// line's text, so the next line's covered whatever the line above reaches below its own
// height (the underscore of "d_k" in many fonts). Only the runs of visible lines are looked
// at, so painting costs no more for a long text than for a short one.
class RunMarks : public QObject {
    Q_OBJECT

public:
    // A child of edit; it watches the edit's viewport and document.
    RunMarks(QTextEdit* edit, const QColor& background);

    // Runs as positions of the document, in order and apart; none clears the marks.
    void setRuns(std::vector<similarity::Run> runs);
    const std::vector<similarity::Run>& runs() const { return runs_; }

    // The rectangles painted in area of the edit's viewport, in its coordinates.
    std::vector<QRectF> painted(const QRect& area) const;

    // The first run that starts at or after position, else the first of all; the last run that
    // starts before position, else the last of all. None without runs.
    std::optional<similarity::Run> next(int position) const;
    std::optional<similarity::Run> previous(int position) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An edit moves the runs after it and drops those it touched, until they are measured anew.
    void follow(int position, int removed, int added);

    QTextEdit* edit_;
    QColor background_;
    std::vector<similarity::Run> runs_;
};
