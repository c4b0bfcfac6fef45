#include "passage.h"

namespace passage {
namespace {

bool is_end(char16_t c) {
    switch (c) {
        case u'。':
        case u'！':
        case u'？':
        case u'；':
        case u'!':
        case u'?':
            return true;
        default:
            return false;
    }
}

bool is_closer(char16_t c) {
    switch (c) {
        case u'”':
        case u'’':
        case u'"':
        case u'\'':
        case u'」':
        case u'』':
        case u'）':
        case u')':
        case u'】':
        case u']':
        case u'］':
        case u'》':
        case u'〉':
        case u'〕':
        case u'〗':
        case u'｝':
        case u'}':
            return true;
        default:
            return false;
    }
}

// An end mark, or an ellipsis that may close a sentence.
bool is_run(char16_t c) {
    return is_end(c) || c == u'…';
}

bool is_comma(char16_t c) {
    return c == u'，' || c == u'、' || c == u',' || c == u'：' || c == u':';
}

bool is_space(char16_t c) {
    return QChar::isSpace(c);
}

bool is_surrogate(char16_t c) {
    return (c & 0xF800) == 0xD800;
}

// Written without early exits, so that the compiler can vectorise them. A low surrogate is
// the second half of a code point only after a high one; alone, the service gets U+FFFD.
int code_points(const char16_t* s, int n) {
    int paired = 0;
    for (int i = 1; i < n; ++i) {
        paired += ((s[i] & 0xFC00) == 0xDC00) & ((s[i - 1] & 0xFC00) == 0xD800);
    }
    return n - paired;
}

// Whether s[0, n) holds at most limit code points, reading no more than 2 * limit units: a
// long rest of a sentence is not counted again at every cut.
bool fits(const char16_t* s, int n, int limit) {
    if (n <= limit) return true;
    return n / 2 <= limit && code_points(s, n) <= limit;
}

// The first non-whitespace at or after i, or end.
int skip_blanks(const char16_t* s, int i, int end) {
    while (i < end && is_space(s[i])) ++i;
    return i;
}

// The end of [begin, end) without its trailing whitespace.
int trim_end(const char16_t* s, int begin, int end) {
    while (end > begin && is_space(s[end - 1])) --end;
    return end;
}

bool has_surrogates(const char16_t* s, int n) {
    int any = 0;
    for (int i = 0; i < n; ++i) any |= is_surrogate(s[i]);
    return any != 0;
}

// The rules of where sentences end and where a long one is cut, over one line's content. The
// whitespace after a sentence, or at a cut, belongs to neither side: the next piece starts
// after it.
class Cutter {
public:
    Cutter(const char16_t* s, int limit, bool english) : s_(s), limit_(limit), english_(english) {}

    // Where the sentence that starts at i ends, before end: after its end mark, and the end
    // marks and closing quotes or brackets right after it.
    int sentence_end(int i, int end) const {
        for (; i < end; ++i) {
            if (starts_end(i, i, end)) return close(i + 1, end);
        }
        return end;
    }

    // The last place in (from, to] where a sentence that starts at from or later ends, or -1.
    // Scans back from to, so that a long line is read only near where its requests are cut.
    int last_end(int from, int to, int end) const {
        for (int k = to - 1; k >= from; --k) {
            if (!starts_end(k, from, end)) continue;
            const int j = close(k + 1, end);
            if (j <= to) return j;
            // The run that ends there goes past `to`: go on before it.
            while (k - 1 >= from && is_run(s_[k - 1])) --k;
        }
        return -1;
    }

    // The first cut of a sentence [a, b) over the limit: after its last comma-like mark within
    // the limit, else at the limit; between code points, and never inside a kept span's
    // placeholder ("{3}") or a document's unit ("⟦[12]⟧"), which must reach the service whole.
    int cut(int a, int b) const {
        int p = a, count = 0, comma = -1;
        while (p < b && count < limit_) {
            if (is_comma(s_[p])) comma = p + 1;
            p += (QChar::isHighSurrogate(s_[p]) && p + 1 < b && QChar::isLowSurrogate(s_[p + 1]))
                     ? 2
                     : 1;
            ++count;
        }
        if (p == b) return p;
        // A comma inside a token gives way to the limit; a token longer than the limit from a
        // on is cut anyway.
        if (comma >= 0) {
            const int c = outside_token(a, b, comma);
            if (c > a) return c;
        }
        const int q = outside_token(a, b, p);
        return q > a ? q : (comma >= 0 ? comma : p);
    }

