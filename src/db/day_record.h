// One daily record of datasets.dat and the record operations on a handle.
//
// A DayRecord is the record's 518-byte image exactly as stored. Fields are
// read and written through the accessors below, by explicit little-endian
// byte code, so the layout is the same on every host whatever its byte order
// or alignment. Bytes the accessors do not name are carried unchanged.
#pragma once

#include "db/record_format.h"

#include <sys/types.h>

#include <cstdint>

struct DayRecord {
    unsigned char bytes[record_format::kRecordSize];
};
static_assert(sizeof(DayRecord) == record_format::kRecordSize, "DayRecord is the bare image");

inline int16_t get_i16(const DayRecord &r, size_t offset) {
    unsigned v = static_cast<unsigned>(r.bytes[offset]) | static_cast<unsigned>(r.bytes[offset + 1])
                                                              << 8;
    return static_cast<int16_t>(v >= 0x8000 ? static_cast<int>(v) - 0x10000 : static_cast<int>(v));
}

inline void put_i16(DayRecord &r, size_t offset, int16_t value) {
    unsigned v = static_cast<uint16_t>(value);
    r.bytes[offset] = static_cast<unsigned char>(v & 0xFF);
    r.bytes[offset + 1] = static_cast<unsigned char>(v >> 8);
}

inline int16_t day_of_year(const DayRecord &r) {
    return get_i16(r, record_format::kDayOfYear);
}
inline int16_t month(const DayRecord &r) {
    return get_i16(r, record_format::kMonth);
}
inline int16_t day(const DayRecord &r) {
    return get_i16(r, record_format::kDay);
}
inline int16_t year(const DayRecord &r) {
    return get_i16(r, record_format::kYear);
}
inline int16_t planetary_ap(const DayRecord &r) {
    return get_i16(r, record_format::kPlanetaryAp);
}
inline int16_t ap_27day(const DayRecord &r) {
    return get_i16(r, record_format::kAp27Day);
}

// Element i (0..7) of planetary_kp and of kp_27day.
inline int16_t planetary_kp(const DayRecord &r, size_t i) {
    return get_i16(r, record_format::kPlanetaryKp + 2 * i);
}
inline int16_t kp_27day(const DayRecord &r, size_t i) {
    return get_i16(r, record_format::kKp27Day + 2 * i);
}

inline void set_planetary_ap(DayRecord &r, int16_t v) {
    put_i16(r, record_format::kPlanetaryAp, v);
}
inline void set_planetary_kp(DayRecord &r, size_t i, int16_t v) {
    put_i16(r, record_format::kPlanetaryKp + 2 * i, v);
}

// ---- handles and the block cache ----
//
// A pass reads every record through one handle and searches a few dozen
// records behind it through the other. So that this costs about one read of
// the file, both handles read through one shared BlockCache of whole-record
// blocks instead of making a system call per record.
//
// The cache never holds a stale record: the writer is the only handle that
// ever writes the file, every write goes straight to the file, and the same
// call patches the cached copy of that record if one is held. So a record
// rewritten through the writer is what any later read of it delivers,
// through either handle, from the cache or from the file.
//
// For each block it has read the cache also keeps the largest day_of_year
// among its records. Dates are never rewritten, so that figure stays true
// for the whole run, and a search can pass over a block without reading it
// again when no record in it can be the day sought or lie past it.

constexpr size_t kBlockRecords = 126;
constexpr size_t kBlockBytes = kBlockRecords * record_format::kRecordSize; // 65,268
constexpr size_t kCacheSlots = 4;
constexpr size_t kSummaryBlocks = size_t{1} << 16; // files up to 4.2 GB; beyond, no skipping

struct BlockCache {
    struct Slot {
        off_t block = -1;  // block number held, or -1
        size_t length = 0; // bytes the file had in it
        unsigned long last_use = 0;
        unsigned char bytes[kBlockBytes];
    };
    int fd = -1; // the descriptor blocks are read through
    unsigned long uses = 0;
    Slot *last = nullptr; // the slot read last: nearly every read hits it again
    Slot *held = nullptr; // never evicted: it holds a record a caller is looking at
    Slot slots[kCacheSlots];
    // Where a block read last found the file ending; beyond it every read
    // goes to the file itself, so records appended meanwhile are seen.
    off_t end_seen = INT64_MAX;
    uint64_t known[kSummaryBlocks / 64] = {}; // one bit a block: max_day is set
    int16_t max_day[kSummaryBlocks] = {};
};

// Empties the cache and makes it read through `fd`.
void reset_block_cache(BlockCache &cache, int fd);

// A handle on datasets.dat: its descriptor and its current offset, which the
// program keeps itself, so learning or setting it costs no system call.
// With a cache, reads are served from it; without, each read is one request.
struct DayHandle {
    int fd = -1;
    off_t offset = 0;
    BlockCache *cache = nullptr;
};

// Moves the handle's offset like lseek: SEEK_SET and SEEK_CUR in the
// program alone, SEEK_END by asking the system for the file's length.
// Returns the new offset, or -1 with errno set (EINVAL for a negative one).
off_t seek_day_handle(DayHandle &handle, off_t offset, int whence);

// Reads the record at the handle's current offset. Returns 518 for a whole
// record, 0 at the end of the file, 1..517 for a trailing piece shorter than
// a record (never to be taken as a record), or -1 on failure with errno set.
// Interrupted and short reads are completed, so a count below 518 always
// means the file ends there. Through a cache, the end of the file and a
// failure are only ever reported by a read of that record from the file
// itself, so a cached pass reaches the records a record-at-a-time pass
// reaches. The offset advances by the count.
ssize_t read_day_record(DayHandle &handle, DayRecord &record);

// Like read_day_record, but for a caller that only looks: returns the
// record's bytes in place in the cache where it can (else read into
// `buffer`), valid only until the next operation on the handle or the
// cache. A write through any handle patches the viewed bytes as it patches
// the cache. Sets `count` as read_day_record returns it; null unless a whole
// record was read.
// With `hold`, the block of a record viewed in place stays in the cache,
// and the view stays valid, until the next view made with `hold`.
const DayRecord *view_day_record(DayHandle &handle, DayRecord &buffer, ssize_t &count,
                                 bool hold = false);

// Writes the whole image at the handle's current offset, in one request to
// the file, and patches the cached copy. Returns 518, or -1 on failure with
// errno set; a short write is completed, never returned. The pass never
// uses it: a whole image may be older than another process's write.
ssize_t write_day_record(DayHandle &handle, const DayRecord &record);

// Writes only the nine indices of `record` (bytes 58..75) into the record
// at the handle's current offset, in one request, and patches the cached
// copy; every other byte of the file is left to whoever owns it. Returns
// 18, or -1 on failure with errno set (the record may then hold some of the
// new values). The offset does not move.
ssize_t write_day_indices(DayHandle &handle, const DayRecord &record);

// Advances the handle over every following block the cache knows to hold
// only records whose day_of_year is below `day`: none of them can be the
// day sought or lie past it. Makes no system call.
void skip_days_below(DayHandle &handle, int16_t day);
