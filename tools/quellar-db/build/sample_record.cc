/*
 * Builds a day's record with the same bytes on every run, since filler and sample choices are
 * hashes of the day number and nothing is random. carried_day gives the day whose row belongs in
 * build_record's met. build_record picks the values for both sets of indices, and make_record lays
 * them over the filler.
 */
#include "build/sample_record.h"

#include "correct/calendar.h"
#include "correct/correction.h"
#include "correct/kp_scale.h"

using namespace record_format;

uint32_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

namespace {

void put_date(DayRecord &r, int64_t days) {
    CivilDate c = civil_from_days(days);
    put_i16(r, kDayOfYear, static_cast<int16_t>(ordinal_day(c.year, c.month, c.day)));
    put_i16(r, kMonth, static_cast<int16_t>(c.month));
    put_i16(r, kDay, static_cast<int16_t>(c.day));
    put_i16(r, kYear, static_cast<int16_t>(two_digit_year(c.year)));
}

void put_indices(DayRecord &r, size_t kp_offset, size_t ap_offset, const Indices &v) {
    for (size_t i = 0; i < kKpCount; ++i)
        put_i16(r, kp_offset + 2 * i, v.kp[i]);
    put_i16(r, ap_offset, v.ap);
}

Indices no_values(int64_t days) {
    Indices none;
    for (size_t i = 0; i < kKpCount; ++i)
        none.kp[i] = -1;
    // The same hash as in sample_lacks_values, so the Ap tested there against the skip rule is the
    // one make_record writes.
    none.ap = static_cast<int16_t>(mix(static_cast<uint64_t>(days) ^ 0xab5e) & 1 ? -1 : 0);
    return none;
}

} // namespace

int64_t carried_day(int64_t days) {
    // A record holding just the date goes through target_date, so the two-digit year wraps here as
    // it does in the pass.
    DayRecord r = {};
    put_date(r, days);
    std::optional<TargetDay> t = target_date(r);
    if (!t) {
        CivilDate c = civil_from_days(days);
        return days - lag_days(c.year, c.month, c.day);
    }
    // Day of year counts from 1: year 70, day 32 gives 0 + 32 - 1 = 31, which is 1970-02-01.
    return days_from_civil(full_year(t->year), 1, 1) + t->day_of_year - 1;
}

Indices stand_in(const Indices &indices, int64_t days) {
    Indices v = indices;
    uint32_t h = mix(static_cast<uint64_t>(days) ^ 0x5eed);
    if (h % 3 == 0) {
        // A hash of 48 divides by 3, and 48 >> 4 = 3 picks kp[3].
        size_t i = (h >> 4) % kKpCount;
        // One step up, or down from the top of the scale.
        int up = kp_step(v.kp[i], 1);
        v.kp[i] = static_cast<int16_t>(up >= 0 ? up : kp_step(v.kp[i], -1));
        v.ap = static_cast<int16_t>(daily_ap(v.kp));
    }
    return v;
}

bool sample_lacks_values(int64_t days, int16_t target_ap) {
    if (mix(static_cast<uint64_t>(days) ^ 0xab5e) % 97 != 0)
        return false;
    // Copied over a quiet day, the markers would be a fault of the
    // database, not a sample of one.
    return skip_rule_holds(no_values(days).ap, target_ap);
}

DayRecord make_record(int64_t days, const Indices &own, const Indices *carried) {
    // Left unset, as the filler loop writes every byte; the fields must come after it.
    DayRecord r;
    // Filler first; the bytes 10, 13 and 26 (newline, carriage return and
    // the DOS end-of-file mark) stand in every record.
    for (size_t i = 0; i < kRecordSize; ++i)
        r.bytes[i] = static_cast<unsigned char>(mix(static_cast<uint64_t>(days) * kRecordSize + i));
    r.bytes[8] = 10;
    r.bytes[9] = 13;
    r.bytes[10] = 26;
    r.bytes[kRecordSize - 1] = 26;
    put_date(r, days);
    put_indices(r, kPlanetaryKp, kPlanetaryAp, own);
    put_indices(r, kKp27Day, kAp27Day, carried != nullptr ? *carried : no_values(days));
    return r;
}

DayRecord build_record(const DayIndices &day, const DayIndices *met, bool sample) {
    auto built = [sample](const DayIndices &d) { return sample ? stand_in(d.v, d.days) : d.v; };
    Indices carried = {};
    bool have = met != nullptr;
    if (have) {
        Indices met_built = built(*met);
        carried = met->definitive ? met->v : met_built;
        // The skip rule is tried on the Ap as built, which is what the met record holds.
        have = !(sample && sample_lacks_values(day.days, met_built.ap));
    }
    return make_record(day.days, built(day), have ? &carried : nullptr);
}