    // The cut p of [a, b), moved back to the start of the token it falls inside (which may be
    // a itself); else p.
    int outside_token(int a, int b, int p) const {
        constexpr int kLongestToken = 24;
        for (int o = p - 1; o >= a && p - o <= kLongestToken; --o) {
            const char16_t c = s_[o];
            if (c == u'}' || c == u'｝' || c == u'\u27E7') return p;  // a token ended before p
            const bool brace = c == u'{' || c == u'｛';
            if (!brace && c != u'\u27E6') continue;
            for (int e = p; e < b && e - o <= kLongestToken; ++e) {
                const char16_t d = s_[e];
                if ((brace && (d == u'}' || d == u'｝')) || (!brace && d == u'\u27E7')) return o;
                if (brace && !(d >= u'0' && d <= u'9') && !(d >= u'０' && d <= u'９') &&
                    !is_space(d)) {
                    return p;  // not a placeholder
                }
            }
            return p;
        }
        return p;
    }

private:
    // Whether a sentence end begins at i, for a sentence that starts at from or later.
    bool starts_end(int i, int from, int end) const {
        const char16_t c = s_[i];
        if (is_end(c)) return true;
        if (c == u'…') {
            return (i + 1 < end && s_[i + 1] == u'…') || (i - 1 >= from && s_[i - 1] == u'…');
        }
        if (!english_ || c != u'.') return false;
        int k = i + 1;
        while (k < end && is_closer(s_[k])) ++k;
        return k < end && s_[k] == u' ';
    }

    int close(int j, int end) const {
        while (j < end && is_run(s_[j])) ++j;
        while (j < end && is_closer(s_[j])) ++j;
        return j;
    }

    const char16_t* s_;
    int limit_;
    bool english_;
};

// Cuts the lines and packs their pieces greedily, in order: a request takes whole pieces while
// they fit, a line break counted between its segments, and the whitespace between two pieces
// of one segment counted with it.
class Planner {
public:
    Planner(Plan& plan, int max_chars, bool english)
        : plan_(plan),
          s_(reinterpret_cast<const char16_t*>(plan.text.utf16())),
          limit_(max_chars),
          english_(english),
          cutter_(s_, max_chars, english) {}

    void run() {
        const int n = plan_.text.size();
        for (int begin = 0;;) {
            int end = plan_.text.indexOf(QLatin1Char('\n'), begin);
            if (end < 0) end = n;
            add_line(begin, end);
            if (end == n) break;
            begin = end + 1;
        }
    }

private:
    void add_line(int begin, int end) {
        Line line{begin, end, begin, end};
        while (line.core_begin < end && is_space(s_[line.core_begin])) ++line.core_begin;
        while (line.core_end > line.core_begin && is_space(s_[line.core_end - 1])) --line.core_end;
        plan_.lines.push_back(line);
        if (!line.sent()) return;
        const int index = int(plan_.lines.size()) - 1;
        const int a = line.core_begin, b = line.core_end;
        if (b - a <= limit_) return place(index, a, b, code_points(s_ + a, b - a));
        if (has_surrogates(s_ + a, b - a)) return cut_forward(index, a, b);
        cut_backward(index, a, b);
    }

    // Sentence by sentence, each sentence over the limit cut in turn.
    void cut_forward(int line, int a, int b) {
        const int size = code_points(s_ + a, b - a);
        if (size <= limit_) return place(line, a, b, size);
        const QStringView text(plan_.text);
        for (const QStringView piece : pieces(text.mid(a, b - a), limit_, english_)) {
            const int begin = int(piece.data() - text.data());
            place(line, begin, begin + int(piece.size()), length(piece));
        }
    }

    // The same pieces and requests as cut_forward, for a line without surrogates (one unit a
    // character): each request takes up to the last sentence end that fits, found backwards.
    void cut_backward(int line, int a, int b) {
        int sentence = a;  // the end of the sentence at c, while that one is being cut
        for (int c = a; c < b;) {
            const int room = capacity(line, c);
            if (sentence <= c) {
                const int to = c + room < b ? c + room : b;
                if (to == b) return place(line, c, b, b - c);
                const int end = cutter_.last_end(c, to, b);
                if (end > c) {
                    place(line, c, end, end - c);
                    c = skip_blanks(s_, end, b);
                    continue;
                }
                sentence = cutter_.sentence_end(c, b);
            }
            // The sentence at c goes on past the room left.
            const int cut = sentence - c <= limit_ ? sentence : cutter_.cut(c, sentence);
            const int end = trim_end(s_, c, cut);
            if (room < limit_ && end - c > room) {
                must_open_ = true;  // it fits in a new request
                continue;
            }
            place(line, c, end, end - c);
            c = skip_blanks(s_, cut, b);
        }
    }

    // Room for the piece of line that starts at begin in the open request.
    int capacity(int line, int begin) const {
        if (must_open_ || plan_.requests.empty()) return limit_;
        return limit_ - used_ - (joins(line) ? begin - plan_.pieces.back().end : 1);
    }

    bool joins(int line) const { return plan_.pieces.back().line == line; }

