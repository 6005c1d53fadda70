// What build takes as its daily indices, through the binary: the project's
// CSV and GFZ's daily file, every refusal of a bad row with its exact
// message, the range that may leave rows out, and the line about gaps.
#include "support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kHeader = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";

// Each test reaches the program through this one call, as a separate process, and judges it by
// exit status, standard output, standard error and the files it leaves.
Outcome quellar_db(const std::vector<std::string> &args) {
    return run_binary(QUELLAR_DB_BIN, with_args(args));
}

// The GFZ line of a CSV line's day and values.
std::string gfz_of_csv(const std::string &csv_line, const std::string *ap = nullptr) {
    // The row must have all ten columns: fields are taken by position with no check, and the
    // conversion to an integer throws on text that is not a number. It is meant for rows already
    // known to be good, not for the bad rows of the tables below.
    std::vector<std::string> fields;
    std::stringstream in(csv_line);
    // Splitting with getline drops an empty last field: "a,b," gives two fields, not three.
    for (std::string f; std::getline(in, f, ',');)
        fields.push_back(f);
    // The date is cut by position, so 2024-01-26 becomes "2024 01 26", the form with spaces that a
    // day line starts with.
    std::string date =
        fields[0].substr(0, 4) + " " + fields[0].substr(5, 2) + " " + fields[0].substr(8, 2);
    std::vector<std::string> kp;
    // Columns 1 to 8 are the Kp in tenths, in the order of the day; gfz_kp turns each into the
    // text of the other form.
    for (size_t i = 1; i <= 8; ++i)
        kp.push_back(gfz_kp(std::stoi(fields[i])));
    // A given ap replaces the row's own Ap and leaves the date and the Kp as they are. It is a
    // pointer so that null can mean "keep the row's"; the string it points to has to live only
    // until the call returns.
    return gfz_line(date, kp, ap != nullptr ? *ap : fields[9]);
}

// Eight values that are valid in GFZ's form, the same as 3, 7, 10, 13, 17, 20, 23 and 27 in the
// CSV's tenths. The GFZ cases change one of them, or the date, Ap or flag beside them, so that a
// refusal can have only one cause.
const std::vector<std::string> kQuietKp = {"0.333", "0.667", "1.000", "1.333",
                                           "1.667", "2.000", "2.333", "2.667"};

// The dump's lines, header first.
std::vector<std::string> dump_lines(const std::string &db) {
    // A failed dump is recorded with EXPECT, because ASSERT returns without a value and so cannot
    // stand in a function that returns one. The callers therefore check the number of lines with
    // ASSERT before they index into them.
    Outcome r = quellar_db({"dump", db});
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::string> lines;
    std::stringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Index 0 is the header, so record n of the database is at index n, and a database of three
    // records gives four lines.
    return lines;
}

} // namespace

