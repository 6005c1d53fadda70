#include "db/day_record.h"

#include "db/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <unistd.h>

using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
using record_format::kRecordSize;

void reset_block_cache(BlockCache &cache, int fd) {
    cache.fd = fd;
    cache.uses = 0;
    cache.last = nullptr;
    cache.held = nullptr;
    for (BlockCache::Slot &slot : cache.slots) {
        slot.block = -1;
        slot.last_use = 0;
    }
    cache.end_seen = std::numeric_limits<off_t>::max();
    std::fill(std::begin(cache.known), std::end(cache.known), 0);
}

// Notes the largest day number among the records of a block just read. Only
// a whole block is summarised: a block the file ends in may still grow, and
// one whose read failed is not known.
static void summarize(BlockCache &cache, const BlockCache::Slot &slot) {
    if (static_cast<size_t>(slot.block) >= kSummaryBlocks || slot.length != kBlockBytes)
        return;
    int16_t most = INT16_MIN;
    DayRecord r;
    for (size_t at = 0; at + kRecordSize <= slot.length; at += kRecordSize) {
        memcpy(r.bytes, slot.bytes + at, 4);
        most = std::max(most, day_of_year(r));
    }
    cache.max_day[slot.block] = most;
    cache.known[slot.block / 64] |= uint64_t{1} << (slot.block % 64);
}

// Fills `slot` with `block` from the file. When the block cannot be read in
// one request, its records are read one at a time up to the first that
// fails, so that the records before a bad page are still served and the
// failure falls on the first record that really cannot be read: the slot
// then ends there, and a request beyond its end goes to the file.
static void fill_slot(BlockCache &cache, BlockCache::Slot &slot, off_t block) {
    off_t begin = block * static_cast<off_t>(kBlockBytes);
    ssize_t n = sys_pread_full(cache.fd, slot.bytes, kBlockBytes, begin);
    if (n >= 0) {
        slot.length = static_cast<size_t>(n);
        if (slot.length < kBlockBytes)
            cache.end_seen = begin + n;
        return;
    }
    slot.length = 0;
    while (slot.length < kBlockBytes) {
        n = sys_pread_full(cache.fd, slot.bytes + slot.length, kRecordSize,
                           begin + static_cast<off_t>(slot.length));
        if (n != static_cast<ssize_t>(kRecordSize))
            return;
        slot.length += kRecordSize;
    }
}

// The slot holding `block`, read from the file into the least recently used
// slot if no slot holds it.
static BlockCache::Slot *load_block(BlockCache &cache, off_t block) {
    BlockCache::Slot *victim = &cache.slots[0];
    for (BlockCache::Slot &slot : cache.slots) {
        if (slot.block == block) {
            slot.last_use = ++cache.uses;
            cache.last = &slot;
            return &slot;
        }
        if (&slot == cache.held)
            continue;
        if (victim == cache.held || slot.last_use < victim->last_use || slot.block < 0)
            victim = &slot;
    }
    fill_slot(cache, *victim, block);
    victim->block = block;
    victim->last_use = ++cache.uses;
    summarize(cache, *victim);
    cache.last = victim;
    return victim;
}

static void cache_patch(BlockCache &cache, off_t offset, const unsigned char *src, size_t count) {
    for (BlockCache::Slot &slot : cache.slots) {
        if (slot.block < 0)
            continue;
        off_t begin = slot.block * static_cast<off_t>(kBlockBytes);
        off_t end = begin + static_cast<off_t>(slot.length);
        off_t from = std::max(begin, offset);
        off_t to = std::min(end, offset + static_cast<off_t>(count));
        if (from < to)
            memcpy(slot.bytes + (from - begin), src + (from - offset),
                   static_cast<size_t>(to - from));
    }
}

off_t seek_day_handle(DayHandle &handle, off_t offset, int whence) {
    off_t target;
    if (whence == SEEK_END) {
        target = sys_lseek(handle.fd, offset, SEEK_END);
        if (target < 0)
            return -1;
    } else {
        target = whence == SEEK_CUR ? handle.offset + offset : offset;
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
    }
    handle.offset = target;
    return target;
}

