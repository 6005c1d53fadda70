// quellar-db check.
//
// The pass takes on trust that the records stand in date order, one a day,
// with real dates, and it says nothing when they do not. check reads the
// file front to back and reports each record that breaks that trust, each
// run of missing days and a trailing piece. Alongside, it runs the pass's
// own target rule and search over the file, through the pass's cache and
// never followed by a write, so that what it says a record does to the
// pass is what the pass does: a search that meets a record ahead of its
// source makes every later search start there, and the searches that then
// miss a day the file holds are counted against it. The reads are the
// pass's: each block once for a file in order, more where searches run
// ahead.
//
// Memory is fixed whatever the file's length: the cache, and one table of
// the 36,525 days that two-digit years can name.
#include "check.h"

#include "correct/calendar.h"
#include "correct/correction.h"
#include "db/record_io.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>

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

// ---- the pass over this file ----
//
// Everything check learns from the pass's library is in this section: the
// walk's sequential read, and the pass's target rule and search followed by
// the move of resume_offset that the pass makes when a search meets its day.

struct PassView {
    DayHandle reader;
    DayHandle searcher;
    off_t at = 0; // the walk's offset: the next record's
    CorrectionPass pass;
};

// Both handles read through `cache`, as in the pass.
void open_pass_view(PassView &v, SysCalls &calls, BlockCache *cache, int fd, off_t length) {
    if (cache != nullptr)
        cache->reset(calls, fd, length);
    v.reader = DayHandle{&calls, fd, cache};
    v.searcher = DayHandle{&calls, fd, cache};
    v.at = 0;
    v.pass = CorrectionPass();
    v.pass.writer = &v.searcher;
}

// The next record in file order, looked at where the cache holds it and
// pinned there while searches read other blocks, as the walk does.
// `count` is as read_day_record returns it.
const DayRecord *next_record(PassView &v, DayRecord &buffer, ssize_t &count) {
    const DayRecord *r = view_day_record(v.reader, v.at, buffer, count,
                                         BlockCache::kPin | BlockCache::kPastEndSeen);
    if (count > 0)
        v.at += count;
    return r;
}

struct Search {
    enum Kind { no_day, met, not_met, failed } kind;
    TargetDay target;
    uint64_t start;   // the record the search began at
    uint64_t scanned; // bytes from where it began to where it stopped
    Stamp found;      // with met: the record it met
    int err;          // with failed
};

// The pass's own step for `source` up to the comparison: the day it names,
// the search for it, and the move of where the next search starts.
Search search_like_the_pass(PassView &v, const DayRecord &source) {
    Search s{};
    TargetSearch found = find_target(v.pass, source);
    s.target = found.target;
    s.start = static_cast<uint64_t>(found.start) / kRecordSize;
    switch (found.kind) {
    case TargetSearch::no_day:
    case TargetSearch::undated:
        s.kind = Search::no_day;
        return s;
    case TargetSearch::failed:
        s.kind = Search::failed;
        s.err = v.pass.failure.err;
        return s;
    case TargetSearch::missed:
        s.kind = Search::not_met;
        break;
    case TargetSearch::met:
        s.kind = Search::met;
        s.found = stamp_of(static_cast<uint64_t>(found.met_offset) / kRecordSize, *v.pass.target);
        break;
    }
    s.scanned = static_cast<uint64_t>(v.pass.scan_end - found.start);
    return s;
}

// ---- dates, with two-digit years read as the pass reads them ----

constexpr long kDays = 36525; // 1950-01-01 to 2049-12-31
const int64_t kFirstDay = days_from_civil(1950, 1, 1);

int days_in_year(int yy) {
    return is_leap_year(full_year(yy)) ? 366 : 365;
}

// Days from 1950-01-01 to day `doy` of `yy`, or -1 when that is no day of
// the century.
long serial_day(int yy, int doy) {
    if (yy < 0 || yy > 99 || doy < 1 || doy > days_in_year(yy))
        return -1;
    return static_cast<long>(days_from_civil(full_year(yy), 1, 1) - kFirstDay) + doy - 1;
}

Stamp date_of_serial(long serial, uint64_t record) {
    CivilDate c = civil_from_days(kFirstDay + serial);
    return {record, static_cast<int>(c.year % 100), c.month, c.day,
            ordinal_day(c.year, c.month, c.day)};
}

// ---- text ----

struct Text {
    char buf[512] = "";
    size_t len = 0;
    int items = 0;

