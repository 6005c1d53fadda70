// quellar-db check's wording of each kind of finding, from its named
// numbers: one table for each kind, of one record and of a run of them.
#include "check/check_findings.h"
#include "check/check_report.h"
#include "correct/kp_scale.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace checking;

namespace {

// A finding `what` about records first.record to last.record.
template <typename What> Finding run_of(const Stamp &first, const Stamp &last, const What &what) {
    // `what` carries the numbers of the run's first record. Those of the later records follow by
    // counting on: records 10-12 with SameDay{3} read as the same days as records 3-5.
    Finding f = finding_at(first, what);
    // A last record beyond the first is what turns the line plural, with a range of records and
    // offsets and a count. Records 1-2 stand at offsets 518-1036, since numbering starts at 0 and
    // a record is 518 bytes.
    f.last = last;
    return f;
}

// The line goes through a real stream, so the bytes compared are those a report would hold,
// newline included. The lambda's 0 is merely the status capture_output wants; the text alone is
// kept.
std::string line_of(const Finding &f) {
    return capture_output([&](FILE *out, FILE *) {
               write_finding(out, f);
               return 0;
           })
        .out;
}

// One row: a finding and the whole line expected for it, closing newline included. `name` serves
// to tell a failing row from its neighbours.
struct Worded {
    const char *name;
    Finding finding;
    std::string line;
};

// EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after one differs, so a change of
// wording shows its effect on the whole table at once.
void expect_worded(const std::vector<Worded> &table) {
    for (const Worded &w : table) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.line, line_of(w.finding));
    }
}

// A Stamp is record number, year, month, day of the month, day of the year. Month 13 makes this
// date impossible while its day number, 153, stays in range, so a search by day number could still
// meet it.
const Stamp k1{1, 90, 13, 2, 153};
// Consecutive records on consecutive days: 181 days end with June, so 90/07/01 is day 182. Runs
// built from them rely on record and date advancing together.
const Stamp k30{30, 90, 7, 1, 182}, k31{31, 90, 7, 2, 183}, k32{32, 90, 7, 3, 184};

} // namespace

TEST(CheckWording, Impossible) {
    // Each has one number out of range. 06/02 is day 153 (151 days to the end of May, plus 2), so
    // year100 fails by its year alone; day400 has a good year, month and day but an impossible day
    // number.
    const Stamp year100{1, 100, 6, 2, 153}, day400{1, 90, 6, 2, 400};
    // The optional fifth number says how searches fare with the record: 1 when one meets it, -1
    // when none does though one could. The year 100 and day 400 rows leave it out, and their lines
    // take their endings from the date itself. A run sharing one date prints it once, after "all",
    // without the day number.
    expect_worded({
        {"taken by the pass", finding_at(year100, Impossible{100, 6, 2, 153}),
         "record 1 at offset 518, 100/06/02 day 153: impossible date: year 100 is not 0-99; the "
         "pass takes it as day 153 of 100\n"},
        {"no search can meet it", finding_at(day400, Impossible{90, 6, 2, 400}),
         "record 1 at offset 518, 90/06/02 day 400: impossible date: day number 400 is not 1-365; "
         "it names no day as a source, and no search can meet it\n"},
        {"met by a search", finding_at(k1, Impossible{90, 13, 2, 153, 1}),
         "record 1 at offset 518, 90/13/02 day 153: impossible date: month 13 is not 1-12; it "
         "names no day as a source, but a search meets it as day 153 of 90, and the pass "
         "corrects it as that day\n"},
        {"met by no search", finding_at(k1, Impossible{90, 13, 2, 153, -1}),
         "record 1 at offset 518, 90/13/02 day 153: impossible date: month 13 is not 1-12; it "
         "names no day as a source, and no search meets it, though one could as day 153 of 90\n"},
        {"a run met by searches",
         run_of(k1, Stamp{2, 90, 13, 2, 153}, Impossible{90, 13, 2, 153, 1}),
         "records 1-2 at offsets 518-1036, all 90/13/02, 2 records: impossible dates: month 13 is "
         "not 1-12; they name no day as a source, but searches meet them as day 153 of 90, and "
         "the pass corrects them as that day\n"},
    });
}

