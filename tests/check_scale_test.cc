// quellar-db check through its binary: the scale a file holds its indices
// on, decided once for the file from every set it judges, and the files of
// a hostile audit whose damage check once hid.
#include "check_support.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace record_format;

namespace {

// The standard table, one entry a third of a unit: 0o, 0+, 1-, ... 9o.
const int kApOfThird[28] = {0,  2,  3,  4,  5,  6,  7,   9,   12,  15,  18,  22,  27,  32,
                            39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};

struct Day {
    Kp8 kp;
    int ap;
};

enum class Scale { tenths, integers, thirds };

// A Kp in tenths (0, 3, 7, 10, ... 90) as its third of a unit.
int third_of(int tenths) {
    return 3 * (tenths / 10) + (tenths % 10 == 0 ? 0 : tenths % 10 == 3 ? 1 : 2);
}

// The ap of a Kp on `scale`, -1 off it.
int ap_on(Scale scale, int kp) {
    switch (scale) {
    case Scale::integers:
        return kp < 0 || kp > 9 ? -1 : kApOfThird[3 * kp];
    case Scale::thirds:
        return kp < 0 || kp > 27 ? -1 : kApOfThird[kp];
    case Scale::tenths:
        break;
    }
    const int r = kp % 10;
    return kp < 0 || kp > 90 || (r != 0 && r != 3 && r != 7) ? -1 : kApOfThird[third_of(kp)];
}

// Whether the day is one day's indices on `scale`: every Kp on it, the Ap
// within 0.5 of the mean of their ap.
bool valid_on(Scale scale, const Day &d) {
    int sum = 0;
    for (int16_t k : d.kp.v) {
        if (ap_on(scale, k) < 0)
            return false;
        sum += ap_on(scale, k);
    }
    return 8 * d.ap - sum <= 4 && sum - 8 * d.ap <= 4;
}

// A real day, given in tenths, written on `scale`: in thirds the same Kp
// and Ap; as integers each Kp to its nearest whole step (1- and 1+ are 1),
// with the Ap of those.
Day written_on(Scale scale, const Day &tenths) {
    Day d = tenths;
    if (scale == Scale::tenths)
        return d;
    int sum = 0;
    for (int16_t &k : d.kp.v) {
        k = static_cast<int16_t>(scale == Scale::thirds ? third_of(k) : (k + 3) / 10);
        sum += ap_on(scale, k);
    }
    if (scale == Scale::integers)
        d.ap = (sum + 4) / 8;
    return d;
}

std::vector<Day> written_on(Scale scale, const std::vector<Day> &days) {
    std::vector<Day> v;
    for (const Day &d : days)
        v.push_back(written_on(scale, d));
    return v;
}

// The first `n` days of the bundled indices, as published in tenths.
std::vector<Day> real_days(size_t n) {
    std::stringstream in(read_file(QUELLAR_CSV));
    std::string line;
    std::getline(in, line); // the header
    std::vector<Day> days;
    while (days.size() < n && std::getline(in, line)) {
        Day d;
        int k[8];
        EXPECT_EQ(9, sscanf(line.c_str(), "%*d-%*d-%*d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &k[0], &k[1],
                            &k[2], &k[3], &k[4], &k[5], &k[6], &k[7], &d.ap))
            << line;
        for (size_t i = 0; i < 8; ++i)
            d.kp.v[i] = static_cast<int16_t>(k[i]);
        EXPECT_TRUE(valid_on(Scale::tenths, d)) << line;
        days.push_back(d);
    }
    return days;
}

// A file whose sources 26 on carry `days` as their 27-day values, each
// copied over the record it names, records 0 on: every day's own indices
// are those of a quiet day, 0, so that the skip rule keeps nothing off.
Bytes carrying(const std::vector<Day> &days) {
    std::vector<DayRecord> records = calendar_days(1990, 6, 1, 26 + days.size());
    for (size_t i = 0; i < days.size(); ++i)
        records[26 + i] = with_27day(records[26 + i], days[i].kp, days[i].ap);
    return cat_records(records);
}

std::vector<Day> joined(std::vector<Day> a, const std::vector<Day> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

size_t count_off(Scale scale, const std::vector<Day> &days) {
    size_t n = 0;
    for (const Day &d : days)
        n += !valid_on(scale, d);
    return n;
}

} // namespace

// Real days written on each scale, each with its own ap table: a file is on
// another scale than tenths only when every set is indices on it and one at
// least is not in tenths; a day such as Kp 0, 3 and 7, valid on more than
// one scale, is judged on the file's.
TEST(CheckScale, RealDaysOnEachScale) {
    Files f;
    const std::vector<Day> tenths = real_days(300);
    const std::vector<Day> thirds = written_on(Scale::thirds, tenths);
    const std::vector<Day> integers = written_on(Scale::integers, tenths);
    // A quiet day is indices on every scale.
    const Day quiet = {{{0, 0, 0, 0, 0, 0, 0, 0}}, 0};
    // Kp 0, 3 and 7 are on every scale. In thirds they stand for ap 0, 4
    // and 9, a mean of 3.75; in tenths for 0, 2 and 3, a mean of 1.5.
    const Day low_in_thirds = {{{0, 3, 3, 7, 7, 3, 0, 0}}, 4};
    const Day low_in_tenths = {{{0, 3, 3, 7, 7, 3, 0, 0}}, 2};
    // Kp 1 as an integer stands for ap 4, in thirds for 2: a mean of 0.5
    // or of 0.25, and Ap 0 fits both.
    const Day integer_or_third = {{{0, 0, 0, 0, 0, 0, 0, 1}}, 0};

    struct Case {
        const char *name;
        std::vector<Day> days;
        const char *scale; // the note's, or nullptr for tenths
    } cases[] = {
        {"in tenths", tenths, nullptr},
        {"in thirds", thirds, "as thirds 0-27"},
        {"as integers", integers, "as integers 0-9"},
        {"quiet days only", std::vector<Day>(40, quiet), nullptr},
        {"quiet days and days in thirds", joined(std::vector<Day>(40, quiet), thirds),
         "as thirds 0-27"},
        {"a day of Kp 0, 3 and 7 in thirds, among days in thirds", joined(thirds, {low_in_thirds}),
         "as thirds 0-27"},
        {"the same day among days in tenths", joined(tenths, {low_in_thirds}), nullptr},
        {"a day of Kp 0, 3 and 7 in tenths, among days in tenths", joined(tenths, {low_in_tenths}),
         nullptr},
        {"the same day among days in thirds", joined(thirds, {low_in_tenths}), nullptr},
        {"a day in tenths among days in thirds", joined(thirds, {tenths[0]}), nullptr},
        {"a day as integers among days in thirds", joined(thirds, {integers[0]}), nullptr},
        {"a day in thirds among days as integers", joined(integers, {thirds[0]}), nullptr},
        {"days that fit integers and thirds alike", std::vector<Day>(30, integer_or_third),
         "as integers 0-9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t records = 26 + c.days.size();
        const size_t off_tenths = count_off(Scale::tenths, c.days);
        std::string out;
        if (c.scale != nullptr)
            out += std::string("the 27-day values that the pass would copy are Kp ") + c.scale +
                   ": all " + std::to_string(c.days.size()) + " sets are indices on that scale, " +
                   std::to_string(off_tenths) + " of them not in tenths\n";
        Outcome r = check_contents(f, carrying(c.days));
        EXPECT_EQ("", r.err);
        if (c.scale != nullptr || off_tenths == 0) {
            EXPECT_EQ(out + std::to_string(records) + " records: nothing found\n", r.out);
            EXPECT_EQ(0, r.status);
            continue;
        }
        // Judged in tenths: every set that fails there is named, in runs.
        const std::string summary =
            std::to_string(records) + " records: " + std::to_string(off_tenths) +
            (off_tenths == 1 ? " carries" : " carry") + " 27-day values that are not indices\n";
        ASSERT_GE(r.out.size(), summary.size());
        EXPECT_EQ(summary, r.out.substr(r.out.size() - summary.size()));
        EXPECT_EQ(std::string::npos, r.out.find("on that scale")) << r.out;
        EXPECT_EQ(1, r.status);
    }
    // The day that decides is named as it fails in tenths.
    Outcome r = check_contents(f, carrying(joined(tenths, {low_in_thirds})));
    EXPECT_EQ(at(326, "91/04/23", 113) +
                  "its 27-day values are not indices (Ap 4 is more than 0.5 from 1.5, the mean of "
                  "the ap its Kp stand for); the pass would copy them over record 300, 91/03/28\n"
                  "327 records: 1 carries 27-day values that are not indices\n",
              r.out);
}

// The audit's first file: a year of synthetic days whose carriers, every
// 8th from record 40 on, say Ap 999 with Kp on the scale in tenths. The
// pass would write Ap 999 into 41 records: each is named.
TEST(CheckAudit, Ap999OnEveryEighthCarrier) {
    Files f;
    TempDir dir;
    Bytes file = built(dir, {"--synthetic", "--from", "2001-01-01", "--to", "2001-12-31"});
    ASSERT_EQ(365 * kRecordSize, file.size());
    std::string lines;
    for (size_t k = 40; k < 365; k += 8) {
        const int16_t ap = 999;
        memcpy(&file[k * kRecordSize + kAp27Day], &ap, sizeof ap);
        DayRecord r, t;
        memcpy(r.bytes, &file[k * kRecordSize], kRecordSize);
        memcpy(t.bytes, &file[(k - 27) * kRecordSize], kRecordSize);
        int sum = 0;
        for (size_t i = 0; i < kKpCount; ++i)
            sum += ap_on(Scale::tenths, kp_27day(r, i));
        char date[16], target[16], mean[16];
        snprintf(date, sizeof date, "01/%02d/%02d", month(r), day(r));
        snprintf(target, sizeof target, "01/%02d/%02d", month(t), day(t));
        snprintf(mean, sizeof mean, "%g", sum / 8.0);
        lines += at(k, date, day_of_year(r)) +
                 "its 27-day values are not indices (Ap 999 is more than 0.5 from " + mean +
                 ", the mean of the ap its Kp stand for); the pass would copy them over record " +
                 std::to_string(k - 27) + ", " + target + "\n";
    }
    Outcome r = check_contents(f, file);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(lines + "365 records: 41 carry 27-day values that are not indices\n", r.out);
}

// The audit's second file: the bundled database with a zeroed head of 51,
// 60, 100 or 1,000 records. The zeroed records are damage, named in one
// line; the sound records after them are checked as usual.
TEST(CheckAudit, AZeroedHeadIsDamage) {
    Files f;
    TempDir dir;
    const Bytes bundled = built(dir, {QUELLAR_CSV});
    for (size_t zeroed : {size_t{51}, size_t{60}, size_t{100}, size_t{1000}}) {
        SCOPED_TRACE(zeroed);
        Bytes file = bundled;
        memset(&file[0], 0, zeroed * kRecordSize);
        const std::string n = std::to_string(zeroed), last = std::to_string(zeroed - 1);
        Outcome r = check_contents(f, file);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("records 0-" + last + " at offsets 0-" +
                      std::to_string((zeroed - 1) * kRecordSize) + ", all 00/00/00, " + n +
                      " records: impossible dates: month 0 is not 1-12, day of month 0 is not "
                      "1-31, day number 0 is not 1-366; they name no day as a source, and no "
                      "search can meet them\n"
                      "24643 records: " +
                      n + " impossible dates\n",
                  r.out);
        EXPECT_EQ(1, r.status);
    }
}