// Each kind of bad row, in each form: refused with its line and reason,
// status 1, nothing on standard output; OUT is not created, an OUT that
// --force would replace keeps its bytes, and no temporary file is left.
TEST(BuildInput, BadRowsAreRefusedWithTheirLine) {
    const std::string good1 = "2000-01-01,0,3,7,10,13,17,20,23,6\n";
    // The day after good1, so that the two together are in order and leave no gap. Swapping them
    // makes the out-of-order case without touching either row.
    const std::string good2 = "2000-01-02,27,30,33,37,40,43,47,50,22\n";
    // The header from gfz_header() takes 40 lines, so the first day line after it is reported as
    // 41 and the second as 42. The 158 characters of a day line do not include its line end:
    // substr(1) takes one character off and the message says 157.
    const std::string gfz_good = gfz_line("2000 01 01", kQuietKp, "6");
    // Without a comma, the tail alone is a row of one column. Put right after the last digit of a
    // good row, it makes the Ap no integer, and the message then quotes only the start of that
    // field, followed by dots.
    const std::string long_tail(300, 'x');
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> options;
        std::string reason; // after "quellar-db: PATH:"
    } errors[] = {
        {"no such day",
         kHeader + good1 + "2000-02-30,0,0,0,0,0,0,0,0,0\n",
         {},
         "3: 2000-02-30: no such day"},
        {"month 13", kHeader + "2000-13-05,0,0,0,0,0,0,0,0,0\n", {}, "2: 2000-13-05: no such day"},
        {"month and day 0",
         kHeader + "2000-00-00,0,0,0,0,0,0,0,0,0\n",
         {},
         "2: 2000-00-00: no such day"},
        {"day 0", kHeader + "2000-01-00,0,0,0,0,0,0,0,0,0\n", {}, "2: 2000-01-00: no such day"},
        {"29 February of a common year",
         kHeader + "2001-02-29,0,0,0,0,0,0,0,0,0\n",
         {},
         "2: 2001-02-29: no such day"},
        {"out of date order",
         kHeader + good2 + good1,
         {},
         "3: 2000-01-01 comes before 2000-01-02 on line 2; lines must be in date order"},
        {"a date given twice",
         kHeader + good1 + good2 + good2,
         {},
         "4: 2000-01-02 is given on line 3 already"},
        {"a Kp off the scale",
         kHeader + "2000-01-01,0,3,5,10,13,17,20,23,6\n",
         {},
         "2: kp3 5 is not a Kp in tenths (0, 3, 7, 10, 13, 17, ... 87, 90)"},
        {"a Kp above 90",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,93,6\n",
         {},
         "2: kp8 93 is not a Kp in tenths (0, 3, 7, 10, 13, 17, ... 87, 90)"},
        {"a negative Kp",
         kHeader + "2000-01-01,-1,3,7,10,13,17,20,23,6\n",
         {},
         "2: kp1 -1 is not a Kp in tenths (0, 3, 7, 10, 13, 17, ... 87, 90)"},
        {"a Kp with trailing characters",
         kHeader + "2000-01-01,0,3,7,10x,13,17,20,23,6\n",
         {},
         "2: kp4 '10x' is not an integer"},
        {"a Kp in thirds",
         kHeader + "2000-01-01,0,3,7,1+,13,17,20,23,6\n",
         {},
         "2: kp4 '1+' is not an integer"},
        {"an empty Kp",
         kHeader + "2000-01-01,0,3,7,,13,17,20,23,6\n",
         {},
         "2: kp4 '' is not an integer"},
        {"an Ap above 400",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,401\n",
         {},
         "2: ap 401 is not from 0 to 400"},
        {"an Ap that overflows 16 bits",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,99999\n",
         {},
         "2: ap 99999 is not from 0 to 400"},
        {"an Ap that overflows 64 bits",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,99999999999999999999\n",
         {},
         "2: ap 99999999999999999999 is not from 0 to 400"},
        {"a negative Ap",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,-1\n",
         {},
         "2: ap -1 is not from 0 to 400"},
        {"an Ap with trailing characters",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,9xyz\n",
         {},
         "2: ap '9xyz' is not an integer"},
        {"a column too many",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,6,1\n",
         {},
         "2: 11 columns; a line of date,kp1..kp8,ap has 10"},
        {"a column too few",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,6\n",
         {},
         "2: 9 columns; a line of date,kp1..kp8,ap has 10"},
        {"not a date",
         kHeader + "2000/01/01,0,3,7,10,13,17,20,23,6\n",
         {},
         "2: date '2000/01/01' is not YYYY-MM-DD"},
        {"a date with trailing characters",
         kHeader + "2000-01-01x,0,3,7,10,13,17,20,23,6\n",
         {},
         "2: date '2000-01-01x' is not YYYY-MM-DD"},
        {"an empty line", kHeader + good1 + "\n" + good2, {}, "3: an empty line"},
        // A long line is one line, and its error names it.
        {"a long bad line",
         kHeader + good1 + long_tail + "\n" + good2,
         {},
         "3: 1 column; a line of date,kp1..kp8,ap has 10"},
        {"a valid row with a long tail",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,6" + long_tail,
         {},
         "2: ap '6xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' is not an integer"},
        // No line of either form is this long: refused with its number,
        // ended or not.
        {"a line past the longest",
         kHeader + good1 + std::string(4097, '0') + "\n" + good2,
         {},
         "3: longer than 4096 characters"},
        {"a line that never ends",
         kHeader + good1 + std::string(100000, 'x'),
         {},
         "3: longer than 4096 characters"},
        {"a date of one-digit month and day",
         kHeader + "2000-1-1,0,3,7,10,13,17,20,23,6\n",
         {},
         "2: date '2000-1-1' is not YYYY-MM-DD"},
        {"a year of five digits with a leading zero",
         kHeader + "02000-01-01,0,3,7,10,13,17,20,23,6\n",
         {},
         "2: date '02000-01-01' is not YYYY-MM-DD"},
        {"a year of three digits",
         kHeader + "200-01-01,0,3,7,10,13,17,20,23,6\n",
         {},
         "2: date '200-01-01' is not YYYY-MM-DD"},
        {"a Kp of minus zero",
         kHeader + "2000-01-01,0,3,-0,10,13,17,20,23,6\n",
         {},
         "2: kp3 '-0' is not an integer"},
        {"an Ap of minus zero",
         kHeader + "2000-01-01,0,3,7,10,13,17,20,23,-0\n",
         {},
         "2: ap '-0' is not an integer"},
        {"a byte order mark past the first line",
         kHeader + "\xEF\xBB\xBF" + good1,
         {},
         "2: date '???2000-01-01' is not YYYY-MM-DD"},
        // Two-digit years hold 1950-2049 only.
        {"a year before 1950",
         kHeader + "1949-12-31,0,3,7,10,13,17,20,23,6\n" + good1,
         {},
         "2: 1949-12-31: year 1949 is not one the database holds (its two-digit years stand "
         "for 1950-2049); --from and --to can leave the line out"},
        {"a year after 2049",
         kHeader + good1 + "2050-01-01,0,3,7,10,13,17,20,23,6\n",
         {},
         "3: 2050-01-01: year 2050 is not one the database holds (its two-digit years stand "
         "for 1950-2049); --from and --to can leave the line out"},
        {"a year far away",
         kHeader + good1 + "999999999999-01-01,0,3,7,10,13,17,20,23,6\n",
         {},
         "3: 999999999999-01-01: year 999999999999 is not one the database holds (its two-digit "
         "years stand for 1950-2049); --from and --to can leave the line out"},
        {"a year beyond 64 bits",
         kHeader + good1 + "99999999999999999999-01-01,0,3,7,10,13,17,20,23,6\n",
         {},
         "3: date '99999999999999999999-01-01' is not YYYY-MM-DD"},
        {"a year left in by --to",
         kHeader + "1932-01-01,0,3,7,10,13,17,20,23,6\n" + good1,
         {"--to", "2000-12-31"},
         "2: 1932-01-01: year 1932 is not one the database holds (its two-digit years stand "
         "for 1950-2049); --from and --to can leave the line out"},
        // A row the range leaves out still has its form checked.
        {"a bad row the range leaves out",
         kHeader + "1932-01-01,0,3,7,10,13,17,20,23,401\n" + good1,
         {"--from", "2000-01-01"},
         "2: ap 401 is not from 0 to 400"},
        {"a row out of order that the range leaves out",
         kHeader + good1 + "1932-01-01,0,3,7,10,13,17,20,23,6\n",
         {"--from", "2000-01-01"},
         "3: 1932-01-01 comes before 2000-01-01 on line 2; lines must be in date order"},

        // GFZ's daily file.
        {"GFZ: a line too short",
         gfz_header() + gfz_good + gfz_good.substr(1),
         {},
         "42: 157 characters; a day line of GFZ's daily file has 158"},
        {"GFZ: a Kp of no third",
         gfz_header() +
             gfz_line("2000 01 01",
                      {"0.333", "0.667", "2.500", "1.333", "1.667", "2.000", "2.333", "2.667"},
                      "6"),
         {},
         "41: Kp 3 in columns 48-53, ' 2.500', is not a Kp x.000, x.333 or x.667"},
        {"GFZ: a Kp in the CSV's tenths",
         gfz_header() +
             gfz_line("2000 01 01",
                      {"0.333", "0.667", "1.000", "1.333", "1.667", "2.000", "2.333", "27"}, "6"),
         {},
         "41: Kp 8 in columns 83-88, '    27', is not a Kp x.000, x.333 or x.667"},
        {"GFZ: a Kp above 9",
         gfz_header() +
             gfz_line("2000 01 01",
                      {"9.333", "0.667", "1.000", "1.333", "1.667", "2.000", "2.333", "2.667"},
                      "6"),
         {},
         "41: Kp 1 in columns 34-39, ' 9.333', is not on the Kp scale, 0.000 to 9.000"},
        {"GFZ: an Ap above 400",
         gfz_header() + gfz_line("2000 01 01", kQuietKp, "401"),
         {},
         "41: Ap in columns 131-134, ' 401', is not from 0 to 400"},
        {"GFZ: an Ap that is no integer",
         gfz_header() + gfz_line("2000 01 01", kQuietKp, "4.5"),
         {},
         "41: Ap in columns 131-134, ' 4.5', is not an integer"},
        {"GFZ: a D that is no flag",
         gfz_header() + gfz_line("2000 01 01", kQuietKp, "6", '3'),
         {},
         "41: D in column 158, '3', is not 0, 1 or 2"},
        {"GFZ: no such day",
         gfz_header() + gfz_line("2000 02 30", kQuietKp, "6"),
         {},
         "41: 2000-02-30: no such day"},
        {"GFZ: a date that is none",
         gfz_header() + gfz_line("2000-01-01", kQuietKp, "6"),
         {},
         "41: columns 1-10, '2000-01-01', are not a date YYYY MM DD"},
        {"GFZ: out of date order",
         gfz_header() + gfz_line("2000 01 02", kQuietKp, "6") + gfz_good,
         {},
         "42: 2000-01-01 comes before 2000-01-02 on line 41; lines must be in date order"},
        {"GFZ: the file's first years",
         gfz_header() + gfz_line("1932 01 01", kQuietKp, "6"),
         {},
         "41: 1932-01-01: year 1932 is not one the database holds (its two-digit years stand "
         "for 1950-2049); --from and --to can leave the line out"},
        {"GFZ: an Ap of minus zero",
         gfz_header() + gfz_line("2000 01 01", kQuietKp, "-0"),
         {},
         "41: Ap in columns 131-134, '  -0', is not an integer"},
        {"GFZ: a Kp of minus zero",
         gfz_header() +
             gfz_line("2000 01 01",
                      {"-0.000", "0.667", "1.000", "1.333", "1.667", "2.000", "2.333", "2.667"},
                      "6"),
         {},
         "41: Kp 1 in columns 34-39, '-0.000', is not a Kp x.000, x.333 or x.667"},
        // A day line is known by its date as well as by its length.
        {"GFZ: a first line too short, with no header",
         gfz_good.substr(0, 20) + gfz_good.substr(21),
         {},
         "1: 157 characters; a day line of GFZ's daily file has 158"},
        {"GFZ: a first line too long, with no header",
         gfz_good.substr(0, 20) + " " + gfz_good.substr(20),
         {},
         "1: 159 characters; a day line of GFZ's daily file has 158"},
        {"GFZ: a day line with no header",
         gfz_line("1932 01 01", kQuietKp, "6"),
         {},
         "1: 1932-01-01: year 1932 is not one the database holds (its two-digit years stand "
         "for 1950-2049); --from and --to can leave the line out"},
    };
    // The checks in this loop are EXPECT, not ASSERT, so one wrong message does not hide the
    // results of the cases after it; the trace names the case that failed.
    for (const Case &c : errors) {
        SCOPED_TRACE(c.name);
        // A new directory for each case lets the listings below be exact: whatever else is found
        // in it was left there by the build under test.
        TempDir dir;
        const std::string in = dir.file("in.txt"), out = dir.file("out.dat");
        write_file(in, c.input);
        // The order matters, as both passes share the directory. The first needs OUT to be absent
        // and checks that the refusal leaves it so; the second then writes OUT itself. The other
        // way round, the old OUT would still be there for the pass that wants none.
        for (bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "over an OUT that exists" : "OUT absent");
            std::vector<std::string> args = {"build"};
            if (existing) {
                // The bytes need not be a database, only something that can be recognised
                // afterwards. With --force the existing OUT is no reason to refuse, so the error
                // that comes back must be the row's.
                write_file(out, "an old database");
                args.push_back("--force");
            }
            // The options go before the two paths, and the input before OUT. Most cases have none,
            // and then the insert adds nothing.
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(in);
            args.push_back(out);
            Outcome r = quellar_db(args);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("", r.out);
            // Standard error is compared whole, so a second message or a warning about gaps would
            // fail as well. The reason starts with the line number: for the first case the text is
            // the path, then ":3: 2000-02-30: no such day".
            EXPECT_EQ("quellar-db: " + in + ":" + c.reason + "\n", r.err);
            // The input must come through unchanged too, not just OUT.
            EXPECT_EQ(c.input, read_file(in));
            if (existing) {
                EXPECT_EQ("an old database", read_file(out));
                // The outer parentheses keep the macro from taking the comma inside the braces as
                // one between its arguments. A temporary file left behind would show up here as a
                // third name.
                EXPECT_EQ((std::vector<std::string>{"in.txt", "out.dat"}), entries_of(dir.path()));
            } else {
                EXPECT_EQ(std::vector<std::string>{"in.txt"}, entries_of(dir.path()));
            }
        }
    }
}