// The record at `offset` if it lies whole in `slot`.
static const DayRecord *record_in_slot(const BlockCache::Slot *slot, off_t offset) {
    if (slot == nullptr || slot->block < 0)
        return nullptr;
    off_t begin = slot->block * static_cast<off_t>(kBlockBytes);
    off_t end = begin + static_cast<off_t>(slot->length);
    if (offset < begin || offset + static_cast<off_t>(kRecordSize) > end ||
        (offset - begin) % static_cast<off_t>(kRecordSize) != 0)
        return nullptr;
    // A slot holds whole records at multiples of 518 from its start, and
    // DayRecord is the bare image, so these bytes are one.
    return reinterpret_cast<const DayRecord *>(slot->bytes + (offset - begin));
}

// The record at `offset` through the cache: in place in a slot, or, where
// no block read delivered it (the file ended there, or the read failed),
// read from the file itself into `buffer`, so that only the file can say
// that it ends or that a record cannot be read.
static const DayRecord *cache_view(BlockCache &cache, off_t offset, DayRecord &buffer,
                                   ssize_t &count, bool hold) {
    BlockCache::Slot *slot = cache.last;
    const DayRecord *r = record_in_slot(slot, offset);
    if (r == nullptr && hold)
        cache.held = nullptr; // the old view ends; its block may go
    if (r == nullptr && offset < cache.end_seen) {
        slot = load_block(cache, offset / static_cast<off_t>(kBlockBytes));
        r = record_in_slot(slot, offset);
    }
    if (r != nullptr) {
        count = static_cast<ssize_t>(kRecordSize);
        if (hold)
            cache.held = slot;
        return r;
    }
    count = sys_pread_full(cache.fd, buffer.bytes, kRecordSize, offset);
    if (count < static_cast<ssize_t>(kRecordSize))
        return nullptr;
    // The file has grown past where a block read last found its end.
    cache.end_seen = std::numeric_limits<off_t>::max();
    return &buffer;
}

ssize_t read_day_record(DayHandle &handle, DayRecord &record) {
    ssize_t n;
    if (handle.cache != nullptr) {
        const DayRecord *r = cache_view(*handle.cache, handle.offset, record, n, false);
        if (r != nullptr && r != &record)
            record = *r;
    } else {
        n = sys_pread_full(handle.fd, record.bytes, kRecordSize, handle.offset);
    }
    if (n > 0)
        handle.offset += n;
    return n;
}

const DayRecord *view_day_record(DayHandle &handle, DayRecord &buffer, ssize_t &count, bool hold) {
    if (handle.cache == nullptr) {
        count = read_day_record(handle, buffer);
        return count == static_cast<ssize_t>(kRecordSize) ? &buffer : nullptr;
    }
    const DayRecord *r = cache_view(*handle.cache, handle.offset, buffer, count, hold);
    if (count > 0)
        handle.offset += count;
    return r;
}

ssize_t write_day_record(DayHandle &handle, const DayRecord &record) {
    ssize_t n = sys_pwrite_full(handle.fd, record.bytes, kRecordSize, handle.offset);
    if (n < 0)
        return -1;
    if (handle.cache != nullptr)
        cache_patch(*handle.cache, handle.offset, record.bytes, kRecordSize);
    handle.offset += n;
    return n;
}

ssize_t write_day_indices(DayHandle &handle, const DayRecord &record) {
    off_t at = handle.offset + static_cast<off_t>(kCorrectedBegin);
    const unsigned char *indices = record.bytes + kCorrectedBegin;
    ssize_t n = sys_pwrite_full(handle.fd, indices, kCorrectedLength, at);
    if (n < 0)
        return -1;
    if (handle.cache != nullptr)
        cache_patch(*handle.cache, at, indices, kCorrectedLength);
    return n;
}

void skip_days_below(DayHandle &handle, int16_t day) {
    if (handle.cache == nullptr)
        return;
    const BlockCache &cache = *handle.cache;
    if (const BlockCache::Slot *slot = cache.last) {
        // Inside the block read last, which may hold the day: nothing to skip.
        off_t begin = slot->block * static_cast<off_t>(kBlockBytes);
        if (handle.offset >= begin && handle.offset < begin + static_cast<off_t>(kBlockBytes) &&
            static_cast<size_t>(slot->block) < kSummaryBlocks && cache.max_day[slot->block] >= day)
            return;
    }
    for (;;) {
        size_t block = static_cast<size_t>(handle.offset / static_cast<off_t>(kBlockBytes));
        if (block >= kSummaryBlocks || (cache.known[block / 64] >> (block % 64) & 1) == 0 ||
            cache.max_day[block] >= day)
            return;
        handle.offset = static_cast<off_t>(block + 1) * static_cast<off_t>(kBlockBytes);
    }
}
