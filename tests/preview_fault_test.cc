// The preview in this process, through the fault-injecting file calls:
// a failed call is reported as the preview's own error, about the file
// named, with nothing on standard output; a call that fails and recovers,
// comes back short or is interrupted changes nothing in what it shows; the
// file is never written.
#include "db/block_cache.h"
#include "db/record_format.h"
#include "preview/preview.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

using namespace record_format;

namespace {

InProcessRun preview_with(const std::string &file, const FaultPlan &plan) {
    return run_captured(plan, [&](SysCalls &calls, FILE *out, FILE *err) {
        return preview_database(calls, file.c_str(), out, err);
    });
}

// Three blocks of the cache and more, with a few hundred rewrites and a
// trailing piece, so that every kind of call occurs.
Bytes fixture() {
    return cat_records(corrected_days(1991, 11, 1, 3 * BlockCache::kBlockRecords + 40)) +
           Bytes(11, '\x1a');
}

bool every_line_starts(const std::string &text, const std::string &start) {
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
        if (text.compare(at, start.size(), start) != 0)
            return false;
    return !text.empty() && text.back() == '\n';
}

} // namespace

TEST(PreviewFaults, FailuresAreReportedAboutTheFileNamed) {
    TempDir dir;
    const std::string file = dir.file("any name.db");
    const std::string about = "quellar-db: " + file + ": ";
    write_file(file, fixture());
    const off_t record200 = 200 * static_cast<off_t>(kRecordSize);
    const FaultPlan unreadable = FaultPlan::unreadable(record200, record200 + 1);
    struct Case {
        const char *name;
        FaultPlan plan;
        std::string err;
    } cases[] = {
        {"the first open refused", FaultPlan::fail("open", 1, EMFILE),
         about + "Too many open files\n"},
        {"the second open refused", FaultPlan::fail("open", 2, EACCES),
         about + "Permission denied\n"},
        {"fstat fails", FaultPlan::fail("fstat", 1, EIO), about + "fstat: Input/output error\n"},
        {"a record cannot be read", unreadable, about + "read: Input/output error\n"},
        {"a close fails", FaultPlan::fail("close", 2, EIO),
         about + "warning: last 11 bytes are not a whole record; left alone\n" + about +
             "close: Input/output error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun s = preview_with(file, c.plan);
        EXPECT_EQ(1, s.status);
        EXPECT_EQ("", s.out);
        EXPECT_EQ(c.err, s.err);
    }
}

TEST(PreviewFaultsLong, EveryCallFailingComingBackShortOrInterrupted) {
    TempDir dir;
    const std::string file = dir.file("p.db");
    const Bytes original = fixture();
    write_file(file, original);
    const InProcessRun clean = preview_with(file, {});
    ASSERT_EQ(0, clean.status);
    ASSERT_NE(std::string::npos, clean.err.find("quellar would make 3"));
    const std::vector<const char *> calls = FaultInjection::trace();
    // Both opens, their fstat calls, a read of each block and both closes;
    // a rewrite reads nothing more, and no write goes below the preview.
    EXPECT_EQ(4, std::count(calls.begin(), calls.end(), std::string("open")) +
                     std::count(calls.begin(), calls.end(), std::string("fstat")));
    EXPECT_GE(std::count(calls.begin(), calls.end(), std::string("pread")), 4);
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), std::string("pwrite")));

    const struct {
        const char *name;
        FaultPlan (*at)(long nth);
        bool failing, interrupted;
    } kinds[] = {
        {"failing", [](long nth) { return FaultPlan::fail(FaultPlan::any, nth, EIO); }, true,
         false},
        {"short", [](long nth) { return FaultPlan::shorten(FaultPlan::any, nth); }, false, false},
        {"interrupted", [](long nth) { return FaultPlan::interrupt(FaultPlan::any, nth); }, false,
         true},
    };
    long failed = 0, recovered = 0;
    for (size_t n = 1; n <= calls.size(); ++n)
        for (const auto &kind : kinds)
            for (bool onward : {false, true}) {
                // A call interrupted for good would be retried for good.
                if (kind.interrupted && onward)
                    continue;
                SCOPED_TRACE("call " + std::to_string(n) + " (" + calls[n - 1] + ", " + kind.name +
                             (onward ? ", onward)" : ")"));
                FaultPlan at_n = kind.at(static_cast<long>(n));
                InProcessRun s = preview_with(file, onward ? at_n.onward() : at_n);
                // Short and interrupted calls are completed and retried below
                // the pass: they must never end it.
                if (!kind.failing) {
                    EXPECT_EQ(0, s.status) << s.err;
                }
                if (s.status == 0) {
                    ++recovered;
                    EXPECT_EQ(clean.out, s.out);
                    EXPECT_EQ(clean.err, s.err);
                } else {
                    ++failed;
                    EXPECT_EQ(1, s.status);
                    EXPECT_EQ("", s.out);
                    EXPECT_TRUE(every_line_starts(s.err, "quellar-db: " + file + ": ")) << s.err;
                }
                ASSERT_TRUE(original == read_file(file)) << "the file was written";
            }
    // Both outcomes occur: some failures end the run, others are recovered.
    EXPECT_GT(failed, 0);
    EXPECT_GT(recovered, 0);
}
