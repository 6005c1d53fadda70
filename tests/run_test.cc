// The whole run in-process, with calls made to fail through the seam: what
// it reports, the status it ends with, and what it leaves in the file.
#include "app/run.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace record_format;

namespace {

using Ran = InProcessRun;

Ran run_in(const std::string &dir, const FaultPlan &plan = {}) {
    return run_in_process(dir, plan);
}

// 92/02/05 on, over more than two blocks of the cache: records 26 and 28
// correct records 0 and 1.
Bytes two_change_db() {
    std::vector<DayRecord> days = calendar_days(1992, 2, 5, 300);
    for (size_t source : {26u, 28u})
        days[source] = with_27day(days[source], {{7, 7, 7, 7, 7, 7, 7, 7}}, 5);
    return cat_records(days);
}

} // namespace

TEST(Run, FailuresAreReportedAndNeverSuccess) {
    struct Case {
        const char *name;
        FaultPlan plan;
        int status;
        const char *err_tail; // the last line on standard error
        const char *out_tail; // the end of standard output
    } cases[] = {
        {"clean run", {}, 0, nullptr, " Made 2 changes to the database file.\n"},
        {"fsync fails", FaultPlan::fail("fsync", 1, EIO), 255, ": fsync: Input/output error\n",
         " Could not force 2 changes to the disk - the database file may not hold them.\n"},
        {"reader close fails", FaultPlan::fail("close", 1, EIO), 255,
         ": close: Input/output error\n", " Made 2 changes to the database file.\n"},
        {"writer close fails", FaultPlan::fail("close", 2, EIO), 255,
         ": close: Input/output error\n", " Made 2 changes to the database file.\n"},
        {"first write fails", FaultPlan::fail("pwrite", 1, ENOSPC), 1,
         ": write of 92/02/05: No space left on device\n",
         " Stopped by an error - made 0 changes to the database file.\n"},
        {"second write fails", FaultPlan::fail("pwrite", 2, EIO), 1,
         ": write of 92/02/06: Input/output error\n",
         " Stopped by an error - made 1 changes to the database file.\n"},
        {"write fails after a partial transfer", FaultPlan::shorten("pwrite", 2).then_fail(EIO), 1,
         ": write of 92/02/06: Input/output error\n",
         " Stopped by an error - made 1 changes to the database file.\n"},
        // The second block is read when the walk reaches record 126; a
        // block read that fails once is made again record by record.
        {"second block unreadable", FaultPlan::fail("pread", 2, EIO).onward(), 1,
         ": read: Input/output error\n",
         " Stopped by an error - made 2 changes to the database file.\n"},
        {"second block read fails once", FaultPlan::fail("pread", 2, EIO), 0, nullptr,
         " Made 2 changes to the database file.\n"},
        {"fstat fails", FaultPlan::fail("fstat", 1, EIO), 1, ": fstat: Input/output error\n", ""},
        {"interrupted open", FaultPlan::interrupt("open", 1), 0, nullptr,
         " Made 2 changes to the database file.\n"},
        {"interrupted fsync", FaultPlan::interrupt("fsync", 1), 0, nullptr,
         " Made 2 changes to the database file.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes before = two_change_db();
        write_file(dir.file("datasets.dat"), before);
        Ran r = run_in(dir.path(), c.plan);
        EXPECT_EQ(c.status, r.status);
        ASSERT_EQ(0u, r.err.find(kBanner));
        std::string extra = r.err.substr(strlen(kBanner));
        if (c.err_tail == nullptr) {
            EXPECT_EQ("", extra);
        } else {
            EXPECT_EQ("quellar: " + dir.file("datasets.dat") + c.err_tail, extra);
        }
        EXPECT_GE(r.out.size(), strlen(c.out_tail));
        EXPECT_EQ(c.out_tail, r.out.substr(r.out.size() - strlen(c.out_tail)));
        EXPECT_EQ(std::string::npos, r.out.find("accurate"));
        Bytes after = read_file(dir.file("datasets.dat"));
        EXPECT_TRUE(only_corrected_fields_differ(before, after));
    }
}

TEST(Run, NoFsyncWithoutChanges) {
    TempDir dir;
    write_file(dir.file("datasets.dat"), cat_records(calendar_days(1990, 1, 1, 40)));
    Ran r = run_in(dir.path(), FaultPlan::count("fsync"));
    EXPECT_EQ(0, FaultInjection::calls());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(progress_text(40) + " No changes made - data is accurate.\n", r.out);
}

// A file that is one of the standard streams is opened once, to be asked
// who it is, and never for writing: the run says so on the other stream, or
// says nothing when it is both, and the pass's own calls stop there.
TEST(Run, AFileThatIsAStandardStreamIsNeverWritten) {
    TempDir dir;
    const std::string db = dir.file("datasets.dat");
    const Bytes contents = two_change_db();
    FileInfo file;
    {
        write_file(db, contents);
        int fd = sys_open(test_calls(), db.c_str(), Access::read);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, sys_fstat(test_calls(), fd, file));
        sys_close(test_calls(), fd);
    }
    const std::string about = "quellar: " + db + ": is also ";
    const struct {
        const char *name;
        bool out, err;
        std::string shown_out, shown_err;
    } cases[] = {
        {"standard output", true, false, "", about + "standard output\n"},
        {"standard error", false, true, about + "standard error\n", ""},
        {"both", true, true, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(db, contents);
        Ran r = run_captured({}, [&](SysCalls &calls, FILE *out, FILE *err) {
            HeapCache cache;
            PassInputs in;
            in.path = db.c_str();
            in.calls = &calls;
            in.cache = cache.cache;
            in.console = {out, false};
            if (c.out)
                in.streams.out = file;
            if (c.err)
                in.streams.err = file;
            return run_quellar(in, err);
        });
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.shown_out, r.out);
        EXPECT_EQ(c.shown_err, r.err);
        EXPECT_EQ((std::vector<std::string>{"open", "fstat", "close"}),
                  std::vector<std::string>(FaultInjection::trace().begin(),
                                           FaultInjection::trace().end()));
        EXPECT_TRUE(contents == read_file(db)) << "the file changed";
    }
}