// --from, --to and --skip: what they refuse, at once, whatever the number.
TEST(BuildInput, RangeArguments) {
    // One directory serves all the cases, since each must leave it empty; a file made by one of
    // them would also fail those that follow.
    TempDir dir;
    const std::string out = dir.file("out.dat");
    // build's usage, as its help shows it before its blank line.
    std::string usage = quellar_db({"build", "--help"}).out;
    // The + 1 keeps the line end of the last usage line and drops the blank line after it: for
    // "a\n\nb" the result is "a\n". If the help had no blank line, npos + 1 would wrap to 0 and
    // leave the usage empty.
    usage = usage.substr(0, usage.find("\n\n") + 1);
    // It starts with the colon because it is joined straight onto the date in each message.
    const std::string outside =
        ": not a day the database can hold (its two-digit years stand for 1950-2049)";
    // The numbers are picked to catch narrowing. 4294967297 is 2^32 + 1, which cut to 32 bits
    // would be 1 and pass for January. The year 999999999999 fits 64 bits, so it is a date outside
    // the range, while twenty nines do not fit and make it no date at all. When both ends are out
    // of range, the message names --from.
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string message;
    } errors[] = {
        {"--from before 1950", {"--from", "1949-12-31"}, "build: --from 1949-12-31" + outside},
        {"--to after 2049", {"--to", "2050-01-01"}, "build: --to 2050-01-01" + outside},
        {"--to of the first year", {"--to", "0001-01-01"}, "build: --to 0001-01-01" + outside},
        {"--to of a far year",
         {"--to", "999999999999-01-01"},
         "build: --to 999999999999-01-01" + outside},
        {"--from beyond 64 bits",
         {"--from", "99999999999999999999-01-01"},
         "build: --from 99999999999999999999-01-01: not a date YYYY-MM-DD"},
        {"--from with a month beyond 32 bits",
         {"--from", "2000-4294967297-01"},
         "build: --from 2000-4294967297-01: not a date YYYY-MM-DD"},
        {"--from with a negative day",
         {"--from", "2000-01--1"},
         "build: --from 2000-01--1: not a date YYYY-MM-DD"},
        {"--skip with a month beyond 32 bits",
         {"--skip", "4294967297-01"},
         "build: --skip 4294967297-01: not a day MM-DD"},
        {"--skip with a negative day", {"--skip", "01--1"}, "build: --skip 01--1: not a day MM-DD"},
        {"--skip with a three-digit day",
         {"--skip", "01-001"},
         "build: --skip 01-001: not a day MM-DD"},
        {"--synthetic over the whole calendar",
         {"--synthetic", "--from", "0001-01-01", "--to", "9999-12-31"},
         "build: --from 0001-01-01" + outside},
    };
    for (const Case &c : errors) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"build"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // With --synthetic the command line has no input path, only OUT. For the others the input
        // is the bundled CSV, a good file, so that the options alone can be the cause of the
        // refusal.
        if (std::find(c.options.begin(), c.options.end(), "--synthetic") == c.options.end())
            args.push_back(QUELLAR_CSV);
        args.push_back(out);
        Outcome r = quellar_db(args);
        // Wrong arguments end with status 2 and the usage after the message; a bad input ends with
        // status 1 and no usage.
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("quellar-db: " + c.message + "\n" + usage, r.err);
        EXPECT_EQ(std::vector<std::string>{}, entries_of(dir.path()));
    }
}