    // Adds one item, after ", " when there is one before it; what does not
    // fit is cut.
    __attribute__((format(printf, 2, 3))) void item(const char *format, ...) {
        if (items++ > 0)
            append(", ");
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf + len, sizeof buf - len, format, ap);
        va_end(ap);
        len += strlen(buf + len);
    }

  private:
    void append(const char *s) {
        snprintf(buf + len, sizeof buf - len, "%s", s);
        len += strlen(buf + len);
    }
};

// "1 day" or "3 days".
const char *plural(long n, const char *one, const char *many) {
    return n == 1 ? one : many;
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

Ymd ymd_of_serial(long serial) {
    return ymd(date_of_serial(serial, 0));
}

// A target day as the pass names it: its year and day number.
Ymd named(TargetDay t) {
    Ymd s;
    snprintf(s.text, sizeof s.text, "%02d/%03d", t.year, t.day_of_year);
    return s;
}

// ---- the check ----

void set_bit(uint64_t *bits, long i, bool on = true) {
    uint64_t mask = uint64_t{1} << (i % 64);
    bits[i / 64] = on ? bits[i / 64] | mask : bits[i / 64] & ~mask;
}

bool bit(const uint64_t *bits, long i) {
    return (bits[i / 64] >> (i % 64) & 1) != 0;
}

struct Counts {
    long out_of_order = 0;
    long same_day = 0;
    long impossible = 0;
    long gaps = 0;
    long gap_days = 0;
    long trailing_bytes = 0;
    long ahead = 0;          // searches that met a record ahead of their source
    long met_again = 0;      // searches that met the record the one before met, with other values
    long misses = 0;         // searches that missed a day held by an earlier record
    long uncorrected = 0;    // records such searches missed and none met
    uint64_t overrun = 0;    // times the file's length the searches scanned when check stopped them
    uint64_t overrun_at = 0; // the record after whose search that was
};

// A search that met a record ahead of its source: every later search
// starts there, or further on, until one meets a record behind its own.
struct Jump {
    bool open = false;
    Stamp source;
    long ahead = 0;                // later searches that met a record ahead of theirs too
    long misses = 0;               // later searches that missed a day the file holds
    long earliest = 0, latest = 0; // the days missed, as serial days
};

struct Check {
    FILE *out;
    PassView view;
    uint64_t records = 0;
    bool have_previous = false;
    Stamp previous; // the last sound record
    long previous_day = 0;
    long first_day = kDays, last_day = -1; // the days of the sound records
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
    // For each day of the century: 1 + the number of the last sound record that
    // holds it (0: none so far), whether a search has met that record, and
    // whether a search that named its day has missed it.
    uint64_t holder[kDays] = {};
    uint64_t holder_met[(kDays + 63) / 64] = {};
    uint64_t holder_missed[(kDays + 63) / 64] = {};
    int16_t met_values[kKpCount + 1]; // the corrected values of the source that met it
    Counts n;
};

// "record K at offset B, YY/MM/DD day D: ", then the line itself.
void begin_line(Check &c, const Stamp &s) {
    fprintf(c.out, "record %" PRIu64 " at offset %" PRIu64 ", %02d/%02d/%02d day %d: ", s.record,
            s.record * kRecordSize, s.year, s.month, s.day, s.day_of_year);
}

__attribute__((format(printf, 3, 4))) void line(Check &c, const Stamp &s, const char *format, ...) {
    begin_line(c, s);
    va_list ap;
    va_start(ap, format);
    vfprintf(c.out, format, ap);
    va_end(ap);
    fputc('\n', c.out);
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

// A record that a search named and missed, and that no search met, stays
// uncorrected; counted when another record takes over its day, or at the end.
void settle_holder(Check &c, long day) {
    if (bit(c.holder_missed, day) && !bit(c.holder_met, day))
        ++c.n.uncorrected;
    set_bit(c.holder_met, day, false);
    set_bit(c.holder_missed, day, false);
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
        t.item("%ld more %s a record ahead of %s own", j.ahead,
               plural(j.ahead, "search meets", "searches meet"), plural(j.ahead, "its", "their"));
    if (j.misses == 1)
        t.item("1 search misses the day it names, %s", ymd_of_serial(j.earliest).text);
    else if (j.misses > 1)
        t.item("%ld searches miss the day they name, %s to %s", j.misses,
               ymd_of_serial(j.earliest).text, ymd_of_serial(j.latest).text);
    line(c, j.source, "in the pass: after it, %s", t.buf);
}

void corrected_values(const DayRecord &r, int16_t *values) {
    for (size_t i = 0; i < kKpCount; ++i)
        values[i] = kp_27day(r, i);
    values[kKpCount] = ap_27day(r);
}

// The record's own date: its problems, its order, whether its day came before.
bool examine_date(Check &c, const Stamp &s) {
    Text problems = date_problems(s);
    if (problems.items > 0) {
        line(c, s, "impossible date: %s", problems.buf);
        ++c.n.impossible;
        return false;
    }
    long day = serial_day(s.year, s.day_of_year);
    if (c.have_previous && day < c.previous_day) {
        line(c, s, "out of date order: after %s (record %" PRIu64 ")", ymd(c.previous).text,
             c.previous.record);
        ++c.n.out_of_order;
    }
    if (c.holder[day] != 0) {
        line(c, s, "the same day as record %" PRIu64, c.holder[day] - 1);
        ++c.n.same_day;
    }
    settle_holder(c, day);
    c.holder[day] = s.record + 1;
    c.have_previous = true;
    c.previous = s;
    c.previous_day = day;
    if (day < c.first_day)
        c.first_day = day;
    if (day > c.last_day)
        c.last_day = day;
    return true;
}

// What the record's search does in the pass. Told for every record whose
// date is impossible, and for any record whose search goes wrong.
bool examine_search(Check &c, const Stamp &s, const DayRecord &r, bool sound, int &err) {
    if (!c.following)
        return true;
    int16_t values[kKpCount + 1];
    corrected_values(r, values);
    Search found = search_like_the_pass(c.view, r);
    c.scanned += found.scanned;
    long target =
        found.kind == Search::no_day ? -1 : serial_day(found.target.year, found.target.day_of_year);
    switch (found.kind) {
    case Search::failed:
        err = found.err;
        return false;
    case Search::no_day:
        if (!sound)
            line(c, s, "in the pass: names no day");
        return true;
    case Search::not_met: {
        uint64_t held = target >= 0 ? c.holder[target] : 0;
        if (held == 0) {
            if (!sound)
                line(c, s, "in the pass: names %s, and its search finds no record of it",
                     named(found.target).text);
            return true;
        }
        uint64_t holding = held - 1;
        ++c.n.misses;
        set_bit(c.holder_missed, target);
        Jump &j = c.jump;
        if (j.open) {
            if (j.misses++ == 0 || target < j.earliest)
                j.earliest = target;
            if (j.misses == 1 || target > j.latest)
                j.latest = target;
        } else if (holding < found.start) {
            line(c, s,
                 "in the pass: names %s, which record %" PRIu64
                 " holds, but its search starts past it, at record %" PRIu64,
                 named(found.target).text, holding, found.start);
        } else {
            line(c, s,
                 "in the pass: names %s, which record %" PRIu64
                 " holds, but its search stops before it",
                 named(found.target).text, holding);
        }
        return true;
    }
    case Search::met:
        break;
    }
    const Stamp &m = found.found;
    long met_day = serial_day(m.year, m.day_of_year);
    if (met_day >= 0 && c.holder[met_day] == m.record + 1)
        set_bit(c.holder_met, met_day);
    bool ahead = m.record > s.record;
    if (!ahead)
        close_jump(c);
    if (ahead && c.jump.open) {
        ++c.jump.ahead;
    } else if (ahead) {
        line(c, s,
             "in the pass: names %s and its search meets %s (record %" PRIu64 "), %" PRIu64
             " %s ahead of it; the searches after it start there",
             named(found.target).text, ymd(m).text, m.record, m.record - s.record,
             plural(static_cast<long>(m.record - s.record), "record", "records"));
        c.jump = Jump();
        c.jump.open = true;
        c.jump.source = s;
    } else if (!sound) {
        line(c, s, "in the pass: names %s and its search meets %s (record %" PRIu64 ")",
             named(found.target).text, ymd(m).text, m.record);
    }
    c.n.ahead += ahead;
    // resume_offset never moves back, so two searches that meet one record
    // come one after the other among the searches that meet.
    if (c.have_met && m.record == c.met_record &&
        memcmp(values, c.met_values, sizeof values) != 0) {
        line(c, s,
             "in the pass: its search meets %s (record %" PRIu64 ") as that of record %" PRIu64
             " did, with other corrected values: a second run may change it again",
             ymd(m).text, m.record, c.met_by);
        ++c.n.met_again;
    }
    c.have_met = true;
    c.met_record = m.record;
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
    line(c, s,
         "in the pass: the searches up to here have scanned %" PRIu64
         " times the file's length; check follows them no further",
         c.n.overrun);
}

// One line for each run of days missing between the first day and the last,
// told at the record that holds the day after it.
void report_gaps(Check &c) {
    for (long day = c.first_day; day <= c.last_day; ++day) {
        if (c.holder[day] != 0)
            continue;
        long begin = day;
        while (c.holder[day] == 0)
            ++day;
        long missing = day - begin;
        Stamp after = date_of_serial(day, c.holder[day] - 1);
        if (missing == 1)
            line(c, after, "1 day missing before it, %s", ymd_of_serial(begin).text);
        else
            line(c, after, "%ld days missing before it, %s to %s", missing,
                 ymd_of_serial(begin).text, ymd_of_serial(day - 1).text);
        ++c.n.gaps;
        c.n.gap_days += missing;
    }
}

bool anything_found(const Counts &n) {
    return n.out_of_order + n.same_day + n.impossible + n.gaps + n.trailing_bytes + n.ahead +
               n.met_again + n.misses + static_cast<long>(n.overrun) >
           0;
}

void summarize(Check &c) {
    const Counts &n = c.n;
    fprintf(c.out, "%" PRIu64 " %s: ", c.records, c.records == 1 ? "record" : "records");
    if (!anything_found(n)) {
        fputs("nothing found\n", c.out);
        return;
    }
    Text t;
    if (n.out_of_order > 0)
        t.item("%ld out of date order", n.out_of_order);
    if (n.same_day > 0)
        t.item("%ld %s an earlier record's day", n.same_day,
               plural(n.same_day, "repeats", "repeat"));
    if (n.impossible > 0)
        t.item("%ld impossible %s", n.impossible, plural(n.impossible, "date", "dates"));
    if (n.gaps == 1)
        t.item("1 gap of %ld %s", n.gap_days, plural(n.gap_days, "day", "days"));
    else if (n.gaps > 1)
        t.item("%ld gaps of %ld days in all", n.gaps, n.gap_days);
    if (n.trailing_bytes > 0)
        t.item("a trailing piece of %ld %s", n.trailing_bytes,
               plural(n.trailing_bytes, "byte", "bytes"));
    if (n.ahead > 0)
        t.item("%ld %s a record ahead of %s own", n.ahead,
               plural(n.ahead, "search meets", "searches meet"), plural(n.ahead, "its", "their"));
    if (n.met_again > 0)
        t.item("%ld %s the record met before with other corrected values", n.met_again,
               plural(n.met_again, "search meets", "searches meet"));
    if (n.misses > 0)
        t.item("%ld %s a day the file holds", n.misses,
               plural(n.misses, "search misses", "searches miss"));
    if (n.overrun > 0)
        t.item("searches that scan the file %" PRIu64 " times over by record %" PRIu64, n.overrun,
               n.overrun_at);
    fputs(t.buf, c.out);
    if (n.uncorrected > 0)
        fprintf(c.out, "; the pass leaves %ld %s uncorrected", n.uncorrected,
                plural(n.uncorrected, "record", "records"));
    fputc('\n', c.out);
}

int fail(FILE *err, const char *path, const char *reason) {
    fprintf(err, "quellar-db: %s: %s\n", path, reason);
    return kDbExitFailure;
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

    // The check's tables and the cache are made once, on the heap.
    std::unique_ptr<Check> made(new Check());
    Check &c = *made;
    std::unique_ptr<BlockCache, void (*)(BlockCache *)> cache(BlockCache::make(),
                                                             BlockCache::destroy);
    c.out = out;
    c.length = static_cast<uint64_t>(f.info.size);
    c.budget = 16 * c.length + (uint64_t{4} << 30);
    open_pass_view(c.view, calls, cache.get(), f.fd, f.info.size);
    DayRecord buffer;
    int read_err = 0;
    for (;;) {
        ssize_t count;
        const DayRecord *r = next_record(c.view, buffer, count);
        if (count < 0) {
            read_err = errno;
            break;
        }
        if (count == 0)
            break;
        if (r == nullptr) {
            fprintf(out,
                    "record %" PRIu64 " at offset %" PRIu64
                    ": last %zd bytes are not a whole record; the pass leaves them alone\n",
                    c.records, c.records * kRecordSize, count);
            c.n.trailing_bytes = count;
            break;
        }
        Stamp s = stamp_of(c.records++, *r);
        bool sound = examine_date(c, s);
        if (!examine_search(c, s, *r, sound, read_err))
            break;
        watch_budget(c, s);
    }
    sys_close(calls, f.fd);
    if (read_err != 0)
        return fail(err, path, strerror(read_err));

    close_jump(c);
    for (long day = 0; day < kDays; ++day)
        settle_holder(c, day);
    report_gaps(c);
    summarize(c);
    return anything_found(c.n) ? kDbExitFailure : kDbExitOk;
}
