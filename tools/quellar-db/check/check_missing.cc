// The findings check makes once its walk is done: the days missing from
// the file, and the records no search of the pass meets although their
// corrected values are due.
#include "check/check_state.h"

#include "check/check_analysis.h"
#include "check/check_findings.h"
#include "correct/calendar.h"

#include <cstdint>

namespace checking {

// The record that stands where the carrier of day `carrier_day` would, if
// every record from the last day held before it on has an impossible date;
// else none (-1).
static int64_t impossible_carrier(const Check &c, long carrier_day) {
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
        Stamp s{k, two_digit_year(after.year), after.month, after.day,
                ordinal_day(after.year, after.month, after.day)};
        c.findings.add(lone_finding(s, Gap{missing, begin}));
        ++c.n.gaps;
        c.n.gap_days += missing;
    }
}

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
        CivilDate own = civil_of_serial(fact.serial);
        const Stamp s{k, two_digit_year(own.year), own.month, own.day,
                      ordinal_day(own.year, own.month, own.day)};
        const size_t day = static_cast<size_t>(fact.serial);
        const CarrierSearch &cs = c.carrier[day];
        Uncorrected u{};
        if (c.met_holder[day] != 0) {
            u.reason = kSecondCopy;
            u.carrier = Along::of(static_cast<int64_t>(c.met_holder[day] - 1), s);
        } else if (cs.carrier != 0) {
            u.carrier = Along::of(static_cast<int64_t>(cs.carrier - 1), s);
            if (cs.start > k) {
                u.reason = kSearchStartsPast;
                u.search_start = static_cast<int64_t>(cs.start);
            } else {
                u.reason = kSearchStopsBefore;
            }
        } else {
            int64_t standing = impossible_carrier(c, carrier_day);
            u.reason = standing >= 0 ? kCarrierImpossible : kCarrierMissing;
            if (standing >= 0)
                u.carrier = Along::of(standing, s);
            u.carrier_day = Along::of(carrier_day, s);
        }
        c.findings.add(finding_at(s, u));
        ++c.n.uncorrected;
    }
}

} // namespace checking
