// A cache of whole-record blocks of datasets.dat, shared by both handles.
//
// A pass reads every record through one handle and searches a few dozen
// records behind it through the other. So that this costs about one read of
// the file, both read through one BlockCache instead of making a system
// call per record.
//
// The cache never holds a stale byte: every write of a record's indices or
// of its 27-day fields is patched in by its writer (record_io.h) once the
// file holds it, so a record rewritten through the cache is what any later
// view of it delivers. No other byte is ever written.
//
// Only the file decides which record cannot be read: a view of a record
// that a block read did not deliver because it failed is a read of that one
// record from the file. A view made past the end where a read from the file
// last found it (kPastEndSeen) asks the file itself, so the walk reaches
// records appended meanwhile; any other view stops at that end, which the
// walk moves on when the file grows. So a cached pass reaches the records
// that a pass reading one record at a time reaches.
//
// For each whole block it has read, the cache also keeps a summary of its
// dates: the largest day_of_year of each year in it (for up to two years;
// a block of more years keeps only the largest day number overall). Dates
// are never rewritten, so a summary stays true for the whole run, and a
// search passes over a block without reading it again when the search's own
// rule (which the searcher gives) says that no record the
// summary describes can stop it. The summaries are the leaves of a tree
// whose nodes hold the largest day number below them (a block not yet
// summarised counting as the largest possible), so that passing over any
// number of blocks takes steps in the logarithm of their number, plus one
// for each block that the rule cannot pass over by its largest day number
// alone but can by its years. Memory is fixed: reset()
// lays out one leaf per block while the file's blocks number at most half
// the leaves (32,768 blocks, 2.14 GB), so that records appended during the
// run are summarised too; beyond that a leaf summarises 2, 4, ... blocks,
// read in order.
#pragma once

#include "db/day_record.h"
#include "db/sys.h"

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

class BlockCache {
  public:
    // 126 records are the most that fit in 64 KiB (65,536 / 518 = 126.5),
    // so that a block is one read of about the size the kernel reads ahead.
    static constexpr size_t kBlockRecords = 126;
    static constexpr size_t kBlockBytes = kBlockRecords * record_format::kRecordSize; // 65,268
    static constexpr size_t kSlots = 4;
    static constexpr size_t kLeaves = size_t{1} << 16;

    // Records as a block's summary describes them: the day numbers
    // first_day..last_day, of the one year `year` or, with any_year, of any.
    struct DaySpan {
        int16_t first_day, last_day;
        bool any_year;
        int16_t year;
    };

    // A cache is 2 MB: made on the heap by whoever runs a pass, once, never
    // on a stack. Null when there is no memory for it.
    static BlockCache *make() {
        void *memory = std::malloc(sizeof(BlockCache));
        return memory != nullptr ? new (memory) BlockCache : nullptr;
    }
    static void destroy(BlockCache *cache) { std::free(cache); }

    // Empties the cache and makes it read through `fd` with `calls`, a file
    // of `length` bytes (the summaries are laid out for that length; records
    // appended later are read, but not summarised beyond the room it keeps).
    void reset(SysCalls &calls, int fd, off_t length);

    // What a view does beyond looking, as flags that may be combined.
    enum View : unsigned {
        kLook = 0,
        // Pins the record's block: it stays in the cache, and the view
        // valid, until the next pinned view. The walk pins its source while
        // the step's search reads other blocks.
        kPin = 1,
        // Reads past the end where a block read last found the file ending,
        // asking the file itself, so that records appended meanwhile are
        // found. Without it a view stops at that end.
        kPastEndSeen = 2,
    };

    // The record at `offset` (a multiple of 518). Sets `count` to 518 and
    // returns the record in place in the cache, or in `buffer` when it was
    // read from the file itself; else returns null with `count` 0 at the end
    // of the file, 1..517 for a trailing piece shorter than a record, or -1
    // on failure with errno set. A view in place is valid until the next
    // call on the cache, or as kPin says.
    const DayRecord *view(off_t offset, DayRecord &buffer, ssize_t &count, unsigned how = kLook) {
        // Nearly every view is of the block viewed last, or of the one the
        // walk pins.
        for (Slot *slot : {last_, held_}) {
            // Offsets are multiples of 518, and a slot holds whole records
            // at multiples of 518 from its start: these bytes are one
            // record, and DayRecord is the bare image.
            if (const DayRecord *r = slot->whole_record(offset)) {
                count = static_cast<ssize_t>(record_format::kRecordSize);
                if (how & kPin)
                    held_ = slot;
                last_ = slot;
                return r;
            }
        }
        return view_elsewhere(offset, buffer, count, how);
    }

    // Lays `count` bytes just written at `at`, all within one record, over
    // the cached copy, if one is held; the file itself is the writer's.
    void patch(off_t at, const unsigned char *bytes, size_t count);

    // `stops` is the searcher's rule for where its search stops, which the cache only
    // asks and never restates: whether a record in the span may stop the
    // search (meet the day sought, or have passed it). It must answer true
    // for a span that holds any record that stops the search, since a block
    // it answers false for is passed over unread. The cache takes the rule
    // as any callable of a DaySpan, so that a searcher's own rule is inlined
    // into the steps that pass over blocks: asked at every node, a rule
    // behind a function pointer cost the pass half as much again.
    //
    // Where a forward search from `offset` must go on reading: `offset`
    // itself, or the start of the first block after it that `stops` says
    // may hold a record that stops the search. When that block is the
    // last, read short, and its whole records cannot stop the search, it is
    // the end of its last whole record, where only a trailing piece or
    // records appended since may follow. A block not yet summarised may
    // always stop it. Makes no system call.
    template <class Rule> off_t skip_to_candidate(off_t offset, const Rule &stops) const;

