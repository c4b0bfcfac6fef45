/*
 * Splits a text into lines already answered and a rest still to be asked, and joins the two again.
 * find() cuts out the cores of known lines but leaves their line breaks and outer whitespace, so
 * line numbers stay the same in the rest and restore() can insert each answer at its recorded
 * place. keep_whole() and keep_request() go the other way and hand new pairs of line and answer to
 * the keep callback.
 */
#include "linecache.h"

#include <QStringList>

namespace linecache {
namespace {

bool is_space(QChar c) {
    return c.isSpace();
}

// A segment stays within one line, so its first piece gives the line of the whole.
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
                known.lines.push_back(KnownLine{index, a - begin, std::move(*answer)});
                bounds.emplace_back(a, b);
            }
        }
        if (end == text.size()) break;
        begin = end + 1;
    }
    // rest is not filled in here, so a caller has to look at lines first.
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
        // If the line came back with fewer leading blanks than prefix, the answer goes at its end.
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
        // find() asks by the trimmed line, so only lines that equal their trimmed form are kept.
        if (line.isEmpty() || is_space(line.front()) || is_space(line.back())) continue;
        if (back[i].trimmed().isEmpty()) continue;  // an empty answer is not worth keeping
        keep(line, back[i]);
    }
}

// Keeps the lines that end in request r. A line spread over several requests is kept with the one
// holding its last segment, so the answers to its earlier segments must be in by then.
void keep_request(const passage::Plan& plan, int r, const std::vector<QString>& answers,
                  bool spaced, const Keep& keep) {
    if (!keep) return;
    const passage::Request& request = plan.requests[size_t(r)];
    const int segments = int(plan.segments.size());
    for (int g = request.first; g < request.first + request.count; ++g) {
        const int line = line_of(plan, g);
        if (g + 1 < segments && line_of(plan, g + 1) == line) continue;  // more of it to come
        size_t first = size_t(g);
        while (first > 0 && line_of(plan, int(first) - 1) == line) --first;
        size_t piece = size_t(plan.segments[first].first);
        while (piece > 0 && plan.pieces[piece - 1].line == line) --piece;
        // As the whole text is put together, without the line's outer whitespace.
        const QString answer = passage::content(plan, piece, first, answers, spaced);
        if (answer.trimmed().isEmpty()) continue;  // an empty answer is not worth keeping
        const passage::Line& l = plan.lines[size_t(line)];
        keep(QStringView(plan.text).mid(l.core_begin, l.core_end - l.core_begin).toString(),
             answer);
    }
}

}  // namespace linecache
