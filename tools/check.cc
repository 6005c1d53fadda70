// quellar-db check.
//
// The pass takes on trust that the records stand in date order, one a day,
// with real dates, and it says nothing when they do not. check walks the
// file as the pass's walk does and, for each record, runs the pass's own
// target rule and search (find_target) through the pass's cache, never
// followed by a write. So what it says a record does to the pass is what
// the pass does, and the records it names as left uncorrected are those
// that no search of the pass meets although their corrected values are
// due. The 27-day values that the pass would copy over a record it meets
// are tested as one day's indices (correct/kp_scale.h). The reads are the
// pass's: each block once for a file in order, more where searches run
// ahead or miss; the first 100 records are looked at once more first, to
// tell whether the file is a daily database at all.
//
// Memory: the cache, tables of the 36,525 days that two-digit years can
// name, 8 bytes per record, and the findings, which are kept until the end
// so that they can be told in record order, a run of one kind as one line.
#include "check.h"

#include "correct/calendar.h"
#include "correct/correction.h"
#include "correct/kp_scale.h"
#include "db/record_io.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using record_format::kCorrectedLength;
using record_format::kKpCount;
using record_format::kRecordSize;

namespace {

// A record's number and its stored date, which begin every finding line.
struct Stamp {
    uint64_t record;
    int year, month, day, day_of_year;
};

Stamp stamp_of(uint64_t record, const DayRecord &r) {
    return {record, year(r), month(r), day(r), day_of_year(r)};
}

// ---- dates, with two-digit years read as the pass reads them ----

constexpr long kDays = 36525; // 1950-01-01 to 2049-12-31
const int64_t kFirstDay = days_from_civil(1950, 1, 1);

// Days from 1950-01-01 to 1 January of each two-digit year, and the
// length of each year: asked for several times a record.
struct YearTable {
    long first[100];
    int length[100];
    YearTable() {
        for (int yy = 0; yy < 100; ++yy) {
            first[yy] = static_cast<long>(days_from_civil(full_year(yy), 1, 1) - kFirstDay);
            length[yy] = is_leap_year(full_year(yy)) ? 366 : 365;
        }
    }
};
const YearTable kYears;

int days_in_year(int yy) {
    return kYears.length[yy];
}

// Days from 1950-01-01 to day `doy` of `yy`, or -1 when that is no day of
// the century. This is the day a search for (doy, yy) meets.
long serial_day(int yy, int doy) {
    if (yy < 0 || yy > 99 || doy < 1 || doy > kYears.length[yy])
        return -1;
    return kYears.first[yy] + doy - 1;
}

CivilDate civil_of_serial(int64_t serial) {
    return civil_from_days(kFirstDay + serial);
}

struct Ymd {
    char text[24];
};

Ymd ymd(int yy, int mm, int dd) {
    Ymd s;
    snprintf(s.text, sizeof s.text, "%02d/%02d/%02d", yy, mm, dd);
    return s;
}

Ymd ymd(const Stamp &s) {
    return ymd(s.year, s.month, s.day);
}

Ymd ymd_of_serial(int64_t serial) {
    CivilDate c = civil_of_serial(serial);
    return ymd(static_cast<int>(c.year % 100), c.month, c.day);
}

// A target day as the pass names it: its year and day number.
Ymd named(TargetDay t) {
    Ymd s;
    snprintf(s.text, sizeof s.text, "%02d/%03d", t.year, t.day_of_year);
    return s;
}

// A record that holds only the date given, as stored, for the pass's own
// rules to look at.
DayRecord record_dated(int yy, int mm, int dd, int doy) {
    DayRecord r = {};
    put_i16(r, record_format::kDayOfYear, static_cast<int16_t>(doy));
    put_i16(r, record_format::kMonth, static_cast<int16_t>(mm));
    put_i16(r, record_format::kDay, static_cast<int16_t>(dd));
    put_i16(r, record_format::kYear, static_cast<int16_t>(yy));
    return r;
}

// The day whose record carries the corrected values of day `serial`, found
// with the pass's own rule: the record of the day 26 days on, or 27, whose
// target_date names it. -1 when no day names it.
long carrier_of(long serial) {
    CivilDate own = civil_of_serial(serial);
    TargetDay wanted{static_cast<int16_t>(ordinal_day(own.year, own.month, own.day)),
                     static_cast<int16_t>(own.year % 100)};
    for (long lag : {26L, 27L}) {
        CivilDate c = civil_of_serial(serial + lag);
        std::optional<TargetDay> t = target_date(record_dated(
            static_cast<int>(c.year % 100), c.month, c.day, ordinal_day(c.year, c.month, c.day)));
        if (t && t->day_of_year == wanted.day_of_year && t->year == wanted.year)
            return serial + lag;
    }
    return -1;
}

// ---- text ----

struct Text {
    char buf[512] = "";
    size_t len = 0;
    int items = 0;

    // Adds one item, after ", " when there is one before it; what does not
    // fit is cut.
    __attribute__((format(printf, 2, 3))) void item(const char *format, ...) {
        if (items++ > 0 && len + 2 < sizeof buf) {
            memcpy(buf + len, ", ", 3);
            len += 2;
        }
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf + len, sizeof buf - len, format, ap);
        va_end(ap);
        len += strlen(buf + len);
    }
};

