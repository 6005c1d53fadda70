// The parts of carry and compare below the commands: the INPUTs merged by
// status, the write of a record's 27-day fields, and compare's sorting of
// the definitive days that differ by what keeps them from being right.
#include "carry/carry.h"
#include "compare/compare.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/record_io.h"
#include "release/release_days.h"
#include "release/release_input.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace record_format;

namespace {

std::string csv_day(const std::string &date, int ap) {
    return date + ",3,7,10,13,17,20,23,27," + std::to_string(ap) + "\n";
}

std::string gfz_day(const std::string &date, int ap, char flag) {
    return gfz_line(date, {"0.333", "0.667", "1.000", "1.333", "1.667", "2.000", "2.333", "2.667"},
                    std::to_string(ap), flag);
}

struct Read {
    bool ok;
    ReleaseDays release;
    std::string err;
};

Read read_inputs(const TempDir &dir, const std::vector<std::string> &texts) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < texts.size(); ++i) {
        paths.push_back(dir.file("input" + std::to_string(i)));
        write_file(paths.back(), texts[i]);
    }
    std::vector<const char *> names;
    for (const std::string &p : paths)
        names.push_back(p.c_str());
    Read r;
    InProcessRun ran = capture_output([&](FILE *, FILE *err) {
        return read_release(test_calls(), names, r.release, err) ? 0 : 1;
    });
    r.ok = ran.status == 0;
    r.err = ran.err;
    return r;
}

} // namespace

TEST(ReleaseInput, DaysMergedByStatus) {
    TempDir dir;
    const std::string csv = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";
    const std::string prelim =
        gfz_header() + gfz_day("2024 01 05", 7, '0') + gfz_day("2024 01 06", 8, '0');
    const std::string later_prelim = gfz_day("2024 01 06", 9, '0');
    const std::string def = csv + csv_day("2024-01-05", 5);
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        int ap5, ap6; // the merged Ap of 01-05 and 01-06
        bool def5;
    } cases[] = {
        {"definitive after preliminary", {prelim, def}, 5, 8, true},
        {"definitive before preliminary", {def, prelim}, 5, 8, true},
        {"of two preliminary, the later", {prelim, later_prelim}, 7, 9, false},
        {"the same definitive twice", {def, def, prelim}, 5, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Read r = read_inputs(dir, c.inputs);
        ASSERT_TRUE(r.ok) << r.err;
        EXPECT_EQ("", r.err);
        ASSERT_EQ(2u, r.release.days.size());
        EXPECT_EQ(day_number(2024, 1, 5), r.release.days[0].days);
        EXPECT_EQ(c.ap5, r.release.days[0].v.ap);
        EXPECT_EQ(c.def5, r.release.days[0].definitive);
        EXPECT_EQ(c.ap6, r.release.days[1].v.ap);
        EXPECT_FALSE(r.release.days[1].definitive);
        EXPECT_EQ(c.inputs.size(), r.release.sources.size());
    }
}

TEST(ReleaseInput, RefusalsAndRowsLeftOut) {
    TempDir dir;
    const std::string csv = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";
    // Rows of 1932 and 2050 are read for their form, then left out.
    Read r = read_inputs(dir, {gfz_header() + gfz_day("1932 01 01", 4, '2') +
                               gfz_day("1949 12 31", 4, '2') + gfz_day("1950 01 01", 4, '2') +
                               gfz_day("2049 12 31", 4, '2') + gfz_day("2050 01 01", 4, '2')});
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ("quellar-db: 3 rows dated outside 1950-2049 left out\n", r.err);
    ASSERT_EQ(2u, r.release.days.size());
    EXPECT_EQ(day_number(1950, 1, 1), r.release.days[0].days);
    EXPECT_EQ(day_number(2049, 12, 31), r.release.days[1].days);

    const std::string input0 = dir.file("input0"), input1 = dir.file("input1");
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        std::string err;
    } cases[] = {
        {"two definitive values that differ",
         {csv + csv_day("2024-01-05", 5), csv + csv_day("2024-01-05", 6)},
         "quellar-db: " + input1 + ":2: 2024-01-05 has definitive values other than those of " +
             input0 + ":2\n"},
        {"a row out of its form outside the years held",
         {gfz_header() + gfz_day("1932 01 01", 4, '2').substr(1)},
         "quellar-db: " + input0 + ":41: 157 characters; a day line of GFZ's daily file has 158\n"},
        {"rows out of order outside the years held",
         {csv + csv_day("1932-01-02", 5) + csv_day("1932-01-01", 5)},
         "quellar-db: " + input0 +
             ":3: 1932-01-01 comes before 1932-01-02 on line 2; lines must be in date order\n"},
        {"no day of 1950-2049",
         {csv + csv_day("1932-01-02", 5)},
         "quellar-db: 1 row dated outside 1950-2049 left out\nquellar-db: " + input0 +
             ": no days of 1950-2049\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Read bad = read_inputs(dir, c.inputs);
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(c.err, bad.err);
    }
}

