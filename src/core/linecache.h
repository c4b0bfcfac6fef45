#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "passage.h"

// The round trip's use of answers kept line by line: which lines of a text need not be sent,
// putting their answers back, and which answered lines to keep. Pure: the keeping itself is
// the caller's (see history.h).
namespace linecache {

// A line's index in the text, and its text without its outer whitespace, as it is sent.
using Find = std::function<std::optional<QString>(int index, const QString& line)>;
using Keep = std::function<void(const QString& line, const QString& answer)>;

struct KnownLine {
    int line = 0;    // its index in the text
    int prefix = 0;  // UTF-16 units of its leading whitespace
    QString answer;
};

struct Known {
    std::vector<KnownLine> lines;  // in order; none: nothing known, rest is not made
    // The text with each known line's content taken out and its outer whitespace left, so that
    // a plan of it sends only the other lines.
    QString rest;
};

// Looks up each line that has content.
Known find(const QString& text, const Find& find);

// The answer of known.rest, line for line, with each known line's answer put back between its
// whitespace.
QString restore(const QString& answered_rest, const Known& known);

// After a text went in one request as it is: each line without outer whitespace whose answer
// can be told apart (as many lines came back as went) is kept with its answer line. A line with
// outer whitespace went with it, so its answer is not that of the line alone.
void keep_whole(const QString& text, const QString& answer, const Keep& keep);

// Keeps a plan's lines as the answers of their segments come, in whatever order: a line once
// every segment of it has been answered, pieces sent in other requests included, joined as the
// whole text's lines are (spaced: see passage::join); each line once. A line some of whose
// segments never come is not kept: its answered pieces alone are not its answer.
class Answered {
public:
    // plan must outlive it.
    Answered(const passage::Plan& plan, bool spaced, Keep keep);

    // Segment g's answer is in answers.
    void segment(int g, const std::vector<QString>& answers);
    // Each segment of request r.
    void request(int r, const std::vector<QString>& answers);

private:
    const passage::Plan& plan_;
    bool spaced_;
    Keep keep_;
    std::vector<bool> answered_;  // by segment
    std::vector<int> missing_;    // by line: its segments not answered yet
    std::vector<int> first_;      // by line: its first segment
};

}  // namespace linecache
