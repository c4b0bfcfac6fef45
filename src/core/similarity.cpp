#include "similarity.h"

#include "counting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace similarity {
namespace {

using counting::kBreak;
using counting::Roller;

// One block of memory for all the buffers of a comparison, handed out in turn. A large block
// goes on huge pages where the system offers them: on small pages the first touch of each
// would fault, and for a long text that costs more than the comparison itself.
class Arena {
public:
    explicit Arena(std::size_t bytes) : size_(std::max<std::size_t>(bytes, 1)) {
        void* p = nullptr;
#ifdef __linux__
        constexpr std::size_t kHuge = std::size_t(2) << 20;
        if (size_ >= kHuge) {
            size_ = (size_ + kHuge - 1) / kHuge * kHuge;
            p = std::aligned_alloc(kHuge, size_);
            if (p) madvise(p, size_, MADV_HUGEPAGE);
        }
#endif
        if (!p) p = std::malloc(size_);
        if (!p) throw std::bad_alloc();
        block_.reset(static_cast<char*>(p));
    }

    // Room for count values of a plain type, not initialised.
    template <typename T>
    T* take(std::size_t count) {
        used_ = (used_ + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                alignof(std::max_align_t);
        T* p = reinterpret_cast<T*>(block_.get() + used_);
        used_ += count * sizeof(T);
        Q_ASSERT(used_ <= size_);
        return p;
    }

    // What take() needs for count values of T.
    template <typename T>
    static constexpr std::size_t room(std::size_t count) {
        return count * sizeof(T) + alignof(std::max_align_t);
    }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char[], Free> block_;
    std::size_t size_;
    std::size_t used_ = 0;
};

using counting::for_each_counted;
using counting::is_counted;

// A text's counted characters, with a barrier for each break between them. The barriers of
// the source and of the result differ, so that no window holding one stands in the other
// text: no stretch crosses a line break of either.
struct Counted {
    char32_t* chars;
    std::size_t size;     // characters and barriers
    std::size_t letters;  // characters alone
};

Counted counted(QStringView text, char32_t barrier, Arena& arena) {
    Counted c{arena.take<char32_t>(static_cast<std::size_t>(text.size())), 0, 0};
    for_each_counted(text, [&c, barrier](char32_t ch, qsizetype) {
        c.letters += ch != kBreak;
        c.chars[c.size++] = ch == kBreak ? barrier : ch;
    });
    return c;
}

bool same(const char32_t* a, const char32_t* b, int k) {
    return std::equal(a, a + k, b);
}

// A window of k counted characters: its key, as its tag, beside its position.
struct Window {
    std::uint32_t tag;
    std::uint32_t pos;
};

// The windows of a text, sorted by the top bits of their keys into groups, each group in
// text order. A long text's windows would not fit the caches in one table; a group's do.
struct Groups {
    std::uint32_t* keys;             // of every window, in text order
    Window* windows;                 // group g is [start[g], start[g + 1])
    std::vector<std::size_t> start;  // groups + 1 of them
};

// Calls f(j, hash) for each window j of k characters of text, in order.
template <typename F>
void for_each_window(const Counted& text, int k, F f) {
    Roller h(text.chars, k);
    for (std::size_t j = 0; j + k <= text.size; ++j) {
        if (j > 0) h.roll(text.chars[j - 1], text.chars[j + k - 1]);
        f(j, h.hash());
    }
}

constexpr std::size_t kGroupSize = 4096;  // source windows in a group, on average at most

// A window's hash in 32 bits: its group in their top bits, its tag all of them.
using counting::key;

// One pass hashes the windows and counts each group's, one places them.
Groups group(const Counted& text, int k, int shift, std::size_t groups, Arena& arena) {
    const std::size_t count = text.size - k + 1;
    Groups g{arena.take<std::uint32_t>(count), arena.take<Window>(count),
             std::vector<std::size_t>(groups + 1, 0)};
    for_each_window(text, k, [&](std::size_t j, std::uint64_t hash) {
        g.keys[j] = key(hash);
        ++g.start[(std::uint64_t(g.keys[j]) >> shift) + 1];
    });
    for (std::size_t i = 1; i <= groups; ++i) g.start[i] += g.start[i - 1];
    std::vector<std::size_t> next(g.start.begin(), g.start.end() - 1);
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t key = g.keys[j];
        g.windows[next[std::uint64_t(key) >> shift]++] = {key, std::uint32_t(j)};
    }
    return g;
}

// Set beside a position + 1 when other windows of s with the same tag hold other characters.
// Positions stay below 2^31: a QString holds fewer characters.
constexpr std::uint32_t kMore = std::uint32_t(1) << 31;

// Replaces the key of each window of r by the position + 1 of the first window of s with the
// same tag (with kMore when there are others), or 0: group by group, through a table of the
// group's distinct source windows.
void look_up(const Groups& s, Groups& r, const char32_t* source, int k) {
    std::vector<Window> table;  // tag and position + 1, with kMore; 0: empty
    for (std::size_t g = 0; g + 1 < s.start.size(); ++g) {
        // At most a quarter full, so that a probe seldom goes past its first slot: a longer
        // chain costs a mispredicted branch, and most windows of r are looked up.
        std::size_t capacity = 16;
        while (capacity < 4 * (s.start[g + 1] - s.start[g])) capacity *= 2;
        table.assign(capacity, Window{0, 0});
        const std::size_t mask = capacity - 1;
        for (std::size_t e = s.start[g]; e < s.start[g + 1]; ++e) {
            const Window w = s.windows[e];
            std::size_t i = w.tag & mask;
            Window* first = nullptr;  // with the same tag
            // A repeat of a stored window is not stored again: a long repeated stretch would
            // make one endless chain.
            for (; table[i].pos != 0; i = (i + 1) & mask) {
                const Window o = table[i];
                if (o.tag != w.tag) continue;
                if (same(source + (o.pos & ~kMore) - 1, source + w.pos, k)) break;
                if (!first) first = &table[i];
            }
            if (table[i].pos != 0) continue;
            table[i] = {w.tag, w.pos + 1};
            if (first) first->pos |= kMore;
        }
        for (std::size_t e = r.start[g]; e < r.start[g + 1]; ++e) {
            const Window w = r.windows[e];
            std::size_t i = w.tag & mask;
            while (table[i].pos != 0 && table[i].tag != w.tag) i = (i + 1) & mask;
            r.keys[w.pos] = table[i].pos;
        }
    }
}

// The position of a window of s in group g that equals the k characters at window, or -1:
// all of the group's windows, for when the one with the same tag held other characters.
std::int64_t scan(const Groups& s, std::size_t g, std::uint32_t tag, const char32_t* source,
                  const char32_t* window, int k) {
    for (std::size_t e = s.start[g]; e < s.start[g + 1]; ++e) {
        const Window o = s.windows[e];
        if (o.tag == tag && same(source + o.pos, window, k)) return o.pos;
    }
    return -1;
}

// Where a run of copied characters starts in r, and where the window that starts it stands in
// s, both as indices of counted characters and barriers.
struct Start {
    std::size_t at;
    std::size_t from;
};

// For each counted character of r, whether it lies in a window of k that stands in s; starts
// gets each run's start, in order.
const char* copied_chars(const Counted& s, const Counted& r, int k, Arena& arena,
                         std::vector<Start>& starts) {
    int bits = 0;
    while (((s.size - k + 1) >> bits) > kGroupSize) ++bits;
    const int shift = 32 - bits;
    const Groups sg = group(s, k, shift, std::size_t(1) << bits, arena);
    Groups rg = group(r, k, shift, std::size_t(1) << bits, arena);
    look_up(sg, rg, s.chars, k);

    const std::uint32_t* match = rg.keys;  // as look_up left them
    char* copied = arena.take<char>(r.size);
    std::fill(copied, copied + r.size, 0);
    const std::int64_t n = static_cast<std::int64_t>(s.size);
    std::int64_t found = -1;  // where the last window of r stands in s
    std::size_t marked = 0;   // copied is set up to here
    for (std::size_t j = 0; j + k <= r.size; ++j) {
        const std::uint32_t m = match[j];
        const std::uint32_t at = m & ~kMore;  // position + 1
        const char32_t* window = r.chars + j;
        // The next window of s, when it ends alike, is a match with no look-up.
        if (found >= 0 && found + k < n && s.chars[found + k] == window[k - 1]) {
            ++found;
        } else if (m == 0) {
            found = -1;
        } else if (same(s.chars + at - 1, window, k)) {
            found = at - 1;
        } else if (m & kMore) {
            // The window of s has the same key as this one.
            const std::uint32_t key = sg.keys[at - 1];
            found = scan(sg, std::uint64_t(key) >> shift, key, s.chars, window, k);
        } else {
            found = -1;  // the only characters of s with this tag are others
        }
        if (found < 0) continue;
        // No window before this one covers the character before it: a run starts here.
        if (j == 0 || !copied[j - 1]) starts.push_back({j, std::size_t(found)});
        std::fill(copied + std::max(marked, j), copied + j + k, 1);
        marked = j + k;
    }
    return copied;
}

}  // namespace