TEST(CheckWording, OutOfOrderSameDayGapTrailing) {
    const Stamp k41{41, 90, 7, 11, 192};
    // SameDay's second value, true, holds the other record fixed for the whole run: records 1-4
    // all repeat record 0. Gap takes a count and the first missing day, and the last follows from
    // them: 3 days from day 162 are 90/06/11 to 90/06/13. A trailing piece has no date, so its
    // zeros are not printed.
    expect_worded({
        {"out of order", lone_finding(k41, OutOfOrder{{40, 90, 7, 12, 193}}),
         "record 41 at offset 21238, 90/07/11 day 192: out of date order: after 90/07/12 (record "
         "40)\n"},
        {"the same day", finding_at(k31, SameDay{30}),
         "record 31 at offset 16058, 90/07/02 day 183: the same day as record 30\n"},
        {"the same days", run_of(Stamp{10, 90, 6, 4, 155}, Stamp{12, 90, 6, 6, 157}, SameDay{3}),
         "records 10-12 at offsets 5180-6216, 90/06/04 to 90/06/06, 3 records: the same days as "
         "records 3-5\n"},
        {"one record's day",
         run_of(Stamp{1, 90, 6, 1, 152}, Stamp{4, 90, 6, 1, 152}, SameDay{0, true}),
         "records 1-4 at offsets 518-2072, all 90/06/01, 4 records: the same day as record 0\n"},
        {"a day missing", lone_finding(Stamp{17, 90, 6, 22, 173}, Gap{1, serial_day(90, 172)}),
         "record 17 at offset 8806, 90/06/22 day 173: 1 day missing before it, 90/06/21\n"},
        {"days missing", lone_finding(Stamp{10, 90, 6, 14, 165}, Gap{3, serial_day(90, 162)}),
         "record 10 at offset 5180, 90/06/14 day 165: 3 days missing before it, 90/06/11 to "
         "90/06/13\n"},
        {"a trailing piece", lone_finding(Stamp{3, 0, 0, 0, 0}, Trailing{100}),
         "record 3 at offset 1554: last 100 bytes are not a whole record; the pass leaves them "
         "alone\n"},
        {"a trailing byte", lone_finding(Stamp{3, 0, 0, 0, 0}, Trailing{1}),
         "record 3 at offset 1554: last 1 byte is not a whole record; the pass leaves it alone\n"},
    });
}

TEST(CheckWording, Search) {
    // Record 31 is dated 5 January of year 00, so the day it names lies in year 99: 27 days back
    // from day 5 is day 343, 99/12/09.
    const Stamp jan{31, 0, 1, 5, 5};
    // The distance in the first row is 69 - 31 = 38 records. AfterJump holds first the searches
    // that meet a record ahead, then the misses, then the first and last day missed; a zero count
    // drops its clause, and equal days print as one. The count of misses is printed as given, not
    // worked out from the dates.
    expect_worded({
        {"met ahead", lone_finding(jan, MetAhead{99, 343, {99, 12, 9}, 69}),
         "record 31 at offset 16058, 00/01/05 day 5: in the pass: names 99/343 and its search "
         "meets 99/12/09 (record 69), 38 records ahead of it; the searches after it start there\n"},
        {"misses after a jump",
         lone_finding(jan, AfterJump{0, 63, serial_day(99, 279), serial_day(99, 342)}),
         "record 31 at offset 16058, 00/01/05 day 5: in the pass: after it, 63 searches miss the "
         "day they name, 99/10/06 to 99/12/08\n"},
        {"one more ahead, one miss",
         lone_finding(jan, AfterJump{1, 1, serial_day(99, 279), serial_day(99, 279)}),
         "record 31 at offset 16058, 00/01/05 day 5: in the pass: after it, 1 more search meets a "
         "record ahead of its own, 1 search misses the day it names, 99/10/06\n"},
        {"met again", lone_finding(Stamp{31, 90, 7, 1, 182}, MetAgain{{90, 6, 5}, 4, 30}),
         "record 31 at offset 16058, 90/07/01 day 182: in the pass: its search meets 90/06/05 "
         "(record 4) as that of record 30 did, with other corrected values: a second run may "
         "change it again\n"},
        {"overrun", lone_finding(k30, Overrun{16}),
         "record 30 at offset 15540, 90/07/01 day 182: in the pass: the searches up to here have "
         "scanned 16 times the file's length; check follows them no further\n"},
    });
}

