// The search for a source record's target, the comparison and the rewrite.
#include "correct/correction.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace record_format;

static const Kp8 kOld = {{10, 20, 30, 40, 50, 60, 70, 80}};
static const Kp8 kNew = {{13, 23, 33, 43, 53, 63, 73, 83}};

// A database file, a writer on it and one correction pass, as the run
// holds them.
class Pass : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("datasets.dat");
    CorrectionPass pass;
    Bytes before;

    DayHandle writer;
    std::unique_ptr<BlockCache> cache = std::make_unique<BlockCache>();

    // Without a cache every record read is one read call, which lets a test
    // count the records a scan reads; with one, as in the run.
    void open_db(const std::vector<DayRecord> &records, const Bytes &tail = "",
                 bool cached = false) {
        before = cat_records(records) + tail;
        write_file(path, before);
        writer = plain_handle(sys_open(test_calls(), path.c_str(), Access::read_write), nullptr);
        ASSERT_GE(writer.fd, 0);
        if (cached) {
            cache->reset(test_calls(), writer.fd, static_cast<off_t>(before.size()));
            writer.cache = cache.get();
        }
        pass.writer = &writer;
    }
    void TearDown() override {
        if (pass.writer != nullptr)
            sys_close(test_calls(), pass.writer->fd);
        pass.writer = nullptr;
    }
    void reset() {
        TearDown();
        pass = CorrectionPass();
    }
    StepResult::Kind step(const DayRecord &source) {
        return process_source_record(pass, source).kind;
    }
    Bytes now() { return read_file(path); }
};

// A source record for a target: any date whose rule names the target, with
// the given 27-day values.
static DayRecord source_for(int y, int m, int d, int doy, Kp8 kp27, int ap27) {
    return make_day(y, m, d, doy, {}, 0, kp27, ap27);
}

// Counts the read calls the pass makes while it lives.
struct ReadCounter {
    FaultInjection counting{FaultPlan::count("pread")};
    long reads() const { return FaultInjection::calls(); }
};

TEST_F(Pass, FileThatBeginsAfterTheTargets) {
    std::vector<DayRecord> days = calendar_days(1990, 1, 1, 400);
    open_db(days);
    {
        // 90/01/01 names day 340 of 89; the scan stops at day 341 of 90.
        ReadCounter count;
        EXPECT_EQ(StepResult::unchanged, step(days[0]));
        EXPECT_EQ(341, count.reads());
    }
    {
        // 90/01/26 names day 365 of 89: no day number above 365 follows.
        ReadCounter count;
        EXPECT_EQ(StepResult::unchanged, step(days[25]));
        EXPECT_EQ(400 + 1, count.reads());
    }
    for (size_t k = 0; k < 26; ++k) {
        EXPECT_EQ(StepResult::unchanged, step(days[k])) << "source " << k;
        EXPECT_EQ(0, pass.resume_offset) << "source " << k;
    }
    EXPECT_EQ(before, now());
    // 90/01/27 names day 1 of 90, met by the first read; 90/01/28 day 2.
    EXPECT_EQ(StepResult::rewritten, step(with_27day(days[26], kNew, 7)));
    EXPECT_EQ(0, pass.resume_offset);
    {
        ReadCounter count;
        EXPECT_EQ(StepResult::rewritten, step(with_27day(days[27], kNew, 7)));
        EXPECT_EQ(2, count.reads()); // the previous target, then the new one
    }
    EXPECT_EQ(518, pass.resume_offset);
    EXPECT_TRUE(only_corrected_fields_differ(before, now()));
}

TEST_F(Pass, MissingDay365ScansOnAndKeepsResumeOffset) {
    // 91/363, 91/364, then all of 92: day 365 of 91 is missing.
    std::vector<DayRecord> days = calendar_days(1991, 12, 29, 2);
    for (const DayRecord &r : calendar_days(1992, 1, 1, 366))
        days.push_back(r);
    open_db(days);
    pass.resume_offset = 518; // 91/364 was the last target found
    ReadCounter count;
    // 92/01/26 names day 365 of 91 (lag 26).
    EXPECT_EQ(StepResult::unchanged, step(with_27day(days[27], kNew, 9)));
    EXPECT_EQ(518, pass.resume_offset);
    EXPECT_EQ(1 + 366, count.reads()); // on through 92 to day 366
    EXPECT_EQ(before, now());
}

