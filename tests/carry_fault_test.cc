// Every system call of a whole carry made to fail, come back short or be
// interrupted, in turn. Whatever happens, each carrier holds its old 27-day
// values or its new ones, or is named as perhaps partly written; no other
// byte changes; no failure passes for success; and one clean carry
// afterwards leaves exactly the file an uninterrupted one leaves.
#include "carry/carry.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "release/release_days.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace record_format;

namespace {

constexpr size_t kRecords = 2 * BlockCache::kBlockRecords + 40;
// Sources whose targets the release holds with other values: in the first
// block, across into the second, and in the short third.
const size_t kCarriers[] = {30, 140, 200, 280};

const Kp8 kNewKp = {{3, 7, 10, 13, 17, 20, 23, 27}};
constexpr int kNewAp = 12;

// Days of 2000 on, every carrier holding zeros, as its target does.
Bytes fixture() {
    return cat_records(calendar_days(2000, 1, 1, kRecords)) + Bytes(11, '\x1a');
}

// The release: every target day definitive and as the file holds it, but
// those of kCarriers, definitive with other values, and one day with other
// values that is only preliminary, which is never carried.
ReleaseDays fixture_release() {
    ReleaseDays release;
    const long first = day_number(2000, 1, 1);
    for (size_t i = 0; i < kRecords; ++i)
        release.days.push_back({first + static_cast<long>(i), Indices{}, true});
    for (size_t source : kCarriers) {
        Indices &v = release.days[source - 27].v;
        memcpy(v.kp, kNewKp.v, sizeof v.kp);
        v.ap = kNewAp;
    }
    release.days[100 - 27].v.ap = 9;
    release.days[100 - 27].definitive = false;
    return release;
}

using Carried = RanOnFile;

Carried carry_with(const TempDir &dir, const Bytes &db, const FaultPlan &plan) {
    const std::string path = dir.file("datasets.dat");
    write_file(path, db);
    const ReleaseDays release = fixture_release();
    Carried r;
    static_cast<InProcessRun &>(r) = run_captured(plan, [&](SysCalls &calls, FILE *out, FILE *err) {
        return carry_release(calls, release, path.c_str(), out, err);
    });
    r.file = read_file(path);
    return r;
}

// Whether the message names record k as perhaps partly written.
bool named_partly(const std::string &err, size_t k) {
    return err.find("record " + std::to_string(k) + " (") != std::string::npos &&
           err.find("may be partly written") != std::string::npos;
}

// Each carrier holds its old fields or its new ones, or is named; no other
// byte changed.
void expect_old_or_new(const Bytes &original, const Bytes &clean, const Carried &r) {
    ASSERT_EQ(original.size(), r.file.size());
    std::map<size_t, bool> carrier;
    for (size_t k : kCarriers)
        carrier[k] = true;
    for (size_t k = 0; k * kRecordSize < original.size(); ++k) {
        size_t at = k * kRecordSize;
        size_t length = std::min(kRecordSize, original.size() - at);
        Bytes now = r.file.substr(at, length), old = original.substr(at, length);
        if (now == old)
            continue;
        ASSERT_TRUE(carrier.count(k)) << "record " << k << " changed";
        if (now == clean.substr(at, length))
            continue;
        ASSERT_TRUE(named_partly(r.err, k)) << "record " << k << " neither old nor new: " << r.err;
        EXPECT_EQ(old.substr(0, kCarriedBegin), now.substr(0, kCarriedBegin));
        EXPECT_EQ(old.substr(kCarriedEnd), now.substr(kCarriedEnd));
    }
}

bool claims_success(const std::string &err) {
    for (const char *claim : {"carry wrote no carrier\n", "carry wrote 1 carrier\n"})
        if (err.find(claim) != std::string::npos)
            return true;
    for (int n = 2; n <= 4; ++n)
        if (err.find("carry wrote " + std::to_string(n) + " carriers\n") != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(CarryFaultsLong, EveryCallFailingOnceOrForGood) {
    TempDir dir;
    const Bytes original = fixture();
    const Carried clean = carry_with(dir, original, {});
    ASSERT_EQ(0, clean.status) << clean.err;
    ASSERT_EQ("carry wrote 4 carriers\n", clean.err.substr(clean.err.find("carry")));
    const std::vector<const char *> calls = FaultInjection::trace();

    long injected = 0, recovered = 0, partly = 0;
    auto check = [&](bool may_recover, const FaultPlan &plan) {
        Carried r = carry_with(dir, original, plan);
        ++injected;
        if (may_recover && r.status == 0) {
            EXPECT_EQ(clean.out, r.out);
            EXPECT_EQ(clean.err, r.err);
            ASSERT_EQ(clean.file, r.file);
            ++recovered;
            return;
        }
        EXPECT_EQ(1, r.status);
        EXPECT_FALSE(claims_success(r.err)) << "success claimed: " << r.err;
        EXPECT_NE(std::string::npos, r.err.find("quellar-db: " + dir.file("datasets.dat") + ": "))
            << r.err;
        expect_old_or_new(original, clean.file, r);
        for (size_t k : kCarriers)
            partly += named_partly(r.err, k);
        // One clean carry finishes the work exactly.
        Carried again = carry_with(dir, r.file, {});
        EXPECT_EQ(0, again.status) << again.err;
        ASSERT_EQ(clean.file, again.file);
    };
    auto errors = [](const std::string &name) {
        return name == "pwrite" ? std::vector<int>{EIO, ENOSPC} : std::vector<int>{EIO};
    };
    sweep_failing_calls(calls, errors, [&](const FailedCall &failed) {
        check(failed.name == "pread" && !failed.onward, failed.plan());
    });
    // A write that stops part way.
    for (size_t n = 1; n <= calls.size(); ++n)
        if (strcmp(calls[n - 1], "pwrite") == 0) {
            SCOPED_TRACE("call " + std::to_string(n) + " (pwrite, half, then EIO)");
            check(false, FaultPlan::shorten(FaultPlan::any, static_cast<long>(n)).then_fail(EIO));
        }
    printf("carry: faults injected: %ld over %zu calls (%ld block reads recovered, %ld records "
           "named as perhaps partly written), nothing lost\n",
           injected, calls.size(), recovered, partly);
    EXPECT_GT(recovered, 0);
    EXPECT_GT(partly, 0);
}

TEST(CarryFaultsLong, ShortAndInterruptedCallsChangeNothing) {
    TempDir dir;
    const Bytes original = fixture();
    const Carried clean = carry_with(dir, original, {});
    long injected = expect_short_and_interrupted_calls_change_nothing(
        clean, FaultInjection::trace(),
        [&](const FaultPlan &plan) { return carry_with(dir, original, plan); });
    printf("carry: short or interrupted calls: %ld, results unchanged\n", injected);
}
