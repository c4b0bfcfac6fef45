#pragma once

#include <QChar>
#include <QStringView>
#include <cstdint>

// The characters the copied-run figure counts, and the rolling hash of their windows: shared by
// the comparison with the input (similarity) and the check against the sources (sources/), so
// that both count a text alike.
namespace counting {

// Letters (Han characters included) and numbers; every other character is skipped.
inline bool is_counted(char32_t c) {
    // Han characters first: most of a Chinese text, all of them letters.
    if (c >= 0x4e00 && c <= 0x9fef) return true;
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // Then the punctuation of Chinese text, none of it a letter or a number: 、。〃, the
    // brackets 〈〉《》「」『』【】, full-width ！（），．：；？ and the like, dashes, quotes, …
    if ((c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
        (c >= 0xff01 && c <= 0xff0f) || (c >= 0xff1a && c <= 0xff20) ||
        (c >= 0x2010 && c <= 0x2027)) {
        return false;
    }
    return QChar::isLetterOrNumber(c);
}

inline bool is_break(char32_t c) {
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Stands between two counted characters that a line break parts; no code point has its value.
constexpr char32_t kBreak = 0x110000;

// Calls f(code point, UTF-16 index) for each counted character of text, in order, and
// f(kBreak, index of the break) once between two of them that one or more line breaks part.
// A character outside the BMP is one character; a lone surrogate is skipped.
template <typename F>
void for_each_counted(QStringView text, F f) {
    const qsizetype n = text.size();
    bool any = false, parted = false;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype start = i;
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        }
        // A lone surrogate is of category Cs, so it is skipped like any other non-letter.
        if (is_counted(c)) {
            if (parted) f(kBreak, start);
            f(c, start);
            any = true;
            parted = false;
        } else if (any && is_break(c)) {
            parted = true;
        }
    }
}

// Polynomial hashes modulo the prime 2^61 - 1: unlike hashes modulo 2^64, no simple text
// (such as a Thue-Morse sequence) makes different windows collide in masses.
constexpr std::uint64_t kMod = (std::uint64_t(1) << 61) - 1;
constexpr std::uint64_t kBase = 0x16a09e667f3bcc9;  // any fixed value in [2, kMod)

inline std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t r =
        static_cast<std::uint64_t>(p & kMod) + static_cast<std::uint64_t>(p >> 61);
    return r >= kMod ? r - kMod : r;
}

inline std::uint64_t add_mod(std::uint64_t a, std::uint64_t b) {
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

// A window's hash in 32 bits. A product mixes all the bits of the hash into the top ones:
// windows that differ in their last character only have hashes that differ in their low bits.
inline std::uint32_t key(std::uint64_t hash) {
    return static_cast<std::uint32_t>((hash * 0x9e3779b97f4a7c15) >> 32);
}

}  // namespace counting