const char *plural(int64_t n, const char *one, const char *many) {
    return n == 1 ? one : many;
}

// Whether a stored date is a real day of the century with its own day
// number: what date_problems finds nothing wrong with, without its text.
bool date_is_sound(const Stamp &d) {
    if (d.year < 0 || d.year > 99 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    int64_t y = full_year(d.year);
    return d.day <= days_in_month(y, d.month) && ordinal_day(y, d.month, d.day) == d.day_of_year;
}

// Each way in which a stored date is no real day of the century, or that
// its day number disagrees with it; nothing for a sound date.
Text date_problems(const Stamp &d) {
    Text t;
    bool year_ok = d.year >= 0 && d.year <= 99;
    bool month_ok = d.month >= 1 && d.month <= 12;
    if (!year_ok)
        t.item("year %d is not 0-99", d.year);
    if (!month_ok)
        t.item("month %d is not 1-12", d.month);
    // Without a year, February may have 29 days.
    int last_day = month_ok ? days_in_month(year_ok ? full_year(d.year) : 2000, d.month) : 31;
    if (d.day < 1 || d.day > last_day)
        t.item("day of month %d is not 1-%d", d.day, last_day);
    int last_number = year_ok ? days_in_year(d.year) : 366;
    if (d.day_of_year < 1 || d.day_of_year > last_number)
        t.item("day number %d is not 1-%d", d.day_of_year, last_number);
    if (t.items == 0) {
        int n = ordinal_day(full_year(d.year), d.month, d.day);
        if (n != d.day_of_year)
            t.item("day number %d is not that of %s, day %d", d.day_of_year, ymd(d).text, n);
    }
    return t;
}

// ---- findings ----
//
// Each finding belongs to a record; consecutive records with the same
// finding make one line. The common findings are kept as numbers and
// written out only once per run of records, so that a file of many damaged
// records costs little; the rare ones are written at once.

enum Kind {
    kImpossible,  // p: year, month, day, day number; p[4]: 1 when a search meets it
    kOutOfOrder,  // text
    kSameDay,     // p[0], rel[0]: the earlier record; p[1]: 1 for a run of one record's day
    kGap,         // text
    kSearch,      // text: what the record's search does in the pass
    kNotIndices,  // p: verdict kind, value, ap sum, first and last target's date; rel[0]: target
    kUncorrected, // p[0]: the reason; see write_uncorrected
    kTrailing,    // text
};

enum Reason {
    kCarrierMissing,    // rel[1]: the carrier's day
    kCarrierImpossible, // rel[0]: the record standing as carrier; rel[1]: the carrier's day
    kSearchStartsPast,  // rel[0]: the carrier; p[1]: the record its search starts at
    kSearchStopsBefore, // rel[0]: the carrier
    kSecondCopy,        // rel[0]: the copy that the pass corrects
};

struct Finding {
    Stamp first, last;
    Kind kind;
    int64_t p[5] = {};
    // Numbers that run on with the record number, kept as their distance
    // from the first record's number (see set_rel and rel_at).
    int64_t rel[2] = {};
    // With a finding told in words: its text in Findings::texts; else -1.
    // Kept apart, so that a finding is plain numbers and cheap to make.
    int32_t text = -1;
};

// A finding of `kind` about the one record `s`.
Finding finding_at(const Stamp &s, Kind kind) {
    Finding f;
    f.first = f.last = s;
    f.kind = kind;
    return f;
}

bool continues(const Finding &run, const Finding &f) {
    if (run.kind != f.kind || run.text >= 0 || f.text >= 0 || f.first.record != run.last.record + 1)
        return false;
    // Records that repeat the days of a run of earlier ones, or all the day
    // of one earlier record (a file of one date).
    if (run.kind == kSameDay) {
        bool one_record = run.p[0] == f.p[0];
        if (run.p[1] != 0)
            return one_record;
        return run.rel[0] == f.rel[0] || (run.first.record == run.last.record && one_record);
    }
    // Values that fail the one test, copied over records that run on with
    // their sources.
    if (run.kind == kNotIndices)
        return run.p[0] == f.p[0] && run.rel[0] == f.rel[0];
    for (size_t i = 0; i < 5; ++i)
        if (run.p[i] != f.p[i])
            return false;
    return run.rel[0] == f.rel[0] && run.rel[1] == f.rel[1];
}

void set_rel(Finding &f, size_t i, int64_t value) {
    f.rel[i] = value - static_cast<int64_t>(f.first.record);
}

// The number at the run's first record.
int64_t rel_at(const Finding &f, size_t i) {
    return f.rel[i] + static_cast<int64_t>(f.first.record);
}

struct Findings {
    std::vector<std::string> texts;
    std::vector<Finding> done;
    Finding open[kTrailing + 1];
    bool is_open[kTrailing + 1] = {};

    // Adds `f`, of one record or a run of them, after every finding of its
    // kind that begins before it.
    void add(const Finding &f) {
        if (is_open[f.kind] && continues(open[f.kind], f)) {
            Finding &run = open[f.kind];
            if (run.kind == kSameDay && run.p[0] == f.p[0])
                run.p[1] = 1;
            if (run.kind == kNotIndices)
                run.p[4] = f.p[4];
            run.last = f.last;
            return;
        }
        if (is_open[f.kind])
            done.push_back(open[f.kind]);
        open[f.kind] = f;
        is_open[f.kind] = true;
    }

    // The open run of `kind` when it ends at the record before `record`.
    Finding *run_before(Kind kind, uint64_t record) {
        return is_open[kind] && open[kind].last.record + 1 == record ? &open[kind] : nullptr;
    }

    // All of them, in record order, and for one record in the order of Kind.
    std::vector<Finding> &sorted() {
        for (size_t k = 0; k <= kTrailing; ++k)
            if (is_open[k])
                done.push_back(open[k]);
        std::stable_sort(done.begin(), done.end(), [](const Finding &a, const Finding &b) {
            return a.first.record != b.first.record ? a.first.record < b.first.record
                                                    : a.kind < b.kind;
        });
        return done;
    }
};

__attribute__((format(printf, 4, 5))) void add_text(Findings &fs, const Stamp &s, Kind kind,
                                                    const char *format, ...) {
    Finding f = finding_at(s, kind);
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    f.text = static_cast<int32_t>(fs.texts.size());
    fs.texts.emplace_back(buf);
    fs.add(f);
}

// ---- the pass over this file ----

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
    int64_t not_indices = 0; // of those, the values that are not one day's indices
    uint64_t overrun = 0;    // times the file's length the searches scanned when check stopped them
    uint64_t overrun_at = 0; // the record after whose search that was
};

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
    DayHandle searcher;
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
    unsigned char met_values[kCorrectedLength]; // as stored, in the order a rewrite writes them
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