// Rows the range leaves out may be of any year and need not be looked up
// in the calendar; a row far in the future is passed over at once, and a
// row of the days the first records look back to gives them their 27-day
// values.
TEST(BuildInput, TheRangeLeavesRowsOut) {
    // The rows here are in date order and well formed, since both are checked even for rows the
    // range leaves out.
    TempDir dir;
    const std::string in = dir.file("in.csv"), out = dir.file("out.dat");
    write_file(in, kHeader + "1932-01-01,0,3,7,10,13,17,20,23,6\n" +
                       "1949-12-31,3,3,3,3,3,3,3,3,2\n" + "1950-01-01,0,3,7,10,13,17,20,23,6\n" +
                       "1950-01-26,10,10,10,10,10,10,10,10,4\n" + "1950-01-27,7,7,7,7,7,7,7,7,3\n" +
                       "1950-01-28,0,0,0,0,0,0,0,0,0\n" +
                       "999999999999-01-01,0,3,7,10,13,17,20,23,6\n");
    // There are rows both before and after the year 2000 but none in it. A range with no row at
    // all is an error with status 1, unlike the next build, where a range with only some days
    // missing succeeds with a warning.
    Outcome none = quellar_db({"build", "--from", "2000-01-01", "--to", "2000-12-31", in, out});
    EXPECT_EQ(1, none.status);
    EXPECT_EQ("quellar-db: " + in + ": no days from 2000-01-01 to 2000-12-31\n", none.err);
    // The steady clock is used because it cannot be set back or forward while the build runs.
    auto started = std::chrono::steady_clock::now();
    Outcome r = quellar_db({"build", "--from", "1950-01-26", "--to", "1950-01-29", in, out});
    // The limit is wide for a slow machine, yet far below what stepping through the calendar to
    // the year 999999999999 would take: that is some 365 million million days.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(0, r.status) << r.err;
    // Of the four days asked for, the 26th, 27th and 28th have rows and the 29th has none, hence 1
    // and the singular wording. The missing days between 1950-01-01 and 1950-01-26 lie before the
    // range and are not counted.
    EXPECT_EQ("quellar-db: " + in +
                  ": 1 of the days from 1950-01-26 to 1950-01-29 is missing; its record is left "
                  "out\n",
              r.err);
    std::vector<std::string> lines = dump_lines(out);
    // The header and three records. This must be an ASSERT, since the lines are indexed next.
    ASSERT_EQ(4u, lines.size());
    // 26 days back: 1950-01-26 carries 1949-12-31, which lies before the
    // range and a year the database cannot hold, and 1950-01-27 carries
    // 1950-01-01; 1950-01-28 carries 1950-01-02, which the input lacks, so
    // no corrected values (Kp -1).
    EXPECT_EQ("50/01/26,26,", lines[1].substr(0, 12));
    // In the dump the 27-day Ap comes before its eight Kp, whereas in the CSV the Ap is the last
    // column. The comma at the start of the pattern keeps the 2 from matching the end of a longer
    // number.
    EXPECT_NE(std::string::npos, lines[1].find(",2,3,3,3,3,3,3,3,3")) << lines[1];
    EXPECT_EQ("50/01/27,27,", lines[2].substr(0, 12));
    EXPECT_NE(std::string::npos, lines[2].find(",6,0,3,7,10,13,17,20,23")) << lines[2];
    EXPECT_EQ("50/01/28,28,", lines[3].substr(0, 12));
    // The pattern covers the eight Kp only and leaves open what the Ap before them holds.
    EXPECT_NE(std::string::npos, lines[3].find(",-1,-1,-1,-1,-1,-1,-1,-1")) << lines[3];
}

