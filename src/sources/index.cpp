#include "index.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "counting.h"

namespace sources {
namespace {

// A source's barrier differs from a checked text's (counting::kBreak), so that no window
// holding one stands in the other text.
constexpr char32_t kSourceBreak = counting::kBreak + 1;

// One offset kept for this many counted characters: the others are found by reading on.
constexpr std::size_t kMarkEvery = 32;

// The hash's arithmetic (counting::mul_mod, add_mod) with the same results and no branch:
// whether a product's sum needs the last subtraction is random, half the time, and the compiler
// makes a jump of the plain conditional, mispredicted on one window in four.
std::uint64_t reduce(std::uint64_t r) {
    return r - (counting::kMod & (0 - std::uint64_t(r >= counting::kMod)));
}
// p >> 61 is taken as its two halves' parts, added: the compiler makes one double shift (shrd)
// of it otherwise, which some processors (AMD's) run several times slower than plain shifts.
std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t lo = static_cast<std::uint64_t>(p);
    const std::uint64_t hi = static_cast<std::uint64_t>(p >> 64);
    return reduce((lo & counting::kMod) + (lo >> 61) + (hi << 3));
}
std::uint64_t add_mod(std::uint64_t a, std::uint64_t b) {
    return reduce(a + b);
}

bool is_barrier(char32_t c) {
    return c >= counting::kBreak;
}

// The code point at i of text, and how many UTF-16 units it takes.
char32_t at(const QString& text, int i, int* units) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    }
    *units = 1;
    return c;
}

}  // namespace

std::size_t window_keys(const char32_t* chars, std::size_t n, int k, std::uint32_t mask,
                        const std::vector<std::size_t>& barriers, std::uint32_t* keys) {
    if (n < std::size_t(k)) return 0;
    const std::size_t windows = n - k + 1;
    // Four stretches hashed side by side: a rolling hash waits for the one before it, and
    // four chains keep the processor busy where one would leave it waiting.
    std::uint64_t top = 1;
    for (int t = 1; t < k; ++t) top = mul_mod(top, counting::kBase);
    const auto start = [&](std::size_t j) {
        std::uint64_t h = 0;
        for (int t = 0; t < k; ++t) {
            h = add_mod(mul_mod(h, counting::kBase), chars[j + t] + 1u);
        }
        return h;
    };
    // To window j from j - 1, with the same canonical hash as counting's arithmetic would give,
    // but reduced once at the end instead of after each step: the sums stay below 2^64 (the
    // bounds beside them), and a window costs a few operations less. 2^61 = 1 modulo the prime,
    // so a number's bits from the 61st on are added to its low 61 bits.
    const auto fold = [](unsigned __int128 p) {  // p < 2^124: a number = p, below 2^64
        const std::uint64_t lo = static_cast<std::uint64_t>(p);
        const std::uint64_t hi = static_cast<std::uint64_t>(p >> 64);
        return (lo & counting::kMod) + (lo >> 61) + (hi << 3);
    };
    const auto roll = [&](std::uint64_t h, std::size_t j) {  // h canonical
        // (c + 1) * top < 2^82: drop < kMod + 2^21.
        const std::uint64_t drop = fold(static_cast<unsigned __int128>(chars[j - 1] + 1u) * top);
        // In (0, 3 kMod), below 2^63, and never below 0.
        const std::uint64_t rest = h + 2 * counting::kMod - drop;
        // Below 2^61 + 2^63 + 2^21.
        const std::uint64_t v =
            fold(static_cast<unsigned __int128>(rest) * counting::kBase) + chars[j + k - 1] + 1u;
        // v >> 61 is at most 5: below kMod + 6, and one subtraction makes it canonical.
        return reduce((v & counting::kMod) + (v >> 61));
    };
    const std::size_t stretch = windows / 4;
    std::size_t rest_from = 0;
    if (stretch > 0) {
        const std::size_t a = 0, b = stretch, c = 2 * stretch, d = 3 * stretch;
        std::uint64_t ha = start(a), hb = start(b), hc = start(c), hd = start(d);
        keys[a] = window_key(ha, mask);
        keys[b] = window_key(hb, mask);
        keys[c] = window_key(hc, mask);
        keys[d] = window_key(hd, mask);
        for (std::size_t i = 1; i < stretch; ++i) {
            ha = roll(ha, a + i);
            hb = roll(hb, b + i);
            hc = roll(hc, c + i);
            hd = roll(hd, d + i);
            keys[a + i] = window_key(ha, mask);
            keys[b + i] = window_key(hb, mask);
            keys[c + i] = window_key(hc, mask);
            keys[d + i] = window_key(hd, mask);
        }
        rest_from = 4 * stretch;
        // The last stretch goes on to the end.
        std::uint64_t h = hd;
        for (std::size_t j = rest_from; j < windows; ++j) {
            h = roll(h, j);
            keys[j] = window_key(h, mask);
        }
    } else {
        std::uint64_t h = start(0);
        keys[0] = window_key(h, mask);
        for (std::size_t j = 1; j < windows; ++j) {
            h = roll(h, j);
            keys[j] = window_key(h, mask);
        }
    }
    // A window that holds a barrier is never found.
    std::size_t found = windows, cleared = 0;  // keys below cleared are done
    for (const std::size_t t : barriers) {
        const std::size_t from = std::max(cleared, t + 1 >= std::size_t(k) ? t + 1 - k : 0);
        const std::size_t to = std::min(t + 1, windows);
        for (std::size_t j = from; j < to; ++j) keys[j] = 0;
        if (to > from) found -= to - from;
        cleared = std::max(cleared, to);
    }
    return found;
}

