// quellar-db check through its binary: what it finds in small files, one
// file for each kind of defect, with exact output and status; its errors;
// and that what it says a defect does to the pass is what a run does.
#include "app/run.h"
#include "check/check.h"
#include "check_support.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace record_format;

namespace {

DayRecord zeroed() {
    DayRecord r;
    memset(r.bytes, 0, sizeof r.bytes);
    return r;
}

// 90/06/01 (day 152), the given record, 90/06/03 (day 154).
Bytes between_two_days(const DayRecord &middle) {
    return cat_records({make_day(90, 6, 1, 152), middle, make_day(90, 6, 3, 154)});
}

// What check prints for such a file whose middle record has an impossible
// date and names a day that its search does not meet.
std::vector<DayRecord> replaced(std::vector<DayRecord> days, size_t k, const DayRecord &r) {
    days[k] = r;
    return days;
}

struct timespec modified(const std::string &path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

} // namespace

// Each kind of defect in a file of its own, and files without any.
TEST(Check, Findings) {
    Files f;
    std::vector<DayRecord> june = calendar_days(1990, 6, 1, 70);
    std::vector<DayRecord> swapped = june;
    std::swap(swapped[40], swapped[41]);
    std::vector<DayRecord> held_twice(june.begin(), june.begin() + 40);
    DayRecord copy = held_twice[30];
    held_twice.insert(held_twice.begin() + 31, copy);
    std::vector<DayRecord> held_twice_other = held_twice;
    held_twice_other[31] = with_27day(held_twice_other[31], Kp8{{3, 3, 3, 3, 3, 3, 3, 3}}, 2);
    std::vector<DayRecord> gappy(june.begin(), june.begin() + 40);
    gappy.erase(gappy.begin() + 20);
    gappy.erase(gappy.begin() + 10, gappy.begin() + 13);
    std::vector<DayRecord> autumn = calendar_days(1999, 10, 1, 123); // to 2000-01-31
    // 90/06/01-10, 90/06/20 to 90/07/05, 90/07/17 to 90/08/30.
    std::vector<DayRecord> around_two_gaps = calendar_days(1990, 6, 1, 10);
    for (const auto &part : {calendar_days(1990, 6, 20, 16), calendar_days(1990, 7, 17, 45)})
        around_two_gaps.insert(around_two_gaps.end(), part.begin(), part.end());

    struct Case {
        const char *name;
        Bytes contents;
        std::string out;
        int status;
    } cases[] = {
        {"empty file", "", "0 records: the file holds no records\n", 1},
        {"across 92/03/03", cat_records(calendar_days(1992, 1, 1, 120)),
         "120 records: nothing found\n", 0},
        {"across 99/12/31", cat_records(autumn), "123 records: nothing found\n", 0},
        // Each of the two names the other's target day: both are missed.
        {"two days swapped", cat_records(swapped),
         "record 14 at offset 7252, 90/06/15 day 166: the pass leaves it uncorrected: its carrier, "
         "record 41, names it, but its search starts past it, at record 15\n"
         "record 41 at offset 21238, 90/07/11 day 192: out of date order: after 90/07/12 (record "
         "40)\n"
         "record 41 at offset 21238, 90/07/11 day 192: the pass leaves it uncorrected: its "
         "carrier, record 66, names it, but its search stops before it\n"
         "70 records: 1 out of date order, 2 searches miss a day the file holds; the pass leaves 2 "
         "records uncorrected\n",
         1},
        // A file of one date: every record after the first repeats its day,
        // in one line.
        {"one date in every record", cat_records(std::vector<DayRecord>(5, june[0])),
         "records 1-4 at offsets 518-2072, all 90/06/01, 4 records: the same day as "
         "record 0\n"
         "5 records: 4 repeat an earlier record's day\n",
         1},
        // A stretch copied again: its records repeat the days of a stretch.
        {"a stretch held twice", cat_records([&] {
             std::vector<DayRecord> v(june.begin(), june.begin() + 10);
             v.insert(v.end(), june.begin() + 3, june.begin() + 6);
             return v;
         }()),
         "record 10 at offset 5180, 90/06/04 day 155: out of date order: after 90/06/10 (record "
         "9)\n"
         "records 10-12 at offsets 5180-6216, 90/06/04 to 90/06/06, 3 records: the same days as "
         "records 3-5\n"
         "13 records: 1 out of date order, 3 repeat an earlier record's day\n",
         1},
        {"a day held twice", cat_records(held_twice),
         at(31, "90/07/01", 182) + "the same day as record 30\n" +
             "41 records: 1 repeats an earlier record's day\n",
         1},
        {"a day held twice with other corrected values", cat_records(held_twice_other),
         at(31, "90/07/01", 182) + "the same day as record 30\n" + at(31, "90/07/01", 182) +
             "in the pass: its search meets 90/06/05 (record 4) as that of record 30 did, with "
             "other corrected values: a second run may change it again\n"
             "41 records: 1 repeats an earlier record's day, 1 search meets the record met before "
             "with other corrected values\n",
         1},
        {"a day copied out of place", cat_records(replaced(june, 60, june[35])),
         "record 34 at offset 17612, 90/07/05 day 186: the pass leaves it uncorrected: its "
         "carrier, 90/07/31, is missing\n"
         "record 60 at offset 31080, 90/07/06 day 187: out of date order: after 90/07/30 (record "
         "59)\n"
         "record 60 at offset 31080, 90/07/06 day 187: the same day as record 35\n"
         "record 60 at offset 31080, 90/07/06 day 187: the pass leaves it uncorrected: a second "
         "copy of a day the pass corrects in record 35\n"
         "record 61 at offset 31598, 90/08/01 day 213: 1 day missing before it, 90/07/31\n"
         "70 records: 1 out of date order, 1 repeats an earlier record's day, 1 gap of 1 day, 1 "
         "search misses a day the file holds; the pass leaves 2 records uncorrected\n",
         1},
        {"missing days", cat_records(gappy),
         at(10, "90/06/14", 165) + "3 days missing before it, 90/06/11 to 90/06/13\n" +
             at(17, "90/06/22", 173) + "1 day missing before it, 90/06/21\n" +
             "36 records: 2 gaps of 4 days in all\n",
         1},
        {"a trailing piece", cat_records(calendar_days(1990, 6, 1, 3)) + Bytes(100, '\x1a'),
         "record 3 at offset 1554: last 100 bytes are not a whole record; the pass leaves them "
         "alone\n"
         "3 records: a trailing piece of 100 bytes\n",
         1},
        // 00/01/05 names 99/343, and it does not stop its own search.
        {"a January record among November's",
         cat_records(replaced(autumn, 31, make_day(0, 1, 5, 5))),
         "record 4 at offset 2072, 99/10/05 day 278: the pass leaves it uncorrected: its carrier, "
         "99/11/01, is missing\n"
         "records 5-30 at offsets 2590-15540, 99/10/06 to 99/10/31, 26 records: the pass leaves "
         "them uncorrected: their carriers, records 32-57, name them, but their searches start "
         "past them, at record 69\n"
         "record 31 at offset 16058, 00/01/05 day 5: in the pass: names 99/343 and its search "
         "meets 99/12/09 (record 69), 38 records ahead of it; the searches after it start there\n"
         "record 31 at offset 16058, 00/01/05 day 5: in the pass: after it, 63 searches miss the "
         "day they name, 99/10/06 to 99/12/08\n"
         "record 32 at offset 16576, 99/11/02 day 306: out of date order: after 00/01/05 (record "
         "31)\n"
         "record 32 at offset 16576, 99/11/02 day 306: 1 day missing before it, 99/11/01\n"
         "records 32-68 at offsets 16576-35224, 99/11/02 to 99/12/08, 37 records: the pass leaves "
         "them uncorrected: their carriers, records 59-95, name them, but their searches start "
         "past them, at record 69\n"
         "record 96 at offset 49728, 00/01/05 day 5: the same day as record 31\n"
         "123 records: 1 out of date order, 1 repeats an earlier record's day, 1 gap of 1 day, 1 "
         "search meets a record ahead of its own, 63 searches miss a day the file holds; the pass "
         "leaves 64 records uncorrected\n",
         1},
        // A month of 13 names no day, but its day number is met.
        {"month out of range, met by a search",
         cat_records(replaced(june, 1, make_day(90, 13, 2, 153))),
         "record 1 at offset 518, 90/13/02 day 153: impossible date: month 13 is not 1-12; it "
         "names no day as a source, but a search meets it as day 153 of 90, and the pass "
         "corrects it as that day\n"
         "record 2 at offset 1036, 90/06/03 day 154: 1 day missing before it, 90/06/02\n"
         "70 records: 1 impossible date, 1 gap of 1 day\n",
         1},
        // Impossible dates, each between 90/06/01 and 90/06/03.
        {"month out of range", between_two_days(make_day(90, 13, 2, 153)),
         "record 1 at offset 518, 90/13/02 day 153: impossible date: month 13 is not 1-12; it "
         "names no day as a source, and no search meets it, though one could as day 153 of 90\n"
         "record 2 at offset 1036, 90/06/03 day 154: 1 day missing before it, 90/06/02\n"
         "3 records: 1 impossible date, 1 gap of 1 day\n",
         1},
        {"day number out of range", between_two_days(make_day(90, 6, 2, 400)),
         "record 1 at offset 518, 90/06/02 day 400: impossible date: day number 400 is not 1-365; "
         "it names no day as a source, and no search can meet it\n"
         "record 2 at offset 1036, 90/06/03 day 154: 1 day missing before it, 90/06/02\n"
         "3 records: 1 impossible date, 1 gap of 1 day\n",
         1},
        {"year out of range", between_two_days(make_day(100, 6, 2, 153)),
         "record 1 at offset 518, 100/06/02 day 153: impossible date: year 100 is not 0-99; the "
         "pass takes it as day 153 of 100\n"
         "record 2 at offset 1036, 90/06/03 day 154: 1 day missing before it, 90/06/02\n"
         "3 records: 1 impossible date, 1 gap of 1 day\n",
         1},
        {"day number that disagrees", between_two_days(make_day(90, 6, 2, 160)),
         "record 1 at offset 518, 90/06/02 day 160: impossible date: day number 160 is not that of "
         "90/06/02, day 153; the pass takes it as day 160 of 90\n"
         "record 2 at offset 1036, 90/06/03 day 154: 1 day missing before it, 90/06/02\n"
         "3 records: 1 impossible date, 1 gap of 1 day\n",
         1},
        {"29 February of a common year",
         cat_records({make_day(90, 2, 28, 59), make_day(90, 2, 29, 60), make_day(90, 3, 1, 60)}),
         "record 1 at offset 518, 90/02/29 day 60: impossible date: day of month 29 is not 1-28; "
         "the pass takes it as day 60 of 90\n"
         "3 records: 1 impossible date\n",
         1},
        {"a zeroed record", between_two_days(zeroed()),
         "record 1 at offset 518, 00/00/00 day 0: impossible date: month 0 is not 1-12, day of "
         "month 0 is not 1-31, day number 0 is not 1-366; it names no day as a source, and no "
         "search can meet it\n"
         "record 2 at offset 1036, 90/06/03 day 154: 1 day missing before it, 90/06/02\n"
         "3 records: 1 impossible date, 1 gap of 1 day\n",
         1},
        // Day number 366 is a day that a search can meet: 93/01/27 names
        // 92/366.
        {"day number 366 met by a search",
         cat_records(replaced(calendar_days(1992, 12, 1, 62), 30, make_day(92, 13, 31, 366))),
         at(3, "92/12/04", 339) +
             "the pass leaves it uncorrected: its carrier, 92/12/31, would be record 30, whose "
             "date is impossible\n" +
             at(30, "92/13/31", 366) +
             "impossible date: month 13 is not 1-12; it names no day as a source, but a search "
             "meets it as day 366 of 92, and the pass corrects it as that day\n" +
             at(31, "93/01/01", 1) + "1 day missing before it, 92/12/31\n" +
             "62 records: 1 impossible date, 1 gap of 1 day; the pass leaves 1 record "
             "uncorrected\n",
         1},
        // Two records in a row whose carriers are missing, ten days apart:
        // the carriers do not run on with the records, two lines.
        {"missing carriers that do not run on", cat_records(around_two_gaps),
         at(9, "90/06/10", 161) +
             "the pass leaves it uncorrected: its carrier, 90/07/06, is missing\n" +
             at(10, "90/06/20", 171) + "9 days missing before it, 90/06/11 to 90/06/19\n" +
             at(10, "90/06/20", 171) +
             "the pass leaves it uncorrected: its carrier, 90/07/16, is missing\n" +
             at(26, "90/07/17", 198) + "11 days missing before it, 90/07/06 to 90/07/16\n" +
             "71 records: 2 gaps of 20 days in all; the pass leaves 2 records uncorrected\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = f.dir.file("d.dat");
        remove(path.c_str());
        write_file(path, c.contents);
        chmod(path.c_str(), 0444);
        struct timespec before = modified(path);
        Outcome r = check_as_nobody(f, path);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.contents, read_file(path));
        struct timespec after = modified(path);
        EXPECT_EQ(before.tv_sec, after.tv_sec);
        EXPECT_EQ(before.tv_nsec, after.tv_nsec);
    }
}

TEST(Check, Errors) {
    Files f;
    std::string unreadable = f.dir.file("secret.dat");
    write_file(unreadable, cat_records({make_day(90, 1, 1, 1)}));
    chmod(unreadable.c_str(), 0200);
    std::string fifo = f.dir.file("fifo");
    mkfifo(fifo.c_str(), 0666);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } errors[] = {
        {"missing file",
         {"check", f.dir.file("none.dat")},
         1,
         "quellar-db: " + f.dir.file("none.dat") + ": No such file or directory\n"},
        {"unreadable file",
         {"check", unreadable},
         1,
         "quellar-db: " + unreadable + ": Permission denied\n"},
        {"directory",
         {"check", f.dir.path()},
         1,
         "quellar-db: " + f.dir.path() + ": not a regular file\n"},
        {"FIFO", {"check", fifo}, 1, "quellar-db: " + fifo + ": not a regular file\n"},
        {"device", {"check", "/dev/zero"}, 1, "quellar-db: /dev/zero: not a regular file\n"},
    };
    for (const Case &c : errors) {
        SCOPED_TRACE(c.name);
        RunOptions o;
        o.args = c.args;
        o.unprivileged = true;
        Outcome r = run_binary(f.binary, o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// A failed read ends the check with the error and no verdict; interrupted
// and short reads change nothing.
TEST(Check, ReadFailures) {
    TempDir dir;
    std::string path = dir.file("d.dat");
    write_file(path, cat_records(calendar_days(1990, 6, 1, 400)));
    const std::string io_error = "quellar-db: " + path + ": Input/output error\n";
    struct Case {
        const char *name;
        FaultPlan plan;
        bool fails;
    } cases[] = {
        {"no fault", {}, false},
        // A block read that fails once is made again record by record.
        {"first read fails once", FaultPlan::fail("pread", 1, EIO), false},
        {"third read fails once", FaultPlan::fail("pread", 3, EIO), false},
        {"third read on fails", FaultPlan::fail("pread", 3, EIO).onward(), true},
        {"every read fails", FaultPlan::fail("pread", 1, EIO).onward(), true},
        {"a read interrupted", FaultPlan::interrupt("pread", 2), false},
        {"every read short", FaultPlan::shorten("pread", 1).onward(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun r = run_captured(c.plan, [&](SysCalls &calls, FILE *out, FILE *err) {
            return check_database(calls, path.c_str(), out, err);
        });
        EXPECT_EQ(c.fails ? "" : "400 records: nothing found\n", r.out);
        EXPECT_EQ(c.fails ? io_error : "", r.err);
        EXPECT_EQ(c.fails ? 1 : 0, r.status);
    }
}

// A file on which every other search runs to the end without meeting its
// day: the pass's searches scan the file once per record. check stops
// following them early instead of taking as long as the pass would.
TEST(Check, StopsFollowingSearchesThatScanTheFileOverAndOver) {
    TempDir dir;
    std::vector<DayRecord> records;
    for (size_t k = 0; k < 20000; ++k) // 10 MB
        records.push_back(k % 2 == 0 ? make_day(42, 1, 27, 27) : make_day(40, 12, 30, 365));
    std::string path = dir.file("d.dat");
    write_file(path, cat_records(records));
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args({"check", path}));
    EXPECT_EQ(1, r.status);
    const std::string stop = "; check follows them no further\n";
    size_t end = r.out.find(stop);
    ASSERT_NE(std::string::npos, end);
    size_t begin = r.out.rfind('\n', end) + 1;
    unsigned long record = 0;
    ASSERT_EQ(1, sscanf(r.out.c_str() + begin, "record %lu ", &record));
    EXPECT_LT(record, 2000u);
    EXPECT_NE(std::string::npos,
              r.out.find(" times over by record " + std::to_string(record) +
                         "; what the pass leaves uncorrected is not worked out\n"));
}

// The file of 1990-2019 with the record of 1991-06-15 zeroed: the changes
// that a run on it makes fewer than a run on the intact file are all
// changes of days that check says the pass's searches miss.
TEST(Check, WhatItSaysOfAZeroedRecordIsWhatThePassDoes) {
    TempDir dir;
    std::string intact = dir.file("intact/datasets.dat"), damaged = dir.file("zeroed/datasets.dat");
    mkdir(dir.file("intact").c_str(), 0755);
    mkdir(dir.file("zeroed").c_str(), 0755);
    Outcome built =
        run_binary(QUELLAR_DB_BIN, with_args({"build", "--sample", "--from", "1990-01-01", "--to",
                                              "2019-12-31", QUELLAR_CSV, intact}));
    ASSERT_EQ(0, built.status) << built.err;
    Bytes contents = read_file(intact);
    const size_t k = 365 + 165; // 1991-06-15
    memset(&contents[518 * k], 0, 518);
    write_file(damaged, contents);

    Outcome clean = run_binary(QUELLAR_DB_BIN, with_args({"check", intact}));
    EXPECT_EQ("10957 records: nothing found\n", clean.out);
    EXPECT_EQ(0, clean.status);
    Outcome found = run_binary(QUELLAR_DB_BIN, with_args({"check", damaged}));
    EXPECT_EQ(1, found.status);
    EXPECT_NE(std::string::npos, found.out.find(at(k, "00/00/00", 0) + "impossible date: "));
    // The zeroed record carried the corrected values of 91/05/20.
    EXPECT_NE(std::string::npos, found.out.find(at(k - 26, "91/05/20", 140) +
                                                "the pass leaves it uncorrected: its carrier"))
        << found.out;

    // The days whose change lines a run prints.
    auto changed_days = [](const std::string &dir_path) {
        RunOptions o;
        o.bcast = dir_path;
        Outcome r = run_quellar_binary(o);
        EXPECT_EQ(0, r.status);
        std::set<std::string> days;
        const std::string mark = " Modifying Planetary A/K-Indices for ";
        for (size_t at = 0; (at = r.out.find(mark, at)) != std::string::npos; at += mark.size())
            days.insert(r.out.substr(at + mark.size(), 8));
        return days;
    };
    std::set<std::string> all = changed_days(dir.file("intact"));
    std::set<std::string> fewer = changed_days(dir.file("zeroed"));
    for (const std::string &day : fewer)
        EXPECT_TRUE(all.count(day) == 1 || day == "99/12/04") << day;
    std::vector<std::string> lost;
    for (const std::string &day : all)
        if (fewer.count(day) == 0 && day != "91/06/15" && day != "91/05/20")
            lost.push_back(day);

    // check names the range of the days its searches miss; years 90-99
    // sort as they come, so the text order is the date order.
    const std::string range_mark = "searches miss the day they name, ";
    size_t range = found.out.find(range_mark);
    if (lost.empty()) {
        EXPECT_EQ(std::string::npos, range) << found.out;
        return;
    }
    ASSERT_NE(std::string::npos, range) << found.out;
    std::string first = found.out.substr(range + range_mark.size(), 8);
    std::string last = found.out.substr(range + range_mark.size() + 12, 8);
    for (const std::string &day : lost) {
        EXPECT_LE(first, day);
        EXPECT_GE(last, day);
    }
    EXPECT_NE(std::string::npos, found.out.find("; the pass leaves "));
    printf("a run on the damaged file makes %zu changes fewer, all in %s to %s\n", lost.size(),
           first.c_str(), last.c_str());
}

// Two smaller files, run through the pass: the records that check says stay
// uncorrected are the ones a run leaves alone, and a record that check says
// two searches meet with different values is changed again by every run.
TEST(Check, WhatItSaysOfSwappedAndDoubledDaysIsWhatThePassDoes) {
    TempDir dir;
    std::string db = dir.file("datasets.dat");
    RunOptions pass;
    pass.bcast = dir.path();

    // Every record carries corrected values unlike any day's own, so that
    // every target met is rewritten. Sources 26..69 name records 0..43.
    std::vector<DayRecord> days = calendar_days(1990, 6, 1, 70);
    for (size_t k = 0; k < days.size(); ++k)
        days[k] = with_27day(days[k], {}, static_cast<int>(100 + k));
    std::swap(days[40], days[41]);
    Bytes before = cat_records(days);
    write_file(db, before);
    Outcome found = run_binary(QUELLAR_DB_BIN, with_args({"check", db}));
    EXPECT_NE(std::string::npos, found.out.find(at(14, "90/06/15", 166) +
                                                "the pass leaves it uncorrected: its carrier"))
        << found.out;
    EXPECT_NE(std::string::npos, found.out.find(at(41, "90/07/11", 192) +
                                                "the pass leaves it uncorrected: its carrier"))
        << found.out;
    EXPECT_NE(std::string::npos, found.out.find("; the pass leaves 2 records uncorrected\n"));
    ASSERT_EQ(0, run_quellar_binary(pass).status);
    Bytes after = read_file(db);
    std::vector<size_t> left_alone;
    for (size_t k = 0; k < 44; ++k)
        if (before.compare(518 * k, 518, after, 518 * k, 518) == 0)
            left_alone.push_back(k);
    EXPECT_EQ((std::vector<size_t>{14, 41}), left_alone);

    std::vector<DayRecord> doubled = calendar_days(1990, 6, 1, 40);
    DayRecord copy = doubled[30];
    copy = with_27day(copy, {}, 7);
    doubled[30] = with_27day(doubled[30], {}, 5);
    doubled.insert(doubled.begin() + 31, copy);
    write_file(db, cat_records(doubled));
    found = run_binary(QUELLAR_DB_BIN, with_args({"check", db}));
    EXPECT_NE(std::string::npos, found.out.find("a second run may change it again\n")) << found.out;
    Outcome first = run_quellar_binary(pass), second = run_quellar_binary(pass);
    EXPECT_NE(std::string::npos, first.out.find(" Made 2 changes to the database file.\n"));
    EXPECT_NE(std::string::npos, second.out.find(" Made 2 changes to the database file.\n"));
}

namespace {

DayRecord record_at(const Bytes &file, size_t k) {
    DayRecord r;
    memcpy(r.bytes, file.data() + 518 * k, 518);
    return r;
}

// The real pass's searches, recorded by a step that does what the pass's
// own step does and notes, in its context's flags by record number, every
// record a search meets.
StepResult recording_step(void *context, CorrectionPass &pass, const DayRecord &source) {
    std::vector<bool> &met_by_pass = *static_cast<std::vector<bool> *>(context);
    TargetSearch found = find_target(pass, source);
    if (found.kind == TargetSearch::met) {
        met_by_pass[static_cast<size_t>(found.met_offset) / kRecordSize] = true;
        return correct_target(pass, source, found.met_offset);
    }
    if (found.kind == TargetSearch::failed)
        return {StepResult::failed};
    return {found.kind == TargetSearch::undated ? StepResult::undated : StepResult::unchanged};
}

// Seconds since 1970 of day `doy` of the stored year `yy`, as timegm counts.
time_t day_time(int yy, int doy) {
    struct tm t = {};
    t.tm_year = (yy < 50 ? 2000 + yy : 1900 + yy) - 1900;
    t.tm_mday = doy;
    return timegm(&t);
}

// The records a real run on a copy leaves unmet although their corrected
// values are due, by record number.
std::set<size_t> left_unmet_by_a_run(const Bytes &contents) {
    TempDir copy;
    std::string path = copy.file("datasets.dat");
    write_file(path, contents);
    const size_t n = contents.size() / kRecordSize;
    std::vector<bool> met(n);
    PassInputs in;
    in.path = path.c_str();
    in.calls = &platform_calls();
    in.cache = BlockCache::make();
    in.step = {recording_step, &met};
    PassReport report = run_pass(in);
    BlockCache::destroy(in.cache);
    EXPECT_EQ(PassReport::walked, report.outcome);

    const time_t day = 86400, cutover = day_time(92, 63);
    // Days before 1970 count as negative.
    time_t latest = std::numeric_limits<time_t>::min();
    for (size_t k = 0; k < n; ++k) {
        DayRecord r = record_at(contents, k);
        if (date_is_possible(r))
            latest = std::max(latest, day_time(year(r), day_of_year(r)));
    }
    std::set<size_t> unmet;
    for (size_t k = 0; k < n; ++k) {
        DayRecord r = record_at(contents, k);
        if (!date_is_possible(r) || met[k])
            continue;
        time_t own = day_time(year(r), day_of_year(r));
        time_t carrier = own + 26 * day < cutover ? own + 26 * day : own + 27 * day;
        if (carrier <= latest)
            unmet.insert(k);
    }
    return unmet;
}

// The records check names as left uncorrected, and the U of its summary.
std::set<size_t> named_uncorrected(const std::string &out, long &u) {
    std::set<size_t> named;
    u = 0;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = out.substr(at, end - at);
        unsigned long first = 0, last = 0;
        if (line.find(": the pass leaves it uncorrected: ") != std::string::npos &&
            sscanf(line.c_str(), "record %lu ", &first) == 1) {
            named.insert(first);
        } else if (line.find(": the pass leaves them uncorrected: ") != std::string::npos &&
                   sscanf(line.c_str(), "records %lu-%lu ", &first, &last) == 2) {
            for (unsigned long k = first; k <= last; ++k)
                named.insert(k);
        }
        size_t leaves = line.find("; the pass leaves ");
        if (line.find(" record") != std::string::npos && leaves != std::string::npos &&
            line.compare(0, 7, "record ") != 0 && line.compare(0, 8, "records ") != 0)
            u = std::stol(line.substr(leaves + 18));
    }
    return named;
}

} // namespace

// For each damaged copy of one file, check's count and names of what the
// pass leaves uncorrected are what a real run's searches leave unmet.
TEST(Check, UncorrectedRecordsAreWhatARealRunLeavesUnmet) {
    Files f;
    TempDir dir;
    std::string built = dir.file("built.dat");
    ASSERT_EQ(0, run_binary(QUELLAR_DB_BIN, with_args({"build", "--sample", "--from", "1990-01-01",
                                                       "--to", "1994-12-31", QUELLAR_CSV, built}))
                     .status);
    const Bytes clean = read_file(built);
    auto rec = [&](size_t k, size_t count = 1) { return clean.substr(518 * k, 518 * count); };
    Bytes zeroed = clean, month13 = clean, doy = clean, ff = clean, swapped = clean;
    zeroed.replace(518 * 1280, 518, Bytes(518, '\0'));
    month13[518 * 1280 + 2] = 13;
    doy[518 * 1280] = static_cast<char>(190);
    ff.replace(518 * 500, 3 * 518, Bytes(3 * 518, '\xff'));
    swapped.replace(518 * 1000, 2 * 518, rec(1001) + rec(1000));
    struct Case {
        const char *name;
        Bytes contents;
        long u; // as a plain count, to show the rows differ
    } cases[] = {
        {"zeroed record", zeroed, 1},
        {"30-day cut", clean.substr(0, 518 * 1200) + clean.substr(518 * 1230), 27},
        {"swapped days", swapped, 2},
        {"doubled day", clean.substr(0, 518 * 1001) + clean.substr(518 * 1000), 1},
        {"month 13", month13, 1},
        {"three 0xFF records", ff, 3},
        {"a day number that disagrees with its date", doy, 10},
        {"truncated mid-record", clean.substr(0, 518 * 1000 + 200), 0},
        {"empty", "", 0},
        {"clean", clean, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("d.dat");
        remove(path.c_str());
        write_file(path, c.contents);
        chmod(path.c_str(), 0444);
        Outcome r = check_as_nobody(f, path);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(c.name == std::string("clean") ? 0 : 1, r.status) << r.out;
        long u;
        std::set<size_t> named = named_uncorrected(r.out, u);
        std::set<size_t> unmet = left_unmet_by_a_run(c.contents);
        EXPECT_EQ(unmet, named) << r.out;
        EXPECT_EQ(static_cast<long>(unmet.size()), u) << r.out;
        EXPECT_EQ(c.u, u);
        EXPECT_EQ(c.contents, read_file(path));
    }
}

// The 27-day values that the pass would copy over a record it meets, tested
// as one day's indices: each way to fail, runs of them, what the skip rule
// keeps off, ties, and a file whose values are on another scale.
TEST(Check, ValuesThatAreNotIndices) {
    Files f;
    // Sources 26..299 name records 0..273; every day's own A is 0 unless
    // set.
    std::vector<DayRecord> june = calendar_days(1990, 6, 1, 300);
    auto with = [&](std::vector<std::pair<size_t, DayRecord>> changes) {
        std::vector<DayRecord> v = june;
        for (const auto &c : changes)
            v[c.first] = c.second;
        return cat_records(v);
    };
    auto carrying = [&](size_t k, const Kp8 &kp, int ap) { return with_27day(june[k], kp, ap); };
    // A day of Kp 3o, ap 15 each: its own A is above 3.
    DayRecord stormy = june[4];
    for (size_t i = 0; i < kKpCount; ++i)
        set_planetary_kp(stormy, i, 30);
    set_planetary_ap(stormy, 15);
    // Kp 1 to 8 as integers stand for ap 4, 7, 15, 27, 48, 80, 132 and 207:
    // a mean of 65. Record 30 carries a quiet day, indices on every scale.
    auto whole_units = [&](int ap) {
        std::vector<DayRecord> v = june;
        for (size_t k = 26; k < 300; ++k)
            v[k] = with_27day(v[k], Kp8{{1, 2, 3, 4, 5, 6, 7, 8}}, ap);
        v[30] = with_27day(v[30], kp_all(0), 0);
        return cat_records(v);
    };
    const CheckCase cases[] = {
        {"Kp 999", with({{30, carrying(30, Kp8{{0, 0, 999, 0, 0, 0, 0, 0}}, 0)}}),
         at(30, "90/07/01", 182) +
             "its 27-day values are not indices (Kp 999 is not on the Kp scale); the pass would "
             "copy them over record 4, 90/06/05\n"
             "300 records: 1 carries 27-day values that are not indices\n",
         1},
        {"Ap 5000", with({{31, carrying(31, kp_all(30), 5000)}}),
         at(31, "90/07/02", 183) +
             "its 27-day values are not indices (Ap 5000 is more than 0.5 from 15, the mean of "
             "the ap its Kp stand for); the pass would copy them over record 5, 90/06/06\n"
             "300 records: 1 carries 27-day values that are not indices\n",
         1},
        // Kp 0+ four times and 1- four times: a mean of 2.5.
        {"a tie rounded either way",
         with({{30, carrying(30, Kp8{{3, 3, 3, 3, 7, 7, 7, 7}}, 2)},
               {31, carrying(31, Kp8{{3, 3, 3, 3, 7, 7, 7, 7}}, 3)}}),
         "300 records: nothing found\n", 0},
        {"an Ap off a tie", with({{30, carrying(30, Kp8{{3, 3, 3, 3, 7, 7, 7, 7}}, 4)}}),
         at(30, "90/07/01", 182) +
             "its 27-day values are not indices (Ap 4 is more than 0.5 from 2.5, the mean of the "
             "ap its Kp stand for); the pass would copy them over record 4, 90/06/05\n"
             "300 records: 1 carries 27-day values that are not indices\n",
         1},
        // The markers of a day with no definitive values, over quiet days
        // in a row: one line.
        {"markers over quiet days",
         with({{30, carrying(30, kp_all(-1), -1)},
               {31, carrying(31, kp_all(-1), -1)},
               {32, carrying(32, kp_all(-1), 0)}}),
         "records 30-32 at offsets 15540-16576, 90/07/01 to 90/07/03, 3 records: their 27-day "
         "values are not indices (Kp -1 is not on the Kp scale); the pass would copy them "
         "over records 4-6, 90/06/05 to 90/06/07\n"
         "300 records: 3 carry 27-day values that are not indices\n",
         1},
        // Runs whose values differ name the range of them, and the mean
        // only when it is that of each.
        {"Kp off the scale, two values",
         with({{30, carrying(30, kp_all(999), 0)}, {31, carrying(31, kp_all(95), 0)}}),
         "records 30-31 at offsets 15540-16058, 90/07/01 to 90/07/02, 2 records: their 27-day "
         "values are not indices (a Kp of each, from 95 to 999, is not on the Kp scale); the "
         "pass would copy them over records 4-5, 90/06/05 to 90/06/06\n"
         "300 records: 2 carry 27-day values that are not indices\n",
         1},
        {"one Ap off two means",
         with({{30, carrying(30, kp_all(0), 9)}, {31, carrying(31, kp_all(30), 9)}}),
         "records 30-31 at offsets 15540-16058, 90/07/01 to 90/07/02, 2 records: their 27-day "
         "values are not indices (Ap 9 is more than 0.5 from the mean of the ap its Kp stand "
         "for); the pass would copy them over records 4-5, 90/06/05 to 90/06/06\n"
         "300 records: 2 carry 27-day values that are not indices\n",
         1},
        {"two Ap off one mean",
         with({{30, carrying(30, kp_all(30), 5000)}, {31, carrying(31, kp_all(30), 9)}}),
         "records 30-31 at offsets 15540-16058, 90/07/01 to 90/07/02, 2 records: their 27-day "
         "values are not indices (the Ap of each, from 9 to 5000, is more than 0.5 from 15, the "
         "mean of the ap its Kp stand for); the pass would copy them over records 4-5, 90/06/05 "
         "to 90/06/06\n"
         "300 records: 2 carry 27-day values that are not indices\n",
         1},
        // A marker beside a Kp -1 that is no marker: two lines.
        {"a marker and a Kp -1 beside it",
         with({{30, carrying(30, kp_all(-1), -1)},
               {31, carrying(31, Kp8{{-1, 0, 0, 0, 0, 0, 0, 0}}, 0)}}),
         at(30, "90/07/01", 182) +
             "its 27-day values are not indices (Kp -1 is not on the Kp scale); the pass would "
             "copy them over record 4, 90/06/05\n" +
             at(31, "90/07/02", 183) +
             "its 27-day values are not indices (Kp -1 is not on the Kp scale); the pass would "
             "copy them over record 5, 90/06/06\n"
             "300 records: 2 carry 27-day values that are not indices\n",
         1},
        // Two failures of different kinds, side by side: two lines.
        {"one of each kind in a row",
         with({{30, carrying(30, kp_all(-1), -1)}, {31, carrying(31, kp_all(0), 9)}}),
         at(30, "90/07/01", 182) +
             "its 27-day values are not indices (Kp -1 is not on the Kp scale); the pass would "
             "copy them over record 4, 90/06/05\n" +
             at(31, "90/07/02", 183) +
             "its 27-day values are not indices (Ap 9 is more than 0.5 from 0, the mean of the "
             "ap its Kp stand for); the pass would copy them over record 5, 90/06/06\n"
             "300 records: 2 carry 27-day values that are not indices\n",
         1},
        // The skip rule keeps the markers off a day whose own A is above 3.
        {"markers the skip rule keeps off", with({{4, stormy}, {30, carrying(30, kp_all(-1), -1)}}),
         "300 records: nothing found\n", 0},
        // Record 10 names a day before the file's first: its values are
        // never copied.
        {"garbage no search takes", with({{10, carrying(10, kp_all(999), 5000)}}),
         "300 records: nothing found\n", 0},
        {"another scale", whole_units(65),
         "the 27-day values that the pass would copy and the records' own indices are Kp as "
         "integers 0-9: all 574 sets are indices on that scale, 273 of them not in tenths\n"
         "300 records: nothing found\n",
         0},
        // With an Ap that is no day's on any scale, they are judged in
        // tenths, every failure named.
        {"no scale", whole_units(5),
         "records 26-29 at offsets 13468-15022, 90/06/27 to 90/06/30, 4 records: their 27-day "
         "values are not indices (Kp 1 is not on the Kp scale); the pass would copy them over "
         "records 0-3, 90/06/01 to 90/06/04\n"
         "records 31-299 at offsets 16058-154882, 90/07/02 to 91/03/27, 269 records: their 27-day "
         "values are not indices (Kp 1 is not on the Kp scale); the pass would copy them over "
         "records 5-273, 90/06/06 to 91/03/01\n"
         "300 records: 273 carry 27-day values that are not indices\n",
         1},
    };
    for (const CheckCase &c : cases)
        expect_checked(f, c);
}

// Whether a file is a daily database at all, told by the dates of its first
// 100 records that hold one; one damaged further on is told of record by
// record. Records of zero bytes or of 0xFF bytes hold no date: they are
// damage, passed over by the rule, and a file of nothing else has a line
// of its own.
TEST(Check, NotADailyDatabase) {
    Files f;
    auto records_of = [](char fill) { return [fill](size_t n) { return Bytes(518 * n, fill); }; };
    auto zeroed = records_of('\0'), erased = records_of('\xff'), random = records_of('\x5a');
    auto days = [](size_t n) { return cat_records(calendar_days(1990, 6, 1, n)); };
    struct Case {
        const char *name;
        Bytes contents;
        std::string err;  // after "quellar-db: PATH: "; "" for none
        std::string last; // the summary, when it is one
    } cases[] = {
        {"zeroed", zeroed(300), "no record holds a date: 300 records of zero bytes\n", ""},
        {"one zeroed record", zeroed(1), "no record holds a date: 1 record of zero bytes\n", ""},
        {"erased", erased(3), "no record holds a date: 3 records of 0xFF bytes\n", ""},
        {"zeroed and erased", erased(1) + zeroed(1),
         "no record holds a date: 1 record of zero bytes and 1 of 0xFF bytes\n", ""},
        {"zeroed and erased, a trailing piece", zeroed(2) + erased(3) + Bytes(300, '\0'),
         "no record holds a date: 2 records of zero bytes and 3 of 0xFF bytes\n", ""},
        {"random bytes", random(100),
         "not a daily database: 100 of its first 100 records have impossible dates\n", ""},
        {"51 of the first 100", random(51) + days(100),
         "not a daily database: 51 of its first 100 records have impossible dates\n", ""},
        // Their year, 23130, stops every search that starts at the first
        // record; their own Kp, 23130, are no Kp.
        {"50 of the first 100", random(50) + days(100), "",
         "150 records: 50 impossible dates, 74 searches miss a day the file holds, 50 hold "
         "indices of their own that are not indices; the pass leaves 74 records uncorrected\n"},
        {"a short file", days(2) + random(3),
         "not a daily database: 3 of its 5 records have impossible dates\n", ""},
        {"one record", random(1), "not a daily database: its one record has an impossible date\n",
         ""},
        // Records that hold no date are passed over, and the line says so.
        {"random bytes after zeroed ones", zeroed(1000) + random(51) + days(100),
         "not a daily database: 51 of its first 100 records that hold a date have impossible "
         "dates\n",
         ""},
        {"a short file among erased records", erased(2) + days(2) + random(3) + erased(1),
         "not a daily database: 3 of its 5 records that hold a date have impossible dates\n", ""},
        {"one record that holds a date", zeroed(1) + random(1),
         "not a daily database: its one record that holds a date has an impossible date\n", ""},
        // A zeroed or erased stretch is damage, whatever its length.
        {"51 zeroed of the first 100", zeroed(51) + days(100), "",
         "151 records: 51 impossible dates\n"},
        {"1000 erased, then a database", erased(1000) + days(100), "",
         "1100 records: 1000 impossible dates\n"},
        {"a zeroed record between days", days(1) + zeroed(1) + days(1), "",
         "3 records: 1 repeats an earlier record's day, 1 impossible date\n"},
        {"a short file with a zeroed tail", days(2) + zeroed(3), "",
         "5 records: 3 impossible dates\n"},
        {"a trailing piece is no record", zeroed(1) + days(1) + Bytes(300, '\0'), "",
         "2 records: 1 impossible date, a trailing piece of 300 bytes\n"},
        // A zeroed tail longer than the sound part is damage further on.
        {"a zeroed tail", days(60) + zeroed(200), "", "260 records: 200 impossible dates\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = check_contents(f, c.contents);
        if (c.err.empty()) {
            EXPECT_EQ("", r.err);
            ASSERT_GE(r.out.size(), c.last.size());
            EXPECT_EQ(c.last, r.out.substr(r.out.size() - c.last.size()));
        } else {
            EXPECT_EQ("quellar-db: " + f.dir.file("d.dat") + ": " + c.err, r.err);
            EXPECT_EQ("", r.out);
        }
        EXPECT_EQ(1, r.status);
    }
}

// Files at the edges of check's rules, each with its exact output.
TEST(Check, Boundaries) {
    Files f;
    TempDir dir;
    const Bytes january = built(dir, {"--synthetic", "--from", "1991-01-01", "--to", "1991-01-27"});
    const Bytes from_1950 =
        built(dir, {"--synthetic", "--from", "1950-01-01", "--to", "1951-01-31"});
    // Two records of 92/01/10 with other 27-day values, 91/01/01 on for 127
    // days, and 91/12/15, which the searches of both first records meet
    // ahead of the walk.
    std::vector<DayRecord> met_ahead = {with_27day(make_day(92, 1, 10, 10), kp_all(3), 2),
                                        with_27day(make_day(92, 1, 10, 10), kp_all(7), 3)};
    for (const DayRecord &r : calendar_days(1991, 1, 1, 127))
        met_ahead.push_back(r);
    met_ahead.push_back(make_day(91, 12, 15, 349));
    struct Case {
        const char *name;
        Bytes contents;
        std::string out;
    } cases[] = {
        // The carrier of the copy is the file's last day: its values are
        // due.
        {"carrier on the last day", january + january.substr(0, 518),
         at(27, "91/01/01", 1) + "out of date order: after 91/01/27 (record 26)\n" +
             at(27, "91/01/01", 1) + "the same day as record 0\n" + at(27, "91/01/01", 1) +
             "the pass leaves it uncorrected: a second copy of a day the pass corrects in record "
             "0\n"
             "28 records: 1 out of date order, 1 repeats an earlier record's day; the pass leaves "
             "1 record uncorrected\n"},
        {"day of month 0",
         cat_records({make_day(91, 1, 30, 30), make_day(91, 2, 0, 31), make_day(91, 2, 1, 32)}),
         at(1, "91/02/00", 31) +
             "impossible date: day of month 0 is not 1-28; it names no day as a source, and no "
             "search meets it, though one could as day 31 of 91\n" +
             at(2, "91/02/01", 32) + "1 day missing before it, 91/01/31\n" +
             "3 records: 1 impossible date, 1 gap of 1 day\n"},
        {"the same day either side of a zeroed record",
         cat_records({make_day(91, 1, 1, 1), zeroed(), make_day(91, 1, 1, 1)}),
         at(1, "00/00/00", 0) +
             "impossible date: month 0 is not 1-12, day of month 0 is not 1-31, day number 0 is "
             "not 1-366; it names no day as a source, and no search can meet it\n" +
             at(2, "91/01/01", 1) + "the same day as record 0\n" +
             "3 records: 1 repeats an earlier record's day, 1 impossible date\n"},
        // Stored year 50 is the first of the window.
        {"from 1950", from_1950, "396 records: nothing found\n"},
        // Record 129 is rewritten twice, and not left uncorrected.
        {"a record met ahead of the walk", cat_records(met_ahead),
         at(0, "92/01/10", 10) + "25 days missing before it, 91/12/16 to 92/01/09\n" +
             at(0, "92/01/10", 10) +
             "in the pass: names 91/349 and its search meets 91/12/15 (record 129), 129 records "
             "ahead of it; the searches after it start there\n" +
             at(0, "92/01/10", 10) +
             "in the pass: after it, 1 more search meets a record ahead of its own, 101 searches "
             "miss the day they name, 91/01/01 to 91/04/11\n" +
             at(1, "92/01/10", 10) + "the same day as record 0\n" + at(1, "92/01/10", 10) +
             "in the pass: its search meets 91/12/15 (record 129) as that of record 0 did, with "
             "other corrected values: a second run may change it again\n" +
             at(2, "91/01/01", 1) + "out of date order: after 92/01/10 (record 1)\n" +
             "records 2-102 at offsets 1036-52836, 91/01/01 to 91/04/11, 101 records: the pass "
             "leaves them uncorrected: their carriers, records 28-128, name them, but their "
             "searches start past them, at record 129\n"
             "records 103-128 at offsets 53354-66304, 91/04/12 to 91/05/07, 26 records: the pass "
             "leaves them uncorrected: their carriers, 91/05/08 to 91/06/02, are missing\n" +
             at(129, "91/12/15", 349) + "221 days missing before it, 91/05/08 to 91/12/14\n" +
             "130 records: 1 out of date order, 1 repeats an earlier record's day, 2 gaps of 246 "
             "days in all, 2 searches meet a record ahead of their own, 1 search meets the record "
             "met before with other corrected values, 101 searches miss a day the file holds; the "
             "pass leaves 127 records uncorrected\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = check_contents(f, c.contents);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(c.out == "396 records: nothing found\n" ? 0 : 1, r.status);
        long u;
        EXPECT_EQ(left_unmet_by_a_run(c.contents), named_uncorrected(r.out, u));
    }
    write_file(dir.file("datasets.dat"), cat_records(met_ahead));
    RunOptions pass;
    pass.bcast = dir.path();
    Outcome run = run_quellar_binary(pass);
    EXPECT_NE(std::string::npos, run.out.find(" Made 2 changes to the database file.\n"))
        << run.out;
}

// The databases build makes are clean: check finds nothing in them, their
// 27-day values judged as indices included.
TEST(Check, FindsNothingInWhatBuildMakes) {
    Files f;
    TempDir dir;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"bundled", {QUELLAR_CSV}, "24745 records: nothing found\n"},
        {"bundled sample", {"--sample", QUELLAR_CSV}, "24745 records: nothing found\n"},
        {"synthetic century",
         {"--synthetic", "--from", "1950-01-01", "--to", "2049-12-31"},
         "36525 records: nothing found\n"},
        {"synthetic century sample",
         {"--sample", "--synthetic", "--from", "1950-01-01", "--to", "2049-12-31"},
         "36525 records: nothing found\n"},
        {"bundled from 1990",
         {"--from", "1990-01-01", QUELLAR_CSV},
         "12965 records: nothing found\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = check_contents(f, built(dir, c.args));
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.status);
    }
}

namespace {

std::vector<DayRecord> records_of(const Bytes &b) {
    std::vector<DayRecord> v(b.size() / kRecordSize);
    for (size_t k = 0; k < v.size(); ++k)
        memcpy(v[k].bytes, b.data() + k * kRecordSize, kRecordSize);
    return v;
}

std::string date_of(const DayRecord &r) {
    char text[24];
    snprintf(text, sizeof text, "%02d/%02d/%02d", year(r), month(r), day(r));
    return text;
}

// The line for source record `k` of `days` whose 27-day values hold Kp
// `kp` off the scale, copied over record `t`.
std::string off_scale_line(const std::vector<DayRecord> &days, size_t k, size_t t, int kp) {
    return at(k, date_of(days[k]), day_of_year(days[k])) +
           "its 27-day values are not indices (Kp " + std::to_string(kp) +
           " is not on the Kp scale); the pass would copy them over record " + std::to_string(t) +
           ", " + date_of(days[t]) + "\n";
}

std::string not_indices_summary(size_t records, size_t named) {
    return std::to_string(records) + " records: " + std::to_string(named) +
           (named == 1 ? " carries" : " carry") + " 27-day values that are not indices\n";
}

} // namespace

// Every set of 27-day values that the pass would copy is judged, whatever
// share of them fails: failures in a file in tenths are no evidence of
// another scale. The no-value markers are named with the rest.
TEST(Check, EveryCarrierIsJudgedWhateverShareFails) {
    Files f;
    struct Case {
        const char *name;
        size_t sets;    // of values other than markers that the pass would copy
        size_t garbage; // of them, holding Kp 999
        size_t markers; // sets of no-value markers besides
    } cases[] = {
        {"10 of 100", 100, 10, 0},        {"11 of 100", 100, 11, 0},
        {"48 of 100", 100, 48, 0},        {"8 of 20", 20, 8, 0},
        {"markers besides", 100, 10, 10}, {"markers among more", 100, 11, 3},
        {"markers only", 99, 0, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sources 26 on name records 0 on, each its own; every day's own A
        // is 0, so that the skip rule keeps nothing off. The failures stand
        // apart, every other source from 30, garbage first.
        const size_t n = 26 + c.sets + c.markers;
        std::vector<DayRecord> days = calendar_days(1990, 6, 1, n);
        std::vector<int> kp_at(n, 0);
        for (size_t i = 0; i < c.garbage + c.markers; ++i) {
            const size_t k = 30 + 2 * i;
            ASSERT_LT(k, n);
            kp_at[k] = i < c.garbage ? 999 : -1;
            days[k] = i < c.garbage ? with_27day(days[k], kp_all(999), 0)
                                    : with_27day(days[k], kp_all(-1), i % 2 == 0 ? -1 : 0);
        }
        std::string out;
        size_t named = 0;
        for (size_t k = 0; k < n; ++k)
            if (kp_at[k] != 0) {
                out += off_scale_line(days, k, k - 26, kp_at[k]);
                ++named;
            }
        out += not_indices_summary(n, named);
        expect_checked(f, CheckCase{c.name, cat_records(days), out, 1});
    }
}

// Values that are not indices in databases that build makes, each named:
// a few garbage carriers in a small file, and the markers of days with no
// definitive values over a tenth of the quiet days of a real one.
TEST(Check, NotIndicesInBuiltDatabases) {
    Files f;
    TempDir dir;
    Bytes small = built(dir, {"--synthetic", "--from", "1991-01-01", "--to", "1991-02-10"});
    std::vector<DayRecord> small_days = records_of(small);
    for (size_t k : {size_t{30}, size_t{35}}) {
        int16_t kp999 = 999;
        memcpy(&small[k * kRecordSize + kKp27Day], &kp999, sizeof kp999);
    }

    // 2008 on, after 92/03/03: source k names record k - 27. Markers over
    // quiet days (an own A of 3 or less), no two in a row, until they are
    // more than a tenth of the sets the pass would copy.
    Bytes real = built(dir, {"--from", "2008-01-01", "--to", "2009-12-31", QUELLAR_CSV});
    std::vector<DayRecord> days = records_of(real);
    size_t copied = 0;
    for (size_t k = 27; k < days.size(); ++k)
        copied += !skip_rule_holds(days[k], days[k - 27]);
    std::string real_out;
    size_t markers = 0;
    for (size_t k = 27; k < days.size() && 10 * markers <= copied; ++k) {
        const bool quiet = planetary_ap(days[k - 27]) <= 3;
        if (!quiet || (markers > 0 && kp_27day(days[k - 1], 0) == -1))
            continue;
        days[k] = with_27day(days[k], kp_all(-1), -1);
        real_out += off_scale_line(days, k, k - 27, -1);
        ++markers;
    }
    ASSERT_GT(10 * markers, copied);
    real_out += not_indices_summary(days.size(), markers);

    const CheckCase cases[] = {
        {"two garbage carriers in a small file", small,
         off_scale_line(small_days, 30, 4, 999) + off_scale_line(small_days, 35, 9, 999) +
             not_indices_summary(41, 2),
         1},
        {"markers over quiet days, a tenth of the sets", cat_records(days), real_out, 1},
    };
    for (const CheckCase &c : cases)
        expect_checked(f, c);
}
