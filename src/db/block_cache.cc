#include "db/block_cache.h"

#include "db/sys.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
using record_format::kRecordSize;

static_assert(BlockCache::kBlockBytes % kRecordSize == 0, "a block holds whole records");

void BlockCache::reset(int fd) {
    fd_ = fd;
    uses_ = 0;
    last_ = nullptr;
    held_ = nullptr;
    end_seen_ = std::numeric_limits<off_t>::max();
    for (Slot &slot : slots_) {
        slot.block = -1;
        slot.last_use = 0;
    }
    std::fill(std::begin(known_), std::end(known_), 0);
}

// Notes the largest day number among the records of a block just read. Only
// a whole block is summarised: a block the file ends in may still grow, and
// one that could not be read whole is not known.
void BlockCache::summarize(const Slot &slot) {
    size_t block = static_cast<size_t>(slot.block);
    if (block >= kSummaryBlocks || slot.length != kBlockBytes)
        return;
    int16_t most = INT16_MIN;
    DayRecord r;
    for (size_t at = 0; at < kBlockBytes; at += kRecordSize) {
        memcpy(r.bytes, slot.bytes + at, 2);
        most = std::max(most, day_of_year(r));
    }
    max_day_[block] = most;
    known_[block / 64] |= uint64_t{1} << (block % 64);
}

// Fills `slot` with `block` from the file. When the block cannot be read in
// one request, its records are read one at a time up to the first that
// fails, so that the records before a bad page are still served; the slot
// then ends there, and a view beyond its end is a read of the file itself.
void BlockCache::fill(Slot &slot, off_t block) {
    off_t begin = block * static_cast<off_t>(kBlockBytes);
    ssize_t n = sys_pread_full(fd_, slot.bytes, kBlockBytes, begin);
    if (n >= 0) {
        slot.length = static_cast<size_t>(n);
        if (slot.length < kBlockBytes)
            end_seen_ = begin + n;
        return;
    }
    slot.length = 0;
    while (slot.length < kBlockBytes && sys_pread_full(fd_, slot.bytes + slot.length, kRecordSize,
                                                       begin + static_cast<off_t>(slot.length)) ==
                                            static_cast<ssize_t>(kRecordSize))
        slot.length += kRecordSize;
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
    victim->last_use = ++uses_;
    summarize(*victim);
    last_ = victim;
    return victim;
}

// The record at `offset` if it lies whole in `slot`.
static const DayRecord *record_in(const unsigned char *bytes, off_t block, size_t length,
                                  off_t offset) {
    off_t begin = block * static_cast<off_t>(BlockCache::kBlockBytes);
    if (block < 0 || offset < begin ||
        offset + static_cast<off_t>(kRecordSize) > begin + static_cast<off_t>(length))
        return nullptr;
    // Offsets are multiples of 518, a slot holds whole records at multiples
    // of 518 from its start, and DayRecord is the bare image, so these bytes
    // are one record.
    return reinterpret_cast<const DayRecord *>(bytes + (offset - begin));
}

const DayRecord *BlockCache::view(off_t offset, DayRecord &buffer, ssize_t &count, bool hold) {
    Slot *slot = last_;
    const DayRecord *r =
        slot != nullptr ? record_in(slot->bytes, slot->block, slot->length, offset) : nullptr;
    if (r == nullptr) {
        if (hold)
            held_ = nullptr; // the old view ends; its block may go
        if (offset < end_seen_) {
            slot = load(offset / static_cast<off_t>(kBlockBytes));
            r = record_in(slot->bytes, slot->block, slot->length, offset);
        }
    }
    if (r != nullptr) {
        count = static_cast<ssize_t>(kRecordSize);
        if (hold)
            held_ = slot;
        return r;
    }
    count = sys_pread_full(fd_, buffer.bytes, kRecordSize, offset);
    if (count < static_cast<ssize_t>(kRecordSize))
        return nullptr;
    // The file has grown past where a block read last found its end.
    end_seen_ = std::numeric_limits<off_t>::max();
    return &buffer;
}

ssize_t BlockCache::write_indices(int fd, off_t offset, const DayRecord &record) {
    off_t at = offset + static_cast<off_t>(kCorrectedBegin);
    const unsigned char *indices = record.bytes + kCorrectedBegin;
    if (sys_pwrite_full(fd, indices, kCorrectedLength, at) < 0)
        return -1;
    for (Slot &slot : slots_) {
        off_t begin = slot.block * static_cast<off_t>(kBlockBytes);
        if (slot.block >= 0 && at >= begin &&
            at + static_cast<off_t>(kCorrectedLength) <= begin + static_cast<off_t>(slot.length))
            memcpy(slot.bytes + (at - begin), indices, kCorrectedLength);
    }
    return static_cast<ssize_t>(kCorrectedLength);
}

off_t BlockCache::skip_days_below(off_t offset, int16_t day) const {
    for (;;) {
        size_t block = static_cast<size_t>(offset / static_cast<off_t>(kBlockBytes));
        if (block >= kSummaryBlocks || !known(block) || max_day_[block] >= day)
            return offset;
        offset = static_cast<off_t>(block + 1) * static_cast<off_t>(kBlockBytes);
    }
}