namespace {

// A record whose 27-day fields and the two bytes between them are known.
struct CarrierFile {
    TempDir dir;
    std::string path = dir.file("datasets.dat");
    CarrierFile() { write_file(path, cat_records(calendar_days(2000, 1, 1, 3))); }
    Bytes fields(size_t record) const {
        return read_file(path).substr(record * kRecordSize + kCarriedBegin, kCarriedLength);
    }
    void poke(size_t record, size_t at, char byte) const {
        Bytes b = read_file(path);
        b[record * kRecordSize + at] = byte;
        write_file(path, b);
    }
};

} // namespace

TEST(CarrierWrite, TheBetweenBytesAsInTheFileAndTheFieldsAsDecided) {
    CarrierFile f;
    const Bytes original = read_file(f.path);
    int fd = open(f.path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    HeapCache cache;
    cache->reset(test_calls(), fd, static_cast<off_t>(original.size()));
    DayHandle h = plain_handle(fd, cache.cache);
    DayRecord buffer;
    ssize_t n;
    const DayRecord *cached = view_day_record(h, static_cast<off_t>(kRecordSize), buffer, n);
    ASSERT_NE(nullptr, cached);
    unsigned char expected[kCarriedLength], fields[kCarriedLength];
    memcpy(expected, cached->bytes + kCarriedBegin, kCarriedLength);
    memset(fields, 0x55, sizeof fields);

    // Another program writes byte 282 meanwhile: it is kept, not the cache's.
    f.poke(1, 282, 'x');
    bool wrote = false;
    EXPECT_EQ(CarrierWrite::written,
              write_day_carrier(h, static_cast<off_t>(kRecordSize), expected, fields, {}, wrote));
    EXPECT_TRUE(wrote);
    Bytes want(reinterpret_cast<const char *>(fields), kCarriedLength);
    want[2] = 'x';
    want[3] = original[kRecordSize + 283];
    EXPECT_EQ(want, f.fields(1));
    // Nothing else of the file changed, and the cache holds what was written.
    Bytes now = read_file(f.path);
    EXPECT_EQ(original.substr(0, kRecordSize + kCarriedBegin),
              now.substr(0, kRecordSize + kCarriedBegin));
    EXPECT_EQ(original.substr(kRecordSize + kCarriedEnd), now.substr(kRecordSize + kCarriedEnd));
    cached = view_day_record(h, static_cast<off_t>(kRecordSize), buffer, n);
    EXPECT_EQ(want,
              Bytes(reinterpret_cast<const char *>(cached->bytes) + kCarriedBegin, kCarriedLength));

    // Fields that changed since the decision are left alone: ap_27day, and
    // the last byte of kp_27day.
    for (size_t at : {kAp27Day, kCarriedEnd - 1}) {
        SCOPED_TRACE(at);
        memcpy(expected, original.data() + 2 * kRecordSize + kCarriedBegin, kCarriedLength);
        f.poke(2, at, 'y');
        const Bytes before = read_file(f.path);
        EXPECT_EQ(CarrierWrite::changed, write_day_carrier(h, static_cast<off_t>(2 * kRecordSize),
                                                           expected, fields, {}, wrote));
        EXPECT_FALSE(wrote);
        EXPECT_EQ(before, read_file(f.path));
        f.poke(2, at, original[2 * kRecordSize + at]);
    }
    // A hook that says no keeps the record as it is.
    memcpy(expected, original.data() + 2 * kRecordSize + kCarriedBegin, kCarriedLength);
    CarrierHook no = {[](void *) { return false; }, nullptr};
    EXPECT_EQ(CarrierWrite::declined, write_day_carrier(h, static_cast<off_t>(2 * kRecordSize),
                                                        expected, fields, no, wrote));
    EXPECT_EQ(original.substr(2 * kRecordSize), read_file(f.path).substr(2 * kRecordSize));
    // A record the file no longer holds whole.
    EXPECT_EQ(CarrierWrite::ended, write_day_carrier(h, static_cast<off_t>(3 * kRecordSize),
                                                     expected, fields, {}, wrote));
    close(fd);
}

namespace {

// The release of days 2000-01-01 on: every day definitive with the values
// `file` holds for it, but as `set` changes them.
ReleaseDays release_of(const std::vector<DayRecord> &file, size_t days) {
    ReleaseDays release;
    for (size_t i = 0; i < days; ++i)
        release.days.push_back(
            {day_number(2000, 1, 1) + static_cast<long>(i), own_indices(file[i]), true});
    return release;
}

} // namespace

TEST(Compare, DefinitiveDaysSortedByWhatKeepsThemWrong) {
    TempDir dir;
    const std::string path = dir.file("datasets.dat");
    std::vector<DayRecord> file = calendar_days(2000, 1, 1, 60);
    for (DayRecord &r : file)
        set_planetary_ap(r, 2);
    const size_t days = 60;
    // Every carrier holds its target's values: nothing is wrong.
    for (size_t i = 27; i < file.size(); ++i)
        file[i] = with_27day(file[i], {}, 2);
    ReleaseDays release = release_of(file, days);
    auto compared = [&] {
        write_file(path, cat_records(file));
        return capture_output([&](FILE *out, FILE *err) {
            return compare_release(test_calls(), release, path.c_str(), out, err);
        });
    };
    auto summary = [](const InProcessRun &r) { return r.err.substr(r.err.find("of the def")); };
    InProcessRun r = compared();
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("of the definitive: 0 carried already (the next quellar corrects them), 0 to carry, "
              "0 await a carrier, 0 kept off by the skip rule, 0 out of the search's reach "
              "(quellar-db check says why)\n",
              summary(r));

    // Day 40's and day 50's carriers lie beyond the end; a day whose A of 5 a
    // carried 0 is kept off: none of them is wrong to compare.
    release.days[40].v.ap = 7;
    release.days[50].v.ap = 7;
    release.days[10].v.ap = 0;
    set_planetary_ap(file[10], 5);
    file[37] = with_27day(file[37], {}, 0);
    r = compared();
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("of the definitive: 0 carried already (the next quellar corrects them), 0 to carry, "
              "2 await a carrier, 1 kept off by the skip rule, 0 out of the search's reach "
              "(quellar-db check says why)\n",
              summary(r));
    release.days[10].v.ap = 2;
    set_planetary_ap(file[10], 2);
    file[37] = with_27day(file[37], {}, 2);

    // A carrier of 0 over a day whose A is 5, where the release holds 6: the
    // release's value is not kept off, so carry mends the day.
    release.days[12].v.ap = 6;
    set_planetary_ap(file[12], 5);
    file[39] = with_27day(file[39], {}, 0);
    r = compared();
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("of the definitive: 0 carried already (the next quellar corrects them), 1 to carry, "
              "2 await a carrier, 0 kept off by the skip rule, 0 out of the search's reach "
              "(quellar-db check says why)\n",
              summary(r));
    release.days[12].v.ap = 2;
    set_planetary_ap(file[12], 2);
    file[39] = with_27day(file[39], {}, 2);

    // Day 5 is carried already, day 6 is to carry; day 33's carrier, day
    // 60, lies beyond the end too.
    release.days[5].v.ap = 9;
    file[32] = with_27day(file[32], {}, 9);
    release.days[6].v.ap = 9;
    release.days[33].v.ap = 9;
    // Day 15's carrier searches from past it: a copy of day 16's carrier
    // stands before it and moves the search on to day 16.
    release.days[15].v.ap = 9;
    file[41] = file[43];
    r = compared();
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("of the definitive: 1 carried already (the next quellar corrects them), 1 to carry, "
              "3 await a carrier, 0 kept off by the skip rule, 1 out of the search's reach "
              "(quellar-db check says why)\n",
              summary(r));
}

// A file that begins on 1950-01-01, whose first records name days of 2049
// as the pass reads their years: the days whose carriers lie beyond its end
// still await one.
TEST(Compare, DaysAwaitTheirCarrierInAFileFrom1950) {
    TempDir dir;
    const std::string path = dir.file("datasets.dat");
    std::vector<DayRecord> file = calendar_days(1950, 1, 1, 60);
    for (size_t i = 0; i < file.size(); ++i) {
        set_planetary_ap(file[i], 2);
        file[i] = with_27day(file[i], {}, i >= 26 ? 2 : -1);
    }
    ReleaseDays release;
    for (size_t i = 0; i < file.size(); ++i)
        release.days.push_back(
            {day_number(1950, 1, 1) + static_cast<long>(i), own_indices(file[i]), true});
    release.days[50].v.ap = 7;
    write_file(path, cat_records(file));
    InProcessRun r = capture_output([&](FILE *out, FILE *err) {
        return compare_release(test_calls(), release, path.c_str(), out, err);
    });
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("0 to carry, 1 await a carrier, 0 kept off by the "
                                            "skip rule, 0 out of the search's reach"))
        << r.err;
}

