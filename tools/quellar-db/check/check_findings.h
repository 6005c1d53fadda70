// quellar-db check's findings, one struct for each kind, and how the
// analysis gathers them: consecutive records with the same finding make
// one run, told as one line.
#pragma once

#include "check/check_dates.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace checking {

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

// The finding `what` about the one record `s`.
template <typename What> Finding finding_at(const Stamp &s, const What &what) {
    return Finding{s, s, What::kind, false, what};
}
// One that never joins a run.
template <typename What> Finding lone_finding(const Stamp &s, const What &what) {
    return Finding{s, s, What::kind, true, what};
}

class Findings {
  public:
    // Adds `f`, of one record or a run of them, after every finding of its
    // kind that begins before it; it joins the open run of its kind when
    // it goes on from it.
    void add(const Finding &f);

    // The open run of `kind` when it ends at the record before `record`.
    Finding *run_before(Kind kind, uint64_t record);

    // All of them, in record order, and for one record in the order of Kind.
    std::vector<Finding> &sorted();

  private:
    std::vector<Finding> done_;
    Finding open_[kTrailing + 1];
    bool is_open_[kTrailing + 1] = {};
};

} // namespace checking
