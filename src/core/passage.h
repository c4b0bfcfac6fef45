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
// request.
struct Piece {
    int line = 0;
    int begin = 0, end = 0;
};

// Consecutive pieces of one line in one request, with the whitespace between them: one line of
// the request's text and of its answer.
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

// The pieces of one line's content (text without its outer whitespace): its sentences, and the
// cuts of each sentence over the limit (after its last comma-like mark within the limit, else
// at the limit). The whitespace at a cut belongs to neither piece: no piece begins or ends
// with whitespace, and between two pieces there is whitespace or nothing.
std::vector<QStringView> pieces(QStringView text, int max_chars, bool english);

// Cuts text into requests of at most max_chars (>= 1) characters. Blank lines, each line's
// leading and trailing whitespace and the whitespace at a cut between two requests or two
// lines of a request are never sent. english: ". " also ends a sentence.
Plan plan(const QString& text, int max_chars, bool english);

// Appends the answer of a line's next piece to the answers of its pieces before it. Whitespace
// at the cut (the end of the one, the start of the other) is dropped: a service may keep or add
// a blank there. In a language written with spaces (spaced), the two are joined by one space
// where the service had whitespace there, or where a word, a sentence or a clause ends before
// and a word starts after: "today." and "He" make "today. He", which the way back can cut
// again. Otherwise pieces meet directly.
void join(QString& line, QStringView next, bool spaced);

// One line's content from its answers: from piece p and segment g, the line's first, its
// segments' answers joined as join() joins them. p and g then stand after the line.
QString content(const Plan& plan, size_t& p, size_t& g, const std::vector<QString>& answers,
                bool spaced);

// The planned text with each line's content replaced by its segments' answers, joined as
// join() joins them, and the lines' outer whitespace and blank lines as they were.
QString assemble(const Plan& plan, const std::vector<QString>& answers, bool spaced = false);

}  // namespace passage
