#include "db/block_cache.h"

#include "db/sys.h"

#include <algorithm>
#include <cstring>
#include <limits>

using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
using record_format::kRecordSize;

static_assert(BlockCache::kBlockBytes % kRecordSize == 0, "a block holds whole records");

void BlockCache::reset(SysCalls &calls, int fd, off_t length) {
    calls_ = &calls;
    fd_ = fd;
    uses_ = 0;
    last_ = &none_;
    held_ = &none_;
    end_seen_ = std::numeric_limits<off_t>::max();
    for (Slot &slot : slots_) {
        slot.block = -1;
        slot.last_use = 0;
        slot.records_end = 0;
    }
    // Room for the file and as much again, in fixed memory; only the part
    // in use is cleared, so a small file costs a small reset.
    size_t blocks = static_cast<size_t>(std::max<off_t>(length, 0)) / kBlockBytes + 1;
    shift_ = 0;
    while ((blocks >> shift_) > kLeaves / 2)
        ++shift_;
    leaves_ = 1;
    while (leaves_ < 2 * ((blocks >> shift_) + 1) && leaves_ < kLeaves)
        leaves_ *= 2;
    std::fill(tree_ + 1, tree_ + 2 * leaves_, INT16_MAX);
    std::fill(leaf_, leaf_ + leaves_, kEmptyLeaf);
}

// Adds a block just read whole to its leaf, and once every block of the
// leaf is in, puts the leaf's largest day number into the tree. Blocks are
// added in file order only, so each is counted once. The block the file
// ends in, when a leaf is one block, is summarised as far as its whole
// records go, afresh at each read (the file may have grown).
void BlockCache::summarize(const Slot &slot) {
    size_t block = static_cast<size_t>(slot.block);
    size_t k = block >> shift_;
    if (k >= leaves_)
        return;
    Leaf &leaf = leaf_[k];
    bool partial = slot.at_end && shift_ == 0;
    if (partial || leaf.partial_end > 0)
        leaf = kEmptyLeaf;
    if (!partial && slot.length != kBlockBytes)
        return;
    size_t mask = (size_t{1} << shift_) - 1;
    if (leaf.blocks != (block & mask) || leaf.blocks == uint32_t{1} << shift_)
        return;
    size_t whole = slot.length / kRecordSize * kRecordSize;
    // Records of a file in date order come a year at a time, so the year
    // matched last is tried first.
    int last = -1;
    for (size_t at = 0; at < whole; at += kRecordSize) {
        const DayRecord &r = *reinterpret_cast<const DayRecord *>(slot.bytes + at);
        int16_t d = day_of_year(r), y = year(r);
        leaf.most = std::max(leaf.most, d);
        if (last >= 0 && leaf.year[last] == y) {
            leaf.max_day[last] = std::max(leaf.max_day[last], d);
            continue;
        }
        if (leaf.years == 3)
            continue;
        int i = 0;
        while (i < leaf.years && leaf.year[i] != y)
            ++i;
        if (i == 2) {
            leaf.years = 3;
            last = -1;
        } else if (i == leaf.years) {
            leaf.year[i] = y;
            leaf.max_day[i] = d;
            ++leaf.years;
            last = i;
        } else {
            leaf.max_day[i] = std::max(leaf.max_day[i], d);
            last = i;
        }
    }
    if (partial) {
        // Its node stays at the largest value, so that every search that
        // gets this far asks the leaf.
        leaf.partial_end = slot.begin + static_cast<off_t>(whole);
        return;
    }
    if (++leaf.blocks < uint32_t{1} << shift_)
        return;
    size_t node = leaves_ + k;
    tree_[node] = leaf.most;
    for (node /= 2; node >= 1; node /= 2)
        tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
}

// Fills `slot` with `block` from the file. When the block cannot be read in
// one request, its records are read one at a time up to the first that
// fails, so that the records before a bad page are still served; the slot
// then ends there, and a view beyond its end is a read of the file itself.
void BlockCache::fill(Slot &slot, off_t block) {
    off_t begin = block * static_cast<off_t>(kBlockBytes);
    ssize_t n = sys_pread_full(*calls_, fd_, slot.bytes, kBlockBytes, begin);
    if (n >= 0) {
        slot.length = static_cast<size_t>(n);
        slot.at_end = slot.length < kBlockBytes;
        if (slot.at_end)
            end_seen_ = begin + n;
    } else {
        slot.length = 0;
        slot.at_end = false;
        while (slot.length < kBlockBytes &&
               sys_pread_full(*calls_, fd_, slot.bytes + slot.length, kRecordSize,
                              begin + static_cast<off_t>(slot.length)) ==
                   static_cast<ssize_t>(kRecordSize))
            slot.length += kRecordSize;
    }
    slot.records_end = slot.length >= kRecordSize ? slot.length - (kRecordSize - 1) : 0;
}

// The slot holding `block`, read from the file into the least recently used
// slot if no slot holds it.
BlockCache::Slot *BlockCache::load(off_t block) {
    Slot *victim = &slots_[0];
    for (Slot &slot : slots_) {
        if (slot.block == block) {
            slot.last_use = ++uses_;
            last_ = &slot;
            return &slot;
        }
        if (&slot == held_)
            continue;
        if (victim == held_ || slot.last_use < victim->last_use || slot.block < 0)
            victim = &slot;
    }
    fill(*victim, block);
    victim->block = block;
    victim->begin = block * static_cast<off_t>(kBlockBytes);
    victim->last_use = ++uses_;
    summarize(*victim);
    last_ = victim;
    return victim;
}

// A view that is not of the block viewed last: of another block held or
// read now, or, where no block read delivered the record, a read of that
// record from the file itself.
const DayRecord *BlockCache::view_elsewhere(off_t offset, DayRecord &buffer, ssize_t &count,
                                            unsigned how) {
    if (how & kPin)
        held_ = &none_; // the old pinned view ends; its block may go
    // A search stops at the end of the file where a read from the file last
    // found it, and a walk that reaches that end asks the file again, so a
    // record appended meanwhile is walked, and then searched as any other.
    if (!(how & kPastEndSeen) && offset + static_cast<off_t>(kRecordSize) > end_seen_) {
        count = offset < end_seen_ ? static_cast<ssize_t>(end_seen_ - offset) : 0;
        return nullptr;
    }
    if (offset < end_seen_) {
        Slot *slot = load(offset / static_cast<off_t>(kBlockBytes));
        if (const DayRecord *r = slot->whole_record(offset)) {
            count = static_cast<ssize_t>(kRecordSize);
            if (how & kPin)
                held_ = slot;
            return r;
        }
    }
    count = sys_pread_full(*calls_, fd_, buffer.bytes, kRecordSize, offset);
    if (count < static_cast<ssize_t>(kRecordSize))
        return nullptr;
    // The file has grown past where a block read last found its end.
    end_seen_ = std::numeric_limits<off_t>::max();
    return &buffer;
}

void BlockCache::patch(off_t at, const unsigned char *bytes, size_t count) {
    // Slots hold distinct blocks, and a range written lies within one
    // record, so at most one slot holds these bytes.
    for (Slot &slot : slots_) {
        // An offset before `begin` wraps round to a value above any length.
        uint64_t in = static_cast<uint64_t>(at - slot.begin);
        if (slot.block >= 0 && in < slot.length && slot.length - in >= count) {
            memcpy(slot.bytes + in, bytes, count);
            break;
        }
    }
}
