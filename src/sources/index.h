#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Every window of min_run counted characters of the sources (as the copied-run figure counts
// them), by the rolling hash of the window, so that a text's windows are found in one pass.
namespace sources {

// An allocator that leaves the elements a vector's resize adds uninitialised: the buffers that
// use it are written whole before they are read, and clearing them first would be one more
// pass over fresh memory for nothing.
template <typename T>
struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <typename U>
    Uninitialised(const Uninitialised<U>&) {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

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
    const std::vector<char32_t, Uninitialised<char32_t>>& chars() const { return chars_; }
    // Of each window of chars(), its key; 0 for one that holds a barrier and is never found.
    const std::vector<std::uint32_t, Uninitialised<std::uint32_t>>& keys() const { return keys_; }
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
    std::vector<char32_t, Uninitialised<char32_t>> chars_;
    std::vector<std::uint32_t, Uninitialised<std::uint32_t>> keys_;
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

private:
    // Sources start at a multiple of a block in the positions, so that a position's source is
    // one look-up.
    static constexpr int kBlockBits = 8;
    // Set in a link when the window it leads to has another after it in its bucket.
    static constexpr std::uint32_t kMore = std::uint32_t(1) << 31;
    // A step of a bucket's chain, with the key of the window it leads to: a look-up that finds
    // another key there reads nothing of that window, and one that finds no kMore stops. All
    // keys of a bucket share its low bits, so that a tag compares by its high bits alone; in a
    // bucket, the low bits of the tag hold a filter of every key of its chain instead (a bit
    // for each, see filter_bit), so that most look-ups of a key it lacks stop there.
    struct Link {
        std::uint32_t tag;
        std::uint32_t to;  // base_ of its source + its window, + 1, with kMore; 0: none
    };

public:
    // The buffers of a look-up. A caller that looks up again keeps them, so that each look-up
    // writes memory already mapped instead of fresh pages the system must map and clear.
    struct Lookup {
        std::vector<Hit> hits, pass, merged;
        std::vector<std::pair<std::uint32_t, Link>> going;  // a window and its chain's next step
    };
    // Every source window that holds the k characters of a window of text that has a key
    // (keys[j]; 0: none), by window; each hit is checked character by character. A step of all
    // chains at a time: each pass reads one step of every chain still going and brings the
    // next ones ahead, so that the reads wait for memory side by side, not one after the other.
    // They are work.hits, valid until work is used again.
    const std::vector<Hit>& find_all(const std::uint32_t* keys, std::size_t n, const char32_t* text,
                                     Lookup& work) const;

private:
    std::vector<std::shared_ptr<const SourceIndex>> sources_;
    int k_ = 13;
    std::uint32_t mask_ = ~std::uint32_t(0);

    // A key's bucket: its low bits.
    std::size_t bucket(std::uint32_t key) const { return std::size_t(key & buckets_); }
    // Whether a tag is that of this key.
    bool same_key(std::uint32_t tag, std::uint32_t key) const {
        return ((tag ^ key) & ~buckets_) == 0;
    }
    // The bit a key sets in its bucket's filter: one of the low 2^w bits of a bucket, 2^w the
    // most that its number's bits hold, chosen by w bits of the key above the bucket's (a part
    // of the hash the bucket did not use). 0 when the buckets are too few to spare a bit.
    std::uint32_t filter_bit(std::uint32_t key) const {
        return filter_on_ & (std::uint32_t(1) << ((key >> bits_) & filter_index_));
    }
    std::uint32_t buckets_ = 0;       // their number - 1
    int bits_ = 0;                    // of a bucket's number
    std::uint32_t filter_index_ = 0;  // 2^w - 1
    std::uint32_t filter_on_ = 0;     // all ones when there is a filter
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
