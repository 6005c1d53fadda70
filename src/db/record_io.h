// The record operations on a handle on datasets.dat, by explicit offsets.
//
// A handle reads and rewrites records through the shared block cache when
// it has one, or makes one request to the file per operation when it has
// none; both give the same results for the same file.
#pragma once

#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/sys.h"

#include <sys/types.h>

#include <cstdint>

struct DayHandle {
    SysCalls *calls = nullptr;
    int fd = -1;
    BlockCache *cache = nullptr; // null: one request per record
};

// How a database is opened for every program: through the seam, and only
// if it is a regular file, so that a FIFO, a device or a directory is
// refused at once instead of read for ever or not at all.
struct OpenedDayFile {
    enum Outcome {
        opened,
        open_failed, // the open itself failed (err)
        stat_failed, // the file could not be asked what it is (err)
        not_regular, // it is no regular file; nothing was read
    } outcome = opened;
    int fd = -1; // with opened only; the caller closes it
    // With open_failed, what the seam could tell of the file without
    // opening it (its identity, to be compared with the standard streams),
    // or nothing.
    FileInfo info;
    int err = 0;
};
OpenedDayFile open_day_file(SysCalls &calls, const char *path, Access access);

// The record at `offset` (a multiple of 518), for a caller that only looks:
// in place in the cache where it can, else read into `buffer`. Sets `count`
// to 518 for a whole record, 0 at the end of the file, 1..517 for a trailing
// piece shorter than a record (never to be taken as a record), or -1 on
// failure with errno set; returns null unless a whole record was read.
// Interrupted and short reads are completed, so a count below 518 always
// means the file ends there. A view in place is valid until the next
// operation on the handle's cache, or as BlockCache::kPin says; `how`
// takes the flags of BlockCache::View (without a cache, every view is a
// read of the file itself). A rewrite through any handle patches the
// viewed bytes.
const DayRecord *view_day_record(DayHandle &handle, off_t offset, DayRecord &buffer, ssize_t &count,
                                 unsigned how = BlockCache::kLook);

// Writes the nine indices, 18 bytes as planetary_kp and planetary_ap store
// them, into bytes 58..75 of the record at `offset`, in one request, and
// patches the cached copy; every other byte of the file is left to whoever
// owns it. Returns 18, or -1 on failure with errno set (the record may then
// hold some of the new values).
ssize_t write_day_indices(DayHandle &handle, off_t offset,
                          const unsigned char (&indices)[record_format::kCorrectedLength]);

// What write_day_carrier did.
enum class CarrierWrite {
    written,  // the twenty bytes are in the file and in the cache
    changed,  // the fields no longer hold `expected`; nothing was written
    ended,    // the file no longer holds the whole record; nothing was written
    declined, // the hook said no; nothing was written
    failed,   // the read failed (nothing written) or the write did (errno set;
              // the record may then hold some of the new bytes): see `wrote`
};

// Asked once the fields are known to hold what the decision saw, just
// before the write: false keeps the record as it is.
struct CarrierHook {
    bool (*before_write)(void *context) = nullptr;
    void *context = nullptr;
};

// Writes the 27-day fields, bytes 280..299 of the record at `offset`, in
// one request, and patches the cached copy. The twenty bytes are read from
// the file itself first, not from the cache: unless their 27-day values
// (280..281 and 284..299) are still `expected`'s, the record is left alone;
// else, once `hook` agrees, `fields` goes in with bytes 282..283 as just
// read, which are not the writer's. `wrote` says whether the write was
// asked (so that a failure after it may have left part of it).
CarrierWrite write_day_carrier(DayHandle &handle, off_t offset,
                               const unsigned char (&expected)[record_format::kCarriedLength],
                               const unsigned char (&fields)[record_format::kCarriedLength],
                               CarrierHook hook, bool &wrote);

// The next offset after `offset` at which a forward search should ask
// skip_to_candidate again: the start of the next block of the cache. Within
// a block, the answer is the one given at its start or the search's start.
inline off_t next_skip_point(off_t offset) {
    const off_t block = static_cast<off_t>(BlockCache::kBlockBytes);
    return (offset / block + 1) * block;
}

// The offset from which a forward search from `offset` must go on reading:
// `offset` itself, or past whole blocks that the cache knows hold no record
// that `stops` says may stop the search (see BlockCache::skip_to_candidate).
// No system call.
template <class Rule>
off_t skip_to_candidate(const DayHandle &handle, off_t offset, const Rule &stops) {
    return handle.cache != nullptr ? handle.cache->skip_to_candidate(offset, stops) : offset;
}
