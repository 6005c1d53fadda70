// What check's analysis (check_analysis.cc) keeps while it walks a file,
// for the parts of it in other files: the findings made once the walk is
// done (check_missing.cc).
#pragma once

#include "check/check_analysis.h"
#include "check/check_findings.h"
#include "correct/correction.h"
#include "db/record_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace checking {

// A search that met a record ahead of its source: every later search
// starts there, or further on, until one meets a record behind its own.
struct Jump {
    bool open = false;
    Stamp source;
    int64_t ahead = 0;             // later searches that met a record ahead of theirs too
    int64_t misses = 0;            // later searches that missed a day the file holds
    long earliest = 0, latest = 0; // the days missed, as serial days
};

// What the first search that named a day did.
struct CarrierSearch {
    uint64_t carrier = 0; // 1 + its source record; 0: no search named the day
    uint64_t start = 0;   // the record it started at
};

// A table of `n` zeroed entries from calloc: a large one comes from the
// kernel already zero, so that only the pages used cost anything.
template <typename T> class ZeroTable {
  public:
    explicit ZeroTable(size_t n) : entries_(static_cast<T *>(calloc(n, sizeof(T)))) {}
    ~ZeroTable() { free(entries_); }
    ZeroTable(const ZeroTable &) = delete;
    ZeroTable &operator=(const ZeroTable &) = delete;
    bool made() const { return entries_ != nullptr; }
    T &operator[](size_t i) { return entries_[i]; }
    const T &operator[](size_t i) const { return entries_[i]; }

  private:
    T *entries_;
};

// What a stored date is to the pass and to check: its first 8 bytes (day
// number, month, day, year), and what they make of it.
struct DateClass {
    bool known = false;
    uint64_t key = 0;
    bool possible = false; // date_is_possible
    bool sound = false;    // date_is_sound
    long day = -1;         // serial_day
    long target = -2;      // serial_day of the day it names as a source; -2: not yet known
};

// What check keeps of each record.
struct RecordFact {
    // The day a search meets it as, or -1. A sound record's stored date is
    // this day's, so it need not be kept.
    int32_t serial;
    bool sound; // its date is a real day with its own day number
    bool met;   // a search of the pass met it
};

struct Check {
    DayHandle reader;
    DayHandle read_only; // the file opened for reading: check never writes
    CorrectionPass pass;
    off_t at = 0; // the walk's offset: the next record's

    uint64_t records = 0;
    bool have_previous = false;
    Stamp previous; // the last sound record
    long previous_day = 0;
    long first_day = kDays, last_day = -1; // the days of the sound records
    long latest_possible = -1;             // the latest day a sound date names
    Jump jump;
    // The pass's searches can scan the whole file for every record. Past
    // this many bytes scanned, check stops following them, so that it
    // stays fast on a file on which the pass would not be. A file of
    // two-digit years in order holds at most a century (19 MB); even one
    // whose every 31 December is missing scans less than 2 GB.
    bool following = true;
    uint64_t scanned = 0, budget = 0, length = 0;
    bool have_met = false;
    uint64_t met_record = 0, met_by = 0;
    unsigned char met_values[record_format::kCorrectedLength]; // as stored, in the order a rewrite
                                                               // writes them
    // For each day of the century: 1 + the first sound record that holds
    // it (0: none), 1 + the first record holding it that a search met, and
    // the first search that named it.
    ZeroTable<uint64_t> holder{kDays};
    ZeroTable<uint64_t> met_holder{kDays};
    ZeroTable<CarrierSearch> carrier{kDays};
    // One for each record, grown as the file is (a record met ahead of the
    // walk, or appended during the check).
    std::vector<RecordFact> facts;
    DateClass last_date;
    Findings findings;
    Counts n;
};

// A finding for each run of days missing between the first day and the
// last, at the record that holds the day after it.
void find_gaps(Check &c);

// Every record whose date is sound (a real day with its own day number:
// one that check calls impossible is told of as such), that no search met,
// and whose corrected values are due: the day that carries them is not
// after the latest sound date in the file.
void find_uncorrected(Check &c);

} // namespace checking