// A long row is one row, up to the longest line taken.
TEST(BuildInput, LongLines) {
    TempDir dir;
    const std::string in = dir.file("in.csv"), out = dir.file("out.dat");
    // Leading zeros lengthen a number without changing its value, so a long field can still be a
    // valid Kp or Ap.
    const std::string zeros(1000, '0');
    // The first row reads as Kp 3, 7, 10, 13, 17, 20, 23, 27 and Ap 9 in 2034 characters: long,
    // but under the limit of 4096.
    write_file(in, kHeader + "2000-01-01," + zeros + "3,7,10,13,17,20,23,27," + zeros + "9\n" +
                       "2000-01-02,0,0,0,0,0,0,0,0,0\n");
    Outcome r = quellar_db({"build", in, out});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    // A record is 518 bytes, so the size of OUT gives the number of records. Both rows get one,
    // although the input has no earlier days to fill their 27-day values.
    EXPECT_EQ(2u * 518, read_file(out).size());

    // The longest line taken, with a carriage return before its end.
    std::string longest = "2000-01-03,0,0,0,0,0,0,0,0,";
    // The start of the row is 27 characters, so 4068 zeros and the 9 make 27 + 4068 + 1 = 4096.
    // The assertion after it guards the sum in case the start is ever changed.
    longest += std::string(4096 - longest.size() - 1, '0') + "9";
    ASSERT_EQ(4096u, longest.size());
    // With the carriage return there are 4097 characters before the line end, as many as in the
    // row that is refused as too long. This one must pass, so the carriage return does not count
    // towards the limit.
    write_file(in, kHeader + longest + "\r\n");
    // OUT is there from the build above, hence --force.
    r = quellar_db({"build", "--force", in, out});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    // One record and not three: the new database replaces the old one and is not added to it.
    EXPECT_EQ(518u, read_file(out).size());
}