RecordFact &fact_of(Check &c, uint64_t record) {
    if (record >= c.facts.size())
        c.facts.resize(record + 1);
    return c.facts[record];
}

// What the record's date makes of it. Whether a search met it stays: a
// search may have met it ahead of the walk.
void set_date_fact(Check &c, uint64_t record, long serial, bool sound) {
    RecordFact &fact = fact_of(c, record);
    fact.serial = static_cast<int32_t>(serial);
    fact.sound = sound;
}

// A record that holds the day of an earlier one, `earlier`.
void note_same_day(Check &c, const Stamp &s, int64_t earlier) {
    ++c.n.same_day;
    // A file of one date repeats one record's day in every record: the run
    // is extended without a finding of its own.
    Finding *run = c.findings.run_before(kSameDay, s.record);
    if (run != nullptr && run->p[1] != 0 && run->p[0] == earlier) {
        run->last = s;
        return;
    }
    Finding f = finding_at(s, kSameDay);
    f.p[0] = earlier;
    set_rel(f, 0, earlier);
    c.findings.add(f);
}

// The record's own date: its problems as the pass treats them, its order,
// whether its day came before.
void examine_date(Check &c, const Stamp &s, const DayRecord &r) {
    // A damaged file may hold one date many times over in a row: what the
    // date is is worked out once for the run.
    DateClass &k = c.last_date;
    uint64_t key;
    memcpy(&key, r.bytes, sizeof key);
    if (k.known && k.key == key && k.sound && c.previous.record + 1 == s.record &&
        c.have_previous) {
        // The date of the sound record just before: the same day again, in
        // order, and nothing else new to tell of it.
        set_date_fact(c, s.record, k.day, true);
        note_same_day(c, s, static_cast<int64_t>(c.holder[static_cast<size_t>(k.day)] - 1));
        c.previous = s;
        return;
    }
    if (!k.known || k.key != key)
        k = {true, key, date_is_possible(r), date_is_sound(s), serial_day(s.year, s.day_of_year),
             -2};
    const bool possible = k.possible;
    const long day = k.day;
    // Only a record that check itself calls sound counts as one whose
    // corrected values are due, or as the file's latest date.
    const bool counts = k.sound;
    set_date_fact(c, s.record, counts ? day : -1, counts);
    if (counts && day > c.latest_possible)
        c.latest_possible = day;

    if (!k.sound) {
        Finding f = finding_at(s, kImpossible);
        f.p[0] = s.year;
        f.p[1] = s.month;
        f.p[2] = s.day;
        f.p[3] = s.day_of_year;
        // Whether a search meets a record that only a search can make
        // count is known at the end; until then it stands alone.
        if (!possible && s.day_of_year >= 1 && s.day_of_year <= 366)
            f.p[4] = static_cast<int64_t>(s.record) + 2;
        c.findings.add(f);
        ++c.n.impossible;
        return;
    }
    if (c.have_previous && day < c.previous_day) {
        add_text(c.findings, s, kOutOfOrder, "out of date order: after %s (record %" PRIu64 ")",
                 ymd(c.previous).text, c.previous.record);
        ++c.n.out_of_order;
    }
    uint64_t &holder = c.holder[static_cast<size_t>(day)];
    if (holder != 0)
        note_same_day(c, s, static_cast<int64_t>(holder - 1));
    else
        holder = s.record + 1;
    c.have_previous = true;
    c.previous = s;
    c.previous_day = day;
    if (day < c.first_day)
        c.first_day = day;
    if (day > c.last_day)
        c.last_day = day;
}