TEST(CheckWording, NotIndices) {
    // `low` and `high` are the least and greatest failing value over the run; when equal, the line
    // gives one number instead of a range. `ap_sum` is the sum of eight ap, so 120 prints as a
    // mean of 15. `differ` says the run's records have different means, and then no mean is
    // printed.
    auto set = [](int verdict, int64_t low, int64_t high, int64_t ap_sum, bool differ) {
        return FailedSet{verdict, low, high, ap_sum, differ};
    };
    // The target record is given as a distance from the source: with d = -26, records 30-32 would
    // be copied over records 4-6. The target dates are passed separately, so d and the days must
    // agree: 90/07/01 less 26 days is 90/06/05.
    auto copied = [](const FailedSet &v, int first_day, int last_day, bool markers, int64_t d) {
        NotIndices n;
        n.values = v;
        n.first_target = {90, 6, first_day};
        n.last_target = {90, 6, last_day};
        n.markers = markers;
        n.target = Along{d};
        return n;
    };
    const int off = IndexVerdict::kp_off_scale, ap = IndexVerdict::ap_off_mean;
    // The verdict decides whether the failing numbers are worded as Kp or as Ap. The row with
    // `markers` set expects the same form of sentence as those without. OwnNotIndices has no
    // target, so its lines end with the reason.
    expect_worded({
        {"Kp off the scale",
         finding_at(k30, copied(set(off, 999, 999, 0, false), 5, 5, false, -26)),
         "record 30 at offset 15540, 90/07/01 day 182: its 27-day values are not indices (Kp 999 "
         "is not on the Kp scale); the pass would copy them over record 4, 90/06/05\n"},
        {"Ap off the mean",
         finding_at(k31, copied(set(ap, 5000, 5000, 120, false), 6, 6, false, -26)),
         "record 31 at offset 16058, 90/07/02 day 183: its 27-day values are not indices (Ap 5000 "
         "is more than 0.5 from 15, the mean of the ap its Kp stand for); the pass would copy "
         "them over record 5, 90/06/06\n"},
        {"markers over a run",
         run_of(k30, k32, copied(set(off, -1, -1, 0, false), 5, 7, true, -26)),
         "records 30-32 at offsets 15540-16576, 90/07/01 to 90/07/03, 3 records: their 27-day "
         "values are not indices (Kp -1 is not on the Kp scale); the pass would copy them "
         "over records 4-6, 90/06/05 to 90/06/07\n"},
        {"Kp off the scale, two values",
         run_of(k30, k31, copied(set(off, 95, 999, 0, false), 5, 6, false, -26)),
         "records 30-31 at offsets 15540-16058, 90/07/01 to 90/07/02, 2 records: their 27-day "
         "values are not indices (a Kp of each, from 95 to 999, is not on the Kp scale); the "
         "pass would copy them over records 4-5, 90/06/05 to 90/06/06\n"},
        {"one Ap off two means", run_of(k30, k31, copied(set(ap, 9, 9, 0, true), 5, 6, false, -26)),
         "records 30-31 at offsets 15540-16058, 90/07/01 to 90/07/02, 2 records: their 27-day "
         "values are not indices (Ap 9 is more than 0.5 from the mean of the ap its Kp stand "
         "for); the pass would copy them over records 4-5, 90/06/05 to 90/06/06\n"},
        {"own Kp off the scale", finding_at(k30, OwnNotIndices{set(off, 56, 56, 0, false)}),
         "record 30 at offset 15540, 90/07/01 day 182: its own indices are not indices (Kp 56 is "
         "not on the Kp scale)\n"},
        {"own Kp off the scale, a run", run_of(k30, k31, OwnNotIndices{set(off, 56, 86, 0, false)}),
         "records 30-31 at offsets 15540-16058, 90/07/01 to 90/07/02, 2 records: their own indices "
         "are not indices (a Kp of each, from 56 to 86, is not on the Kp scale)\n"},
    });
}

TEST(CheckWording, Uncorrected) {
    // Along is a number to add to the record's own: carrier 27 for record 14 means record 41, and
    // for records 5-30 it means records 32-57. `start` is a plain record number, the same for the
    // whole run.
    auto why = [](Reason reason, int64_t carrier, int64_t carrier_day, int64_t start) {
        return Uncorrected{reason, Along{carrier}, Along{carrier_day}, start};
    };
    const Stamp k14{14, 90, 6, 15, 166}, k34{34, 90, 7, 5, 186};
    // The names give the record number, not the day: record 5 is 99/10/06. Both record and day
    // number advance by 25 to the other end, so the run has no gap.
    const Stamp oct5{5, 99, 10, 6, 279}, oct30{30, 99, 10, 31, 304};
    // The carrier's day is also kept relative to the record number, hence the - 34: adding record
    // 34 back gives day 212 of 90, which is 90/07/31. Values that a reason does not print are
    // passed as 0. For a second copy the distance leads to the other copy instead, 60 - 25 = 35.
    expect_worded({
        {"its carrier starts past it", finding_at(k14, why(kSearchStartsPast, 27, 0, 15)),
         "record 14 at offset 7252, 90/06/15 day 166: the pass leaves it uncorrected: its carrier, "
         "record 41, names it, but its search starts past it, at record 15\n"},
        {"their carriers start past them", run_of(oct5, oct30, why(kSearchStartsPast, 27, 0, 69)),
         "records 5-30 at offsets 2590-15540, 99/10/06 to 99/10/31, 26 records: the pass leaves "
         "them uncorrected: their carriers, records 32-57, name them, but their searches start "
         "past them, at record 69\n"},
        {"its carrier stops before it",
         finding_at(Stamp{41, 90, 7, 11, 192}, why(kSearchStopsBefore, 25, 0, 0)),
         "record 41 at offset 21238, 90/07/11 day 192: the pass leaves it uncorrected: its "
         "carrier, record 66, names it, but its search stops before it\n"},
        {"its carrier missing",
         finding_at(k34, why(kCarrierMissing, 0, serial_day(90, 212) - 34, 0)),
         "record 34 at offset 17612, 90/07/05 day 186: the pass leaves it uncorrected: its "
         "carrier, 90/07/31, is missing\n"},
        {"a second copy", finding_at(Stamp{60, 90, 7, 6, 187}, why(kSecondCopy, -25, 0, 0)),
         "record 60 at offset 31080, 90/07/06 day 187: the pass leaves it uncorrected: a second "
         "copy of a day the pass corrects in record 35\n"},
        {"its carrier impossible",
         finding_at(k34, why(kCarrierImpossible, 26, serial_day(90, 212) - 34, 0)),
         "record 34 at offset 17612, 90/07/05 day 186: the pass leaves it uncorrected: its "
         "carrier, 90/07/31, would be record 60, whose date is impossible\n"},
    });
}