    void place(int line, int begin, int end, int size) {
        bool extends = !must_open_ && !plan_.requests.empty() && joins(line);
        // The whitespace before it goes out inside its segment; it is never outside the BMP.
        const int gap = extends ? begin - plan_.pieces.back().end : 0;
        const int index = int(plan_.pieces.size());
        plan_.pieces.push_back(Piece{line, begin, end});
        int cost = extends ? gap + size : size + 1;
        if (must_open_ || plan_.requests.empty() || used_ + cost > limit_) {
            plan_.requests.push_back(Request{int(plan_.segments.size()), 0});
            used_ = 0;
            must_open_ = false;
            extends = false;
            cost = size;
        }
        if (extends) {
            ++plan_.segments.back().count;
        } else {
            plan_.segments.push_back(Segment{index, 1});
            ++plan_.requests.back().count;
        }
        used_ += cost;
    }

    Plan& plan_;
    const char16_t* s_;
    int limit_;
    bool english_;
    Cutter cutter_;
    int used_ = 0;            // characters in the open request
    bool must_open_ = false;  // the next piece starts a new request
};

// Whether the end of one piece and the start of the next are words apart in a language
// written with spaces: a word, a sentence or a clause ends before, a word starts after.
bool words_apart(QStringView before, QStringView after) {
    if (!after.front().isLetterOrNumber()) return false;
    // A closing quote or bracket after the word or the mark belongs to it.
    int end = int(before.size());
    while (end > 1 && is_closer(before[end - 1].unicode())) --end;
    const QChar last = before[end - 1];
    return last.isLetterOrNumber() || last == QLatin1Char('.') || last == QLatin1Char(',') ||
           last == QLatin1Char(':') || is_run(last.unicode());
}

}  // namespace

QStringView Plan::piece_text(int i) const {
    const Piece& p = pieces[size_t(i)];
    return QStringView(text).mid(p.begin, p.end - p.begin);
}

QStringView Plan::segment_text(int i) const {
    const Segment& g = segments[size_t(i)];
    const int begin = pieces[size_t(g.first)].begin;
    return QStringView(text).mid(begin, pieces[size_t(g.first + g.count - 1)].end - begin);
}

QString Plan::request_text(int i) const {
    const Request& r = requests[size_t(i)];
    const int begin = pieces[size_t(segments[size_t(r.first)].first)].begin;
    const Segment& last = segments[size_t(r.first + r.count - 1)];
    QString out;
    out.reserve(pieces[size_t(last.first + last.count - 1)].end - begin);
    for (int g = r.first; g < r.first + r.count; ++g) {
        if (g > r.first) out += QLatin1Char('\n');
        out += segment_text(g);
    }
    return out;
}

Plan plan(const QString& text, int max_chars, bool english) {
    Plan result;
    result.text = text;
    Planner(result, qMax(1, max_chars), english).run();
    return result;
}

void join(QString& line, QStringView next, bool spaced) {
    if (line.isEmpty()) {
        line += next;
        return;
    }
    // The whitespace at the cut belongs to neither piece: only a language written with spaces
    // gets one blank back, where the service put one or the words on both sides call for it.
    const int size = line.size();
    int kept = size;
    while (kept > 0 && line[kept - 1].isSpace()) --kept;
    line.truncate(kept);
    int lead = 0;
    while (lead < next.size() && next[lead].isSpace()) ++lead;
    next = next.mid(lead);
    if (spaced && !line.isEmpty() && !next.isEmpty() &&
        (kept < size || lead > 0 || words_apart(line, next))) {
        line += QLatin1Char(' ');
    }
    line += next;
}

QString content(const Plan& plan, size_t& p, size_t& g, const std::vector<QString>& answers,
                bool spaced) {
    QString out;
    const int line = plan.pieces[p].line;
    while (p < plan.pieces.size() && plan.pieces[p].line == line) {
        join(out, answers[g], spaced);
        p += size_t(plan.segments[g++].count);
    }
    return out;
}

QString assemble(const Plan& plan, const std::vector<QString>& answers, bool spaced) {
    const QStringView text(plan.text);
    QString out;
    out.reserve(plan.text.size());
    size_t p = 0, g = 0;
    for (size_t li = 0; li < plan.lines.size(); ++li) {
        const Line& line = plan.lines[li];
        if (li > 0) out += QLatin1Char('\n');
        if (!line.sent()) {
            out += text.mid(line.begin, line.end - line.begin);
            continue;
        }
        out += text.mid(line.begin, line.core_begin - line.begin);
        out += content(plan, p, g, answers, spaced);
        out += text.mid(line.core_end, line.end - line.core_end);
    }
    return out;
}

int length(QStringView text) {
    return code_points(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
}

std::vector<QStringView> pieces(QStringView text, int max_chars, bool english) {
    const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
    const int n = trim_end(s, 0, int(text.size())), limit = qMax(1, max_chars);
    const Cutter cutter(s, limit, english);
    std::vector<QStringView> out;
    for (int i = skip_blanks(s, 0, n); i < n;) {
        const int e = cutter.sentence_end(i, n);
        for (int c = i; c < e;) {
            const int cut = fits(s + c, e - c, limit) ? e : cutter.cut(c, e);
            out.push_back(text.mid(c, trim_end(s, c, cut) - c));
            c = skip_blanks(s, cut, e);
        }
        i = skip_blanks(s, e, n);
    }
    return out;
}

}  // namespace passage