// A stored date in one number, as a finding keeps it.
int64_t packed_date(const DayRecord &r) {
    return static_cast<int64_t>(static_cast<uint16_t>(year(r))) << 32 |
           static_cast<int64_t>(static_cast<uint16_t>(month(r))) << 16 |
           static_cast<int64_t>(static_cast<uint16_t>(day(r)));
}

Ymd ymd_of_packed(int64_t packed) {
    return ymd(static_cast<int16_t>(packed >> 32 & 0xffff),
               static_cast<int16_t>(packed >> 16 & 0xffff), static_cast<int16_t>(packed & 0xffff));
}

// The source's 27-day values, which its search met in record `m`, unless
// the skip rule leaves `met` alone: whether they are one day's indices.
void judge_copied(Check &c, const Stamp &s, const DayRecord &r, const DayRecord &met, uint64_t m) {
    if (skip_rule_holds(r, met))
        return;
    ++c.n.copied;
    int16_t kp[kKpCount];
    for (size_t i = 0; i < kKpCount; ++i)
        kp[i] = kp_27day(r, i);
    IndexVerdict v = judge_indices(kp, ap_27day(r));
    if (v.kind == IndexVerdict::indices)
        return;
    ++c.n.not_indices;
    Finding f = finding_at(s, kNotIndices);
    f.p[0] = v.kind;
    f.p[1] = v.value;
    f.p[2] = v.ap_sum;
    f.p[3] = f.p[4] = packed_date(met);
    set_rel(f, 0, static_cast<int64_t>(m));
    c.findings.add(f);
}

void close_jump(Check &c) {
    Jump &j = c.jump;
    if (!j.open)
        return;
    j.open = false;
    if (j.ahead == 0 && j.misses == 0)
        return;
    Text t;
    if (j.ahead > 0)
        t.item("%" PRId64 " more %s a record ahead of %s own", j.ahead,
               plural(j.ahead, "search meets", "searches meet"), plural(j.ahead, "its", "their"));
    if (j.misses == 1)
        t.item("1 search misses the day it names, %s", ymd_of_serial(j.earliest).text);
    else if (j.misses > 1)
        t.item("%" PRId64 " searches miss the day they name, %s to %s", j.misses,
               ymd_of_serial(j.earliest).text, ymd_of_serial(j.latest).text);
    add_text(c.findings, j.source, kSearch, "in the pass: after it, %s", t.buf);
}

// The pass's own first half of the step for the record: the day it names,
// the search for it, and the move of where the next search starts.
bool examine_search(Check &c, const Stamp &s, const DayRecord &r, int &err) {
    if (!c.following)
        return true;
    TargetSearch found = find_target(c.pass, r);
    if (found.kind == TargetSearch::failed) {
        err = c.pass.failure.err;
        return false;
    }
    if (found.kind == TargetSearch::no_day || found.kind == TargetSearch::undated)
        return true;
    c.scanned += static_cast<uint64_t>(c.pass.scan_end - found.start);
    // The day named depends on the source's date alone, known for its run.
    long &target = c.last_date.target;
    if (target == -2)
        target = serial_day(found.target.year, found.target.day_of_year);
    if (target >= 0 && c.carrier[static_cast<size_t>(target)].carrier == 0)
        c.carrier[static_cast<size_t>(target)] = {s.record + 1,
                                                  static_cast<uint64_t>(found.start) / kRecordSize};
    if (found.kind == TargetSearch::missed) {
        if (target < 0 || c.holder[static_cast<size_t>(target)] == 0)
            return true;
        ++c.n.misses;
        Jump &j = c.jump;
        if (j.open) {
            if (j.misses++ == 0 || target < j.earliest)
                j.earliest = target;
            if (j.misses == 1 || target > j.latest)
                j.latest = target;
        }
        return true;
    }

    const uint64_t m = static_cast<uint64_t>(found.met_offset) / kRecordSize;
    const DayRecord &met = *c.pass.target;
    fact_of(c, m).met = true;
    long met_day = serial_day(year(met), day_of_year(met));
    if (met_day >= 0 && c.met_holder[static_cast<size_t>(met_day)] == 0)
        c.met_holder[static_cast<size_t>(met_day)] = m + 1;
    bool ahead = m > s.record;
    if (!ahead)
        close_jump(c);
    if (ahead && c.jump.open) {
        ++c.jump.ahead;
    } else if (ahead) {
        add_text(c.findings, s, kSearch,
                 "in the pass: names %s and its search meets %s (record %" PRIu64 "), %" PRIu64
                 " %s ahead of it; the searches after it start there",
                 named(found.target).text, ymd(year(met), month(met), day(met)).text, m,
                 m - s.record, plural(static_cast<int64_t>(m - s.record), "record", "records"));
        c.jump = Jump();
        c.jump.open = true;
        c.jump.source = s;
    }
    c.n.ahead += ahead;
    judge_copied(c, s, r, met, m);
    // resume_offset never moves back, so two searches that meet one record
    // come one after the other among the searches that meet.
    // The source is pinned, so it is still there after its search.
    unsigned char values[kCorrectedLength];
    corrected_indices(r, values);
    if (c.have_met && m == c.met_record && memcmp(values, c.met_values, sizeof values) != 0) {
        add_text(c.findings, s, kSearch,
                 "in the pass: its search meets %s (record %" PRIu64 ") as that of record %" PRIu64
                 " did, with other corrected values: a second run may change it again",
                 ymd(year(met), month(met), day(met)).text, m, c.met_by);
        ++c.n.met_again;
    }
    c.have_met = true;
    c.met_record = m;
    c.met_by = s.record;
    memcpy(c.met_values, values, sizeof values);
    return true;
}