TEST_F(Pass, SkipRuleAndComparison) {
    Kp8 eighth_differs = kNew;
    eighth_differs.v[7] = 99;
    struct Case {
        const char *name;
        Kp8 target_kp;
        int target_ap;
        Kp8 kp27;
        int ap27;
        bool rewritten;
    } cases[] = {
        {"no corrected A over a real A", kOld, 5, kNew, 0, false},
        {"negative corrected A over a real A", kOld, 4, kNew, -1, false},
        {"no corrected A over an A of 3", kOld, 3, kNew, 0, true},
        {"A of 3 differs from 0 alone", kNew, 3, kNew, 0, true},
        {"corrected values differ", kOld, 100, kNew, 5, true},
        {"only the A differs", kNew, 6, kNew, 5, true},
        {"only the eighth K differs", eighth_differs, 5, kNew, 5, true},
        {"already equal", kNew, 5, kNew, 5, false},
        {"already equal, no corrected A", kNew, 0, kNew, 0, false},
    };
    for (const Case &c : cases)
        for (bool cached : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cached ? ", cached" : ""));
            reset();
            DayRecord target = make_day(92, 2, 5, 36, c.target_kp, c.target_ap);
            DayRecord filler = make_day(92, 2, 6, 37, kOld, 1);
            open_db({make_day(92, 2, 4, 35), target, filler}, "", cached);
            pass.resume_offset = 0;
            FaultInjection writes(FaultPlan::count("pwrite"));
            StepResult r = process_source_record(pass, source_for(92, 3, 2, 62, c.kp27, c.ap27));
            EXPECT_EQ(c.rewritten ? StepResult::rewritten : StepResult::unchanged, r.kind);
            EXPECT_EQ(518, pass.resume_offset); // moved to the target either way
            EXPECT_EQ(c.rewritten ? 1 : 0, FaultInjection::calls());
            Bytes after = now();
            EXPECT_TRUE(only_corrected_fields_differ(before, after));
            DayRecord got;
            memcpy(got.bytes, after.data() + 518, 518);
            if (c.rewritten) {
                EXPECT_EQ(c.ap27, planetary_ap(got));
                for (size_t i = 0; i < kKpCount; ++i)
                    EXPECT_EQ(c.kp27.v[i], planetary_kp(got, i)) << "K " << i;
                EXPECT_EQ(92, r.year);
                EXPECT_EQ(2, r.month);
                EXPECT_EQ(5, r.day);
            } else {
                EXPECT_EQ(before, after);
            }
        }
}

// The search goes by the target's day number; a rewrite reports the month
// and day as the record stores them, for the walk's change line.
TEST_F(Pass, RewriteReportsTheStoredDate) {
    struct Case {
        int y, m, d;
    } cases[] = {{92, 2, 5}, {0, 1, 9}, {57, 12, 31}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "/" + std::to_string(c.m) + "/" + std::to_string(c.d));
        reset();
        open_db({make_day(c.y, c.m, c.d, 200, kOld, 9)});
        DayRecord source = make_day(c.y, 7, 15, 226, {}, 0, kNew, 9); // 26 or 27 days on
        if (target_date(source)->day_of_year != 200)
            source = make_day(c.y, 7, 15, 227, {}, 0, kNew, 9);
        StepResult r = process_source_record(pass, source);
        EXPECT_EQ(StepResult::rewritten, r.kind);
        EXPECT_EQ(c.y, r.year);
        EXPECT_EQ(c.m, r.month);
        EXPECT_EQ(c.d, r.day);
    }
}

TEST_F(Pass, DuplicateSourceDatesMeetTheTargetAtOnce) {
    std::vector<DayRecord> days = calendar_days(1985, 3, 1, 40);
    open_db(days);
    DayRecord source = with_27day(days[30], kNew, 12); // names days[4]
    EXPECT_EQ(StepResult::rewritten, step(source));
    EXPECT_EQ(4 * 518, pass.resume_offset);
    ReadCounter count;
    EXPECT_EQ(StepResult::unchanged, step(source)); // now equal
    EXPECT_EQ(1, count.reads());
}