// An input that never ends a line is refused once its first line is too
// long, in bounded memory, and OUT is not made.
TEST(BuildInput, AnEndlessLineIsRefused) {
    // The device gives zero bytes for ever, with no line end and no end of file. A build that
    // first read its whole input, or looked for the end of the line without a limit, would never
    // come back from this.
    TempDir dir;
    const std::string out = dir.file("out.dat");
    Outcome r = quellar_db({"build", "/dev/zero", out});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("quellar-db: /dev/zero:1: longer than 4096 characters\n", r.err);
    EXPECT_EQ(std::vector<std::string>{}, entries_of(dir.path()));
}

// The one line about gaps: how many days of the range no row holds,
// singular or plural, with a day --skip leaves out not counted, and GFZ's
// days with a missing value counted.
TEST(BuildInput, GapsAreCounted) {
    // Everything of a row but its date, so that the cases differ only in which days they hold.
    const std::string row = ",0,3,7,10,13,17,20,23,6\n";
    // An empty err means that nothing at all is written to standard error. Where no range is
    // given, the days counted run from the first row to the last: rows on the 1st, 3rd and 6th
    // leave out the 2nd, 4th and 5th, so 3. In the case with a skip and a gap, 28 February is
    // missing and the 29th is skipped, so 1. A single missing Kp costs the whole day its record.
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> options;
        size_t records;
        std::string err; // after "quellar-db: PATH: "
    } cases[] = {
        {"no gap", kHeader + "2000-01-01" + row + "2000-01-02" + row, {}, 2, ""},
        {"one day",
         kHeader + "2000-01-01" + row + "2000-01-03" + row,
         {},
         2,
         "1 of the days from 2000-01-01 to 2000-01-03 is missing; its record is left out"},
        {"two gaps",
         kHeader + "2000-01-01" + row + "2000-01-03" + row + "2000-01-06" + row,
         {},
         3,
         "3 of the days from 2000-01-01 to 2000-01-06 are missing; their records are left out"},
        {"the range beyond the rows",
         kHeader + "2000-01-02" + row,
         {"--from", "2000-01-01", "--to", "2000-01-04"},
         1,
         "3 of the days from 2000-01-01 to 2000-01-04 are missing; their records are left out"},
        {"the skipped day is no gap",
         kHeader + "2000-02-28" + row + "2000-03-01" + row,
         {"--skip", "02-29"},
         2,
         ""},
        {"the skipped day and a gap",
         kHeader + "2000-02-27" + row + "2000-03-01" + row,
         {"--skip", "02-29"},
         2,
         "1 of the days from 2000-02-27 to 2000-03-01 is missing; its record is left out"},
        {"GFZ: a missing Kp",
         gfz_header() + gfz_line("2000 01 01", kQuietKp, "6") +
             gfz_line("2000 01 02",
                      {"0.333", "-1.000", "1.000", "1.333", "1.667", "2.000", "2.333", "2.667"},
                      "6") +
             gfz_line("2000 01 03", kQuietKp, "6"),
         {},
         2,
         "1 of the days from 2000-01-01 to 2000-01-03 is missing; its record is left out"},
        {"GFZ: a missing Ap",
         gfz_header() + gfz_line("2000 01 01", kQuietKp, "6") +
             gfz_line("2000 01 02", kQuietKp, "-1") + gfz_line("2000 01 03", kQuietKp, "-1") +
             gfz_line("2000 01 04", kQuietKp, "6"),
         {},
         2,
         "2 of the days from 2000-01-01 to 2000-01-04 are missing; their records are left out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.txt"), out = dir.file("out.dat");
        write_file(in, c.input);
        std::vector<std::string> args = {"build"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        args.push_back(out);
        Outcome r = quellar_db(args);
        // Gaps are a warning, not a failure: the status stays 0 and the database is written from
        // the days there are.
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.out);
        // The message has no line number after the path, as it concerns the range and not one row.
        EXPECT_EQ(c.err.empty() ? "" : "quellar-db: " + in + ": " + c.err + "\n", r.err);
        // The records are counted apart from the message, so a day reported as missing but still
        // written would be caught.
        EXPECT_EQ(c.records * 518, read_file(out).size());
    }
}

