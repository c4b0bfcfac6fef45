/*
 * Saves sending lines whose answers are already known, and hands over new answers line by line.
 * find() cuts known lines out of a text but leaves their line breaks, so a line's index is the
 * same in the text, in the rest and in its answer; restore() depends on that. For new answers,
 * keep_whole() serves a text sent in one piece, while Answered waits until all segments of a
 * planned line are in.
 */
#include "linecache.h"

#include <QStringList>
#include <utility>

namespace linecache {
namespace {

bool is_space(QChar c) {
    return c.isSpace();
}

// Goes by the segment's first piece, so it counts on a segment staying within one line.
int line_of(const passage::Plan& plan, int segment) {
    return plan.pieces[size_t(plan.segments[size_t(segment)].first)].line;
}

}  // namespace

Known find(const QString& text, const Find& find) {
    Known known;
    if (!find) return known;
    const QStringView all(text);
    std::vector<std::pair<int, int>> bounds;  // of each line: begin, end
    for (int begin = 0, index = 0;; ++index) {
        int end = text.indexOf(QLatin1Char('\n'), begin);
        if (end < 0) end = text.size();
        int a = begin, b = end;
        while (a < b && is_space(text[a])) ++a;
        while (b > a && is_space(text[b - 1])) --b;
        if (a < b) {
            if (std::optional<QString> answer = find(index, all.mid(a, b - a).toString())) {
                // In "  foo \nbar" with "foo" known, a is 2 and the prefix 2; the rest becomes
                // three spaces, the line break and "bar". Blank lines are not looked up but still
                // count in index.
                known.lines.push_back(KnownLine{index, a - begin, std::move(*answer)});
                bounds.emplace_back(a, b);
            }
        }
        if (end == text.size()) break;
        begin = end + 1;
    }
    if (known.lines.empty()) return known;
    known.rest.reserve(text.size());
    int from = 0;
    for (const auto& [a, b] : bounds) {
        known.rest += all.mid(from, a - from);
        from = b;
    }
    known.rest += all.mid(from);
    return known;
}

QString restore(const QString& answered_rest, const Known& known) {
    QStringList lines = answered_rest.split(QLatin1Char('\n'));
    for (const KnownLine& k : known.lines) {
        if (k.line >= lines.size()) break;  // the rest's lines always come back; a guard only
        QString& line = lines[k.line];
        // The limit covers whitespace that came back shorter than it went; the answer then goes at
        // the line's end.
        line.insert(qMin(k.prefix, int(line.size())), k.answer);
    }
    return lines.join(QLatin1Char('\n'));
}

void keep_whole(const QString& text, const QString& answer, const Keep& keep) {
    if (!keep) return;
    const QStringList sent = text.split(QLatin1Char('\n'));
    const QStringList back = answer.split(QLatin1Char('\n'));
    if (sent.size() != back.size()) return;
    for (int i = 0; i < sent.size(); ++i) {
        const QString& line = sent[i];
        // The empty test must come first, as front() and back() need a character.
        if (line.isEmpty() || is_space(line.front()) || is_space(line.back())) continue;
        if (back[i].trimmed().isEmpty()) continue;  // an empty answer is not worth keeping
        keep(line, back[i]);
    }
}

Answered::Answered(const passage::Plan& plan, bool spaced, Keep keep)
    : plan_(plan), spaced_(spaced), keep_(std::move(keep)) {
    // Tests the member, since the parameter has been moved from. Without a callback the tables
    // stay empty, and segment() returns before it indexes them.
    if (!keep_) return;
    answered_.assign(plan.segments.size(), false);
    missing_.assign(plan.lines.size(), 0);
    first_.assign(plan.lines.size(), -1);
    for (int g = 0; g < int(plan.segments.size()); ++g) {
        const int line = line_of(plan, g);
        // Segments are visited in ascending order, so the one that finds a count of 0 is the
        // line's first. For segments 4, 5 and 6 this leaves a first of 4 and a count of 3.
        if (missing_[size_t(line)]++ == 0) first_[size_t(line)] = g;
    }
}

void Answered::segment(int g, const std::vector<QString>& answers) {
    // A segment reported twice must not lower the count twice, or the line would be kept too
    // early.
    if (!keep_ || answered_[size_t(g)]) return;
    answered_[size_t(g)] = true;
    const int line = line_of(plan_, g);
    if (--missing_[size_t(line)] > 0) return;
    // The line is put together only now, from this call's answers alone, so they must also hold
    // those of its earlier segments.
    size_t first = size_t(first_[size_t(line)]);
    // Steps back over pieces of the same line before its first segment, so that the answer starts
    // at the line's first piece.
    size_t piece = size_t(plan_.segments[first].first);
    while (piece > 0 && plan_.pieces[piece - 1].line == line) --piece;
    // As the whole text is put together, without the line's outer whitespace.
    const QString answer = passage::content(plan_, piece, first, answers, spaced_);
    if (answer.trimmed().isEmpty()) return;  // an empty answer is not worth keeping
    const passage::Line& l = plan_.lines[size_t(line)];
    keep_(QStringView(plan_.text).mid(l.core_begin, l.core_end - l.core_begin).toString(), answer);
}

void Answered::request(int r, const std::vector<QString>& answers) {
    const passage::Request& request = plan_.requests[size_t(r)];
    for (int g = request.first; g < request.first + request.count; ++g) segment(g, answers);
}

}  // namespace linecache
