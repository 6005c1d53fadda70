// quellar-db check's analysis: what a database holds that the pass would
// silently get wrong, as findings in numbers, for check_report.cc to put
// into words. Nothing here writes to a stream.
//
// The pass takes on trust that the records stand in date order, one a day,
// with real dates, and it says nothing when they do not. The analysis walks
// the file as the pass's walk does and, for each record, runs the pass's
// own target rule and search (find_target) through the pass's cache, never
// followed by a write. So what it says a record does to the pass is what
// the pass does, and the records it names as left uncorrected are those
// that no search of the pass meets although their corrected values are
// due. Each record's own indices, and the 27-day values that the pass would
// copy over a record it meets, are tested as one day's indices on the
// file's scale (correct/kp_scale.h): each failure in tenths is kept as a
// finding, and the scale, known once every set is judged, decides which of
// them are told.
#pragma once

#include "check/check_dates.h"
#include "check/check_findings.h"
#include "correct/kp_scale.h"
#include "db/record_io.h"
#include "db/sys.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace checking {

struct Counts {
    int64_t out_of_order = 0;
    int64_t same_day = 0;
    int64_t impossible = 0;
    int64_t gaps = 0;
    int64_t gap_days = 0;
    int64_t trailing_bytes = 0;
    int64_t ahead = 0;       // searches that met a record ahead of their source
    int64_t met_again = 0;   // searches that met the record the one before met, with other values
    int64_t misses = 0;      // searches that missed a day held by an earlier record
    int64_t uncorrected = 0; // records no search meets though their corrected values are due
    int64_t copied = 0;      // 27-day values the pass would copy over a record it meets
    int64_t not_indices = 0; // of those, the values that are not one day's indices in tenths
    int64_t markers = 0;     // of those, the markers of a day with no definitive values
    int64_t own_not_indices = 0; // records whose own indices, no markers, are not indices in tenths
    ScaleTally scales;           // every set judged, towards the file's scale
    uint64_t overrun = 0;    // times the file's length the searches scanned when check stopped them
    uint64_t overrun_at = 0; // the record after whose search that was
};

// The first records that tell whether a file is a daily database at all.
constexpr uint64_t kFirstRecords = 100;

// How the first records that hold a date (DateBytes) tell whether a file
// is a daily database: records that hold none are damage, and are passed
// over.
struct FirstDates {
    uint64_t looked = 0;     // the first kFirstRecords that hold a date (all, in a shorter file)
    uint64_t impossible = 0; // of them, those with impossible dates
    uint64_t zeros = 0, ones = 0; // records passed over before the last of them

    // More than half of them have impossible dates.
    bool no_database() const { return 2 * impossible > looked; }
    // Every record of the file holds no date.
    bool no_date() const { return looked == 0 && zeros + ones > 0; }
    // Either: check tells of nothing else in the file.
    bool no_daily_database() const { return no_database() || no_date(); }
};

// Counts the first records of the file open as `f` (FirstDates), read
// through `calls`, which it leaves open: the decision analyse_file makes
// before it walks, for a command that wants that decision alone. 0, or the
// errno of a failed read.
int read_first_dates(SysCalls &calls, const OpenedDayFile &f, FirstDates &first);

struct Analysis {
    int err = 0; // a read failed or memory ran out: its errno, and nothing else holds
    // The file is no daily database, or no record of it holds a date:
    // nothing but `first` holds.
    bool no_database = false;
    FirstDates first;
    uint64_t records = 0;
    Counts n;
    std::vector<Finding> lines; // in record order, and for one record in the order of Kind
};

// The scale the file holds its indices on, as the sets judged tell it
// (ScaleTally). On another scale every set judged is indices there, so
// that only the no-value markers, which fail on every scale, are findings;
// in tenths every failure is.
inline KpScale file_scale(const Counts &n) {
    return n.scales.scale();
}

// The 27-day values found not to be indices on the file's scale.
inline int64_t not_indices_found(const Counts &n) {
    return file_scale(n) == KpScale::tenths ? n.not_indices : n.markers;
}

// The records whose own indices are found not to be indices on the file's
// scale; the no-value markers are none of them.
inline int64_t own_not_indices_found(const Counts &n) {
    return file_scale(n) == KpScale::tenths ? n.own_not_indices : 0;
}

// Whether the analysis found anything: an empty file is a finding.
bool anything_found(const Analysis &a);

// Analyses the file open as `f`, read through `calls`, which it leaves
// open. The reads are the pass's: each block once for a file in order, more
// where searches run ahead or miss; the first 100 records that hold a
// date, and any before them that hold none, are looked at once more first.
// Memory: the cache, tables of the 36,525 days that two-digit years can
// name, 8 bytes per record, and the findings.
void analyse_file(SysCalls &calls, const OpenedDayFile &f, Analysis &a);

} // namespace checking
