// The passage planner fed any text, lone surrogates included, at any limit: every request
// stays within the limit and has no blank line, and the text comes back whole from its parts.
// With kept spans masked (terms taken from the text itself), the masked text plans the same
// way, and a round trip whose legs answer each segment as it is, or eat the braces of some,
// gives the text whole again with no placeholder left.
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "keep.h"
#include "passage.h"

namespace {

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
    return passage::assemble(plan, segments);
}

void check_plan(const QString& text, int limit, bool english) {
    if (answered(text, limit, english) != text) std::abort();
    const passage::Plan plan = passage::plan(text, limit, english);
    for (int r = 0; r < int(plan.requests.size()); ++r) {
        const QString sent = plan.request_text(r);
        if (passage::length(sent) > limit) std::abort();
        // As the service counts what it receives: each lone surrogate arrives as U+FFFD.
        if (sent.toUcs4().size() > limit) std::abort();
        for (const QString& line : sent.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty()) std::abort();
        }
    }
    for (size_t g = 0; g < plan.segments.size(); ++g) {
        const QStringView segment = plan.segment_text(int(g));
        QString again;
        for (const QStringView piece : passage::pieces(segment, limit, english)) again += piece;
        if (again != segment) std::abort();
    }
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