// A database that runs from 1999 into 2000: every target in it is found,
// the ones in 2000 included, and each lies 27 days before its source.
TEST_F(Pass, FileCrossingTheCentury) {
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "plain");
        reset();
        std::vector<DayRecord> days = calendar_days(1999, 11, 1, 150);
        open_db(days, "", cached);
        long rewritten = 0;
        for (size_t k = 0; k < days.size(); ++k) {
            StepResult::Kind r = step(with_27day(days[k], kNew, static_cast<int>(k)));
            ASSERT_NE(StepResult::failed, r);
            rewritten += r == StepResult::rewritten;
        }
        Bytes after = now();
        EXPECT_TRUE(only_corrected_fields_differ(before, after));
        for (size_t k = 0; k < days.size(); ++k) {
            DayRecord got;
            memcpy(got.bytes, after.data() + 518 * k, 518);
            int expected_ap = k + 27 < days.size() ? static_cast<int>(k + 27) : 0;
            EXPECT_EQ(expected_ap, planetary_ap(got)) << "record " << k;
        }
        EXPECT_EQ(static_cast<long>(days.size() - 27), rewritten);
    }
}

// With the cache, a search that has once read a stretch of the file passes
// over the blocks that cannot hold its day, and finds what a plain search
// finds.
TEST_F(Pass, CachedSearchSkipsBlocksItKnows) {
    std::vector<DayRecord> days;
    for (const DayRecord &r : calendar_days(1990, 1, 1, 365 * 4 + 1))
        if (!(month(r) == 12 && day(r) == 31))
            days.push_back(r);
    long plain_reads[2], cached_reads[2];
    for (bool cached : {false, true}) {
        reset();
        open_db(days, "", cached);
        long *reads = cached ? cached_reads : plain_reads;
        // 91/01/26 and 92/01/26 name day 365 of 90 and of 91: both missing.
        for (int k = 0; k < 2; ++k) {
            ReadCounter count;
            DayRecord source = make_day(91 + k, 1, 26, 26, {}, 0, kNew, 9);
            EXPECT_EQ(StepResult::unchanged, step(source));
            reads[k] = count.reads();
        }
        // Day 200 of 91 is there, and found alike.
        EXPECT_EQ(StepResult::rewritten, step(make_day(91, 8, 14, 226, {}, 0, kNew, 9)));
        EXPECT_EQ(518 * (364 + 199), pass.resume_offset);
    }
    EXPECT_EQ(static_cast<long>(days.size()) + 1, plain_reads[0]); // to the end of the file
    EXPECT_LT(cached_reads[0], 15);                                // whole blocks
    EXPECT_LT(cached_reads[1], cached_reads[0]);
}

