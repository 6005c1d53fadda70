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
#include "correct/kp_scale.h"
#include "db/record_io.h"
#include "db/sys.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace checking {

// ---- findings ----
//
// Each finding belongs to a record; consecutive records with the same
// finding make one line, unless it stands alone. Each kind of finding is a
// struct of its own; Kind orders the findings of one record.

enum Kind {
    kImpossible,
    kOutOfOrder,
    kSameDay,
    kGap,
    kSearch, // what a record's search does in the pass, of several kinds
    kOwnNotIndices,
    kNotIndices,
    kUncorrected,
    kTrailing,
};

// A number that runs on with the record number, as a record number named
// by each record of a run: kept as its distance from the number of the
// run's first record, so that records naming one after the other join.
struct Along {
    int64_t from_first = 0;

    static Along of(int64_t value, const Stamp &first) {
        return {value - static_cast<int64_t>(first.record)};
    }
    // The number at the run's first record `first`.
    int64_t at(const Stamp &first) const { return from_first + static_cast<int64_t>(first.record); }
    bool operator==(const Along &o) const { return from_first == o.from_first; }
};

// A date as a record stores it, unchecked.
struct StoredDate {
    int year = 0, month = 0, day = 0;
};

// A stored date that is no sound date.
struct Impossible {
    static constexpr Kind kind = kImpossible;
    int year, month, day, day_of_year;
    // For a date that only a search can make count: 1 when one met the
    // record, -1 when none did; 0 for any other date. Until the walk ends,
    // 2 + the record, so that it joins no run.
    int64_t searched = 0;
    bool operator==(const Impossible &o) const {
        return year == o.year && month == o.month && day == o.day && day_of_year == o.day_of_year &&
               searched == o.searched;
    }
};

// A sound date before that of the sound record before it, `after`.
struct OutOfOrder {
    static constexpr Kind kind = kOutOfOrder;
    Stamp after;
};

// A record that holds the day of an earlier one.
struct SameDay {
    static constexpr Kind kind = kSameDay;
    uint64_t earlier; // the earlier record, at the run's first record
    // Every record of the run repeats the day of the one record `earlier`
    // (a file of one date), rather than the days of a run of records.
    bool of_one_record = false;
};

// Days missing from the file before the record.
struct Gap {
    static constexpr Kind kind = kGap;
    int64_t days;   // how many
    long first_day; // the first of them, as a serial day
};

// A search that meets a record ahead of its source; the searches after it
// start there.
struct MetAhead {
    static constexpr Kind kind = kSearch;
    int named_year, named_day_of_year; // the day the source names
    StoredDate met;                    // the date of the record met
    uint64_t met_record;
};

// What the searches after a MetAhead did, until one met a record behind
// its own source.
struct AfterJump {
    static constexpr Kind kind = kSearch;
    int64_t ahead;         // searches that met a record ahead of theirs too
    int64_t misses;        // searches that missed a day the file holds
    long earliest, latest; // the days missed, as serial days
};

// A search that meets the record that the one before met, with other
// corrected values.
struct MetAgain {
    static constexpr Kind kind = kSearch;
    StoredDate met; // the date of the record met
    uint64_t met_record;
    uint64_t met_before_by; // the source whose search met it before
};

// The searches up to the record have scanned the file so many times over
// that check follows them no further.
struct Overrun {
    static constexpr Kind kind = kSearch;
    uint64_t times; // times the file's length they scanned
};

// Nine values that are not one day's indices in tenths (IndexVerdict), and
// for a run, the range of the failing values.
struct FailedSet {
    int verdict = 0;                 // an IndexVerdict kind
    int64_t lowest = 0, highest = 0; // the failing value, the lowest and highest of a run
    int64_t ap_sum = 0;              // the first record's sum of the ap its Kp stand for
    bool ap_sums_differ = false;     // another record of the run has another sum
};

// A record's own indices, no markers, that are not indices in tenths.
struct OwnNotIndices {
    static constexpr Kind kind = kOwnNotIndices;
    FailedSet values;
};

// 27-day values, that the pass would copy over the record its search
// meets, that are not indices in tenths.
struct NotIndices {
    static constexpr Kind kind = kNotIndices;
    FailedSet values;
    StoredDate first_target, last_target; // the dates of the records met, first and last
    bool markers = false;                 // the no-value markers of a day with no values
    Along target;                         // the record met
};

// Why a record is left uncorrected.
enum Reason {
    kCarrierMissing,    // no record holds the carrier's day
    kCarrierImpossible, // the record standing as carrier has an impossible date
    kSearchStartsPast,  // the carrier's search starts past the record
    kSearchStopsBefore, // the carrier's search stops before the record
    kSecondCopy,        // the record holds a day again that the pass corrects elsewhere
};

// A record no search meets though its corrected values are due.
struct Uncorrected {
    static constexpr Kind kind = kUncorrected;
    Reason reason;
    Along carrier;            // the carrier, the record standing as one, or the copy corrected
    Along carrier_day;        // the carrier's day, for kCarrierMissing and kCarrierImpossible
    int64_t search_start = 0; // for kSearchStartsPast: the record the carrier's search starts at
    bool operator==(const Uncorrected &o) const {
        return reason == o.reason && carrier == o.carrier && carrier_day == o.carrier_day &&
               search_start == o.search_start;
    }
};

// Bytes after the last whole record.
struct Trailing {
    static constexpr Kind kind = kTrailing;
    int64_t bytes;
};

using FindingWhat =
    std::variant<Impossible, OutOfOrder, SameDay, Gap, MetAhead, AfterJump, MetAgain, Overrun,
                 OwnNotIndices, NotIndices, Uncorrected, Trailing>;

struct Finding {
    Stamp first, last;
    Kind kind;
    bool alone; // never part of a run
    FindingWhat what;
};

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
