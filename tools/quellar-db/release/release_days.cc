/*
 * Finds days in a merged release, turns record dates and targets into day counts, moves the nine
 * indices in and out of a record, and guards the opening of FILE. Records and releases meet on one
 * scale, days from 1970-01-01, so a day taken from a record can be handed straight to the lookup.
 * The lookup relies on the release being sorted with no day twice.
 */
#include "release/release_days.h"

#include "app/console_text.h"
#include "check/check_analysis.h"
#include "check/check_report.h"
#include "correct/calendar.h"
#include "dates.h"
#include "open_to_read.h"
#include "rows.h"
#include "say.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>

using namespace record_format;

const ReleaseDay *ReleaseDays::find(int64_t day) const {
    if (days.empty() || day < days.front().days)
        return nullptr;
    // One day at most a day, in order: a day stands at its distance from
    // the first, or before it where days are missing; a release is nearly
    // always whole, and then no search is made.
    const size_t at = static_cast<size_t>(
        std::min<int64_t>(day - days.front().days, static_cast<int64_t>(days.size()) - 1));
    if (days[at].days == day)
        return &days[at];
    // The end of the range is itself an element, so `it` can be read even when the search finds
    // nothing. With days 10, 12, 13, 14, day 12 is first tried at index 2 and then found at 1; day
    // 11 stops at 12 and gives null.
    auto it = std::lower_bound(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(at), day,
                               [](const ReleaseDay &d, int64_t x) { return d.days < x; });
    return it->days == day ? &*it : nullptr;
}

// `days` is set only on success, so the result must be tested before it is used.
bool day_of_record(const DayRecord &r, int64_t &days) {
    if (!date_is_possible(r))
        return false;
    const int64_t y = full_year(year(r));
    if (!is_held_year(y) || !is_real_day(y, month(r), day(r)))
        return false;
    days = days_from_civil(y, month(r), day(r));
    return true;
}

bool day_of_target(const TargetDay &t, int64_t &days) {
    const int64_t y = full_year(t.year);
    if (!is_held_year(y) || t.day_of_year < 1 || t.day_of_year > (is_leap_year(y) ? 366 : 365))
        return false;
    // Day numbers start at 1, hence the minus one: day 60 is 29 February in 2024 but 1 March in
    // 2023.
    days = days_from_civil(y, 1, 1) + t.day_of_year - 1;
    return true;
}

// The eight Kp stored from byte `kp` and the Ap at byte `ap`.
static Indices indices_at(const DayRecord &r, size_t kp, size_t ap) {
    Indices v;
    for (size_t i = 0; i < kKpCount; ++i)
        v.kp[i] = get_i16(r, kp + 2 * i);
    v.ap = get_i16(r, ap);
    return v;
}

Indices values_27day(const DayRecord &r) {
    return indices_at(r, kKp27Day, kAp27Day);
}

Indices own_indices(const DayRecord &r) {
    return indices_at(r, kPlanetaryKp, kPlanetaryAp);
}

void carried_fields(const DayRecord &record, const Indices &v,
                    unsigned char (&fields)[kCarriedLength]) {
    // Filling a whole copy lets put_i16 work at record offsets, and the bytes no value covers come
    // along in the final memcpy.
    DayRecord r = record;
    put_i16(r, kAp27Day, v.ap);
    for (size_t i = 0; i < kKpCount; ++i)
        put_i16(r, kKp27Day + 2 * i, v.kp[i]);
    memcpy(fields, r.bytes + kCarriedBegin, kCarriedLength);
}

bool is_own_output(SysCalls &calls, const StandardStreams &streams, const char *path, FILE *out,
                   FILE *err) {
    FileInfo info;
    // A failed stat says nothing and counts as no stream; `info` is read only once filled.
    return sys_stat(calls, path, info) == 0 &&
           report_own_output(own_output(streams, info), kProgramName, path, out, err);
}

bool open_against_release(SysCalls &calls, const StandardStreams &streams,
                          const ReleaseDays &release, const char *path, FILE *out, FILE *err,
                          OpenedDayFile &f) {
    if (!open_to_read(calls, streams, kProgramName, path, out, err, f))
        return false;
    const char *refusal = nullptr;
    for (const FileInfo &input : release.sources)
        if (same_file(input, f.info))
            refusal = "is one of the INPUTs";
    checking::FirstDates first;
    if (refusal == nullptr) {
        int e = checking::read_first_dates(calls, f, first);
        if (e != 0)
            refusal = strerror(e);
    }
    // Only the last branch leaves with the handle open; both refusals fall through to the close.
    if (refusal != nullptr)
        say(err, "%s: %s\n", path, refusal);
    else if (first.no_daily_database())
        checking::write_not_a_database(err, path, first);
    else
        return true;
    sys_close(calls, f.fd);
    return false;
}

char *put_full_date(char *p, int64_t days) {
    CivilDate c = civil_from_days(days);
    *p++ = ',';
    // put_iso_date gives a length, unlike put_number, which gives the new end.
    return p + put_iso_date(p, c.year, c.month, c.day);
}

char *put_values(char *p, const Indices &v) {
    for (size_t i = 0; i < kKpCount; ++i) {
        *p++ = ',';
        p = put_number(p, v.kp[i]);
    }
    *p++ = ',';
    return put_number(p, v.ap);
}

// Prefix "new_" with "kp" and "ap" gives ",new_kp1" to ",new_kp8" and ",new_ap"; the caller ends
// the line.
void put_value_names(FILE *out, const char *prefix, const char *kp, const char *ap) {
    for (size_t i = 1; i <= kKpCount; ++i)
        fprintf(out, ",%s%s%zu", prefix, kp, i);
    fprintf(out, ",%s%s", prefix, ap);
}
