// libFuzzer target: the reader of daily indices over arbitrary input, with
// no range and with a range of one year. Checks what build relies on: the
// input read in two pieces reads as the whole; the rows kept are real days
// of 1950-2049 (or the days the range looks back to) in strictly rising
// order with Kp on the scale and Ap 0..400; and the records made of them
// give the rows back: each record names its day, holds the provisional
// indices of its row, and carries in its 27-day fields the row of the day
// it looks back to, or no corrected values when the input has no such row.
// reader_corpus/ holds the seeds, in both forms.
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "daily_indices.h"
#include "db/day_record.h"
#include "sample_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace record_format;

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "promise broken: %s\n", what);
        abort();
    }
}

bool same(const Indices &a, const Indices &b) {
    return memcmp(a.kp, b.kp, sizeof a.kp) == 0 && a.ap == b.ap;
}

const Indices *row_of(const std::vector<DayIndices> &rows, int64_t days) {
    for (const DayIndices &r : rows)
        if (r.days == days)
            return &r.v;
    return nullptr;
}

void read_and_build(const char *data, size_t size, const DayRange &range) {
    DailyIndicesReader whole(range);
    bool ok = read_daily_indices(data, size, whole);
    DailyIndicesReader pieces(range);
    size_t split = size / 2;
    bool ok_pieces = pieces.take_bytes(data, split) &&
                     pieces.take_bytes(data + split, size - split) && pieces.finish();
    check(ok == ok_pieces && whole.error() == pieces.error(),
          "the input in two pieces read otherwise than the whole");
    check(ok == whole.error().empty(), "a refusal without a reason, or a reason without one");
    if (!ok)
        return;
    const std::vector<DayIndices> &rows = whole.rows();
    check(rows.size() == pieces.rows().size(), "the pieces kept other rows");
    const int64_t first_held = days_from_civil(kFirstYear, 1, 1);
    const int64_t last_held = days_from_civil(kLastYear, 12, 31);
    for (size_t i = 0; i < rows.size(); ++i) {
        const DayIndices &r = rows[i];
        check(same(r.v, pieces.rows()[i].v) && r.days == pieces.rows()[i].days,
              "the pieces kept other rows");
        check(i == 0 || rows[i - 1].days < r.days, "rows kept out of date order");
        bool looked_back =
            range.have_first && r.days < range.first && r.days >= range.first - kLookBackDays;
        check(looked_back || (r.days >= first_held && r.days <= last_held),
              "a row kept of a year the database cannot hold");
        check(!range.have_last || r.days <= range.last, "a row kept after the range");
        for (size_t k = 0; k < kKpCount; ++k)
            check(is_kp_on_scale(r.v.kp[k]), "a Kp kept off the scale");
        check(r.v.ap >= 0 && r.v.ap <= kMaxAp, "an Ap kept out of 0..400");
    }
    for (const DayIndices &r : rows) {
        if (range.have_first && r.days < range.first)
            continue;
        const Indices *back = row_of(rows, carried_day(r.days));
        DayRecord rec = make_record(r.days, r.v, back);
        CivilDate c = civil_from_days(r.days);
        check(year(rec) == c.year % 100 && month(rec) == c.month && day(rec) == c.day &&
                  day_of_year(rec) == ordinal_day(c.year, c.month, c.day),
              "a record names another day than its row");
        Indices own, carried;
        for (size_t k = 0; k < kKpCount; ++k) {
            own.kp[k] = planetary_kp(rec, k);
            carried.kp[k] = kp_27day(rec, k);
        }
        own.ap = planetary_ap(rec);
        carried.ap = ap_27day(rec);
        check(same(own, provisional(r.v, r.days)), "a record holds other indices than its row's");
        bool none = carried.ap <= 0;
        for (size_t k = 0; k < kKpCount; ++k)
            none = none && carried.kp[k] == -1;
        check(back != nullptr ? same(carried, *back) || none : none,
              "a record carries other 27-day values than the row it looks back to");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    read_and_build(text, size, DayRange());
    DayRange year;
    year.have_first = year.have_last = true;
    year.first = days_from_civil(2000, 1, 1);
    year.last = days_from_civil(2000, 12, 31);
    read_and_build(text, size, year);
    return 0;
}
