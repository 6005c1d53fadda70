#include "check/check_analysis.h"

#include "check/check_findings.h"
#include "check/check_state.h"
#include "correct/correction.h"
#include "correct/kp_scale.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using record_format::kCorrectedLength;
using record_format::kKpCount;
using record_format::kRecordSize;

namespace checking {

namespace {

Stamp stamp_of(uint64_t record, const DayRecord &r) {
    return {record, year(r), month(r), day(r), day_of_year(r)};
}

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
void note_same_day(Check &c, const Stamp &s, uint64_t earlier) {
    ++c.n.same_day;
    // A file of one date repeats one record's day in every record: the run
    // is extended without a finding of its own.
    Finding *run = c.findings.run_before(kSameDay, s.record);
    if (run != nullptr) {
        const SameDay &r = std::get<SameDay>(run->what);
        if (r.of_one_record && r.earlier == earlier) {
            run->last = s;
            return;
        }
    }
    c.findings.add(finding_at(s, SameDay{earlier}));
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
        note_same_day(c, s, c.holder[static_cast<size_t>(k.day)] - 1);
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
        Impossible what{s.year, s.month, s.day, s.day_of_year};
        // Whether a search meets a record that only a search can make
        // count is known at the end; until then it stands alone.
        if (!possible && s.day_of_year >= 1 && s.day_of_year <= 366)
            what.searched = static_cast<int64_t>(s.record) + 2;
        c.findings.add(finding_at(s, what));
        ++c.n.impossible;
        return;
    }
    if (c.have_previous && day < c.previous_day) {
        c.findings.add(lone_finding(s, OutOfOrder{c.previous}));
        ++c.n.out_of_order;
    }
    uint64_t &holder = c.holder[static_cast<size_t>(day)];
    if (holder != 0)
        note_same_day(c, s, holder - 1);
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

StoredDate stored_date(const DayRecord &r) {
    return {year(r), month(r), day(r)};
}

// One set of nine values of `r`, its own indices or its 27-day values,
// judged in tenths and counted towards the file's scale; `markers` says
// whether they are the no-value markers.
IndexVerdict judge_set(Check &c, const DayRecord &r, bool own, bool &markers) {
    int16_t kp[kKpCount];
    for (size_t i = 0; i < kKpCount; ++i)
        kp[i] = own ? planetary_kp(r, i) : kp_27day(r, i);
    const int ap = own ? planetary_ap(r) : ap_27day(r);
    IndexVerdict v = c.n.scales.judge(kp, ap);
    markers = v.kind != IndexVerdict::indices && are_no_value_markers(kp, ap);
    return v;
}

// Values of one record that fail as `v` says.
FailedSet failed_set(const IndexVerdict &v) {
    FailedSet f;
    f.verdict = v.kind;
    f.lowest = f.highest = v.value;
    f.ap_sum = v.ap_sum;
    return f;
}

// The record's own nine indices: whether they are one day's indices. The
// no-value markers of a day with no values are no finding.
void judge_own(Check &c, const Stamp &s, const DayRecord &r) {
    bool markers;
    IndexVerdict v = judge_set(c, r, true, markers);
    if (v.kind == IndexVerdict::indices || markers)
        return;
    ++c.n.own_not_indices;
    c.findings.add(finding_at(s, OwnNotIndices{failed_set(v)}));
}

// The source's 27-day values, which its search met in record `m`, unless
// the skip rule leaves `met` alone: whether they are one day's indices.
void judge_copied(Check &c, const Stamp &s, const DayRecord &r, const DayRecord &met, uint64_t m) {
    if (skip_rule_holds(r, met))
        return;
    ++c.n.copied;
    bool markers;
    IndexVerdict v = judge_set(c, r, false, markers);
    if (v.kind == IndexVerdict::indices)
        return;
    ++c.n.not_indices;
    c.n.markers += markers;
    NotIndices what;
    what.values = failed_set(v);
    what.first_target = what.last_target = stored_date(met);
    what.markers = markers;
    what.target = Along::of(static_cast<int64_t>(m), s);
    c.findings.add(finding_at(s, what));
}

void close_jump(Check &c) {
    Jump &j = c.jump;
    if (!j.open)
        return;
    j.open = false;
    if (j.ahead == 0 && j.misses == 0)
        return;
    c.findings.add(lone_finding(j.source, AfterJump{j.ahead, j.misses, j.earliest, j.latest}));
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
        c.findings.add(lone_finding(
            s, MetAhead{found.target.year, found.target.day_of_year, stored_date(met), m}));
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
        c.findings.add(lone_finding(s, MetAgain{stored_date(met), m, c.met_by}));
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
    c.findings.add(lone_finding(s, Overrun{c.n.overrun}));
}

// The file's first kFirstRecords records that hold a date (all, in a
// shorter file), and those before them that hold none; false, with errno,
// when a read fails. A file of no dates is read to its end.
bool count_first_dates(DayHandle &reader, FirstDates &first) {
    first = FirstDates();
    DayRecord buffer;
    for (off_t at = 0; first.looked < kFirstRecords; at += static_cast<off_t>(kRecordSize)) {
        ssize_t count;
        const DayRecord *r = view_day_record(reader, at, buffer, count);
        if (count < 0)
            return false;
        if (r == nullptr)
            return true;
        switch (date_bytes(*r)) {
        case DateBytes::zeros:
            ++first.zeros;
            break;
        case DateBytes::ones:
            ++first.ones;
            break;
        case DateBytes::date:
            first.impossible += !date_is_sound(stamp_of(first.looked, *r));
            ++first.looked;
            break;
        }
    }
    return true;
}

// The walk over the records in file order, each looked at where the cache
// holds it and pinned there while searches read other blocks, as the
// pass's walk does. 0, or the errno of a failed read.
int walk(Check &c) {
    DayRecord buffer;
    int read_err = 0;
    for (;;) {
        ssize_t count;
        const DayRecord *r = view_day_record(c.reader, c.at, buffer, count,
                                             BlockCache::kPin | BlockCache::kPastEndSeen);
        if (count < 0)
            return errno;
        if (count == 0)
            return 0;
        c.at += count;
        if (r == nullptr) {
            c.findings.add(lone_finding(Stamp{c.records, 0, 0, 0, 0}, Trailing{count}));
            c.n.trailing_bytes = count;
            return 0;
        }
        Stamp s = stamp_of(c.records++, *r);
        examine_date(c, s, *r);
        judge_own(c, s, *r);
        if (!examine_search(c, s, *r, read_err))
            return read_err;
        watch_budget(c, s);
    }
}

// What is known once the walk is done, and the findings as lines: now
// that every search is known, the impossible records that only a search
// can make count may join their neighbours.
void finish(Check &c, Analysis &a) {
    close_jump(c);
    find_gaps(c);
    if (c.following)
        find_uncorrected(c);
    Findings lines;
    for (Finding &x : c.findings.sorted()) {
        Impossible *i = std::get_if<Impossible>(&x.what);
        if (i != nullptr && i->searched != 0)
            i->searched = c.facts[x.first.record].met ? 1 : -1;
        lines.add(x);
    }
    a.lines = std::move(lines.sorted());
    a.records = c.records;
    a.n = c.n;
}

void analyse(SysCalls &calls, const OpenedDayFile &f, Check &c, BlockCache *cache, Analysis &a) {
    c.length = static_cast<uint64_t>(f.info.size);
    c.budget = 16 * c.length + (uint64_t{4} << 30);
    c.facts.resize(c.length / kRecordSize);
    if (!c.holder.made() || !c.met_holder.made() || !c.carrier.made()) {
        a.err = ENOMEM;
        return;
    }
    if (cache)
        cache->reset(calls, f.fd, f.info.size);
    // Both handles read through the cache, as in the pass.
    c.reader = DayHandle{&calls, f.fd, cache};
    c.read_only = DayHandle{&calls, f.fd, cache};
    c.pass.writer = &c.read_only;
    if (!count_first_dates(c.reader, a.first)) {
        a.err = errno;
        return;
    }
    if (a.first.no_daily_database()) {
        a.no_database = true;
        return;
    }
    a.err = walk(c);
    if (a.err == 0)
        finish(c, a);
}

} // namespace

bool anything_found(const Analysis &a) {
    const Counts &n = a.n;
    return a.records == 0 || n.out_of_order + n.same_day + n.impossible + n.gaps +
                                     n.trailing_bytes + n.ahead + n.met_again + n.misses +
                                     not_indices_found(n) + own_not_indices_found(n) +
                                     n.uncorrected + static_cast<int64_t>(n.overrun) >
                                 0;
}

int read_first_dates(SysCalls &calls, const OpenedDayFile &f, FirstDates &first) {
    DayHandle reader{&calls, f.fd, nullptr};
    return count_first_dates(reader, first) ? 0 : errno;
}

void analyse_file(SysCalls &calls, const OpenedDayFile &f, Analysis &a) {
    // The tables and the cache are made once, on the heap.
    std::unique_ptr<Check> made(new Check());
    std::unique_ptr<BlockCache, void (*)(BlockCache *)> cache(BlockCache::make(),
                                                              BlockCache::destroy);
    analyse(calls, f, *made, cache.get(), a);
}

} // namespace checking