void watch_budget(Check &c, const Stamp &s) {
    if (!c.following || c.scanned <= c.budget)
        return;
    c.following = false;
    close_jump(c);
    c.n.overrun = c.scanned / c.length;
    c.n.overrun_at = s.record;
    add_text(c.findings, s, kSearch,
             "in the pass: the searches up to here have scanned %" PRIu64
             " times the file's length; check follows them no further",
             c.n.overrun);
}

// One line for each run of days missing between the first day and the
// last, told at the record that holds the day after it.
void find_gaps(Check &c) {
    for (long day = c.first_day; day <= c.last_day; ++day) {
        if (c.holder[static_cast<size_t>(day)] != 0)
            continue;
        long begin = day;
        while (c.holder[static_cast<size_t>(day)] == 0)
            ++day;
        long missing = day - begin;
        uint64_t k = c.holder[static_cast<size_t>(day)] - 1;
        CivilDate after = civil_of_serial(day);
        Stamp s{k, static_cast<int>(after.year % 100), after.month, after.day,
                ordinal_day(after.year, after.month, after.day)};
        if (missing == 1)
            add_text(c.findings, s, kGap, "1 day missing before it, %s", ymd_of_serial(begin).text);
        else
            add_text(c.findings, s, kGap, "%ld days missing before it, %s to %s", missing,
                     ymd_of_serial(begin).text, ymd_of_serial(day - 1).text);
        ++c.n.gaps;
        c.n.gap_days += missing;
    }
}

// The record that stands where the carrier of day `carrier_day` would, if
// every record from the last day held before it on has an impossible date;
// else none (-1).
int64_t impossible_carrier(const Check &c, long carrier_day) {
    for (long back = 1; back <= 366 && carrier_day - back >= 0; ++back) {
        uint64_t h = c.holder[static_cast<size_t>(carrier_day - back)];
        if (h == 0)
            continue;
        uint64_t k = h - 1 + static_cast<uint64_t>(back);
        if (k >= c.records)
            return -1;
        for (uint64_t i = h; i <= k; ++i)
            if (c.facts[i].sound)
                return -1;
        return static_cast<int64_t>(k);
    }
    return -1;
}

// Every record whose date is sound (a real day with its own day number:
// one that check calls impossible is told of as such), that no search met,
// and whose
// corrected values are due: the day that carries them is not after the
// latest sound date in the file.
void find_uncorrected(Check &c) {
    // Records of one day come together in a damaged file: the carrier's day
    // is worked out once for them.
    long last_serial = -1, last_carrier = -1;
    for (uint64_t k = 0; k < c.records; ++k) {
        const RecordFact &fact = c.facts[k];
        if (!fact.sound || fact.met)
            continue;
        if (fact.serial != last_serial) {
            last_serial = fact.serial;
            last_carrier = carrier_of(fact.serial);
        }
        long carrier_day = last_carrier;
        if (carrier_day < 0 || carrier_day > c.latest_possible)
            continue;
        Finding f;
        CivilDate own = civil_of_serial(fact.serial);
        f.first = f.last = {k, static_cast<int>(own.year % 100), own.month, own.day,
                            ordinal_day(own.year, own.month, own.day)};
        f.kind = kUncorrected;
        const size_t day = static_cast<size_t>(fact.serial);
        const CarrierSearch &cs = c.carrier[day];
        if (c.met_holder[day] != 0) {
            f.p[0] = kSecondCopy;
            set_rel(f, 0, static_cast<int64_t>(c.met_holder[day] - 1));
        } else if (cs.carrier != 0) {
            set_rel(f, 0, static_cast<int64_t>(cs.carrier - 1));
            if (cs.start > k) {
                f.p[0] = kSearchStartsPast;
                f.p[1] = static_cast<int64_t>(cs.start);
            } else {
                f.p[0] = kSearchStopsBefore;
            }
        } else {
            int64_t standing = impossible_carrier(c, carrier_day);
            f.p[0] = standing >= 0 ? kCarrierImpossible : kCarrierMissing;
            if (standing >= 0)
                set_rel(f, 0, standing);
            set_rel(f, 1, carrier_day);
        }
        c.findings.add(f);
        ++c.n.uncorrected;
    }
}

// ---- output ----

