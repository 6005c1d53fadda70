// Every system call of a whole run made to fail, come back short or be
// interrupted, in turn. Whatever happens, no byte outside the corrected
// fields changes, the file keeps its length, no failure passes for
// success, and one clean run afterwards leaves exactly the file an
// uninterrupted run leaves.
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace record_format;

namespace {

using Ran = RanOnFile;

Ran run_with(const TempDir &dir, const Bytes &db, const FaultPlan &plan) {
    write_file(dir.file("datasets.dat"), db);
    Ran r;
    static_cast<InProcessRun &>(r) = run_in_process(dir.path(), plan);
    r.file = read_file(dir.file("datasets.dat"));
    return r;
}

// The smallest file that reaches every kind of call site: two whole blocks
// of the cache and a short third, so that blocks are read whole and short
// and the end is read from the file; a trailing piece; a target in the
// source's own block, in the block before it and in the short block; and
// one target that the skip rule leaves alone.
Bytes fixture() {
    std::vector<DayRecord> days = calendar_days(1991, 11, 1, 2 * BlockCache::kBlockRecords + 40);
    const Kp8 kp27 = {{3, 7, 10, 13, 17, 20, 23, 27}};
    // Sources 26, 140, 200 and 280 name records 0, 113, 173 and 253.
    for (size_t source : {26u, 140u, 200u, 280u})
        days[source] = with_27day(days[source], kp27, 12);
    // Source 76 names record 50, whose A of 5 no corrected A of 0 replaces.
    set_planetary_ap(days[50], 5);
    days[76] = with_27day(days[76], kp27, 0);
    return cat_records(days) + Bytes(11, '\x1a');
}

} // namespace

TEST(FaultsLong, EveryCallFailingOnceOrForGood) {
    TempDir dir;
    const Bytes original = fixture();
    const Ran clean = run_with(dir, original, {});
    ASSERT_EQ(0, clean.status);
    const std::vector<const char *> calls = FaultInjection::trace();
    // Both opens and fstats; the three block reads and the read of the
    // trailing piece, the short two each completed by a read that finds the
    // end; the four rewrites; the fsync and both closes.
    std::map<std::string, size_t> made;
    for (const char *name : calls)
        ++made[name];
    EXPECT_EQ(
        (std::map<std::string, size_t>{
            {"open", 2}, {"fstat", 2}, {"pread", 6}, {"pwrite", 4}, {"fsync", 1}, {"close", 2}}),
        made);

    long recovered = 0;
    auto errors = [](const std::string &name) {
        return name == "pwrite" ? std::vector<int>{EIO, ENOSPC} : std::vector<int>{EIO};
    };
    long injected = sweep_failing_calls(calls, errors, [&](const FailedCall &failed) {
        const std::string &name = failed.name;
        Ran r = run_with(dir, original, failed.plan());
        // A block read that fails once is made again record by record, as a
        // pass reading a record at a time would: then nothing failed, and
        // the run is exactly the clean run.
        if (name == "pread" && !failed.onward && r.status == 0) {
            EXPECT_EQ(clean.out, r.out);
            EXPECT_EQ(clean.err, r.err);
            ASSERT_EQ(clean.file, r.file);
            ++recovered;
            return;
        }
        bool close_like = name == "close" || name == "fsync";
        if (failed.onward) {
            EXPECT_TRUE(r.status == 1 || r.status == 255) << r.status;
        } else {
            EXPECT_EQ(close_like ? 255 : 1, r.status);
        }
        bool open_error = r.err.find("Can't Open File '") != std::string::npos;
        EXPECT_TRUE(open_error ||
                    r.err.find("quellar: " + dir.file("datasets.dat") + ": ") != std::string::npos)
            << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("accurate"));
        // Only a failed close comes after the records are safely on the
        // disk, so only then may the run say it made its changes.
        if (name != "close") {
            EXPECT_EQ(std::string::npos, r.out.find(" Made ")) << "success claimed";
        }
        ASSERT_TRUE(only_corrected_fields_differ(original, r.file));

        // One clean run finishes the work exactly.
        write_file(dir.file("datasets.dat"), r.file);
        Ran again = run_with(dir, r.file, {});
        EXPECT_EQ(0, again.status);
        ASSERT_EQ(clean.file, again.file);
    });
    RecordProperty("faults_injected", static_cast<int>(injected));
    printf("faults injected: %ld over %zu calls (%ld block reads recovered), nothing lost\n",
           injected, calls.size(), recovered);
    EXPECT_GT(recovered, 0);
}

TEST(FaultsLong, ShortAndInterruptedCallsChangeNothing) {
    TempDir dir;
    const Bytes original = fixture();
    const Ran clean = run_with(dir, original, {});
    long injected = expect_short_and_interrupted_calls_change_nothing(
        clean, FaultInjection::trace(),
        [&](const FaultPlan &plan) { return run_with(dir, original, plan); });
    printf("short or interrupted calls: %ld, results unchanged\n", injected);
}