SourceIndex::SourceIndex(const QString& text, std::vector<int> page_starts, int min_run,
                         int key_bits)
    : text_(text),
      k_(std::max(min_run, 1)),
      mask_(key_bits >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << std::max(key_bits, 0)) - 1),
      page_starts_(std::move(page_starts)) {
    chars_.resize(std::size_t(text.size()));
    marks_.reserve(std::size_t(text.size()) / kMarkEvery + 1);
    char32_t* chars = chars_.data();
    std::size_t n = 0;
    std::vector<std::size_t> barriers;
    counting::for_each_counted(text, [&](char32_t c, qsizetype i) {
        if (n % kMarkEvery == 0) marks_.push_back(int(i));
        if (c == counting::kBreak) {
            barriers.push_back(n);
            c = kSourceBreak;
        }
        chars[n++] = c;
    });
    chars_.resize(n);
    if (n < std::size_t(k_)) return;
    keys_.resize(n - k_ + 1);
    windows_ = window_keys(chars, n, k_, mask_, barriers, keys_.data());
}

int SourceIndex::offset(std::size_t i) const {
    if (chars_.empty()) return 0;
    i = std::min(i, chars_.size() - 1);
    std::size_t e = i / kMarkEvery * kMarkEvery;
    int pos = marks_[e / kMarkEvery];
    // Read on to the entry. A barrier stands where the counted character after it does.
    for (; e < i; ++e) {
        if (is_barrier(chars_[e])) continue;
        int units = 1;
        at(text_, pos, &units);
        pos += units;
        while (pos < text_.size() && !counting::is_counted(at(text_, pos, &units))) pos += units;
    }
    return pos;
}

int SourceIndex::page(int offset) const {
    if (page_starts_.empty()) return 0;
    const auto next = std::upper_bound(page_starts_.begin(), page_starts_.end(), offset);
    return std::max(1, int(next - page_starts_.begin()));
}

std::size_t SourceIndex::bytes() const {
    return sizeof(*this) + chars_.capacity() * sizeof(char32_t) +
           keys_.capacity() * sizeof(std::uint32_t) + marks_.capacity() * sizeof(int) +
           page_starts_.capacity() * sizeof(int);
}

void Index::Free::operator()(Link* p) const {
#ifdef __linux__
    if (mapped) {
        munmap(p, mapped);
        return;
    }
#endif
    std::free(p);
}

// A large block is a mapping of its own, aligned to and on huge pages where the system offers
// them: its pages come zeroed, so that the buckets need no pass of their own to clear them.
Index::Links Index::links(std::size_t n, bool zero) {
    const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(Link);
#ifdef __linux__
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (bytes >= kHuge) {
        const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
        void* map =
            mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            char* start = static_cast<char*>(map);
            char* aligned = reinterpret_cast<char*>(
                (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) / kHuge * kHuge);
            if (aligned > start) munmap(start, std::size_t(aligned - start));
            const std::size_t tail = std::size_t(start + size + kHuge - (aligned + size));
            if (tail > 0) munmap(aligned + size, tail);
            madvise(aligned, size, MADV_HUGEPAGE);
            return Links(reinterpret_cast<Link*>(aligned), Free(size));
        }
    }
#endif
    void* p = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return Links(static_cast<Link*>(p), Free());
}

