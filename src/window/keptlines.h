#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>

class QAbstractScrollArea;
class QPlainTextEdit;
class QRectF;
class QTextBlock;
class QTextDocument;
class QTextEdit;

// Greys the lines of a text box that a document's rewrite leaves as they are, and tells why in
// a tip on such a line. Only the text's colour changes, through the box's extra selections:
// a background painted under the text still shows, and the document itself, its plain text and
// what a copy of it carries stay as they were. The lines are told by their number, as the
// rewrite and the save tell them; while the box has another count of lines than the notes, no
// line is grey, since none is then left alone.
class KeptLines : public QObject {
    Q_OBJECT

public:
    // A child of the box; it watches the box's document and its viewport's tips.
    explicit KeptLines(QPlainTextEdit* edit);
    explicit KeptLines(QTextEdit* edit);

    // By line: why it is left alone, or empty for a line that is sent; none clears the marks.
    void setNotes(const QStringList& notes);
    // The note shown on a line now; empty when the line is not grey.
    QString note(int line) const;
    // The colour of the grey lines' text.
    QColor colour() const { return colour_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void show();
    bool showing() const;
    // The block at a point of the viewport, and its rectangle there.
    QTextBlock blockAt(const QPoint& at, QRectF* rect) const;

    QPlainTextEdit* plain_ = nullptr;
    QTextEdit* rich_ = nullptr;
    QAbstractScrollArea* box_ = nullptr;
    QTextDocument* document_ = nullptr;
    QStringList notes_;
    QColor colour_;
    bool shown_ = false;  // extra selections of ours are in the box
};
