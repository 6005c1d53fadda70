// quellar-db check through its binary: the scale a file holds its indices
// on, decided once for the file from every set it judges, and damaged
// files whose damage must be named, not taken for another scale or file.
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
            out += std::string("the 27-day values that the pass would copy and the records' own "
                               "indices are Kp ") +
                   c.scale + ": all " + std::to_string(c.days.size() + records) +
                   " sets are indices on that scale, " + std::to_string(off_tenths) +
                   " of them not in tenths\n";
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

// A year of synthetic days whose carriers, every
// 8th from record 40 on, say Ap 999 with Kp on the scale in tenths. The
// pass would write Ap 999 into 41 records: each is named.
TEST(CheckDamage, Ap999OnEveryEighthCarrier) {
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
        char date[32], target[32], mean[32];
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

// The bundled database with a zeroed head of 51,
// 60, 100 or 1,000 records. The zeroed records are damage, named in one
// line; the sound records after them are checked as usual.
TEST(CheckDamage, AZeroedHeadIsDamage) {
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
                      "search can meet them\n" +
                      std::to_string(bundled.size() / kRecordSize) + " records: " + n +
                      " impossible dates\n",
                  r.out);
        EXPECT_EQ(1, r.status);
    }
}

namespace {

// `r` with its own indices set to `kp` and `ap`.
DayRecord with_own(DayRecord r, const Kp8 &kp, int ap) {
    for (size_t i = 0; i < kKpCount; ++i)
        set_planetary_kp(r, i, kp.v[i]);
    set_planetary_ap(r, static_cast<int16_t>(ap));
    return r;
}

} // namespace

// Each record's own nine indices, tested as the 27-day values are, on the
// one scale that both decide: each way to fail, runs of them, the no-value
// markers apart, and files whose own indices and 27-day values are on one
// scale or on two.
TEST(CheckOwnIndices, EachRecordsOwnIndicesAreJudged) {
    Files f;
    // Sources 26..59 name records 0..33; every value is 0 unless set.
    const std::vector<DayRecord> june = calendar_days(1990, 6, 1, 60);
    auto with = [&](std::vector<std::pair<size_t, DayRecord>> changes) {
        std::vector<DayRecord> v = june;
        for (const auto &c : changes)
            v[c.first] = c.second;
        return cat_records(v);
    };
    auto own = [&](size_t k, const Kp8 &kp, int ap) { return with_own(june[k], kp, ap); };
    // A day in thirds, Kp 1o to 3o (ap 4 to 15, a mean of 9.125), off the
    // scale in tenths; a day in tenths, Kp 0+ and 1- (ap 2 and 3, a mean of
    // 2.5), whose Kp in thirds stand for ap 4 and 9. Every record's own
    // indices are one of them, and every 27-day value too.
    const Kp8 thirds = {{3, 4, 5, 6, 7, 8, 9, 9}}, tenths = {{3, 3, 3, 3, 7, 7, 7, 7}};
    auto every = [&](const Kp8 &own_kp, int own_ap, const Kp8 &carried, int carried_ap) {
        std::vector<DayRecord> v = june;
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = with_27day(with_own(v[k], own_kp, own_ap), carried, carried_ap);
        return cat_records(v);
    };
    const CheckCase cases[] = {
        {"none", with({}), "60 records: nothing found\n", 0},
        {"a Kp off the scale", with({{12, own(12, Kp8{{0, 56, 0, 0, 0, 0, 0, 0}}, 0)}}),
         at(12, "90/06/13", 164) +
             "its own indices are not indices (Kp 56 is not on the Kp scale)\n"
             "60 records: 1 holds indices of its own that are not indices\n",
         1},
        {"an Ap that is not the mean", with({{8, own(8, kp_all(30), 17)}}),
         at(8, "90/06/09", 160) +
             "its own indices are not indices (Ap 17 is more than 0.5 from 15, the mean of the ap "
             "its Kp stand for)\n"
             "60 records: 1 holds indices of its own that are not indices\n",
         1},
        {"a run, Kp off the scale", with({{5, own(5, kp_all(56), 0)}, {6, own(6, kp_all(86), 0)}}),
         "records 5-6 at offsets 2590-3108, 90/06/06 to 90/06/07, 2 records: their own indices "
         "are not indices (a Kp of each, from 56 to 86, is not on the Kp scale)\n"
         "60 records: 2 hold indices of their own that are not indices\n",
         1},
        {"a run, Ap off the mean", with({{5, own(5, kp_all(30), 9)}, {6, own(6, kp_all(0), 9)}}),
         "records 5-6 at offsets 2590-3108, 90/06/06 to 90/06/07, 2 records: their own indices "
         "are not indices (Ap 9 is more than 0.5 from the mean of the ap its Kp stand for)\n"
         "60 records: 2 hold indices of their own that are not indices\n",
         1},
        {"markers are no finding", with({{5, own(5, kp_all(-1), -1)}, {6, own(6, kp_all(-1), 0)}}),
         "60 records: nothing found\n", 0},
        {"a Kp -1 that is no marker", with({{5, own(5, Kp8{{-1, 0, 0, 0, 0, 0, 0, 0}}, 0)}}),
         at(5, "90/06/06", 157) + "its own indices are not indices (Kp -1 is not on the Kp scale)\n"
                                  "60 records: 1 holds indices of its own that are not indices\n",
         1},
        {"own indices and 27-day values of one record",
         with({{30, with_27day(own(30, kp_all(99), 0), kp_all(0), 9)}}),
         at(30, "90/07/01", 182) +
             "its own indices are not indices (Kp 99 is not on the Kp scale)\n" +
             at(30, "90/07/01", 182) +
             "its 27-day values are not indices (Ap 9 is more than 0.5 from 0, the mean of the ap "
             "its Kp stand for); the pass would copy them over record 4, 90/06/05\n"
             "60 records: 1 carries 27-day values that are not indices, 1 holds indices of its own "
             "that are not indices\n",
         1},
        {"everything in thirds", every(thirds, 9, thirds, 9),
         "the 27-day values that the pass would copy and the records' own indices are Kp as "
         "thirds 0-27: all 94 sets are indices on that scale, 94 of them not in tenths\n"
         "60 records: nothing found\n",
         0},
        {"everything in tenths", every(tenths, 2, tenths, 3), "60 records: nothing found\n", 0},
        {"own indices in thirds, 27-day values in tenths", every(thirds, 9, tenths, 2),
         "records 0-59 at offsets 0-30562, 90/06/01 to 90/07/30, 60 records: their own indices "
         "are not indices (Kp 4 is not on the Kp scale)\n"
         "60 records: 60 hold indices of their own that are not indices\n",
         1},
        {"own indices in tenths, 27-day values in thirds", every(tenths, 3, thirds, 9),
         "records 26-59 at offsets 13468-30562, 90/06/27 to 90/07/30, 34 records: their 27-day "
         "values are not indices (Kp 4 is not on the Kp scale); the pass would copy them over "
         "records 0-33, 90/06/01 to 90/07/04\n"
         "60 records: 34 carry 27-day values that are not indices\n",
         1},
    };
    for (const CheckCase &c : cases)
        expect_checked(f, c);
}