// GFZ's daily file, its header and a preliminary last day included, gives
// the records that the bundled CSV gives for the same days, but for the Ap
// of 2024-01-26: its eight ap average 4.5, which GFZ rounds to 4 and the
// CSV up to 5. That Ap shows in the day's own record and in the 27-day
// fields of the record 27 days on, 2024-02-22.
TEST(BuildInput, GfzFileGivesTheCsvsRecords) {
    std::vector<std::string> csv_lines;
    {
        // Two months are enough to hold both the day whose Ap differs and the later record that
        // carries that Ap.
        std::stringstream in(read_file(QUELLAR_CSV));
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, 8, "2024-01-") == 0 || l.compare(0, 8, "2024-02-") == 0)
                csv_lines.push_back(l);
    }
    // 31 days of January and 29 of February, 2024 being a leap year.
    ASSERT_EQ(60u, csv_lines.size());
    TempDir dir;
    std::string csv = kHeader, gfz = gfz_header();
    // A named string, because gfz_of_csv takes the replacement by address.
    const std::string ap_tie = "4";
    for (const std::string &l : csv_lines) {
        csv += l + "\n";
        // Both inputs are made from the same rows, so apart from the one Ap replaced here, a
        // difference between the databases must come from how the two forms are read.
        gfz += gfz_of_csv(l, l.compare(0, 10, "2024-01-26") == 0 ? &ap_tie : nullptr);
    }
    // This makes sure that the bundled row is still the tie the test relies on. Its Kp stand for
    // the ap 2, 5, 2, 3, 7, 6, 5 and 6, which add up to 36, and 36 / 8 is 4.5. The line ends in
    // the pattern tie it to one whole row.
    ASSERT_NE(std::string::npos, csv.find("\n2024-01-26,3,13,3,7,20,17,13,17,5\n"));
    // The last day is preliminary, as the newest days of the file are.
    gfz[gfz.size() - 2] = '0';
    write_file(dir.file("k.csv"), csv);
    write_file(dir.file("Kp_ap_Ap_SN_F107_since_1932.txt"), gfz);
    for (const char *name : {"k.csv", "Kp_ap_Ap_SN_F107_since_1932.txt"}) {
        Outcome r = quellar_db({"build", dir.file(name), dir.file(std::string(name) + ".dat")});
        ASSERT_EQ(0, r.status) << name << ": " << r.err;
        // An empty standard error also shows that no day was taken as missing, the preliminary
        // last one included.
        EXPECT_EQ("", r.err) << name;
    }
    std::vector<std::string> from_csv = dump_lines(dir.file("k.csv.dat"));
    std::vector<std::string> from_gfz = dump_lines(dir.file("Kp_ap_Ap_SN_F107_since_1932.txt.dat"));
    ASSERT_EQ(61u, from_csv.size());
    // The loop below uses one index for both dumps, so their lengths must agree before it starts.
    ASSERT_EQ(from_csv.size(), from_gfz.size());
    // The dump's columns: date, day of year, 8 Kp, Ap (10), 27-day Ap (11).
    auto columns = [](const std::string &line) {
        std::vector<std::string> f;
        std::stringstream in(line);
        for (std::string c; std::getline(in, c, ',');)
            f.push_back(c);
        return f;
    };
    for (size_t i = 0; i < from_csv.size(); ++i) {
        SCOPED_TRACE(from_csv[i]);
        std::vector<std::string> c = columns(from_csv[i]), g = columns(from_gfz[i]);
        // 0 can stand for "no difference expected" because column 0 is the date, which must never
        // differ. The header line falls under this as well and is compared like any other line.
        size_t differs = c[0] == "24/01/26" ? 10 : c[0] == "24/02/22" ? 11 : 0;
        if (differs == 0) {
            EXPECT_EQ(from_csv[i], from_gfz[i]);
            continue;
        }
        // The Ap from the CSV is one higher, 5 against 4. Checking the exact step, and not just
        // that the two differ, keeps any other wrong value from passing.
        EXPECT_EQ(std::stoi(c[differs]) - 1, std::stoi(g[differs])) << from_gfz[i];
        // Once the expected difference is checked, it is levelled out, so that the comparison of
        // all columns shows that nothing else in the record differs.
        g[differs] = c[differs];
        EXPECT_EQ(c, g);
    }
}

