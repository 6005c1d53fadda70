#include "sample_record.h"

#include "correct/calendar.h"
#include "correct/correction.h"

using namespace record_format;

uint32_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

int64_t carried_day(int64_t days) {
    CivilDate c = civil_from_days(days);
    return days - lag_days(c.year, c.month, c.day);
}

Indices provisional(const Indices &definitive, int64_t days) {
    Indices v = definitive;
    uint32_t h = mix(static_cast<uint64_t>(days) ^ 0x5eed);
    if (h % 3 == 0) {
        size_t i = (h >> 4) % kKpCount;
        v.kp[i] = static_cast<int16_t>(v.kp[i] >= 87 ? v.kp[i] - 3 : v.kp[i] + 3);
        v.ap = static_cast<int16_t>(v.ap + 2);
    }
    return v;
}

namespace {

void put_indices(DayRecord &r, size_t kp_offset, size_t ap_offset, const Indices &v) {
    for (size_t i = 0; i < kKpCount; ++i)
        put_i16(r, kp_offset + 2 * i, v.kp[i]);
    put_i16(r, ap_offset, v.ap);
}

// Whether the pass's skip rule keeps the 27-day values of `source` off a
// day whose own A is `target_ap`.
bool kept_off(const DayRecord &source, int16_t target_ap) {
    DayRecord target = {};
    set_planetary_ap(target, target_ap);
    return skip_rule_holds(source, target);
}

} // namespace

DayRecord make_record(int64_t days, const Indices &own, const Indices *corrected) {
    DayRecord r;
    // Filler first; the bytes 10, 13 and 26 (newline, carriage return and
    // the DOS end-of-file mark) stand in every record.
    for (size_t i = 0; i < kRecordSize; ++i)
        r.bytes[i] = static_cast<unsigned char>(mix(static_cast<uint64_t>(days) * kRecordSize + i));
    r.bytes[8] = 10;
    r.bytes[9] = 13;
    r.bytes[10] = 26;
    r.bytes[kRecordSize - 1] = 26;

    CivilDate c = civil_from_days(days);
    put_i16(r, kDayOfYear, static_cast<int16_t>(ordinal_day(c.year, c.month, c.day)));
    put_i16(r, kMonth, static_cast<int16_t>(c.month));
    put_i16(r, kDay, static_cast<int16_t>(c.day));
    put_i16(r, kYear, static_cast<int16_t>(((c.year % 100) + 100) % 100));
    put_indices(r, kPlanetaryKp, kPlanetaryAp, provisional(own, days));

    Indices none;
    for (size_t i = 0; i < kKpCount; ++i)
        none.kp[i] = -1;
    uint32_t h = mix(static_cast<uint64_t>(days) ^ 0xab5e);
    none.ap = static_cast<int16_t>(h & 1 ? -1 : 0);
    put_indices(r, kKp27Day, kAp27Day, none);
    // About one day in 97 has no corrected values yet, but only where the
    // pass leaves its day alone: copied over a quiet day, the markers would
    // be a fault of the database, not a sample of one.
    bool absent = corrected == nullptr ||
                  (h % 97 == 0 && kept_off(r, provisional(*corrected, carried_day(days)).ap));
    if (!absent)
        put_indices(r, kKp27Day, kAp27Day, *corrected);
    return r;
}