Comparison compare(QStringView source, QStringView result, int min_run) {
    const int k = std::max(min_run, 1);
    const auto source_size = static_cast<std::size_t>(source.size());
    const auto result_size = static_cast<std::size_t>(result.size());
    Arena arena(Arena::room<char32_t>(source_size) + Arena::room<char32_t>(result_size) +
                Arena::room<std::uint32_t>(source_size) + Arena::room<std::uint32_t>(result_size) +
                Arena::room<Window>(source_size) + Arena::room<Window>(result_size) +
                Arena::room<char>(result_size));
    const Counted r = counted(result, kBreak, arena);
    Comparison c;
    c.counted = static_cast<int>(r.letters);
    const Counted s = counted(source, kBreak + 1, arena);
    if (s.size < std::size_t(k) || r.size < std::size_t(k)) return c;

    std::vector<Start> starts;
    const char* copied = copied_chars(s, r, k, arena, starts);
    std::size_t next = 0;  // the index of the next counted character or barrier of result
    for_each_counted(result, [&](char32_t ch, qsizetype at) {
        const std::size_t i = next++;
        // A barrier is never copied: the run before it ends there.
        if (!copied[i]) return;
        const int begin = static_cast<int>(at);
        const int end = begin + (ch > 0xffff ? 2 : 1);
        if (i > 0 && copied[i - 1]) {
            c.runs.back().end = end;
        } else {
            c.runs.push_back({begin, end, 0});
        }
        ++c.copied;
    });
    // The runs' places in the source, from counted indices to UTF-16 ones in one pass over it.
    std::vector<std::pair<std::size_t, std::size_t>> wanted;  // counted index, run
    wanted.reserve(starts.size());
    for (std::size_t n = 0; n < starts.size(); ++n) wanted.emplace_back(starts[n].from, n);
    std::sort(wanted.begin(), wanted.end());
    std::size_t w = 0, index = 0;
    for_each_counted(source, [&](char32_t, qsizetype at) {
        for (; w < wanted.size() && wanted[w].first == index; ++w) {
            c.runs[wanted[w].second].source_begin = static_cast<int>(at);
        }
        ++index;
    });
    return c;
}

std::vector<Count> per_line(QStringView result, const Comparison& c) {
    std::vector<Count> lines(1);
    std::size_t r = 0;  // the first run that may hold the next character
    const qsizetype n = result.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype at = i;
        char32_t ch = result[i].unicode();
        if (ch == u'\n') {
            lines.emplace_back();
            continue;
        }
        if (QChar::isHighSurrogate(ch) && i + 1 < n && result[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(char16_t(ch), result[++i].unicode());
        }
        if (!is_counted(ch)) continue;
        while (r < c.runs.size() && c.runs[r].end <= at) ++r;
        Count& line = lines.back();
        ++line.counted;
        if (r < c.runs.size() && c.runs[r].begin <= at) ++line.copied;
    }
    return lines;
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

int count(QStringView text) {
    int n = 0;
    for_each_counted(text, [&n](char32_t c, qsizetype) { n += c != kBreak; });
    return n;
}

}  // namespace similarity