void write_impossible(FILE *out, const Finding &f, bool many) {
    Stamp s{0, static_cast<int>(f.p[0]), static_cast<int>(f.p[1]), static_cast<int>(f.p[2]),
            static_cast<int>(f.p[3])};
    fprintf(out, "impossible %s: %s; ", many ? "dates" : "date", date_problems(s).buf);
    // What the pass makes of it, by its own rule.
    if (date_is_possible(record_dated(s.year, s.month, s.day, s.day_of_year))) {
        fprintf(out, "the pass takes %s as day %d of %02d", many ? "them" : "it", s.day_of_year,
                s.year);
        return;
    }
    fprintf(out, "%s no day as a source", many ? "they name" : "it names");
    if (s.day_of_year < 1 || s.day_of_year > 366)
        fputs(many ? ", and no search can meet them" : ", and no search can meet it", out);
    else if (f.p[4] > 0)
        fprintf(out, ", but %s as day %d of %02d, and the pass corrects %s as that day",
                many ? "searches meet them" : "a search meets it", s.day_of_year, s.year,
                many ? "them" : "it");
    else
        fprintf(out, ", and no search meets %s, though one could as day %d of %02d",
                many ? "them" : "it", s.day_of_year, s.year);
}

// "records A-B" or "record A" of a number that runs on with the records.
void write_records(FILE *out, const Finding &f, int64_t first, bool many) {
    if (many)
        fprintf(out, "records %" PRId64 "-%" PRId64, first,
                first + static_cast<int64_t>(f.last.record - f.first.record));
    else
        fprintf(out, "record %" PRId64, first);
}

void write_uncorrected(FILE *out, const Finding &f, bool many) {
    const int64_t span = static_cast<int64_t>(f.last.record - f.first.record);
    fputs("the pass leaves ", out);
    fputs(many ? "them" : "it", out);
    fputs(" uncorrected: ", out);
    switch (f.p[0]) {
    case kCarrierMissing:
        if (many)
            fprintf(out, "their carriers, %s to %s, are missing", ymd_of_serial(rel_at(f, 1)).text,
                    ymd_of_serial(rel_at(f, 1) + span).text);
        else
            fprintf(out, "its carrier, %s, is missing", ymd_of_serial(rel_at(f, 1)).text);
        break;
    case kCarrierImpossible:
        if (many)
            fprintf(out, "their carriers, %s to %s, would be ", ymd_of_serial(rel_at(f, 1)).text,
                    ymd_of_serial(rel_at(f, 1) + span).text);
        else
            fprintf(out, "its carrier, %s, would be ", ymd_of_serial(rel_at(f, 1)).text);
        write_records(out, f, rel_at(f, 0), many);
        fputs(many ? ", whose dates are impossible" : ", whose date is impossible", out);
        break;
    case kSearchStartsPast:
    case kSearchStopsBefore:
        fputs(many ? "their carriers, " : "its carrier, ", out);
        write_records(out, f, rel_at(f, 0), many);
        fprintf(out, ", %s, but %s", many ? "name them" : "names it",
                many ? "their searches" : "its search");
        if (f.p[0] == kSearchStartsPast)
            fprintf(out, " %s past %s, at record %" PRId64, many ? "start" : "starts",
                    many ? "them" : "it", f.p[1]);
        else
            fprintf(out, " %s before %s", many ? "stop" : "stops", many ? "them" : "it");
        break;
    case kSecondCopy:
        fprintf(out, "%s of %s the pass corrects in ", many ? "second copies" : "a second copy",
                many ? "days" : "a day");
        write_records(out, f, rel_at(f, 0), many);
        break;
    }
}

void write_not_indices(FILE *out, const Finding &f, bool many) {
    fputs(many ? "their 27-day values are not indices (" : "its 27-day values are not indices (",
          out);
    if (f.p[0] == IndexVerdict::kp_off_scale && many)
        fputs("a Kp of each is not on the Kp scale", out);
    else if (f.p[0] == IndexVerdict::kp_off_scale)
        fprintf(out, "Kp %" PRId64 " is not on the Kp scale", f.p[1]);
    else if (many)
        fputs("the Ap of each is more than 0.5 from the mean of the ap its Kp stand for", out);
    else
        fprintf(out, "Ap %" PRId64 " is more than 0.5 from %g, the mean of the ap its Kp stand for",
                f.p[1], static_cast<double>(f.p[2]) / 8);
    fputs("); the pass would copy them over ", out);
    write_records(out, f, rel_at(f, 0), many);
    if (many)
        fprintf(out, ", %s to %s", ymd_of_packed(f.p[3]).text, ymd_of_packed(f.p[4]).text);
    else
        fprintf(out, ", %s", ymd_of_packed(f.p[3]).text);
}

