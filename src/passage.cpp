/*
 * Cuts a text into pieces, packs them into requests of at most a given number of code points, and
 * puts the answers back between the original line breaks and outer whitespace. Planner records
 * every line, cuts only lines over the limit, then groups neighbouring pieces of a line into
 * segments and segments into requests. The plan refers to its text by offsets, so that text must
 * not change afterwards. assemble() walks lines, pieces and segments in the same order and expects
 * one answer for each segment.
 */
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

bool is_comma(char16_t c) {
    return c == u'，' || c == u'、' || c == u',' || c == u'：' || c == u':';
}

bool is_space(char16_t c) {
    return QChar::isSpace(c);
}

class Planner {
public:
    Planner(Plan& plan, int max_chars, bool english)
        : plan_(plan),
          s_(reinterpret_cast<const char16_t*>(plan.text.utf16())),
          limit_(max_chars),
          english_(english) {}

    void run() {
        const int n = plan_.text.size();
        for (int begin = 0;;) {
            int end = plan_.text.indexOf(QLatin1Char('\n'), begin);
            if (end < 0) end = n;
            add_line(begin, end);
            if (end == n) break;
            begin = end + 1;
        }
        pack();
    }

private:
    // Blank lines are recorded too, without pieces, so that an index in lines is the line's number
    // in the text. The pieces of a sent line cover its core without gaps or overlaps, which
    // segment_text() and assemble() rely on.
    void add_line(int begin, int end) {
        Line line{begin, end, begin, end};
        while (line.core_begin < end && is_space(s_[line.core_begin])) ++line.core_begin;
        while (line.core_end > line.core_begin && is_space(s_[line.core_end - 1])) --line.core_end;
        plan_.lines.push_back(line);
        if (!line.sent()) return;
        const int index = int(plan_.lines.size()) - 1;
        // UTF-16 units are never fewer than code points, so the cheap test settles most short
        // lines before length() has to count.
        if (line.core_end - line.core_begin <= limit_ ||
            length(QStringView(s_ + line.core_begin, line.core_end - line.core_begin)) <= limit_) {
            add_piece(index, line.core_begin, line.core_end);
            return;
        }
        for (int i = line.core_begin; i < line.core_end;) {
            // The end found is always past i, so the loop moves on.
            const int e = sentence_end(i, line.core_end);
            cut_sentence(index, i, e);
            i = e;
        }
    }

    // Where the sentence that starts at i ends: after its end mark, the closing quotes or
    // brackets right after it and the blanks after those.
    int sentence_end(int i, int end) const {
        for (; i < end; ++i) {
            const char16_t c = s_[i];
            bool ends = is_end(c) || (c == u'…' && i + 1 < end && s_[i + 1] == u'…');
            if (!ends && english_ && c == u'.') {
                // A full stop counts only when a space follows it, directly or after closers:
                // "3.14" stays whole, while the stop in "no.\" He" ends a sentence.
                int k = i + 1;
                while (k < end && is_closer(s_[k])) ++k;
                ends = k < end && s_[k] == u' ';
            }
            if (!ends) continue;
            // Repeated marks, closers and blanks stay with the sentence: in "真的？！」 好" the next one
            // starts at 好.
            int j = i + 1;
            while (j < end && (is_end(s_[j]) || s_[j] == u'…')) ++j;
            while (j < end && is_closer(s_[j])) ++j;
            while (j < end && is_space(s_[j])) ++j;
            return j;
        }
        return end;
    }

    // A sentence over the limit is cut after its last comma-like mark within the limit, else
    // at the limit; cuts fall between code points.
    void cut_sentence(int line, int a, int b) {
        while (a < b) {
            int p = a, count = 0, comma = -1;
            while (p < b && count < limit_) {
                if (is_comma(s_[p])) comma = p + 1;
                p +=
                    (QChar::isHighSurrogate(s_[p]) && p + 1 < b && QChar::isLowSurrogate(s_[p + 1]))
                        ? 2
                        : 1;
                ++count;
            }
            // When the remainder fits, it is taken whole and commas are ignored. With a limit of
            // 5, "一二，三四五六" stops at p = 5 with comma = 3, giving "一二，" and then "三四五六".
            const int cut = (p == b || comma < 0) ? p : comma;
            add_piece(line, a, cut);
            a = cut;
        }
    }

