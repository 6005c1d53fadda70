// Index correction: which day a record's corrected 27-day values belong to,
// and the search, comparison and in-place rewrite of that day's record.
// Nothing here writes to the console: the step reports what it did, and the
// run shows it.
#pragma once

#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_io.h"

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <optional>

// A day named by its day number and its stored two-digit year.
struct TargetDay {
    int16_t day_of_year;
    int16_t year;
};

// Whether the record's month is 1..12, its day of the month 1..31 and its
// day_of_year 1..366; the year may be anything.
bool date_is_possible(const DayRecord &record);

// The one rule of the lag of the 27-day values, for a date in full years:
// a record dated after 1992-03-03 carries the indices of the day 27 days
// back, one dated on or before it those of the day 26 days back.
int lag_days(int64_t year, int month, int day);
// The two lags lag_days gives, the longest last: how far back any record
// reaches.
constexpr int kShortLagDays = 26;
constexpr int kLongestLagDays = 27;
// Whether the date is 1992-03-03, the day after which the lag is 27: its
// record names no day to the pass (target_date), though build fills its
// fields by lag_days.
bool is_lag_cutover(int64_t year, int month, int day);

// The day whose indices the source record's 27-day values correct, by
// lag_days. A two-digit year 0..49 reads as 2000-2049 and 50..99 as
// 1950-1999; any other stored year compares as the plain number. The
// record of 92/03/03 itself names no day (no value), nor does a record
// whose date is not possible. Pure: the same date always gives the same
// result, and day_of_year is used as stored.
std::optional<TargetDay> target_date(const DayRecord &source);

// The name of a failed call and its errno, kept for the message that
// reports it. `what` is null while nothing has failed. A failed rewrite
// also names the stored date of its record, which may then be partly
// rewritten.
struct IoFailure {
    const char *what = nullptr;
    int err = 0;
    bool dated = false;
    int year = 0, month = 0, day = 0;
};

// What one per-record step did; for a rewrite, the stored date of the
// record rewritten.
struct StepResult {
    enum Kind {
        unchanged, // nothing was written
        rewritten, // one target record's indices were rewritten in place
        failed,    // an I/O call failed; the run must stop (see CorrectionPass::failure)
        undated,   // nothing was written: the source's own date is not possible
    };
    Kind kind;
    int16_t year, month, day;

    StepResult(Kind k = unchanged, int16_t y = 0, int16_t m = 0, int16_t d = 0)
        : kind(k), year(y), month(m), day(d) {}
};

// The correction's state from one source record to the next. The pass
// borrows `writer`, on which the searches look for targets and through
// which the rewrites write them; the run opens and closes it. find_target
// only reads through it, so a program that only follows the searches
// (check) may lend it a read-only handle, and never calls correct_target.
struct CorrectionPass {
    DayHandle *writer = nullptr;
    off_t resume_offset = 0; // where the next search starts: the last target found
    // The record the last search met: in place in the cache, or in
    // target_record when it was read from the file itself. Valid until the
    // next operation on the writer.
    const DayRecord *target = nullptr;
    DayRecord target_record = {};
    off_t scan_end = 0; // where the last search stopped: behind the last record it read
    IoFailure failure;  // set when a step returned StepResult::failed
};

// The rule that ends a forward search for `target`: whether a record in
// `span` may meet the day (the same day number and year) or have passed it
// (a greater day number, of a year that lies 0 to 49 years on, counting
// modulo 100, so that year 00 follows 99). The search asks it of each
// record it views, as the span of that record alone; the block cache asks
// it of what a block holds, through search_stop_rule.
bool search_may_stop(const TargetDay &target, const BlockCache::DaySpan &span);

// search_may_stop for `target`, as the block cache asks it: a callable of
// a span, which the cache inlines; valid while `target` lives.
inline auto search_stop_rule(const TargetDay &target) {
    return [&target](const BlockCache::DaySpan &span) { return search_may_stop(target, span); };
}

// The first half of the per-record step: which day the source names, and
// what the search for it from resume_offset met.
struct TargetSearch {
    enum Kind {
        no_day,  // the source names no day (92/03/03); nothing was searched
        undated, // the source's own date is not possible; nothing was searched
        met,     // a record of the day was met at `met_offset`, viewed by pass.target
        missed,  // a record passed the day, or the file (or its last whole record) ended
        failed,  // a read failed; pass.failure says which
    } kind = no_day;
    TargetDay target = {0, 0}; // unless no_day or undated
    off_t start = 0;           // where the search began
    off_t met_offset = 0;      // with met
};

// Names the target day of `source` and scans the writer forward from
// resume_offset for its record, until a record meets the day or, by day
// number and year, has passed it. When one meets it, resume_offset moves
// there: the next search starts at this target, whether or not it changes.
// Sets scan_end to where the search stopped.
TargetSearch find_target(CorrectionPass &pass, const DayRecord &source);

// The nine indices a correction writes: the source's kp_27day and
// ap_27day, bit for bit, in the order of planetary_kp and planetary_ap. Two
// sets are the same values exactly when these bytes are.
inline void corrected_indices(const DayRecord &source,
                              unsigned char (&indices)[record_format::kCorrectedLength]) {
    memcpy(indices, source.bytes + record_format::kKp27Day, 2 * record_format::kKpCount);
    memcpy(indices + 2 * record_format::kKpCount, source.bytes + record_format::kAp27Day, 2);
}

// The skip rule: a corrected A of 0 or less marks a day without a
// definitive value, which must not wipe out a real provisional A above 3.
// True when the pass leaves a day whose A is `target_ap` as it is for the
// corrected A `corrected_ap`.
inline bool skip_rule_holds(int corrected_ap, int target_ap) {
    return corrected_ap <= 0 && target_ap > 3;
}
// The same for `source`'s 27-day values over the record `target`.
inline bool skip_rule_holds(const DayRecord &source, const DayRecord &target) {
    return skip_rule_holds(ap_27day(source), planetary_ap(target));
}

// The second half: unless the skip rule holds or the met record's nine
// indices already equal the source's 27-day values, copies those values
// over them and writes them back where the record stands. Returns
// rewritten, with the target's stored date, only once the write has
// succeeded.
StepResult correct_target(CorrectionPass &pass, const DayRecord &source, off_t met_offset);

// The per-record step of the run: find_target, then correct_target when it
// met its day.
StepResult process_source_record(CorrectionPass &pass, const DayRecord &source);