void write_finding(FILE *out, const Finding &f, const std::vector<std::string> &texts) {
    const Stamp &s = f.first;
    const uint64_t count = f.last.record - f.first.record + 1;
    const bool many = count > 1;
    if (f.kind == kTrailing)
        fprintf(out, "record %" PRIu64 " at offset %" PRIu64 ": ", s.record,
                s.record * kRecordSize);
    else if (many) {
        // Records all of one date give it once.
        Ymd from = ymd(s), to = ymd(f.last);
        bool one_date = strcmp(from.text, to.text) == 0;
        fprintf(out,
                "records %" PRIu64 "-%" PRIu64 " at offsets %" PRIu64 "-%" PRIu64
                ", %s%s%s, %" PRIu64 " records: ",
                s.record, f.last.record, s.record * kRecordSize, f.last.record * kRecordSize,
                one_date ? "all " : "", from.text,
                one_date ? "" : (std::string(" to ") + to.text).c_str(), count);
    } else
        fprintf(out, "record %" PRIu64 " at offset %" PRIu64 ", %02d/%02d/%02d day %d: ", s.record,
                s.record * kRecordSize, s.year, s.month, s.day, s.day_of_year);
    switch (f.kind) {
    case kImpossible:
        write_impossible(out, f, many);
        break;
    case kSameDay:
        if (f.p[1] != 0) {
            fprintf(out, "the same day as record %" PRId64, f.p[0]);
            break;
        }
        fputs(many ? "the same days as " : "the same day as ", out);
        write_records(out, f, rel_at(f, 0), many);
        break;
    case kUncorrected:
        write_uncorrected(out, f, many);
        break;
    case kNotIndices:
        write_not_indices(out, f, many);
        break;
    case kOutOfOrder:
    case kGap:
    case kSearch:
    case kTrailing:
        fputs(texts[static_cast<size_t>(f.text)].c_str(), out);
        break;
    }
    fputc('\n', out);
}

// Whether the 27-day values are judged as Kp in tenths: unless fewer than
// 90% of those the pass would copy pass the test, when they are stored on
// some other scale and would drown the rest in findings.
bool values_judged(const Counts &n) {
    return 10 * (n.copied - n.not_indices) >= 9 * n.copied;
}

bool anything_found(const Check &c) {
    const Counts &n = c.n;
    const int64_t not_indices = values_judged(n) ? n.not_indices : 0;
    return c.records == 0 || n.out_of_order + n.same_day + n.impossible + n.gaps +
                                     n.trailing_bytes + n.ahead + n.met_again + n.misses +
                                     not_indices + n.uncorrected + static_cast<int64_t>(n.overrun) >
                                 0;
}

void write_summary(const Check &c, FILE *out) {
    const Counts &n = c.n;
    fprintf(out, "%" PRIu64 " %s: ", c.records,
            plural(static_cast<long>(c.records), "record", "records"));
    if (c.records == 0 && n.trailing_bytes == 0) {
        fputs("the file holds no records\n", out);
        return;
    }
    if (!anything_found(c)) {
        fputs("nothing found\n", out);
        return;
    }
    Text t;
    if (c.records == 0)
        t.item("the file holds no records");
    if (n.out_of_order > 0)
        t.item("%" PRId64 " out of date order", n.out_of_order);
    if (n.same_day > 0)
        t.item("%" PRId64 " %s an earlier record's day", n.same_day,
               plural(n.same_day, "repeats", "repeat"));
    if (n.impossible > 0)
        t.item("%" PRId64 " impossible %s", n.impossible, plural(n.impossible, "date", "dates"));
    if (n.gaps == 1)
        t.item("1 gap of %" PRId64 " %s", n.gap_days, plural(n.gap_days, "day", "days"));
    else if (n.gaps > 1)
        t.item("%" PRId64 " gaps of %" PRId64 " days in all", n.gaps, n.gap_days);
    if (n.trailing_bytes > 0)
        t.item("a trailing piece of %" PRId64 " %s", n.trailing_bytes,
               plural(n.trailing_bytes, "byte", "bytes"));
    if (n.ahead > 0)
        t.item("%" PRId64 " %s a record ahead of %s own", n.ahead,
               plural(n.ahead, "search meets", "searches meet"), plural(n.ahead, "its", "their"));
    if (n.met_again > 0)
        t.item("%" PRId64 " %s the record met before with other corrected values", n.met_again,
               plural(n.met_again, "search meets", "searches meet"));
    if (n.misses > 0)
        t.item("%" PRId64 " %s a day the file holds", n.misses,
               plural(n.misses, "search misses", "searches miss"));
    if (n.not_indices > 0 && values_judged(n))
        t.item("%" PRId64 " %s 27-day values that are not indices", n.not_indices,
               plural(n.not_indices, "carries", "carry"));
    if (n.overrun > 0)
        t.item("searches that scan the file %" PRIu64 " times over by record %" PRIu64, n.overrun,
               n.overrun_at);
    fputs(t.buf, out);
    if (n.overrun > 0)
        fputs("; what the pass leaves uncorrected is not worked out", out);
    else if (n.uncorrected > 0)
        fprintf(out, "; the pass leaves %" PRId64 " %s uncorrected", n.uncorrected,
                plural(n.uncorrected, "record", "records"));
    fputc('\n', out);
}

int fail(FILE *err, const char *path, const char *reason) {
    fprintf(err, "quellar-db: %s: %s\n", path, reason);
    return kDbExitFailure;
}

// The first records that tell whether a file is a daily database at all.
constexpr uint64_t kFirstRecords = 100;