  private:
    struct Slot {
        off_t block = -1;    // block number held, or -1
        off_t begin = 0;     // its offset in the file
        size_t length = 0;   // bytes of the block read whole records or a piece of
        bool at_end = false; // the read was short because the file ends in this block
        uint64_t last_use = 0;
        // One past the last offset, counted from `begin`, at which a whole
        // record starts in `bytes` (0 for none), so that a view asks one
        // question.
        uint64_t records_end = 0;
        unsigned char bytes[kBlockBytes];

        const DayRecord *whole_record(off_t offset) const {
            // An offset before `begin` wraps round to a value above any end.
            uint64_t at = static_cast<uint64_t>(offset - begin);
            return at < records_end ? reinterpret_cast<const DayRecord *>(bytes + at) : nullptr;
        }
    };

    const DayRecord *view_elsewhere(off_t offset, DayRecord &buffer, ssize_t &count, unsigned how);
    Slot *load(off_t block);
    void fill(Slot &slot, off_t block);
    void summarize(const Slot &slot);
    template <class Rule> bool may_stop(size_t leaf, const Rule &stops) const;
    template <class Rule> size_t first_leaf_reaching(size_t leaf, const Rule &stops) const;

    SysCalls *calls_ = nullptr;
    int fd_ = -1;
    uint64_t uses_ = 0;
    // Both point at `none_`, which holds no record (its bytes are never
    // touched), when no slot is meant, so that a view need not test them.
    Slot *last_ = &none_; // the slot read last: nearly every view hits it again
    Slot *held_ = &none_; // pinned, never evicted: it holds a record a caller is looking at
    Slot none_;
    // Where a block read last found the file ending; a view from there on
    // is a read of the file itself.
    off_t end_seen_ = INT64_MAX;
    Slot slots_[kSlots];

    // The tree: node 1 is the root, node i has children 2i and 2i+1, and
    // leaf k is node leaves_ + k. Each holds the largest day_of_year below
    // it; a leaf not yet summarised holds INT16_MAX.
    size_t leaves_ = 1;
    int shift_ = 0; // a leaf summarises 2^shift_ blocks
    // Left uninitialised here, so that starting the program touches none
    // of it: reset() sets up the part a file needs.
    int16_t tree_[2 * kLeaves];
    struct Leaf {
        uint32_t blocks; // blocks summarised so far, in order from the first
        uint8_t years;   // distinct years seen: 0, 1, 2, or 3 for more
        int16_t year[2];
        int16_t max_day[2]; // the largest day_of_year of year[i]
        int16_t most;
        // The last block of the file, read short: summarised as far as its
        // whole records go, and a search goes on reading from here.
        off_t partial_end;
    };
    static constexpr Leaf kEmptyLeaf = {0, 0, {0, 0}, {0, 0}, INT16_MIN, 0};
    Leaf leaf_[kLeaves];
};

// Whether a summarised leaf may hold a record that stops the search: it
// knows, for up to two years, each year's largest day number, and for more
// only the largest day number of any year.
template <class Rule> bool BlockCache::may_stop(size_t k, const Rule &stops) const {
    const Leaf &leaf = leaf_[k];
    if (leaf.years > 2)
        return stops({INT16_MIN, leaf.most, true, 0});
    for (int i = 0; i < leaf.years; ++i)
        if (stops({INT16_MIN, leaf.max_day[i], false, leaf.year[i]}))
            return true;
    return false;
}

// The first leaf from `k` on whose node, of records of any year up to its
// largest day number, may stop the search (a leaf not summarised holds the
// largest number, and so always may), or leaves_ if there is none.
template <class Rule> size_t BlockCache::first_leaf_reaching(size_t k, const Rule &stops) const {
    auto reaches = [&](size_t node) { return stops({INT16_MIN, tree_[node], true, 0}); };
    size_t node = leaves_ + k;
    while (!reaches(node)) {
        // On to the subtree just right of this one.
        while (node & 1) {
            node /= 2;
            if (node == 0)
                return leaves_;
        }
        ++node;
    }
    while (node < leaves_) {
        node *= 2;
        if (!reaches(node))
            ++node;
    }
    return node - leaves_;
}

template <class Rule> off_t BlockCache::skip_to_candidate(off_t offset, const Rule &stops) const {
    const off_t leaf_bytes = static_cast<off_t>(kBlockBytes) << shift_;
    size_t start = static_cast<size_t>(offset / leaf_bytes);
    if (start >= leaves_)
        return offset;
    for (size_t k = start;; ++k) {
        k = first_leaf_reaching(k, stops);
        if (k >= leaves_)
            return static_cast<off_t>(leaves_) * leaf_bytes; // beyond, nothing is known
        const Leaf &leaf = leaf_[k];
        if (leaf.partial_end > 0 && !may_stop(k, stops))
            return std::max(offset, leaf.partial_end);
        if (tree_[leaves_ + k] == INT16_MAX || may_stop(k, stops))
            return k == start ? offset : static_cast<off_t>(k) * leaf_bytes;
    }
}
