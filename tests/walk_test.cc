// The walk over every record: progress display, counting, and where it stops.
#include "app/walk.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "platform.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace record_format;

namespace {

// A step of the test's own: rewrites (in its answer) the records whose
// planetary_ap is odd, fails on an A of -1, and logs what it saw in the
// script it is given as its context.
struct Script {
    // Day numbers of the records handed to the step, in call order. A record on which the step
    // fails is logged too, so the size is the number of step calls.
    std::vector<int> days;
};

StepResult scripted_step(void *context, CorrectionPass &pass, const DayRecord &r) {
    static_cast<Script *>(context)->days.push_back(day_of_year(r));
    // This must come before the parity test: -1 % 2 is -1 in C++, not 0, so the record would
    // otherwise count as rewritten.
    if (planetary_ap(r) == -1) {
        pass.failure = {"write", ENOSPC};
        return {StepResult::failed};
    }
    if (planetary_ap(r) % 2 == 0)
        return {};
    // The date goes back with the result because the walk's change line names it.
    return {StepResult::rewritten, year(r), month(r), day(r)};
}

// What the walk shows for the given progress values, a change line after
// each one that `rewritten` marks (the record of 90/01/(k+1) for the k-th).
std::string shown(const std::vector<long> &percents, const std::vector<bool> &rewritten) {
    // The display starts before any record is read, so an empty file shows just this text.
    std::string s = "Percent Complete :   0%...";
    char text[128];
    // Both vectors need the same length, since rewritten[k] is read unchecked for each percent.
    for (size_t k = 0; k < percents.size(); ++k) {
        // Seven backspaces take back exactly the last percent: three digits or blanks, the sign
        // and three dots.
        snprintf(text, sizeof text, "\b\b\b\b\b\b\b%3ld%%...", percents[k]);
        s += text;
        if (rewritten[k]) {
            // The change line ends the current line, so the label and the same percent are written
            // again; the next seven backspaces then still fit.
            snprintf(text, sizeof text,
                     " Modifying Planetary A/K-Indices for 90/01/%02zu...\nPercent Complete : "
                     "%3ld%%...",
                     k + 1, percents[k]);
            s += text;
        }
    }
    return s;
}

struct Walked {
    WalkResult result;
    Script script;
    std::string out;
};

// Runs the real walk over a temporary file holding `contents`, with scripted_step as the step. The
// length passed is that of all the bytes, so a trailing piece counts in the percent.
Walked walk(const Bytes &contents, const FaultPlan &plan = {}) {
    TempDir dir;
    write_file(dir.file("datasets.dat"), contents);
    DayHandle reader =
        plain_handle(sys_open(test_calls(), dir.file("datasets.dat").c_str(), Access::read));
    Walked w;
    CapturedStream out;
    {
        // Faults apply within this block alone, so the open before it and the close after it are
        // outside the plan.
        FaultInjection faults(plan);
        CorrectionPass pass;
        w.result = walk_source_records(reader, static_cast<off_t>(contents.size()), pass,
                                       {scripted_step, &w.script}, {out.file(), false});
    }
    w.out = out.take();
    sys_close(test_calls(), reader.fd);
    return w;
}

// The k-th record, from 0, is dated January k+1 with day number k+1, so logged day numbers tell
// which records were seen. More than 31 would give dates that do not exist.
std::vector<DayRecord> days_with_ap(std::vector<int> aps) {
    std::vector<DayRecord> out;
    for (size_t k = 0; k < aps.size(); ++k)
        out.push_back(
            make_day(90, 1, static_cast<int>(k + 1), static_cast<int>(k + 1), {}, aps[k]));
    return out;
}

} // namespace

