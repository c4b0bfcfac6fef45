// The passage planner fed any text, lone surrogates included, at any limit: every request
// stays within the limit and has no blank line, no piece begins or ends with whitespace, the
// pieces cover each line's content with only whitespace between them, and answers that repeat
// their segments give the text back without the whitespace at the cuts between them.
// With kept spans masked (terms taken from the text itself), the masked text plans the same
// way, and a round trip whose legs answer each segment as it is, or eat the braces of some,
// and put the whitespace at the cuts back as it stood, gives the text whole again with no
// placeholder left.
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "keep.h"
#include "passage.h"

namespace {

bool blank_ends(QStringView s) {
    return !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
}

// The text with each segment replaced by its answer. gaps: with the whitespace at each cut
// between two segments of a line as it stood; else without it.
QString rejoined(const passage::Plan& plan, const std::vector<QString>& answers, bool gaps) {
    const QStringView text(plan.text);
    QString out;
    size_t g = 0;
    for (size_t l = 0; l < plan.lines.size(); ++l) {
        const passage::Line& line = plan.lines[l];
        if (l > 0) out += QLatin1Char('\n');
        if (!line.sent()) {
            out += text.mid(line.begin, line.end - line.begin);
            continue;
        }
        out += text.mid(line.begin, line.core_begin - line.begin);
        int at = line.core_begin;
        for (; g < plan.segments.size(); ++g) {
            const passage::Segment& s = plan.segments[g];
            const passage::Piece& first = plan.pieces[size_t(s.first)];
            if (first.line != int(l)) break;
            if (gaps) out += text.mid(at, first.begin - at);
            out += answers[g];
            at = plan.pieces[size_t(s.first + s.count - 1)].end;
        }
        out += text.mid(line.core_end, line.end - line.core_end);
    }
    return out;
}

// Every segment answered by itself. With eat, every other line with placeholders loses its
// braces, as to a service that destroys them.
QString answered(const QString& text, int limit, bool english, const keep::Text* eat = nullptr) {
    const passage::Plan plan = passage::plan(text, limit, english);
    std::vector<QString> segments;
    for (size_t g = 0; g < plan.segments.size(); ++g) {
        QString s = plan.segment_text(int(g)).toString();
        const int line = plan.pieces[size_t(plan.segments[g].first)].line;
        if (eat && line % 2 == 1 && eat->lines[size_t(line)].any()) {
            s.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        }
        segments.push_back(s);
    }
    return rejoined(plan, segments, true);
}

// Each sent line's content is its pieces in order, none empty or with whitespace at an end,
// only whitespace between them; the segments take the pieces in order, each of one line.
void check_cover(const passage::Plan& plan) {
    const QStringView text(plan.text);
    size_t p = 0;
    for (size_t l = 0; l < plan.lines.size(); ++l) {
        const passage::Line& line = plan.lines[l];
        if (!line.sent()) continue;
        int at = line.core_begin;
        for (; p < plan.pieces.size() && plan.pieces[p].line == int(l); ++p) {
            const passage::Piece& piece = plan.pieces[p];
            if (piece.begin < at || piece.end <= piece.begin) std::abort();
            if (at == line.core_begin && piece.begin != at) std::abort();
            if (!text.mid(at, piece.begin - at).trimmed().isEmpty()) std::abort();
            if (blank_ends(plan.piece_text(int(p)))) std::abort();
            at = piece.end;
        }
        if (at != line.core_end) std::abort();
    }
    if (p != plan.pieces.size()) std::abort();
    int next = 0;
    for (const passage::Segment& g : plan.segments) {
        if (g.first != next || g.count < 1) std::abort();
        if (plan.pieces[size_t(g.first)].line != plan.pieces[size_t(g.first + g.count - 1)].line) {
            std::abort();
        }
        next += g.count;
    }
    if (next != int(plan.pieces.size())) std::abort();
}

void check_plan(const QString& text, int limit, bool english) {
    const passage::Plan plan = passage::plan(text, limit, english);
    check_cover(plan);
    for (int r = 0; r < int(plan.requests.size()); ++r) {
        const QString sent = plan.request_text(r);
        if (passage::length(sent) > limit) std::abort();
        // As the service counts what it receives: each lone surrogate arrives as U+FFFD.
        if (sent.toUcs4().size() > limit) std::abort();
        for (const QString& line : sent.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty() || blank_ends(line)) std::abort();
        }
    }
    std::vector<QString> segments;
    for (size_t g = 0; g < plan.segments.size(); ++g) {
        const QStringView segment = plan.segment_text(int(g));
        segments.push_back(segment.toString());
        // Cut again, as a request whose answer has too few lines is: the same kind of pieces.
        const QChar* after = segment.data();
        for (const QStringView piece : passage::pieces(segment, limit, english)) {
            if (piece.isEmpty() || blank_ends(piece) || piece.data() < after) std::abort();
            if (!QStringView(after, piece.data() - after).trimmed().isEmpty()) std::abort();
            if (after == segment.data() && piece.data() != after) std::abort();
            after = piece.data() + piece.size();
        }
        if (after != segment.data() + segment.size()) std::abort();
    }
    if (rejoined(plan, segments, true) != text) std::abort();
    if (passage::assemble(plan, segments) != rejoined(plan, segments, false)) std::abort();
}

// Terms from the text: its first words between spaces, up to three of at most eight units.
QStringList terms_of(const QString& text) {
    QStringList terms;
    for (const QString& word : text.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '))) {
        if (terms.size() == 3) break;
        if (!word.isEmpty()) terms << word.left(8);
    }
    return terms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int limit = 1 + data[0] % 64;
    const bool english = data[1] & 1;
    const bool masking = data[1] & 2;
    const bool eat = data[1] & 4;
    // The rest as UTF-16 code units, as a text box or a service's answer can hold them.
    const QString text(reinterpret_cast<const QChar*>(data + 2), int((size - 2) / 2));
    check_plan(text, limit, english);
    if (!masking) return 0;

    const keep::Text masked = keep::mask_text(text, keep::Terms(terms_of(text)));
    check_plan(masked.masked, limit, english);
    keep::Legs legs;
    legs.there = [&](const QString& t) {
        return answered(t, limit, english, eat ? &masked : nullptr);
    };
    legs.back = [&](const QString& t) { return answered(t, limit, false); };
    legs.unmasked = [&](const QString& t) { return answered(t, limit, english); };
    const keep::Result result = keep::round_trip(text, masked, legs);
    if (result.text != text || result.mismatch) std::abort();
    return 0;
}
