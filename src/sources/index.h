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
    // The windows that hold no barrier.
    std::size_t windows() const { return windows_; }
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
    std::size_t windows_ = 0;
    std::vector<int> marks_;  // the offset of every kMarkEvery-th entry of chars_
    std::vector<int> page_starts_;
};

// The key a window with this rolling hash gets in an index with this mask; never 0. The hash
// modulo a prime is spread evenly, and windows that differ in their last character alone differ
// in its low bits: its low bits make the key, and the key's low bits the bucket.
inline std::uint32_t window_key(std::uint64_t hash, std::uint32_t mask) {
    const std::uint32_t key = static_cast<std::uint32_t>(hash) & mask;
    return key ? key : 1;
}

// The key of each window of k of the n characters (n - k + 1 of them), 0 for a window that
// holds a barrier; barriers: their positions, in order. Returns how many are not 0.
std::size_t window_keys(const char32_t* chars, std::size_t n, int k, std::uint32_t mask,
                        const std::vector<std::size_t>& barriers, std::uint32_t* keys);

// The windows of several sources in buckets by key, each bucket a chain. Linear in their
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

    // A window of a text found in a source.
    struct Hit {
        std::size_t window;  // of the text
        int source;
        int pos;  // in the source's chars()
    };
    // Every source window that holds the k characters of a window of text that has a key
    // (keys[j]; 0: none), by window; each hit is checked character by character. A step of all
    // chains at a time: each pass reads one step of every chain still going and brings the
    // next ones ahead, so that the reads wait for memory side by side, not one after the other.
    std::vector<Hit> find_all(const std::uint32_t* keys, std::size_t n, const char32_t* text) const;

private:
    // Sources start at a multiple of a block in the positions, so that a position's source is
    // one look-up.
    static constexpr int kBlockBits = 8;
    // Set in a link when the window it leads to has another after it in its bucket.
    static constexpr std::uint32_t kMore = std::uint32_t(1) << 31;
    // A step of a bucket's chain, with the key of the window it leads to: a look-up that finds
    // another key there reads nothing of that window, and one that finds no kMore stops.
    struct Link {
        std::uint32_t tag;
        std::uint32_t to;  // base_ of its source + its window, + 1, with kMore; 0: none
    };

    std::vector<std::shared_ptr<const SourceIndex>> sources_;
    int k_ = 13;
    std::uint32_t mask_ = ~std::uint32_t(0);

    // A key's bucket: its low bits.
    std::size_t bucket(std::uint32_t key) const { return std::size_t(key & buckets_); }
    std::uint32_t buckets_ = 0;  // their number - 1
    std::vector<std::uint32_t> base_;
    std::vector<std::uint32_t> owner_;  // of each block
    // Both on huge pages where the system offers them: a look-up lands anywhere in them, and on
    // small pages nearly each one would miss the address cache too.
    struct Free {
        Free() : mapped(0) {}
        explicit Free(std::size_t bytes) : mapped(bytes) {}
        std::size_t mapped;  // the bytes of a mapping of its own; 0: from malloc
        void operator()(Link* p) const;
    };
    using Links = std::unique_ptr<Link[], Free>;
    // Room for n links: all zero, or not initialised.
    static Links links(std::size_t n, bool zero);
    Links head_;  // by bucket (a key's low bits): the window put last
    Links next_;  // by position: the window put before it in its bucket
    std::size_t head_size_ = 0, next_size_ = 0;
};

}  // namespace sources
