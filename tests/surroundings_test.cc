// What surrounds a run must never damage the file: closed standard
// descriptors, a closed pipe, a file-size limit, a file replaced between
// the two opens, another process writing the file, a bad stretch of disk,
// records appended during the pass. The seam cases run each situation
// through the cached pass and through a pass that reads one record a time,
// and the two must leave the same output, status and file.
#include "app/process.h"
#include "db/record_format.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace record_format;

namespace {

struct Ran : InProcessRun {
    Bytes file;
};

// One run over a fresh copy of `db`; `plan_for` builds the plan once the
// path is known, so that hooks can act on the file.
Ran run_over(const Bytes &db, const std::function<FaultPlan(const TempDir &)> &plan_for,
             Reads reads) {
    TempDir dir;
    write_file(dir.file("datasets.dat"), db);
    Ran r;
    static_cast<InProcessRun &>(r) = run_in_process(dir.path(), plan_for(dir), reads);
    r.file = read_file(dir.file("datasets.dat"));
    // Each run has its own directory; messages are compared without it.
    for (size_t at; (at = r.err.find(dir.path())) != std::string::npos;)
        r.err.replace(at, dir.path().size(), "DIR");
    return r;
}

// Sets byte `at` of the file at `path` to `value`, as another process would.
void poke(const std::string &path, off_t at, unsigned char value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekp(at);
    f.put(static_cast<char>(value));
    f.close();
    ASSERT_FALSE(f.fail());
}

void append(const std::string &path, const Bytes &more) {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.write(more.data(), static_cast<std::streamsize>(more.size()));
    f.close();
    ASSERT_FALSE(f.fail());
}

// Runs `action` once, before the `nth` call named `call`.
std::function<void(const char *)> before_nth(const char *call, int nth,
                                             std::function<void()> action) {
    auto seen = std::make_shared<int>(0);
    return [=](const char *name) {
        if (std::string(name) == call && ++*seen == nth)
            action();
    };
}

} // namespace

TEST(Surroundings, CachedPassStopsWhereARecordAtATimePassStops) {
    const Bytes days600 = cat_records(corrected_days(1990, 1, 1, 600));
    const Bytes appended = cat_records(corrected_days(1991, 8, 24, 60, 600));
    struct Case {
        const char *name;
        Bytes db;
        std::function<FaultPlan(const TempDir &)> plan;
        int status;
        const char *err_tail; // what follows the banner on standard error
    } cases[] = {
        {"one page unreadable", days600,
         [](const TempDir &) { return FaultPlan::unreadable(37 * 4096, 38 * 4096); }, 1,
         ": read: Input/output error\n"},
        {"records appended after the first rewrite", days600,
         [&](const TempDir &dir) {
             std::string path = dir.file("datasets.dat");
             return FaultPlan::meanwhile(before_nth("pwrite", 1, [=] { append(path, appended); }));
         },
         0, nullptr},
        // The whole file is one short block, read before the first rewrite.
        {"records appended to a file shorter than a block",
         cat_records(corrected_days(1990, 1, 1, 100)),
         [&](const TempDir &dir) {
             std::string path = dir.file("datasets.dat");
             return FaultPlan::meanwhile(before_nth("pwrite", 1, [=] {
                 append(path, cat_records(corrected_days(1990, 4, 11, 30, 100)));
             }));
         },
         0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ran cached = run_over(c.db, c.plan, Reads::cached);
        Ran plain = run_over(c.db, c.plan, Reads::record_at_a_time);
        EXPECT_EQ(c.status, plain.status);
        if (c.err_tail != nullptr) {
            EXPECT_NE(std::string::npos, plain.err.find(c.err_tail)) << plain.err;
        }
        EXPECT_EQ(plain.status, cached.status);
        EXPECT_EQ(plain.out, cached.out);
        EXPECT_EQ(plain.err, cached.err);
        ASSERT_EQ(plain.file, cached.file);
    }
}

// Every change the appended records bring is made, as if they had been
// there from the start.
TEST(Surroundings, AppendedRecordsAreWalked) {
    const Bytes db = cat_records(corrected_days(1990, 1, 1, 600));
    const Bytes more = cat_records(corrected_days(1991, 8, 24, 60, 600));
    Ran grown = run_over(
        db,
        [&](const TempDir &dir) {
            std::string path = dir.file("datasets.dat");
            return FaultPlan::meanwhile(before_nth("pwrite", 1, [=] { append(path, more); }));
        },
        Reads::cached);
    Ran whole = run_over(
        db + more, [](const TempDir &) { return FaultPlan{}; }, Reads::cached);
    EXPECT_EQ(0, grown.status);
    EXPECT_EQ(whole.file, grown.file);
    std::string report = whole.out.substr(whole.out.rfind(" Made "));
    EXPECT_EQ(report, grown.out.substr(grown.out.rfind(" Made ")));
}

TEST(Surroundings, ABytePastTheIndicesWrittenMeanwhileStays) {
    const Bytes db = cat_records(corrected_days(1990, 1, 1, 300));
    const off_t record10 = 10 * static_cast<off_t>(kRecordSize);
    Ran clean = run_over(
        db, [](const TempDir &) { return FaultPlan{}; }, Reads::cached);
    ASSERT_NE(db.substr(10 * kRecordSize, kRecordSize),
              clean.file.substr(10 * kRecordSize, kRecordSize))
        << "record 10 must be one the pass rewrites";
    for (Reads reads : {Reads::cached, Reads::record_at_a_time}) {
        Ran r = run_over(
            db,
            [&](const TempDir &dir) {
                std::string path = dir.file("datasets.dat");
                // Record 10 is already in the cache when the first record
                // is rewritten, and is rewritten itself later.
                return FaultPlan::meanwhile(
                    before_nth("pwrite", 1, [=] { poke(path, record10 + 300, 0xA5); }));
            },
            reads);
        Bytes expected = clean.file;
        expected[static_cast<size_t>(record10) + 300] = '\xA5';
        EXPECT_EQ(0, r.status);
        ASSERT_EQ(expected, r.file);
    }
}

TEST(Surroundings, FileReplacedBetweenTheOpensIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to rename a file over one that is held open";
#endif
    TempDir dir;
    const std::string path = dir.file("datasets.dat");
    const Bytes first = cat_records(corrected_days(1990, 1, 1, 200));
    const Bytes second = cat_records(corrected_days(1995, 1, 1, 200, 7));
    write_file(path, first);
    write_file(dir.file("incoming"), second);
    // A feed renames its new file over the database as the writer opens.
    FaultPlan p = FaultPlan::meanwhile(before_nth("open", 2, [&] {
        std::error_code failed;
        std::filesystem::rename(dir.file("incoming"), path, failed);
        ASSERT_FALSE(failed) << failed.message();
    }));
    InProcessRun r = run_in_process(dir.path(), p);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + ("quellar: " + path + ": file was replaced while it was being opened\n"),
              r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(second, read_file(path));
}

// Started with a standard descriptor closed, the program must not take the
// data file for it; if /dev/null cannot be opened in its place, it stops.
TEST(Surroundings, ClosedDescriptorThatCannotBeFilledStopsTheRun) {
    int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    close(STDIN_FILENO);
    bool refused, filled;
    struct stat st = {};
    {
        FaultInjection faults(FaultPlan::fail("open", 1, EMFILE));
        refused = !open_standard_descriptors(faults, "quellar");
    }
    filled = open_standard_descriptors(test_calls(), "quellar") && fstat(STDIN_FILENO, &st) == 0;
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(filled);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "fd 0 should be /dev/null";
}
