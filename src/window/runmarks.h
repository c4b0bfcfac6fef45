#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "similarity.h"

class QAbstractScrollArea;
class QPlainTextEdit;
class QTextBlock;
class QTextDocument;
class QTextEdit;
class QWidget;

// Paints a background under runs of a text edit's text. The marks are no part of the document:
// the plain text, and what a copy of it carries, stay as they were. They are painted before
// the text, never over it: a character format's background is painted line by line with each
// line's text, so the next line's covered whatever the line above reaches below its own
// height (the underscore of "d_k" in many fonts). Only the runs of visible lines are looked
// at, so painting costs no more for a long text than for a short one.
// Two kinds: the runs of the input (setRuns), and the runs found in a source (setSourceRuns),
// each in a colour of its own, the latter with a tooltip each.
class RunMarks : public QObject {
    Q_OBJECT

public:
    // A child of edit; it watches the edit's viewport and document.
    RunMarks(QTextEdit* edit, const QColor& background);
    RunMarks(QPlainTextEdit* edit, const QColor& background);

    // Runs as positions of the document, in order and apart; none clears the marks.
    void setRuns(std::vector<similarity::Run> runs);
    const std::vector<similarity::Run>& runs() const { return runs_[0]; }
    // Runs found in a source, in order and apart, with their tooltips (one each), painted in
    // background; none clears them.
    void setSourceRuns(std::vector<similarity::Run> runs, QStringList tips,
                       const QColor& background);
    const std::vector<similarity::Run>& sourceRuns() const { return runs_[1]; }
    // The tooltip of the source run at position of the document; empty where none is.
    QString tipAt(int position) const;

    // The rectangles painted in area of the edit's viewport, in its coordinates: of both kinds.
    std::vector<QRectF> painted(const QRect& area) const;

    // Of both kinds: the first run that starts at or after position, else the first of all;
    // the last run that starts before position, else the last of all. None without runs.
    std::optional<similarity::Run> next(int position) const;
    std::optional<similarity::Run> previous(int position) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RunMarks(QAbstractScrollArea* area, QTextDocument* document, const QColor& background);
    // An edit moves the runs after it and drops those it touched, until they are measured anew.
    void follow(int position, int removed, int added);
    std::vector<similarity::Run> all() const;
    // Of one kind.
    void paint(const std::vector<similarity::Run>& runs, const QRect& area,
               std::vector<QRectF>& marks) const;
    QRectF blockBox(const QTextBlock& block) const;

    QAbstractScrollArea* area_;
    QWidget* viewport_;
    QTextDocument* document_;
    QTextEdit* edit_ = nullptr;
    QPlainTextEdit* plain_ = nullptr;
    QColor background_[2];
    std::vector<similarity::Run> runs_[2];
    QStringList tips_;  // of runs_[1]
};