TEST(Walk, ProgressAndCounts) {
    struct Case {
        const char *name;
        std::vector<int> aps;
        std::vector<long> percents;
        long changes;
    } cases[] = {
        {"empty file", {}, {}, 0},
        {"one record", {0}, {100}, 0},
        {"three records", {1, 0, 3}, {33, 66, 100}, 2},
        {"four records", {0, 0, 0, 5}, {25, 50, 75, 100}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Walked w = walk(cat_records(days_with_ap(c.aps)));
        std::vector<bool> rewritten;
        // Repeats the step's parity rule, to place the expected change lines.
        for (int ap : c.aps)
            rewritten.push_back(ap % 2 != 0);
        EXPECT_EQ(shown(c.percents, rewritten), w.out);
        EXPECT_EQ(c.changes, w.result.changes);
        EXPECT_EQ(nullptr, w.result.failure.what);
        EXPECT_EQ(0, w.result.trailing_bytes);
    }
}

TEST(Walk, TrailingPieceIsNotARecord) {
    // With 518-byte records, these run from the shortest possible piece to one byte short of a
    // record.
    for (size_t piece : {1u, 17u, 517u}) {
        SCOPED_TRACE(piece);
        Walked w = walk(cat_records(days_with_ap({1, 1})) + Bytes(piece, '\x1a'));
        EXPECT_EQ((std::vector<int>{1, 2}), w.script.days);
        EXPECT_EQ(2, w.result.changes);
        EXPECT_EQ(static_cast<ssize_t>(piece), w.result.trailing_bytes);
        EXPECT_EQ(nullptr, w.result.failure.what);
        // The percent is of the whole length, so it stops short of 100.
        long at2 = static_cast<long>(2 * 518 * 100 / (2 * 518 + piece));
        // For a piece of 517 the length is 1553: 51800 / 1553 gives 33 and 103600 / 1553 gives 66.
        // For a piece of 1 they are 49 and 99.
        EXPECT_EQ(shown({static_cast<long>(518 * 100 / (2 * 518 + piece)), at2}, {true, true}),
                  w.out);
    }
}

TEST(Walk, StopsAtTheFirstFailure) {
    struct Case {
        const char *name;
        std::vector<int> aps;
        FaultPlan plan;
        const char *what;
        long changes;
        // A failing step is counted here but a failing read is not, as its record never reaches
        // the step: hence 3 against 2, with two changes in both cases.
        size_t steps;
    } cases[] = {
        {"step fails", {1, 1, -1, 1}, {}, "write", 2, 3},
        {"read fails", {1, 1, 1, 1}, FaultPlan::fail("pread", 3, EIO), "read", 2, 2},
        {"first read fails", {1}, FaultPlan::fail("pread", 1, EIO), "read", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Walked w = walk(cat_records(days_with_ap(c.aps)), c.plan);
        ASSERT_NE(nullptr, w.result.failure.what);
        EXPECT_STREQ(c.what, w.result.failure.what);
        EXPECT_EQ(c.changes, w.result.changes);
        EXPECT_EQ(c.steps, w.script.days.size());
    }
}

// The percent is cut, not rounded: 103600 / 1554 is 66.67 and gives 66. A zero length gives 0
// instead of dividing by zero. The rows at 21474837 lie where offset * 100 first passes the 32-bit
// signed limit.
TEST(Progress, ExactForAnyLength) {
    struct Case {
        off_t offset, length;
        long percent;
    } cases[] = {
        {0, 0, 0},
        {1036, 1554, 66},
        {518, 1554, 33},
        {1554, 1554, 100},
        {21474837, 21474837, 100},
        {21474836, 21474837, 99},
        {off_t(3) << 31, off_t(4) << 31, 75},
        // Up to 92 PB: offset * 100 would overflow, the result may not.
        {INT64_MAX / 100, INT64_MAX / 100, 100},
        {INT64_MAX / 100 - 1, INT64_MAX / 100, 99},
        {INT64_MAX / 200 - 1, INT64_MAX / 100, 49},
        {INT64_MAX / 100 * 3, INT64_MAX / 100, 300}, // a file that grew during the pass
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.percent, progress_percent(c.offset, c.length))
            << c.offset << " of " << c.length;
}
