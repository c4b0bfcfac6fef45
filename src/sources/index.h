#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Every window of min_run counted characters of the sources (as the copied-run figure counts
// them), by the rolling hash of the window, so that a text's windows are found in one pass.
namespace sources {

// One source's counted characters and the keys of their windows. Built once for a source and
// kept: adding a source hashes that source alone.
class SourceIndex {
public:
    // page_starts: the UTF-16 offset where each page begins; empty for a source without pages.
    // key_bits below 32 keep that many bits of each key, so that a test makes windows collide.
    SourceIndex(const QString& text, std::vector<int> page_starts, int min_run, int key_bits = 32);

    int min_run() const { return k_; }
    std::uint32_t key_mask() const { return mask_; }
    // Counted characters, with a barrier for each line break between two of them.
    const std::vector<char32_t>& chars() const { return chars_; }
    // Of each window of chars(), its key; 0 for one that holds a barrier and is never found.
    const std::vector<std::uint32_t>& keys() const { return keys_; }
    // The UTF-16 offset in the text of counted character i of chars() (no barrier).
    int offset(std::size_t i) const;
    // The 1-based page of a UTF-16 offset; 0 without pages.
    int page(int offset) const;
    // Memory held, the text aside (it stays shared with whoever holds it).
    std::size_t bytes() const;

private:
    QString text_;
    int k_;
    std::uint32_t mask_;
    std::vector<char32_t> chars_;
    std::vector<std::uint32_t> keys_;
    std::vector<int> marks_;  // the offset of every kMarkEvery-th entry of chars_
    std::vector<int> page_starts_;
};

// The key a window with this rolling hash gets in an index with this mask; never 0.
std::uint32_t window_key(std::uint64_t hash, std::uint32_t mask);

// The windows of several sources, each distinct window of a source once. Linear in their
// windows; it rehashes nothing, so that a source added costs its own hashing and this.
class Index {
public:
    Index() = default;
    // All of one min_run and one key_bits.
    explicit Index(std::vector<std::shared_ptr<const SourceIndex>> sources);

    int min_run() const { return k_; }
    std::uint32_t key_mask() const { return mask_; }
    std::size_t size() const { return sources_.size(); }
    const SourceIndex& source(std::size_t s) const { return *sources_[s]; }
    // Memory held, the sources' parts included.
    std::size_t bytes() const;

    // Calls f(source, position in its chars()) for each source window that holds the k
    // characters at window, whose key is key: each hit is checked character by character.
    template <typename F>
    void find(std::uint32_t key, const char32_t* window, F f) const {
        if (entries_.empty()) return;
        const std::size_t b = std::size_t(std::uint64_t(key) >> shift_);
        for (std::uint32_t e = start_[b]; e < start_[b + 1]; ++e) {
            const Entry& entry = entries_[e];
            if (entry.tag != key) continue;
            const std::uint32_t s = owner_[entry.pos >> kBlockBits];
            const std::uint32_t at = entry.pos - base_[s];
            const char32_t* chars = sources_[s]->chars().data() + at;
            bool same = true;
            for (int t = 0; t < k_ && same; ++t) same = chars[t] == window[t];
            if (same) f(int(s), int(at));
        }
    }

private:
    // Sources start at a multiple of a block in the positions, so that a position's source is
    // one look-up.
    static constexpr int kBlockBits = 12;
    struct Entry {
        std::uint32_t tag;
        std::uint32_t pos;  // base_ of its source + its window
    };

    std::vector<std::shared_ptr<const SourceIndex>> sources_;
    int k_ = 13;
    std::uint32_t mask_ = ~std::uint32_t(0);
    int shift_ = 32;
    std::vector<std::uint32_t> base_;
    std::vector<std::uint32_t> owner_;  // of each block
    std::vector<Entry> entries_;        // bucket b is [start_[b], start_[b + 1])
    std::vector<std::uint32_t> start_;
};

}  // namespace sources
