#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// A passage cut into requests that fit a service's limit, and put back together from the
// answers. Characters are counted as the services count them: one per code point.
namespace passage {

// Code points of text, line breaks included.
int length(QStringView text);

// Offsets are in UTF-16 units of the planned text.
struct Line {
    int begin = 0, end = 0;            // without its line break
    int core_begin = 0, core_end = 0;  // between its leading and trailing whitespace
    bool sent() const { return core_begin < core_end; }
};

// A part of one line's content: one or more whole pieces (see pieces()) that went into one
// request. A part of whitespace alone is never sent and stays where it is.
struct Piece {
    int line = 0;
    int begin = 0, end = 0;
    bool sent = true;
};

// Consecutive sent pieces of one line in one request: one line of the request's text and of
// its answer.
struct Segment {
    int first = 0, count = 0;  // its pieces
};

struct Request {
    int first = 0, count = 0;  // its segments
};

struct Plan {
    QString text;
    std::vector<Line> lines;
    std::vector<Piece> pieces;
    std::vector<Segment> segments;
    std::vector<Request> requests;

    QStringView piece_text(int i) const;
    QStringView segment_text(int i) const;
    // What request i sends: its segments joined with "\n". Made when it is sent, so that a long
    // text is not held twice.
    QString request_text(int i) const;
};

// The pieces of one line's content: its sentences, and the cuts of each sentence over the
// limit (after its last comma-like mark within the limit, else at the limit).
std::vector<QStringView> pieces(QStringView text, int max_chars, bool english);

// Cuts text into requests of at most max_chars (>= 1) characters. Blank lines and each line's
// leading and trailing whitespace are never sent. english: ". " also ends a sentence.
Plan plan(const QString& text, int max_chars, bool english);

// Appends the answer of a line's next piece to the answers of its pieces before it. In a
// language written with spaces (spaced), a piece that ends a word or a sentence and one that
// starts a word are joined by one space: "today." and "He" make "today. He", which the way
// back can cut again. Otherwise pieces meet directly.
void join(QString& line, QStringView next, bool spaced);

// One line's content from its answers: from piece p and segment g, the line's first, each
// sent piece's segment replaced by its answer, joined as join() joins them, and every other
// piece as it was. p and g then stand after the line.
QString content(const Plan& plan, size_t& p, size_t& g, const std::vector<QString>& answers,
                bool spaced);

// The planned text with each segment replaced by answers[segment], and everything that was
// not sent as it was. The answers of one line's segments are joined as join() joins them.
QString assemble(const Plan& plan, const std::vector<QString>& answers, bool spaced = false);

}  // namespace passage