    void add_piece(int line, int begin, int end) {
        bool blank = true;
        // A blank piece arises when a long run of blanks after a sentence is itself cut at the
        // limit. It is not sent; assemble() copies it from the text.
        for (int i = begin; i < end && blank; ++i) blank = is_space(s_[i]);
        plan_.pieces.push_back(Piece{line, begin, end, !blank});
    }

    // Greedy, in order: a request takes whole pieces while they fit, with a line break counted
    // between its segments.
    void pack() {
        // With a limit of 10 and lines of 4, 5 and 3, the second costs 6 with its break and fills
        // the request to 10; the third would make 14 and opens a new request with used = 3.
        int used = 0;
        bool open = false;  // the last piece was sent and its segment may go on
        const int count = int(plan_.pieces.size());
        for (int i = 0; i < count; ++i) {
            const Piece& piece = plan_.pieces[size_t(i)];
            if (!piece.sent) {
                // A segment is one unbroken stretch of text, so a blank piece ends it, even within
                // a line.
                open = false;
                continue;
            }
            const int size = length(plan_.piece_text(i));
            bool joins = open && plan_.pieces[size_t(i) - 1].line == piece.line;
            int cost = joins || plan_.requests.empty() ? size : size + 1;
            if (plan_.requests.empty() || used + cost > limit_) {
                plan_.requests.push_back(Request{int(plan_.segments.size()), 0, {}});
                used = 0;
                // A segment belongs to one request, so a line that runs on into the next request
                // starts a new segment there, with no line break to count.
                joins = false;
                cost = size;
            }
            if (joins) {
                ++plan_.segments.back().count;
            } else {
                plan_.segments.push_back(Segment{i, 1});
                ++plan_.requests.back().count;
            }
            used += cost;
            open = true;
        }
        // Texts are built last because a segment's count may still grow while pieces are being
        // packed.
        for (Request& request : plan_.requests) {
            for (int g = request.first; g < request.first + request.count; ++g) {
                if (g > request.first) request.text += QLatin1Char('\n');
                request.text += plan_.segment_text(g);
            }
        }
    }

    Plan& plan_;
    // Points into plan_.text, which must therefore be set before the Planner is built and left
    // alone while it runs.
    const char16_t* s_;
    int limit_;
    bool english_;
};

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

Plan plan(const QString& text, int max_chars, bool english) {
    Plan result;
    result.text = text;
    // A limit of at least 1 is needed for cut_sentence() to advance; with 0 it would loop forever
    // on the same position.
    Planner(result, qMax(1, max_chars), english).run();
    return result;
}

QString assemble(const Plan& plan, const std::vector<QString>& answers) {
    const QStringView text(plan.text);
    QString out;
    out.reserve(plan.text.size());
    // p is the next piece and g the next segment; at a sent piece, p is the first piece of segment
    // g.
    size_t p = 0, g = 0;
    for (size_t li = 0; li < plan.lines.size(); ++li) {
        const Line& line = plan.lines[li];
        if (li > 0) out += QLatin1Char('\n');
        if (!line.sent()) {
            out += text.mid(line.begin, line.end - line.begin);
            continue;
        }
        out += text.mid(line.begin, line.core_begin - line.begin);
        while (p < plan.pieces.size() && plan.pieces[p].line == int(li)) {
            if (!plan.pieces[p].sent) {
                out += plan.piece_text(int(p++));
                continue;
            }
            out += answers[g];
            // One answer stands for all pieces of its segment, so they are skipped together.
            p += size_t(plan.segments[g++].count);
        }
        out += text.mid(line.core_end, line.end - line.core_end);
    }
    return out;
}

int length(QStringView text) {
    int n = text.size();
    // A surrogate pair counts as one, the same measure by which cut_sentence() steps through
    // pairs.
    for (const QChar c : text) n -= c.isLowSurrogate() ? 1 : 0;
    return n;
}

}  // namespace passage
