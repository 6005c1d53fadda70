// dump as a library function, in this process through the fault-injecting
// file calls: the exact CSV of each whole record, a trailing piece told and
// not shown, and a failed read reported about the file named, with no
// header when the first read fails and the lines already read kept when a
// later one does.
#include "db/block_cache.h"
#include "db/record_format.h"
#include "dump/dump.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace record_format;

namespace {

const char kHeader[] = "date,day_of_year,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap,ap_27day,kp27_1,"
                       "kp27_2,kp27_3,kp27_4,kp27_5,kp27_6,kp27_7,kp27_8\n";

} // namespace

TEST(Dump, PrintsEachWholeRecordAndTellsOfWhatItCannotRead) {
    TempDir dir;
    const std::string file = dir.file("any name.dat");
    const std::string about = "quellar-db: " + file + ": ";
    const Bytes two = image(make_day(91, 11, 1, 305, {{10, 20, 30, 40, 50, 60, 70, 80}}, 12,
                                     {{0, 3, 7, 10, 13, 17, 20, 23}}, 9)) +
                      image(make_day(5, 1, 2, 2, {{-1, 0, 1, 2, 3, 4, 5, 6}}, -1,
                                     {{-1, -1, -1, -1, -1, -1, -1, -1}}, 0));
    const std::string lines = "91/11/01,305,10,20,30,40,50,60,70,80,12,9,0,3,7,10,13,17,20,23\n"
                              "05/01/02,2,-1,0,1,2,3,4,5,6,-1,0,-1,-1,-1,-1,-1,-1,-1,-1\n";
    const Bytes blocks = cat_records(corrected_days(1991, 11, 1, BlockCache::kBlockRecords + 5));
    const off_t second_block = static_cast<off_t>(BlockCache::kBlockRecords * kRecordSize);
    struct Case {
        const char *name;
        Bytes contents;
        FaultPlan plan;
        int status;
        std::string out, err; // out empty: only its line count is held
        size_t out_lines;
    } cases[] = {
        {"two records", two, {}, kDbExitOk, kHeader + lines, "", 3},
        {"a trailing piece",
         two + "abc",
         {},
         kDbExitOk,
         kHeader + lines,
         about + "warning: last 3 bytes are not a whole record; left alone\n",
         3},
        {"a single byte",
         "a",
         {},
         kDbExitOk,
         kHeader,
         about + "warning: last 1 byte is not a whole record; left alone\n",
         1},
        {"no record", "", {}, kDbExitOk, kHeader, "", 1},
        {"the first read fails", two, FaultPlan::unreadable(0, 1), kDbExitFailure, "",
         about + "Input/output error\n", 0},
        {"a later read fails", blocks, FaultPlan::unreadable(second_block, second_block + 1),
         kDbExitFailure, "", about + "Input/output error\n", 1 + BlockCache::kBlockRecords},
        {"the open fails", two, FaultPlan::fail("open", 1, EACCES), kDbExitFailure, "",
         about + "Permission denied\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.contents);
        InProcessRun r = run_captured(c.plan, [&](SysCalls &calls, FILE *out, FILE *err) {
            return dump_database(calls, file.c_str(), out, err);
        });
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        if (!c.out.empty() || c.out_lines == 0) {
            EXPECT_EQ(c.out, r.out);
        }
        EXPECT_EQ(c.out_lines, static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')));
        EXPECT_EQ(c.contents, read_file(file));
    }
}
