// Every system call of a whole run made to fail, come back short or be
// interrupted, in turn. Whatever happens, no byte outside the corrected
// fields changes, the file keeps its length, no failure passes for
// success, and one clean run afterwards leaves exactly the file an
// uninterrupted run leaves.
#include "app/run.h"
#include "db/block_cache.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace record_format;

namespace {

struct Ran : InProcessRun {
    Bytes file;
};

Ran run_with(const TempDir &dir, const Bytes &db, const FaultPlan &plan) {
    write_file(dir.file("datasets.dat"), db);
    Ran r;
    static_cast<InProcessRun &>(r) = run_in_process(dir.path(), plan);
    r.file = read_file(dir.file("datasets.dat"));
    return r;
}

// Four blocks of the cache and a few hundred rewrites, a trailing piece
// included, so that every kind of call occurs many times.
Bytes fixture() {
    std::vector<DayRecord> days = calendar_days(1991, 11, 1, 3 * BlockCache::kBlockRecords + 40);
    for (size_t k = 0; k < days.size(); ++k) {
        for (size_t i = 0; i < kKpCount; ++i)
            put_i16(days[k], kKp27Day + 2 * i, static_cast<int16_t>(3 * i + k % 5));
        put_i16(days[k], kAp27Day, static_cast<int16_t>(k % 9 == 0 ? 0 : 1 + k % 40));
    }
    return cat_records(days) + Bytes(11, '\x1a');
}

} // namespace

TEST(Faults, EveryCallFailingOnceOrForGood) {
    TempDir dir;
    const Bytes original = fixture();
    const Ran clean = run_with(dir, original, {});
    ASSERT_EQ(0, clean.status);
    const std::vector<const char *> calls = FaultInjection::trace();
    ASSERT_GT(calls.size(), 300u);

    long injected = 0, recovered = 0;
    for (size_t n = 1; n <= calls.size(); ++n) {
        std::string name = calls[n - 1];
        std::vector<int> errors = {EIO};
        if (name == "pwrite")
            errors.push_back(ENOSPC);
        for (int err : errors)
            for (bool onward : {false, true}) {
                std::string tag = "call " + std::to_string(n) + " (" + name + ", " + strerror(err) +
                                  (onward ? ", onward)" : ")");
                SCOPED_TRACE(tag);
                Ran r = run_with(dir, original,
                                 {FaultPlan::fail, static_cast<long>(n), onward, err, ""});
                ++injected;
                // A block read that fails once is made again record by
                // record, as a pass reading a record at a time would: then
                // nothing failed, and the run is exactly the clean run.
                if (name == "pread" && !onward && r.status == 0) {
                    EXPECT_EQ(clean.out, r.out);
                    EXPECT_EQ(clean.err, r.err);
                    ASSERT_EQ(clean.file, r.file);
                    ++recovered;
                    continue;
                }
                bool close_like = name == "close" || name == "fsync";
                if (onward) {
                    EXPECT_TRUE(r.status == 1 || r.status == 255) << r.status;
                } else {
                    EXPECT_EQ(close_like ? 255 : 1, r.status);
                }
                bool open_error = r.err.find("Can't Open File '") != std::string::npos;
                EXPECT_TRUE(open_error || r.err.find("quellar: " + dir.file("datasets.dat") +
                                                     ": ") != std::string::npos)
                    << r.err;
                EXPECT_EQ(std::string::npos, r.out.find("accurate"));
                // Only a failed close comes after the records are safely on
                // the disk, so only then may the run say it made its changes.
                if (name != "close") {
                    EXPECT_EQ(std::string::npos, r.out.find(" Made ")) << "success claimed";
                }
                ASSERT_TRUE(only_corrected_fields_differ(original, r.file));

                // One clean run finishes the work exactly.
                write_file(dir.file("datasets.dat"), r.file);
                Ran again = run_with(dir, r.file, {});
                EXPECT_EQ(0, again.status);
                ASSERT_EQ(clean.file, again.file);
            }
    }
    RecordProperty("faults_injected", static_cast<int>(injected));
    printf("faults injected: %ld over %zu calls (%ld block reads recovered), nothing lost\n",
           injected, calls.size(), recovered);
    EXPECT_GT(recovered, 0);
}

TEST(Faults, ShortAndInterruptedCallsChangeNothing) {
    TempDir dir;
    const Bytes original = fixture();
    const Ran clean = run_with(dir, original, {});
    const std::vector<const char *> calls = FaultInjection::trace();
    long injected = 0;
    for (size_t n = 1; n <= calls.size(); ++n)
        for (FaultPlan::Kind kind : {FaultPlan::short_transfer, FaultPlan::interrupt}) {
            SCOPED_TRACE("call " + std::to_string(n) + " (" + calls[n - 1] +
                         (kind == FaultPlan::interrupt ? ", EINTR)" : ", short)"));
            Ran r = run_with(dir, original, {kind, static_cast<long>(n), false, 0, ""});
            ++injected;
            EXPECT_EQ(clean.status, r.status);
            EXPECT_EQ(clean.out, r.out);
            EXPECT_EQ(clean.err, r.err);
            ASSERT_EQ(clean.file, r.file);
        }
    // Every transfer short at once: each comes back in halves until done.
    Ran halves = run_with(dir, original, {FaultPlan::short_transfer, 1, true, 0, ""});
    EXPECT_EQ(clean.out, halves.out);
    EXPECT_EQ(clean.file, halves.file);
    printf("short or interrupted calls: %ld, results unchanged\n", injected + 1);
}
