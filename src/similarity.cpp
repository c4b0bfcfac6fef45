#include "similarity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace similarity {
namespace {

// Polynomial hashes modulo the prime 2^61 - 1: unlike hashes modulo 2^64, no simple text
// (such as a Thue-Morse sequence) makes different windows collide in masses.
constexpr std::uint64_t kMod = (std::uint64_t(1) << 61) - 1;
constexpr std::uint64_t kBase = 0x16a09e667f3bcc9;  // any fixed value in [2, kMod)

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t r =
        static_cast<std::uint64_t>(p & kMod) + static_cast<std::uint64_t>(p >> 61);
    return r >= kMod ? r - kMod : r;
}

std::uint64_t add_mod(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t r = a + b;
    return r >= kMod ? r - kMod : r;
}

// The hash of a window of k characters, moved one character at a time.
class Roller {
public:
    Roller(const char32_t* first, int k) : top_(1) {
        for (int t = 0; t < k; ++t) hash_ = add_mod(mul_mod(hash_, kBase), first[t] + 1u);
        for (int t = 1; t < k; ++t) top_ = mul_mod(top_, kBase);
    }
    std::uint64_t hash() const { return hash_; }
    void roll(char32_t out, char32_t in) {
        const std::uint64_t drop = mul_mod(out + 1u, top_);
        const std::uint64_t rest = hash_ >= drop ? hash_ - drop : hash_ + kMod - drop;
        hash_ = add_mod(mul_mod(rest, kBase), in + 1u);
    }

private:
    std::uint64_t hash_ = 0;
    std::uint64_t top_;  // kBase^(k-1)
};

// The windows of the source by hash: open addressing, each slot the hash's upper 32 bits
// beside the window's position + 1 (0: empty). Equal tags are checked character by character.
class WindowTable {
public:
    explicit WindowTable(std::size_t windows) {
        std::size_t capacity = 16;
        while (capacity < 2 * windows) capacity *= 2;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
    }

    // The position of a stored window for which same(position) holds, or -1.
    template <typename Same>
    std::int64_t find(std::uint64_t hash, Same same) const {
        const std::uint64_t tag = hash >> 29;
        for (std::size_t i = hash & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
            if (slots_[i] >> 32 == tag && same(std::uint32_t(slots_[i]) - 1)) {
                return std::uint32_t(slots_[i]) - 1;
            }
        }
        return -1;
    }

    void insert(std::uint64_t hash, std::uint32_t position) {
        std::size_t i = hash & mask_;
        while (slots_[i] != 0) i = (i + 1) & mask_;
        slots_[i] = (hash >> 29) << 32 | (position + 1u);
    }

private:
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
};

// The counted characters of text as code points; with at, the UTF-16 index of each.
std::vector<char32_t> counted(QStringView text, std::vector<int>* at) {
    std::vector<char32_t> chars;
    chars.reserve(static_cast<std::size_t>(text.size()));
    if (at) at->reserve(static_cast<std::size_t>(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype start = i;
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        }
        // A lone surrogate is of category Cs, so it is skipped like any other non-letter.
        if (!QChar::isLetterOrNumber(c)) continue;
        chars.push_back(c);
        if (at) at->push_back(static_cast<int>(start));
    }
    return chars;
}

bool same(const char32_t* a, const char32_t* b, int k) {
    return std::equal(a, a + k, b);
}

// Every distinct window of k characters of s, stored once.
WindowTable source_windows(const std::vector<char32_t>& s, int k) {
    const std::size_t windows = s.size() - k + 1;
    WindowTable table(windows);
    Roller h(s.data(), k);
    std::int64_t twin = -1;  // an earlier window equal to the last one, when that was a repeat
    for (std::size_t p = 0; p < windows; ++p) {
        if (p > 0) h.roll(s[p - 1], s[p + k - 1]);
        // The window after a repeat's twin is already stored if it ends alike: no look-up.
        if (twin >= 0 && s[twin + k] == s[p + k - 1]) {
            ++twin;
            continue;
        }
        twin = table.find(h.hash(), [&](std::uint32_t q) { return same(&s[q], &s[p], k); });
        if (twin < 0) table.insert(h.hash(), static_cast<std::uint32_t>(p));
    }
    return table;
}

// For each counted character of r, whether it lies in a window of k that stands in s.
std::vector<char> copied_chars(const std::vector<char32_t>& s, const std::vector<char32_t>& r,
                               int k) {
    const WindowTable table = source_windows(s, k);
    std::vector<char> copied(r.size(), 0);
    Roller h(r.data(), k);
    const std::int64_t n = static_cast<std::int64_t>(s.size());
    std::int64_t found = -1;  // where the last window of r stands in s
    std::size_t marked = 0;   // copied is set up to here
    for (std::size_t j = 0; j + k <= r.size(); ++j) {
        if (j > 0) h.roll(r[j - 1], r[j + k - 1]);
        // The next window of s, when it ends alike, is a match with no look-up.
        if (found >= 0 && found + k < n && s[found + k] == r[j + k - 1]) {
            ++found;
        } else {
            found = table.find(h.hash(), [&](std::uint32_t q) { return same(&s[q], &r[j], k); });
        }
        if (found < 0) continue;
        std::fill(copied.begin() + std::max(marked, j), copied.begin() + j + k, 1);
        marked = j + k;
    }
    return copied;
}

}  // namespace

Comparison compare(QStringView source, QStringView result, int min_run) {
    const int k = std::max(min_run, 1);
    std::vector<int> at;
    const std::vector<char32_t> r = counted(result, &at);
    Comparison c;
    c.counted = static_cast<int>(r.size());
    const std::vector<char32_t> s = counted(source, nullptr);
    if (s.size() < std::size_t(k) || r.size() < std::size_t(k)) return c;

    const std::vector<char> copied = copied_chars(s, r, k);
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (!copied[i]) continue;
        const int end = at[i] + (r[i] > 0xffff ? 2 : 1);
        if (i > 0 && copied[i - 1]) {
            c.runs.back().end = end;
        } else {
            c.runs.push_back({at[i], end});
        }
        ++c.copied;
    }
    return c;
}

int percent_tenths(int copied, int counted) {
    if (counted <= 0) return 0;
    return static_cast<int>((2000LL * copied + counted) / (2LL * counted));
}

QString figure(const Comparison& c, int min_run) {
    const int tenths = percent_tenths(c.copied, c.counted);
    return QStringLiteral("与原文连续相同（≥%1 字）：%2 处，共 %3 字，占 %4.%5%")
        .arg(min_run)
        .arg(static_cast<qulonglong>(c.runs.size()))
        .arg(c.copied)
        .arg(tenths / 10)
        .arg(tenths % 10);
}

}  // namespace similarity
