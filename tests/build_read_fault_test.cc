// build's INPUTs read through the seam: a failed read is told as
// "quellar-db: INPUT: reason" with status 1 and leaves OUT as it was, a
// short or interrupted read changes nothing, and the file that is read is
// the one told apart from OUT.
#include "build/build.h"
#include "correct/calendar.h"
#include "dates.h"
#include "db_exit.h"
#include "support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Days of one set of indices, from 2000-01-01: more than one block of the
// reader's reads, so that a fault can come part way.
std::string input_text(int days) {
    std::string text = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";
    const int64_t first = days_from_civil(2000, 1, 1);
    for (int64_t d = first; d < first + days; ++d)
        text += iso_date(d) + ",3,7,10,13,17,20,23,27,9\n";
    return text;
}

InProcessRun build_from(const FaultPlan &plan, const std::string &input, const std::string &out) {
    return run_captured(plan, [&](SysCalls &calls, FILE *, FILE *err) {
        BuildOptions o;
        o.force = true;
        o.inputs = {input.c_str()};
        o.out = out.c_str();
        std::string why;
        return build_database(calls, o, err, StandardStreams{}, why);
    });
}

// How many reads a clean build makes before it reads the INPUT: those
// that tell OUT and the INPUT apart come before the INPUT's last open,
// which is the one that reads it.
long reads_before_input(const std::string &input, const std::string &out) {
    EXPECT_EQ(kDbExitOk, build_from(FaultPlan::count(FaultPlan::any), input, out).status);
    long reads = 0, before = 0;
    for (const std::string call : FaultInjection::trace()) {
        if (call.rfind("create", 0) == 0)
            break;
        if (call == "open")
            before = reads;
        reads += call == "pread";
    }
    return before;
}

} // namespace

TEST(BuildReadFaults, AFailedReadOfAnInputLeavesOutAsItWas) {
    TempDir dir;
    const std::string input = dir.file("in.csv");
    const std::string text = input_text(4000);
    ASSERT_GT(text.size(), size_t{1} << 17); // three reads: two whole blocks and the rest
    write_file(input, text);
    const std::string clean_out = dir.file("clean.dat");
    ASSERT_EQ(kDbExitOk, build_from(FaultPlan(), input, clean_out).status);
    const Bytes built = read_file(clean_out);
    const Bytes old_bytes = "an old database";

    enum Kind { fail, shorten, interrupt };
    struct Case {
        const char *name;
        Kind kind;
        long nth; // of the input's reads
        int err;  // 0: the build succeeds, with every byte
    } cases[] = {
        {"the first read fails", fail, 1, EIO},
        {"a later read fails", fail, 2, EIO},
        {"the last read fails", fail, 3, EIO},
        {"a short read", shorten, 2, 0},
        {"an interrupted first read", interrupt, 1, 0},
        {"an interrupted later read", interrupt, 3, 0},
    };
    for (const Case &c : cases)
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (replacing ? ", replacing OUT" : ", new OUT"));
            TempDir sub;
            const std::string out = sub.file("out.dat");
            long nth = c.nth;
            if (replacing) {
                write_file(out, old_bytes);
                nth += reads_before_input(input, out);
                write_file(out, old_bytes);
            } else {
                nth += reads_before_input(input, out);
                ASSERT_EQ(0, remove(out.c_str()));
            }
            const std::vector<std::string> before = entries_of(sub.path());
            FaultPlan plan = c.kind == fail      ? FaultPlan::fail("pread", nth, c.err)
                             : c.kind == shorten ? FaultPlan::shorten("pread", nth)
                                                 : FaultPlan::interrupt("pread", nth);
            InProcessRun r = build_from(plan, input, out);
            EXPECT_EQ("", r.out);
            if (c.err == 0) {
                EXPECT_EQ(kDbExitOk, r.status);
                EXPECT_EQ("", r.err);
                EXPECT_TRUE(built == read_file(out)) << "the database differs";
                continue;
            }
            EXPECT_EQ(kDbExitFailure, r.status);
            EXPECT_EQ("quellar-db: " + input + ": " + strerror(c.err) + "\n", r.err);
            EXPECT_EQ(before, entries_of(sub.path()));
            if (replacing) {
                EXPECT_TRUE(old_bytes == read_file(out)) << "OUT was changed";
            }
        }
}

#ifndef _WIN32 // the other program's move is a hard link, which Windows lacks
// Another program may put OUT itself, by then holding daily indices, where
// an INPUT was, after build told the two apart and before it reads the
// INPUT: the file read is then OUT, and build refuses as it refuses an OUT
// that is an INPUT, leaving it as the other program made it.
TEST(BuildReadFaults, AnInputThatBecomesOutMeanwhileIsRefused) {
    TempDir dir;
    const std::string input = dir.file("in.csv"), out = dir.file("out.dat");
    const std::string text = input_text(40);
    write_file(input, text);
    write_file(out, "an old database");
    // OUT is opened twice before the INPUT's reading open: to tell who it
    // is and to read its first line; the INPUT once, to tell who it is.
    long opens = 0;
    FaultPlan plan = FaultPlan::meanwhile([&](const char *call) {
        if (strcmp(call, "open") != 0 || ++opens != 4)
            return;
        write_file(out, text);
        ASSERT_EQ(0, remove(input.c_str()));
        ASSERT_EQ(0, link(out.c_str(), input.c_str()));
    });
    InProcessRun r = build_from(plan, input, out);
    EXPECT_EQ(kDbExitFailure, r.status);
    EXPECT_EQ("quellar-db: " + out + ": is an INPUT it would be built from\n", r.err);
    EXPECT_EQ(text, read_file(out));
}
#endif
