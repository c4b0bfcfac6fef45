/*
 * Finds the page of an offset and converts a source's state to its display words and from its
 * stored number.
 */
#include "source.h"

#include <algorithm>

namespace sources {

int page_of(const Source& source, int offset) {
    const auto& starts = source.page_starts;
    if (starts.empty()) return 0;
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    // With starts 0, 100 and 250, offset 100 has two starts at or before it and is on page 2. An
    // offset before the first start still gives page 1.
    return std::max(1, int(after - starts.begin()));
}

QString state_name(Source::State state) {
    switch (state) {
        case Source::State::Read:
            return QStringLiteral("读取成功");
        case Source::State::NoTextLayer:
            return QStringLiteral("无文字层");
        case Source::State::Encrypted:
            return QStringLiteral("已加密");
        case Source::State::Unreadable:
            break;
    }
    return QStringLiteral("无法读取");
}

Source::State state_from(int number) {
    switch (number) {
        case 0:
            return Source::State::Read;
        case 1:
            return Source::State::NoTextLayer;
        case 2:
            return Source::State::Encrypted;
        default:
            return Source::State::Unreadable;
    }
}

}  // namespace sources