// Of the file's first kFirstRecords records (all, in a shorter file), how
// many there are and how many have impossible dates; false, with errno,
// when a read fails.
bool count_first_dates(DayHandle &reader, uint64_t &looked, uint64_t &impossible) {
    looked = impossible = 0;
    DayRecord buffer;
    for (off_t at = 0; looked < kFirstRecords; at += static_cast<off_t>(kRecordSize)) {
        ssize_t count;
        const DayRecord *r = view_day_record(reader, at, buffer, count);
        if (count < 0)
            return false;
        if (r == nullptr)
            return true;
        impossible += !date_is_sound(stamp_of(looked, *r));
        ++looked;
    }
    return true;
}

// The one line for a file that is no daily database: more than half of the
// records counted have impossible dates.
void write_not_a_database(FILE *err, const char *path, uint64_t looked, uint64_t impossible) {
    fprintf(err, "quellar-db: %s: not a daily database: ", path);
    if (looked == 1)
        fputs("its one record has an impossible date\n", err);
    else
        fprintf(err, "%" PRIu64 " of its %s%" PRIu64 " records have impossible dates\n", impossible,
                looked == kFirstRecords ? "first " : "", looked);
}

} // namespace

namespace {

// The check of the file open as `f`, which it leaves open.
int check_open_file(SysCalls &calls, const OpenedDayFile &f, const char *path, FILE *out,
                    FILE *err) {
    // The check's tables and the cache are made once, on the heap.
    std::unique_ptr<Check> made(new Check());
    Check &c = *made;
    std::unique_ptr<BlockCache, void (*)(BlockCache *)> cache(BlockCache::make(),
                                                              BlockCache::destroy);
    c.length = static_cast<uint64_t>(f.info.size);
    c.budget = 16 * c.length + (uint64_t{4} << 30);
    c.facts.resize(c.length / kRecordSize);
    if (!c.holder.made() || !c.met_holder.made() || !c.carrier.made())
        return fail(err, path, strerror(ENOMEM));
    if (cache)
        cache->reset(calls, f.fd, f.info.size);
    // Both handles read through the cache, as in the pass.
    c.reader = DayHandle{&calls, f.fd, cache.get()};
    c.searcher = DayHandle{&calls, f.fd, cache.get()};
    c.pass.handle = &c.searcher;
    uint64_t looked, impossible;
    if (!count_first_dates(c.reader, looked, impossible))
        return fail(err, path, strerror(errno));
    if (2 * impossible > looked) {
        write_not_a_database(err, path, looked, impossible);
        return kDbExitFailure;
    }
    DayRecord buffer;
    int read_err = 0;
    for (;;) {
        // The next record in file order, looked at where the cache holds
        // it and pinned there while searches read other blocks, as the
        // walk does.
        ssize_t count;
        const DayRecord *r = view_day_record(c.reader, c.at, buffer, count,
                                             BlockCache::kPin | BlockCache::kPastEndSeen);
        if (count < 0) {
            read_err = errno;
            break;
        }
        if (count == 0)
            break;
        c.at += count;
        if (r == nullptr) {
            Stamp s{c.records, 0, 0, 0, 0};
            add_text(c.findings, s, kTrailing,
                     "last %lld %s not a whole record; the pass leaves %s alone",
                     static_cast<long long>(count), count == 1 ? "byte is" : "bytes are",
                     count == 1 ? "it" : "them");
            c.n.trailing_bytes = count;
            break;
        }
        Stamp s = stamp_of(c.records++, *r);
        examine_date(c, s, *r);
        if (!examine_search(c, s, *r, read_err))
            break;
        watch_budget(c, s);
    }
    if (read_err != 0)
        return fail(err, path, strerror(read_err));

    close_jump(c);
    find_gaps(c);
    if (c.following)
        find_uncorrected(c);
    // Now that every search is known, the impossible records that only a
    // search can make count may join their neighbours.
    Findings lines;
    for (Finding &x : c.findings.sorted()) {
        if (x.kind == kImpossible && x.p[4] != 0)
            x.p[4] = c.facts[x.first.record].met ? 1 : -1;
        lines.add(x);
    }
    const bool judged = values_judged(c.n);
    for (const Finding &x : lines.sorted())
        if (judged || x.kind != kNotIndices)
            write_finding(out, x, c.findings.texts);
    if (!judged)
        fprintf(out,
                "the 27-day values that the pass would copy are not Kp in tenths: %" PRId64
                " of %" PRId64 " are indices; they are not judged\n",
                c.n.copied - c.n.not_indices, c.n.copied);
    write_summary(c, out);
    return anything_found(c) ? kDbExitFailure : kDbExitOk;
}

} // namespace

int check_database(SysCalls &calls, const char *path, FILE *out, FILE *err) {
    OpenedDayFile f = open_day_file(calls, path, Access::read);
    switch (f.outcome) {
    case OpenedDayFile::opened:
        break;
    case OpenedDayFile::open_failed:
    case OpenedDayFile::stat_failed:
        return fail(err, path, strerror(f.err));
    case OpenedDayFile::not_regular:
        return fail(err, path, "not a regular file");
    }
    // Check keeps a few bytes for each record, which a file of a few
    // hundred gigabytes may not find: that is a failure to say, not a crash.
    int status;
    try {
        status = check_open_file(calls, f, path, out, err);
    } catch (const std::bad_alloc &) {
        status = fail(err, path, strerror(ENOMEM));
    }
    sys_close(calls, f.fd);
    return status;
}