// The form is told by the content, whatever the name; GFZ's '#' lines may
// stand between day lines, as where yearly files are put one after the
// other.
TEST(BuildInput, FormsAreToldByContent) {
    const std::string csv_row = "2000-01-01,0,3,7,10,13,17,20,23,6\n";
    const std::string gfz_row = gfz_line("2000 01 01", kQuietKp, "6");
    // The byte order mark is a literal of its own in these inputs: a hex escape takes in every hex
    // digit that follows, so a date written straight after \xBF would become part of it. The mark
    // is accepted only at the very start of the file; the table of bad rows has one further down,
    // which is refused.
    struct Case {
        const char *name;
        std::string input;
        size_t records;
    } cases[] = {
        {"CSV without its header", csv_row, 1},
        {"CSV with CRLF line ends", kHeader + "2000-01-01,0,3,7,10,13,17,20,23,6\r\n", 1},
        {"CSV without a last line end", kHeader + csv_row.substr(0, csv_row.size() - 1), 1},
        {"GFZ without its header", gfz_row, 1},
        {"CSV saved with a byte order mark", "\xEF\xBB\xBF" + kHeader + csv_row, 1},
        {"CSV without its header, with a byte order mark", "\xEF\xBB\xBF" + csv_row, 1},
        {"GFZ with a byte order mark", "\xEF\xBB\xBF" + gfz_header() + gfz_row, 1},
        {"GFZ, two yearly files",
         gfz_header() + gfz_row + gfz_header() + gfz_line("2000 01 02", kQuietKp, "6"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Every input gets the same name, ending in .csv, the GFZ ones included, so the name
        // cannot help the program to tell the forms apart.
        const std::string in = dir.file("data.csv"), out = dir.file("out.dat");
        write_file(in, c.input);
        Outcome r = quellar_db({"build", in, out});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        // The count shows that each day line became a record and that header lines, even those
        // between two day lines, became none.
        EXPECT_EQ(c.records * 518, read_file(out).size());
    }
}
