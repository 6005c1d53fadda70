// The reader of daily indices in the process: input split anywhere reads
// as the whole does, and the range decides which rows are kept.
#include "correct/calendar.h"
#include "indices/daily_indices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Read {
    bool ok;
    std::vector<DayIndices> rows;
    std::string error;
};

// An offset past the end would wrap the second length, so split must lie in 0 to input.size(); at
// either bound one piece is empty. The chain stops at the first refusal, so finish is not called
// after a failed take_bytes.
Read read_in_pieces(const std::string &input, const DayRange &range, size_t split) {
    DailyIndicesReader reader(range);
    bool ok = reader.take_bytes(input.data(), split) &&
              reader.take_bytes(input.data() + split, input.size() - split) && reader.finish();
    return {ok, reader.rows(), reader.error()};
}

bool same_rows(const std::vector<DayIndices> &a, const std::vector<DayIndices> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].days != b[i].days || a[i].v.ap != b[i].v.ap)
            return false;
        for (size_t k = 0; k < record_format::kKpCount; ++k)
            if (a[i].v.kp[k] != b[i].v.kp[k])
                return false;
    }
    return true;
}

int64_t day(int y, int m, int d) {
    return days_from_civil(y, m, d);
}

} // namespace

TEST(DailyIndices, InputSplitAnywhereReadsAsTheWhole) {
    // Mixes line ends: CR LF after the header, LF between rows and none after the last row, which
    // finish must therefore complete. 2000-01-02 is absent, and the gap is no error.
    const std::string good = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\r\n"
                             "2000-01-01,0,3,7,10,13,17,20,23,6\n"
                             "2000-01-03,90,87,83,80,77,73,70,67,400\n"
                             "2000-01-04,0,0,0,0,0,0,0,0,0";
    std::string lone_crs = good, lone_crs_long;
    std::replace(lone_crs.begin(), lone_crs.end(), '\n', '\r');
    // Each row holds 34 characters with its CR, so the text outgrows the longest line while its
    // first CR comes well within it. The error expected is thus the one about CR, not length.
    while (lone_crs_long.size() <= kMaxLineLength)
        lone_crs_long += "2000-01-05,0,3,7,10,13,17,20,23,6\r";
    const std::string lone_cr = "lines end in a lone carriage return (CR); end them in LF or CR LF";
    struct Case {
        const char *name;
        std::string input;
        std::string error; // of the whole, and so of every split
    } cases[] = {
        {"good", good, ""},
        {"bad on the last line", good + "\n2000-01-04,0,0,0,0,0,0,0,0,0\n",
         "5: 2000-01-04 is given on line 4 already"},
        {"bad in the middle", "2000-01-01,0,0,0,0,0,0,0,0,0\n2000-01-01,0\n2000-01-02,0\n",
         "2: 2 columns; a line of date,kp1..kp8,ap has 10"},
        {"CR-only line ends", lone_crs, "1: " + lone_cr},
        {"CR-only line ends, past the longest line", lone_crs_long, "1: " + lone_cr},
        // Refused for its length: its CR lies beyond the longest line.
        {"a lone CR beyond the longest line", std::string(5000, 'x') + "\r2000-01-01\n",
         "1: longer than 4096 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DayRange whole_range;
        DailyIndicesReader whole(whole_range);
        bool ok = read_daily_indices(c.input.data(), c.input.size(), whole);
        EXPECT_EQ(c.error, whole.error());
        // Both bounds are tried, and the cut also falls between a CR and its LF and within a
        // number. For refused input the rows read before the error must agree too.
        for (size_t split = 0; split <= c.input.size(); ++split) {
            SCOPED_TRACE(split);
            Read r = read_in_pieces(c.input, whole_range, split);
            EXPECT_EQ(ok, r.ok);
            EXPECT_EQ(whole.error(), r.error);
            EXPECT_TRUE(same_rows(whole.rows(), r.rows));
        }
    }
    DayRange range;
    DailyIndicesReader reader(range);
    ASSERT_TRUE(read_daily_indices(good.data(), good.size(), reader)) << reader.error();
    ASSERT_EQ(3u, reader.rows().size());
    EXPECT_EQ(day(2000, 1, 3), reader.rows()[1].days);
    EXPECT_EQ(83, reader.rows()[1].v.kp[2]);
    EXPECT_EQ(400, reader.rows()[1].v.ap);
    EXPECT_EQ(day(2000, 1, 1), reader.first_day());
    EXPECT_EQ(day(2000, 1, 4), reader.last_day());
}

// The rows kept are those of the range and of the 27 days before it; the
// first and last days are those of the whole input's held years.
TEST(DailyIndices, TheRangeKeepsItsRowsAndThoseItLooksBackTo) {
    std::string input;
    for (int64_t d = day(1999, 11, 1); d <= day(2000, 3, 1); ++d) {
        CivilDate c = civil_from_days(d);
        char line[64];
        snprintf(line, sizeof line, "%04d-%02d-%02d,0,0,0,0,0,0,0,0,%d\n", static_cast<int>(c.year),
                 c.month, c.day, static_cast<int>(d % 7));
        input += line;
    }
    // A day this far ahead must be accepted without an error, yet be neither kept nor counted as
    // the last day.
    input += "2150-01-01,0,0,0,0,0,0,0,0,0\n";
    // Counting back 27 days from 2000-01-01 gives 1999-12-05, and from 2000-02-20 gives
    // 2000-01-24. The input sets the other bounds: nothing precedes 1999-11-01 to look back to,
    // and a range up to 2049 still ends with the row of 2000-03-01.
    struct Case {
        const char *name;
        DayRange range;
        int64_t first_kept, last_kept;
    } cases[] = {
        {"January",
         {true, true, day(2000, 1, 1), day(2000, 1, 31)},
         day(1999, 12, 5),
         day(2000, 1, 31)},
        {"from the first day",
         {true, true, day(1999, 11, 1), day(1999, 11, 2)},
         day(1999, 11, 1),
         day(1999, 11, 2)},
        {"to the last day",
         {true, true, day(2000, 2, 20), day(2049, 12, 31)},
         day(2000, 1, 24),
         day(2000, 3, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DailyIndicesReader reader(c.range);
        ASSERT_TRUE(read_daily_indices(input.data(), input.size(), reader)) << reader.error();
        ASSERT_FALSE(reader.rows().empty());
        EXPECT_EQ(c.first_kept, reader.rows().front().days);
        EXPECT_EQ(c.last_kept, reader.rows().back().days);
        // The input has one row for each day of the span, so the count shows that none between the
        // ends was dropped: January keeps 27 + 31 = 58 rows.
        EXPECT_EQ(static_cast<size_t>(c.last_kept - c.first_kept + 1), reader.rows().size());
        EXPECT_EQ(day(1999, 11, 1), reader.first_day());
        EXPECT_EQ(day(2000, 3, 1), reader.last_day());
    }
}

// Every column of a GFZ day line counts: a letter put in any column of a
// good line, or a digit in any column that parts two fields, makes the line
// refused, with the columns named that hold it.
TEST(DailyIndices, EveryColumnOfAGfzLineIsChecked) {
    const std::string good =
        "2024 01 26 33628 33628.5 2597 23  0.333  1.333  0.333  0.667  2.000  1.667  1.333  "
        "1.667    2    5    2    3    7    6    5    6     4  -1     -1.0     -1.0 2";
    ASSERT_EQ(158u, good.size());
    {
        DailyIndicesReader reader{DayRange()};
        ASSERT_TRUE(read_daily_indices(good.data(), good.size(), reader)) << reader.error();
        ASSERT_EQ(1u, reader.rows().size());
    }
    // The columns between fields, counted from 1.
    std::vector<size_t> blanks = {5, 8, 11, 17, 25, 30, 33};
    // Each Kp field is six wide, the first in columns 34-39, so its separator is 40 and the next
    // ones follow every 7. Column 34 is blank but belongs to the field: a 7 there would make
    // 70.333, so it is not listed.
    for (size_t c = 40; c <= 89; c += 7)
        blanks.push_back(c);
    for (size_t c = 94; c <= 129; c += 5)
        blanks.push_back(c);
    for (size_t c : {size_t{130}, size_t{135}, size_t{139}, size_t{148}, size_t{157}})
        blanks.push_back(c);
    auto refused_naming = [&](size_t column, char put) {
        SCOPED_TRACE("'" + std::string(1, put) + "' in column " + std::to_string(column));
        // A header line, so that the form is GFZ's whatever the line holds.
        std::string input = "#\n" + good;
        // Columns count from 1 and the header takes two characters, so column 1 is input[2].
        input[2 + column - 1] = put;
        DailyIndicesReader reader{DayRange()};
        EXPECT_FALSE(read_daily_indices(input.data(), input.size(), reader));
        const std::string &e = reader.error();
        unsigned long first = 0, last = 0;
        size_t at = e.find(" column");
        ASSERT_NE(std::string::npos, at) << e;
        // A single column is worded without the s, so the first pattern fails and the one number
        // read next serves as both ends.
        if (sscanf(e.c_str() + at, " columns %lu-%lu", &first, &last) != 2) {
            ASSERT_EQ(1, sscanf(e.c_str() + at, " column %lu", &first)) << e;
            last = first;
        }
        EXPECT_LE(first, column) << e;
        EXPECT_GE(last, column) << e;
    };
    for (size_t column = 1; column <= good.size(); ++column)
        refused_naming(column, 'x');
    // A digit could join its neighbours into one number: in column 5 it turns 2024 01 into
    // 2024701. The check for a blank guards the list against a shift in the sample line.
    for (size_t column : blanks) {
        ASSERT_EQ(' ', good[column - 1]) << column;
        refused_naming(column, '7');
    }
}
