// The passage planner fed any text, lone surrogates included, at any limit: every request
// stays within the limit and has no blank line, and the text comes back whole from its parts.
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "passage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int limit = 1 + data[0] % 64;
    const bool english = data[1] & 1;
    // The rest as UTF-16 code units, as a text box or a service's answer can hold them.
    const QString text(reinterpret_cast<const QChar*>(data + 2), int((size - 2) / 2));
    const passage::Plan plan = passage::plan(text, limit, english);
    std::vector<QString> segments;
    for (size_t g = 0; g < plan.segments.size(); ++g) {
        segments.push_back(plan.segment_text(int(g)).toString());
    }
    if (passage::assemble(plan, segments) != text) std::abort();
    for (int r = 0; r < int(plan.requests.size()); ++r) {
        const QString sent = plan.request_text(r);
        if (passage::length(sent) > limit) std::abort();
        // As the service counts what it receives: each lone surrogate arrives as U+FFFD.
        if (sent.toUcs4().size() > limit) std::abort();
        for (const QString& line : sent.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty()) std::abort();
        }
    }
    for (const QString& segment : segments) {
        QString again;
        for (const QStringView piece : passage::pieces(segment, limit, english)) again += piece;
        if (again != segment) std::abort();
    }
    return 0;
}
