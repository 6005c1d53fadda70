// The bundled indices are GFZ's as published: one line a day from
// 1957-10-01 to 2025-06-30, every Kp on the scale, and every Ap the mean of
// the eight ap its Kp stand for, a mean that ends in .5 rounded to the even
// number.
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "daily_files.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The mean of `sum` / 8, a tie to the even number, worked out here rather
// than by the code under test.
int rounded_to_even(int sum) {
    int whole = sum / 8, eighths = sum % 8;
    if (eighths > 4 || (eighths == 4 && whole % 2 == 1))
        ++whole;
    return whole;
}

} // namespace

TEST(BundledData, EveryLineIsADayOfGfzIndices) {
    std::stringstream in(read_file(QUELLAR_CSV));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ("date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap", line);
    int64_t expected = days_from_civil(1957, 10, 1);
    size_t lines = 0, ties = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        ++lines;
        std::vector<std::string> f = columns_of(line);
        ASSERT_EQ(10u, f.size());
        CivilDate c = civil_from_days(expected);
        char date[16];
        snprintf(date, sizeof date, "%04d-%02d-%02d", static_cast<int>(c.year), c.month, c.day);
        ASSERT_EQ(date, f[0]) << "one line a day, in order";
        ++expected;
        int sum = 0;
        for (size_t i = 1; i <= 8; ++i) {
            int ap = ap_of_kp(std::stoi(f[i]));
            ASSERT_LE(0, ap) << "kp" << i << " is not on the Kp scale";
            sum += ap;
        }
        ties += sum % 8 == 4;
        EXPECT_EQ(rounded_to_even(sum), std::stoi(f[9])) << "Ap is not the mean of the eight ap";
    }
    EXPECT_EQ(days_from_civil(2025, 7, 1), expected) << "the last day is not 2025-06-30";
    EXPECT_EQ(24745u, lines);
    // The rule for a tie is held on thousands of days, not on a few.
    EXPECT_LT(3000u, ties);
}
