#include "index.h"

#include <algorithm>

#include "counting.h"

namespace sources {
namespace {

// A source's barrier differs from a checked text's (counting::kBreak), so that no window
// holding one stands in the other text.
constexpr char32_t kSourceBreak = counting::kBreak + 1;

// One offset kept for this many counted characters: the others are found by reading on.
constexpr std::size_t kMarkEvery = 32;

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

std::uint32_t window_key(std::uint64_t hash, std::uint32_t mask) {
    const std::uint32_t key = counting::key(hash) & mask;
    return key ? key : 1;
}

SourceIndex::SourceIndex(const QString& text, std::vector<int> page_starts, int min_run,
                         int key_bits)
    : text_(text),
      k_(std::max(min_run, 1)),
      mask_(key_bits >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << std::max(key_bits, 0)) - 1),
      page_starts_(std::move(page_starts)) {
    chars_.reserve(std::size_t(text.size()));
    marks_.reserve(std::size_t(text.size()) / kMarkEvery + 1);
    counting::for_each_counted(text, [this](char32_t c, qsizetype i) {
        if (chars_.size() % kMarkEvery == 0) marks_.push_back(int(i));
        chars_.push_back(c == counting::kBreak ? kSourceBreak : c);
    });
    chars_.shrink_to_fit();
    if (chars_.size() < std::size_t(k_)) return;
    keys_.resize(chars_.size() - k_ + 1);
    counting::Roller hash(chars_.data(), k_);
    // The last barrier at or before the window's end, + 1; 0: none yet.
    std::size_t barrier = 0;
    for (std::size_t t = 0; t + 1 < std::size_t(k_); ++t) {
        if (is_barrier(chars_[t])) barrier = t + 1;
    }
    for (std::size_t j = 0; j < keys_.size(); ++j) {
        if (j > 0) hash.roll(chars_[j - 1], chars_[j + k_ - 1]);
        if (is_barrier(chars_[j + k_ - 1])) barrier = j + k_;
        keys_[j] = barrier > j ? 0 : window_key(hash.hash(), mask_);
    }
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

Index::Index(std::vector<std::shared_ptr<const SourceIndex>> sources)
    : sources_(std::move(sources)) {
    if (sources_.empty()) return;
    k_ = sources_.front()->min_run();
    mask_ = sources_.front()->key_mask();
    std::size_t windows = 0;
    std::uint64_t next = 0;
    for (const auto& s : sources_) {
        for (const std::uint32_t key : s->keys()) windows += key != 0;
        base_.push_back(std::uint32_t(next));
        const std::uint64_t blocks = (s->chars().size() >> kBlockBits) + 1;
        owner_.insert(owner_.end(), blocks, std::uint32_t(base_.size() - 1));
        next += blocks << kBlockBits;
    }
    if (windows == 0 || next > ~std::uint32_t(0)) return;
    // One to two windows a bucket, on average.
    int bits = 0;
    while ((std::size_t(1) << (bits + 1)) < windows) ++bits;
    shift_ = 32 - bits;
    const std::size_t buckets = std::size_t(1) << bits;
    start_.assign(buckets + 1, 0);
    for (const auto& s : sources_) {
        for (const std::uint32_t key : s->keys()) {
            if (key) ++start_[(std::uint64_t(key) >> shift_) + 1];
        }
    }
    for (std::size_t b = 1; b <= buckets; ++b) start_[b] += start_[b - 1];
    entries_.resize(windows);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        const std::vector<std::uint32_t>& keys = sources_[s]->keys();
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const std::uint32_t key = keys[j];
            if (key)
                entries_[fill[std::uint64_t(key) >> shift_]++] = {key, base_[s] + std::uint32_t(j)};
        }
    }
    // Each distinct window once for each source: a long repeated stretch would otherwise make
    // one bucket as long, and a look-up as slow. In a bucket sorted by tag and position, a
    // source's windows of one tag stand together.
    const auto source_of = [this](std::uint32_t pos) { return owner_[pos >> kBlockBits]; };
    const auto chars_of = [&](std::uint32_t pos) {
        const std::uint32_t s = source_of(pos);
        return sources_[s]->chars().data() + (pos - base_[s]);
    };
    std::uint32_t kept = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint32_t first = start_[b], end = start_[b + 1];
        start_[b] = kept;
        if (end - first > 1) {
            std::sort(entries_.begin() + first, entries_.begin() + end,
                      [](const Entry& x, const Entry& y) {
                          return x.tag != y.tag ? x.tag < y.tag : x.pos < y.pos;
                      });
        }
        for (std::uint32_t e = first; e < end; ++e) {
            const Entry entry = entries_[e];
            bool repeat = false;
            for (std::uint32_t o = kept; o > start_[b]; --o) {
                const Entry& other = entries_[o - 1];
                if (other.tag != entry.tag || source_of(other.pos) != source_of(entry.pos)) break;
                if (std::equal(chars_of(other.pos), chars_of(other.pos) + k_,
                               chars_of(entry.pos))) {
                    repeat = true;
                    break;
                }
            }
            if (!repeat) entries_[kept++] = entry;
        }
    }
    start_[buckets] = kept;
    entries_.resize(kept);
    entries_.shrink_to_fit();
}

std::size_t Index::bytes() const {
    std::size_t bytes =
        sizeof(*this) + entries_.capacity() * sizeof(Entry) +
        (start_.capacity() + base_.capacity() + owner_.capacity()) * sizeof(std::uint32_t);
    for (const auto& s : sources_) bytes += s->bytes();
    return bytes;
}

}  // namespace sources