TEST_F(Pass, FailedCallsStopTheStepAndAreNotChanges) {
    struct Case {
        const char *name;
        FaultPlan plan;
        const char *what;
    } cases[] = {
        {"write fails", FaultPlan::fail("pwrite", 1, ENOSPC), "write"},
        {"first scan read fails", FaultPlan::fail("pread", 1, EIO), "read"},
        {"later scan read fails", FaultPlan::fail("pread", 3, EIO), "read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        std::vector<DayRecord> days = calendar_days(1985, 3, 1, 40);
        open_db(days);
        pass.resume_offset = 2 * 518;
        StepResult::Kind r;
        {
            FaultInjection faults(c.plan);
            r = step(with_27day(days[30], kNew, 12)); // names days[4]
        }
        EXPECT_EQ(StepResult::failed, r);
        ASSERT_NE(nullptr, pass.failure.what);
        EXPECT_STREQ(c.what, pass.failure.what);
        EXPECT_NE(0, pass.failure.err);
        EXPECT_TRUE(only_corrected_fields_differ(before, now()));
    }
}

TEST_F(Pass, TrailingPieceEndsTheScan) {
    std::vector<DayRecord> days = calendar_days(1985, 3, 1, 10);
    open_db(days, Bytes(100, '\x0d'));
    // The target (a day after the last record) is not in the file.
    EXPECT_EQ(StepResult::unchanged, step(with_27day(make_day(85, 4, 30, 120), kNew, 3)));
    EXPECT_EQ(nullptr, pass.failure.what);
    EXPECT_EQ(before, now());
}

// A source record dated 1 January whose rule names `t`.
static DayRecord source_naming(TargetDay t) {
    int lag = (t.year >= 0 && t.year <= 49) || t.year > 92 ? 27 : 26;
    DayRecord source = make_day(t.year, 1, 1, t.day_of_year + lag);
    std::optional<TargetDay> named = target_date(source);
    EXPECT_TRUE(named && named->day_of_year == t.day_of_year && named->year == t.year);
    return source;
}

// The search alone, on small files, plain and through the cache: where it
// meets its day, and where it stops having passed it.
TEST_F(Pass, SearchMeetsOrPasses) {
    // Days 1..126 of 90 fill the first block of the cache exactly, days
    // 1..126 of 91 the second.
    std::vector<DayRecord> two_blocks;
    for (int y : {90, 91})
        for (int d = 1; d <= 126; ++d)
            two_blocks.push_back(make_day(y, 1, 1, d));
    struct Case {
        const char *name;
        std::vector<DayRecord> records;
        std::vector<TargetDay> earlier; // searches made first, from offset 0
        TargetDay target;
        TargetSearch::Kind result;
        off_t met_offset;
    } cases[] = {
        {"met at once", {make_day(90, 1, 1, 5)}, {}, {5, 90}, TargetSearch::met, 0},
        {"passed by a later day of the same year",
         {make_day(90, 1, 1, 4), make_day(90, 1, 1, 6), make_day(90, 1, 1, 5)},
         {},
         {5, 90},
         TargetSearch::missed,
         0},
        {"a later year with a smaller day number does not pass",
         {make_day(91, 1, 1, 3), make_day(90, 1, 1, 5)},
         {},
         {5, 90},
         TargetSearch::met,
         518},
        // Two-digit years 50 apart: 50 is 1950, before 2000, so it has not
        // passed a day of 2000.
        {"a year 50 on has not passed",
         {make_day(50, 1, 1, 20), make_day(0, 1, 1, 10)},
         {},
         {10, 0},
         TargetSearch::met,
         518},
        {"a year 49 on has passed",
         {make_day(49, 1, 1, 20), make_day(0, 1, 1, 10)},
         {},
         {10, 0},
         TargetSearch::missed,
         0},
        {"year 00 follows 99",
         {make_day(0, 1, 1, 20), make_day(99, 1, 1, 10)},
         {},
         {10, 99},
         TargetSearch::missed,
         0},
        // Once the cache knows the first block, a search for the largest day
        // in it must still read it.
        {"the largest day of a known block",
         two_blocks,
         {{1, 91}},
         {126, 90},
         TargetSearch::met,
         125 * 518},
        {"end of the file", {make_day(90, 1, 1, 1)}, {}, {5, 90}, TargetSearch::missed, 0},
    };
    for (const Case &c : cases)
        for (bool cached : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cached ? ", cached" : ""));
            reset();
            open_db(c.records, "", cached);
            for (TargetDay t : c.earlier)
                ASSERT_EQ(TargetSearch::met, find_target(pass, source_naming(t)).kind);
            pass.resume_offset = 0;
            TargetSearch found = find_target(pass, source_naming(c.target));
            EXPECT_EQ(c.result, found.kind);
            EXPECT_EQ(0, found.start);
            if (c.result == TargetSearch::met) {
                EXPECT_EQ(c.met_offset, found.met_offset);
                EXPECT_EQ(c.met_offset, pass.resume_offset); // the next search starts there
                EXPECT_EQ(image(c.records[static_cast<size_t>(c.met_offset / 518)]),
                          image(*pass.target));
            }
        }
}

// The stop rule as the block cache asks it, of what a summary describes:
// records of one year, or of any year, with day numbers in a span.
TEST(SearchStopRule, SpansOfRecords) {
    const TargetDay t = {100, 90};
    struct Case {
        const char *name;
        BlockCache::DaySpan span;
        bool may_stop;
    } cases[] = {
        {"the day itself", {100, 100, false, 90}, true},
        {"a span round the day", {50, 150, false, 90}, true},
        {"a span ending on the day", {INT16_MIN, 100, false, 90}, true},
        {"a span ending before the day", {INT16_MIN, 99, false, 90}, false},
        {"a span starting after the day", {101, 200, false, 90}, true},
        {"the day number of an earlier year", {100, 100, false, 89}, false},
        {"later days of an earlier year", {INT16_MIN, 366, false, 89}, false},
        {"the day number of a later year", {100, 100, false, 91}, false},
        {"a later day of a later year", {INT16_MIN, 101, false, 91}, true},
        {"a later day 49 years on", {INT16_MIN, 101, false, 39}, true},
        {"a later day 50 years on", {INT16_MIN, 101, false, 40}, false},
        {"any year, up to the day", {INT16_MIN, 100, true, 0}, true},
        {"any year, before the day", {INT16_MIN, 99, true, 0}, false},
        {"any year, after the day", {101, 101, true, 0}, true},
        {"anything", {INT16_MIN, INT16_MAX, true, 0}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.may_stop, search_may_stop(t, c.span)) << c.name;
        auto rule = search_stop_rule(t);
        EXPECT_EQ(c.may_stop, rule(c.span)) << c.name;
    }
}
