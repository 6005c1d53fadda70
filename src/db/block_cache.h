// A cache of whole-record blocks of datasets.dat, shared by both handles.
//
// A pass reads every record through one handle and searches a few dozen
// records behind it through the other. So that this costs about one read of
// the file, both read through one BlockCache instead of making a system
// call per record.
//
// The cache never holds a stale index: every rewrite of a record's indices
// goes through write_indices, which writes the file and patches the cached
// copy in the same call, so a record rewritten through the cache is what
// any later view of it delivers. Bytes other than the indices are only ever
// read, never written back.
//
// Only the file decides where it ends and which record cannot be read: a
// view beyond what a block read delivered (the file ended there, or the
// block could not be read whole) is a read of that one record from the
// file. So a cached pass reaches exactly the records that a pass reading
// one record at a time reaches, records appended meanwhile included.
//
// For each whole block it has read the cache also keeps the largest
// day_of_year among its records. Dates are never rewritten, so that figure
// stays true for the whole run, and a search can pass over a block without
// reading it again when no record in it can be the day sought or lie past
// it.
#pragma once

#include "db/day_record.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class BlockCache {
  public:
    static constexpr size_t kBlockRecords = 126;
    static constexpr size_t kBlockBytes = kBlockRecords * record_format::kRecordSize; // 65,268
    static constexpr size_t kSlots = 4;
    static constexpr size_t kSummaryBlocks = size_t{1} << 16; // 4.2 GB; beyond, no skipping

    // Empties the cache and makes it read through `fd`.
    void reset(int fd);

    // The record at `offset` (a multiple of 518). Sets `count` to 518 and
    // returns the record in place in the cache, or in `buffer` when it was
    // read from the file itself; else returns null with `count` 0 at the end
    // of the file, 1..517 for a trailing piece shorter than a record, or -1
    // on failure with errno set. A view in place is valid until the next
    // call on the cache; with `hold`, its block stays in the cache, and the
    // view valid, until the next view made with `hold`.
    const DayRecord *view(off_t offset, DayRecord &buffer, ssize_t &count, bool hold = false);

    // Writes the nine indices of `record` (bytes 58..75) into the record at
    // `offset` through `fd` in one request, and patches the cached copy.
    // Returns 18, or -1 on failure with errno set.
    ssize_t write_indices(int fd, off_t offset, const DayRecord &record);

    // The first block start at or after `offset` from which a record with a
    // day_of_year of `day` or more may follow: every whole block the cache
    // knows to hold only smaller day numbers is passed over. `offset`
    // itself when it lies inside a block that may hold such a record.
    off_t skip_days_below(off_t offset, int16_t day) const;

  private:
    struct Slot {
        off_t block = -1;  // block number held, or -1
        size_t length = 0; // bytes of the block read whole records or a piece of
        unsigned long last_use = 0;
        unsigned char bytes[kBlockBytes];
    };

    Slot *load(off_t block);
    void fill(Slot &slot, off_t block);
    void summarize(const Slot &slot);
    bool known(size_t block) const { return (known_[block / 64] >> (block % 64) & 1) != 0; }

    int fd_ = -1;
    unsigned long uses_ = 0;
    Slot *last_ = nullptr; // the slot read last: nearly every view hits it again
    Slot *held_ = nullptr; // never evicted: it holds a record a caller is looking at
    // Where a block read last found the file ending; a view from there on
    // is a read of the file itself.
    off_t end_seen_ = INT64_MAX;
    Slot slots_[kSlots];
    uint64_t known_[kSummaryBlocks / 64] = {}; // one bit a block: max_day_ is set
    int16_t max_day_[kSummaryBlocks] = {};
};