// A search that starts on the last whole record of the file, in a block
// other than the one the walk holds: records 0 and 1 (92/01/10) both name
// day 349 of 91, the last record, with different values. The first search
// reads the short last block and so learns where the file ends; the second
// starts on that record, which ends exactly there, and must still meet it.
TEST(Run, SearchMeetsTheLastWholeRecordWhereTheFileEnds) {
    std::vector<DayRecord> days = {
        with_27day(make_day(92, 1, 10, 10), {{1, 2, 3, 4, 5, 6, 7, 8}}, 9),
        with_27day(make_day(92, 1, 10, 10), {{8, 7, 6, 5, 4, 3, 2, 1}}, 6)};
    for (const DayRecord &r : calendar_days(1991, 1, 1, 127))
        days.push_back(r);
    days.push_back(make_day(91, 12, 15, 349));
    ASSERT_EQ(130u, days.size());
    for (Reads reads : {Reads::cached, Reads::record_at_a_time}) {
        SCOPED_TRACE(reads == Reads::cached ? "cached" : "record at a time");
        TempDir dir;
        Bytes before = cat_records(days);
        write_file(dir.file("datasets.dat"), before);
        Ran r = run_in_process(dir.path(), {}, reads);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kBanner, r.err);
        const std::string change = " Modifying Planetary A/K-Indices for 91/12/15...\n";
        size_t first = r.out.find(change);
        ASSERT_NE(std::string::npos, first) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(change, first + 1)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(" Made 2 changes to the database file.\n"));
        // The last record holds the second source's values.
        Bytes after = read_file(dir.file("datasets.dat"));
        EXPECT_TRUE(only_corrected_fields_differ(before, after));
        DayRecord last;
        memcpy(last.bytes, after.data() + 129 * 518, 518);
        EXPECT_EQ(6, planetary_ap(last));
        for (size_t i = 0; i < kKpCount; ++i)
            EXPECT_EQ(static_cast<int>(8 - i), planetary_kp(last, i)) << "K " << i;
    }
}

// Standard output that takes no write makes a run that would have
// succeeded fail, and leaves a worse status as it was.
TEST(Run, UnwritableStandardOutputNeverHidesAWorseStatus) {
    struct Case {
        const char *name;
        FaultPlan plan;
        int status;
        const char *err_line; // a line of standard error before the output's own
    } cases[] = {
        {"nothing else fails", {}, 1, nullptr},
        {"fsync fails too", FaultPlan::fail("fsync", 1, EIO), 255, ": fsync: Input/output error\n"},
        {"the writer's close fails too", FaultPlan::fail("close", 2, EIO), 255,
         ": close: Input/output error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string db = dir.file("datasets.dat"), closed = dir.file("read-only");
        write_file(db, two_change_db());
        write_file(closed, "");
        Ran r = run_captured(c.plan, [&](SysCalls &calls, FILE *, FILE *err) {
            // A stream open for reading only refuses every write.
            FILE *out = fopen(closed.c_str(), "rb");
            int status = run_quellar_on(db.c_str(), calls, Reads::cached, out, err);
            fclose(out);
            return status;
        });
        EXPECT_EQ(c.status, r.status);
        size_t at = r.err.find("quellar: standard output: ");
        EXPECT_NE(std::string::npos, at) << r.err;
        if (c.err_line != nullptr) {
            size_t line = r.err.find("quellar: " + db + c.err_line);
            EXPECT_NE(std::string::npos, line) << r.err;
            EXPECT_LT(line, at) << r.err;
        }
    }
}

// The cache's summary of a block keeps each year's largest day in it,
// wherever it stands: on a file whose block holds a year out of order, the
// cached pass makes the changes that the pass reading one record at a time
// makes, as year_out_of_order_in_a_block says.
TEST(Run, ABlockHoldingAYearOutOfOrderIsSearchedAsOneRecordAtATime) {
    const Bytes before = cat_records(year_out_of_order_in_a_block());
    ASSERT_EQ(352u * 518, before.size());
    Ran ran[2];
    Bytes after[2];
    for (Reads reads : {Reads::record_at_a_time, Reads::cached}) {
        SCOPED_TRACE(reads == Reads::cached ? "cached" : "record at a time");
        const bool cached = reads == Reads::cached;
        TempDir dir;
        write_file(dir.file("datasets.dat"), before);
        ran[cached] = run_in_process(dir.path(), {}, reads);
        after[cached] = read_file(dir.file("datasets.dat"));
        EXPECT_EQ(0, ran[cached].status);
        EXPECT_EQ(kBanner, ran[cached].err);
        EXPECT_NE(std::string::npos,
                  ran[cached].out.find(" Made 311 changes to the database file.\n"));
        EXPECT_TRUE(only_corrected_fields_differ(before, after[cached]));
        // Days 114-126, records 112-124, are among them.
        for (size_t k = 112; k <= 124; ++k)
            EXPECT_NE(before.substr(k * 518, 518), after[cached].substr(k * 518, 518)) << k;
    }
    EXPECT_EQ(ran[0].out, ran[1].out);
    EXPECT_TRUE(after[0] == after[1]) << "the passes left different files";
}