// Another program writes a carrier's 27-day fields after carry has read its
// block and before carry writes them: that record is left alone, and said
// to be; the other carrier is written.
TEST(CarrierWrite, FieldsChangedMeanwhileAreLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("datasets.dat");
    const Bytes original = cat_records(calendar_days(2000, 1, 1, 60));
    ReleaseDays release;
    for (size_t i = 0; i < 60; ++i)
        release.days.push_back({day_number(2000, 1, 1) + static_cast<long>(i), Indices{}, true});
    release.days[3].v.ap = 7;  // carried by record 30
    release.days[10].v.ap = 8; // carried by record 37
    auto carried = [&](const FaultPlan &plan) {
        write_file(path, original);
        return run_captured(plan, [&](SysCalls &calls, FILE *out, FILE *err) {
            return carry_release(calls, release, path.c_str(), out, err);
        });
    };
    InProcessRun clean = carried({});
    ASSERT_EQ(0, clean.status) << clean.err;
    const std::vector<const char *> trace = FaultInjection::trace();
    // The read of the first carrier's fields is the call before its write.
    size_t first_write = 0;
    while (first_write < trace.size() && std::string(trace[first_write]) != "pwrite")
        ++first_write;
    ASSERT_LT(first_write, trace.size());
    size_t call = 0;
    Bytes changed = original;
    changed[30 * kRecordSize + kAp27Day] = 5;
    InProcessRun r = carried(FaultPlan::meanwhile([&](const char *) {
        if (++call == first_write)
            write_file(path, changed);
    }));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("quellar-db: " + path +
                  ": record 30 (00/01/31): its 27-day fields changed while carry ran; left "
                  "alone\ncarry wrote 1 carrier\n",
              r.err);
    const Bytes now = read_file(path);
    EXPECT_EQ(changed.substr(0, 31 * kRecordSize), now.substr(0, 31 * kRecordSize));
    EXPECT_EQ(
        8, get_i16(*reinterpret_cast<const DayRecord *>(now.data() + 37 * kRecordSize), kAp27Day));
}

// A day is found where it stands, whole release or with days missing.
TEST(ReleaseDaysFind, EveryDayHeldAndNoOther) {
    for (const std::vector<long> &held :
         {std::vector<long>{10, 11, 12, 13}, {10, 12, 13, 20, 21}, {5}, {5, 1000, 1001}}) {
        ReleaseDays release;
        for (long d : held)
            release.days.push_back({d, Indices{}, true});
        for (long d = 0; d <= 1010; ++d) {
            const ReleaseDay *found = release.find(d);
            bool is_held = std::find(held.begin(), held.end(), d) != held.end();
            ASSERT_EQ(is_held, found != nullptr) << d;
            if (found != nullptr) {
                EXPECT_EQ(d, found->days);
            }
        }
    }
    EXPECT_EQ(nullptr, ReleaseDays().find(0));
}
