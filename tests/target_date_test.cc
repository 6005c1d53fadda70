// Which day a record's 27-day values belong to.
#include "correct/correction.h"
#include "support.h"

#include <gtest/gtest.h>

TEST(TargetDate, Cases) {
    struct Case {
        int y, m, d, doy;
        std::optional<std::pair<int, int>> target; // year, day_of_year
    } cases[] = {
        {92, 3, 2, 62, {{92, 36}}},
        {92, 3, 3, 63, std::nullopt},
        {92, 3, 4, 64, {{92, 37}}},
        {92, 1, 27, 27, {{92, 1}}}, // a difference of exactly 1 does not wrap
        {92, 1, 26, 26, {{91, 365}}},
        {93, 1, 27, 27, {{92, 366}}},
        {93, 1, 1, 1, {{92, 340}}},
        {97, 1, 10, 10, {{96, 349}}},
        {98, 1, 10, 10, {{97, 348}}},
        {99, 12, 31, 365, {{99, 338}}},
        {92, 3, 30, 90, {{92, 63}}}, // 92/03/03 is still a target
        {91, 12, 31, 365, {{91, 339}}},
        {57, 10, 27, 300, {{57, 274}}},
        // 2000 and later come after the cut-over: 27 days back.
        {0, 1, 1, 1, {{99, 339}}},
        {0, 1, 27, 27, {{99, 365}}},
        {0, 1, 28, 28, {{0, 1}}},
        {1, 1, 5, 5, {{0, 344}}}, // 2000 was a leap year
        {1, 1, 27, 27, {{0, 366}}},
        {49, 3, 1, 60, {{49, 33}}},
        {50, 3, 1, 60, {{50, 34}}}, // 1950: before the cut-over
        {89, 1, 1, 1, {{88, 341}}}, // wrap into a leap year
        {85, 1, 1, 1, {{84, 341}}},
        {90, 1, 1, 1, {{89, 340}}},
        // Stored years outside 0..99 compare as plain numbers.
        {150, 1, 1, 1, {{149, 339}}},
        {-5, 1, 30, 30, {{-5, 4}}},
        {-32768, 1, 1, 27, {{-32768, 1}}},
        {92, 3, 3, 1, std::nullopt},
        // A date that cannot be names no day; the year may be anything.
        {0, 0, 0, 0, std::nullopt}, // a zeroed record
        {91, 0, 15, 166, std::nullopt},
        {91, 13, 15, 166, std::nullopt},
        {91, 6, 0, 166, std::nullopt},
        {91, 6, 32, 166, std::nullopt},
        {91, 6, 15, 0, std::nullopt},
        {91, 6, 15, 367, std::nullopt},
        {-1, -1, -1, -1, std::nullopt}, // all bytes 0xFF
        {91, 12, 31, 366, {{91, 340}}}, // the bounds themselves are possible
        {91, 1, 1, 1, {{90, 340}}},
    };
    for (const Case &c : cases) {
        DayRecord r = make_day(c.y, c.m, c.d, c.doy);
        std::optional<TargetDay> t = target_date(r);
        std::string tag = std::to_string(c.y) + "/" + std::to_string(c.m) + "/" +
                          std::to_string(c.d) + " day " + std::to_string(c.doy);
        ASSERT_EQ(c.target.has_value(), t.has_value()) << tag;
        if (t) {
            EXPECT_EQ(c.target->first, t->year) << tag;
            EXPECT_EQ(c.target->second, t->day_of_year) << tag;
        }
    }
}

// Over a real calendar every day from 1950 to 2049 names exactly the day 26
// (before 1992-03-03) or 27 days before it, and no day is named twice.
TEST(TargetDate, RealCalendarLagsAndNoDoubleNames) {
    auto is_leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    std::vector<std::pair<int, int>> days; // (full year, day_of_year) in order
    std::vector<std::array<int, 3>> dates;
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int y = 1950; y <= 2049; ++y)
        for (int m = 1, doy = 1; m <= 12; ++m)
            for (int d = 1; d <= month_days[m - 1] + (m == 2 && is_leap(y)); ++d, ++doy) {
                days.push_back({y, doy});
                dates.push_back({y, m, d});
            }
    std::set<std::pair<int, int>> named;
    for (size_t k = 0; k < days.size(); ++k) {
        auto [y, m, d] = dates[k];
        DayRecord r = make_day(y % 100, m, d, days[k].second);
        std::optional<TargetDay> t = target_date(r);
        if (y == 1992 && m == 3 && d == 3) {
            EXPECT_FALSE(t);
            continue;
        }
        bool after = y > 1992 || (y == 1992 && (m > 3 || (m == 3 && d > 3)));
        size_t lag = after ? 27 : 26;
        if (k < lag)
            continue;
        auto [ty, tdoy] = days[k - lag];
        std::string tag = std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
        ASSERT_TRUE(t) << tag;
        EXPECT_EQ(ty % 100, t->year) << tag;
        EXPECT_EQ(tdoy, t->day_of_year) << tag;
        EXPECT_TRUE(named.insert({t->year, t->day_of_year}).second) << tag;
    }
}
