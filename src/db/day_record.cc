#include "db/day_record.h"

#include "db/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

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
    std::fill(std::begin(cache.known), std::end(cache.known), 0);
}

// Notes the largest day number among the whole records of a block just read.
static void summarize(BlockCache &cache, const BlockCache::Slot &slot) {
    if (static_cast<size_t>(slot.block) >= kSummaryBlocks)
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

// The slot holding `block`, read from the file into the least recently used
// slot if no slot holds it. Null on a failed read, with errno set.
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
    ssize_t n = sys_pread_full(cache.fd, victim->bytes, kBlockBytes,
                               block * static_cast<off_t>(kBlockBytes));
    if (n < 0) {
        victim->block = -1;
        if (cache.last == victim)
            cache.last = nullptr;
        return nullptr;
    }
    victim->block = block;
    victim->length = static_cast<size_t>(n);
    victim->last_use = ++cache.uses;
    summarize(cache, *victim);
    cache.last = victim;
    return victim;
}

// Copies up to `count` bytes at `offset` out of the cache; returns the
// number copied (fewer at the end of the file) or -1.
static ssize_t cache_read(BlockCache &cache, off_t offset, unsigned char *dst, size_t count) {
    // The common case: the whole request lies in the slot read last.
    if (const BlockCache::Slot *slot = cache.last) {
        off_t begin = slot->block * static_cast<off_t>(kBlockBytes);
        if (offset >= begin &&
            offset + static_cast<off_t>(count) <= begin + static_cast<off_t>(slot->length)) {
            memcpy(dst, slot->bytes + (offset - begin), count);
            return static_cast<ssize_t>(count);
        }
    }
    size_t done = 0;
    while (done < count) {
        off_t at = offset + static_cast<off_t>(done);
        off_t block = at / static_cast<off_t>(kBlockBytes);
        size_t within = static_cast<size_t>(at % static_cast<off_t>(kBlockBytes));
        BlockCache::Slot *slot = load_block(cache, block);
        if (slot == nullptr)
            return -1;
        if (within >= slot->length)
            break;
        size_t n = std::min(count - done, slot->length - within);
        memcpy(dst + done, slot->bytes + within, n);
        done += n;
        if (slot->length < kBlockBytes)
            break; // the file ends in this block
    }
    return static_cast<ssize_t>(done);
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

ssize_t read_day_record(DayHandle &handle, DayRecord &record) {
    ssize_t n = handle.cache != nullptr
                    ? cache_read(*handle.cache, handle.offset, record.bytes, kRecordSize)
                    : sys_pread_full(handle.fd, record.bytes, kRecordSize, handle.offset);
    if (n > 0)
        handle.offset += n;
    return n;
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

const DayRecord *view_day_record(DayHandle &handle, DayRecord &buffer, ssize_t &count, bool hold) {
    if (BlockCache *cache = handle.cache) {
        BlockCache::Slot *slot = cache->last;
        const DayRecord *r = record_in_slot(slot, handle.offset);
        if (r == nullptr) {
            if (hold)
                cache->held = nullptr; // the old view ends; its block may go
            slot = load_block(*cache, handle.offset / static_cast<off_t>(kBlockBytes));
            if (slot == nullptr) {
                count = -1;
                return nullptr;
            }
            r = record_in_slot(slot, handle.offset);
        }
        if (r != nullptr) {
            handle.offset += static_cast<off_t>(kRecordSize);
            count = static_cast<ssize_t>(kRecordSize);
            if (hold)
                cache->held = slot;
            return r;
        }
    }
    count = read_day_record(handle, buffer);
    return count == static_cast<ssize_t>(kRecordSize) ? &buffer : nullptr;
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