Index::Index(std::vector<std::shared_ptr<const SourceIndex>> sources)
    : sources_(std::move(sources)) {
    if (sources_.empty()) return;
    k_ = sources_.front()->min_run();
    mask_ = sources_.front()->key_mask();
    std::size_t windows = 0;
    std::uint64_t next = 0;
    for (const auto& s : sources_) {
        windows += s->windows();
        base_.push_back(std::uint32_t(next));
        const std::uint64_t blocks = (s->chars().size() >> kBlockBits) + 1;
        owner_.insert(owner_.end(), blocks, std::uint32_t(base_.size() - 1));
        next += blocks << kBlockBits;
    }
    if (windows == 0 || next >= kMore) return;
    // One to two windows a bucket: at most 8 bytes of buckets a window.
    int bits = 0;
    while ((std::size_t(1) << (bits + 1)) < windows) ++bits;
    buckets_ = (std::uint32_t(1) << bits) - 1;
    bits_ = bits;
    if (bits > 0) {
        int w = 1;
        while (w * 2 <= bits) w *= 2;
        filter_index_ = std::uint32_t(w - 1);
        filter_on_ = ~std::uint32_t(0);
    }
    head_size_ = std::size_t(1) << bits;
    head_ = links(head_size_, true);
    // Only the steps of windows put into a bucket are ever read, and each is written then.
    next_ = links(std::size_t(next), false);
    next_size_ = std::size_t(next);
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        const std::uint32_t* keys = sources_[s]->keys().data();
        const char32_t* chars = sources_[s]->chars().data();
        const std::size_t count = sources_[s]->keys().size();
        const std::uint32_t base = base_[s];
        constexpr std::size_t kAhead = 64;
        for (std::size_t j = 0; j < count; ++j) {
            if (j + kAhead < count && keys[j + kAhead]) {
                __builtin_prefetch(&head_[bucket(keys[j + kAhead])]);
            }
            const std::uint32_t key = keys[j];
            if (!key) continue;
            Link& head = head_[bucket(key)];
            // A repeat of the window put last into the bucket, from the same source, is not put
            // again: a long repeated stretch would make one chain as long, and a look-up slow.
            if (same_key(head.tag, key) && (head.to & ~kMore) > base) {
                const std::uint32_t at = (head.to & ~kMore) - 1 - base;
                if (std::equal(chars + at, chars + at + k_, chars + j)) continue;
            }
            next_[base + j] = head;
            const std::uint32_t filter = (head.tag & buckets_) | filter_bit(key);
            head = {(key & ~buckets_) | filter,
                    (base + std::uint32_t(j) + 1) | (head.to != 0 ? kMore : 0)};
        }
    }
}

const std::vector<Index::Hit>& Index::find_all(const std::uint32_t* keys, std::size_t n,
                                               const char32_t* text, Lookup& work) const {
    std::vector<Hit>& hits = work.hits;
    hits.clear();
    if (!head_ || n == 0) return hits;
    constexpr std::size_t kAhead = 32;
    // The windows still going, and the step each has reached. A bucket whose filter lacks the
    // key (an empty one among them) ends the look-up here, and so does one that holds one
    // window of another key.
    auto& going = work.going;
    going.clear();
    going.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (j + kAhead < n && keys[j + kAhead])
            __builtin_prefetch(&head_[bucket(keys[j + kAhead])]);
        if (!keys[j]) continue;
        const Link head = head_[bucket(keys[j])];
        const std::uint32_t bit = filter_bit(keys[j]);
        if (head.to == 0 || (head.tag & bit) != bit) continue;
        if (same_key(head.tag, keys[j]) || (head.to & kMore)) {
            going.push_back({std::uint32_t(j), head});
        }
    }
    std::vector<Hit>& pass = work.pass;
    std::vector<Hit>& merged = work.merged;
    while (!going.empty()) {
        pass.clear();
        std::size_t kept = 0;
        for (std::size_t g = 0; g < going.size(); ++g) {
            if (g + kAhead < going.size()) {
                const std::uint32_t to = going[g + kAhead].second.to;
                if (to & kMore) __builtin_prefetch(&next_[(to & ~kMore) - 1]);
            }
            const auto [j, link] = going[g];
            if (link.to == 0) continue;
            const std::uint32_t pos = (link.to & ~kMore) - 1;
            if (same_key(link.tag, keys[j])) {
                const std::uint32_t s = owner_[pos >> kBlockBits];
                const std::uint32_t at = pos - base_[s];
                const char32_t* chars = sources_[s]->chars().data() + at;
                if (std::equal(chars, chars + k_, text + j)) pass.push_back({j, int(s), int(at)});
            }
            if (link.to & kMore) going[kept++] = {j, next_[pos]};
        }
        going.resize(kept);
        // Each pass finds its hits by window; the passes are merged.
        if (hits.empty()) {
            hits.swap(pass);
        } else if (!pass.empty()) {
            merged.clear();
            std::merge(hits.begin(), hits.end(), pass.begin(), pass.end(),
                       std::back_inserter(merged),
                       [](const Hit& a, const Hit& b) { return a.window < b.window; });
            hits.swap(merged);
        }
    }
    return hits;
}

std::size_t Index::bytes() const {
    std::size_t bytes = sizeof(*this) + (head_size_ + next_size_) * sizeof(Link) +
                        (base_.capacity() + owner_.capacity()) * sizeof(std::uint32_t);
    for (const auto& s : sources_) bytes += s->bytes();
    return bytes;
}

}  // namespace sources
