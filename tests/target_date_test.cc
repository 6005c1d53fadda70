// Which day a record's 27-day values belong to.
#include "correct/calendar.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "platform.h"
#include "support.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The pass reads every stored year as full_year does, negative ones too:
// its lag is the one of that full year, 26 days up to 1992-03-03 and 27
// after.
TEST(TargetDate, ReadsStoredYearsAsFullYear) {
    EXPECT_EQ(26, kShortLagDays);
    EXPECT_EQ(27, kLongestLagDays);
    for (int stored : {-32768, -100, -5, -1, 0, 49, 50, 91, 92, 93, 99, 100, 150, 32767})
        for (int month : {1, 3, 12}) {
            const int day = 30, doy = month == 1 ? 30 : month == 3 ? 89 : 364;
            SCOPED_TRACE(std::to_string(stored) + "/" + std::to_string(month));
            std::optional<TargetDay> t = target_date(make_day(stored, month, day, doy));
            ASSERT_TRUE(t);
            EXPECT_EQ(stored, t->year);
            EXPECT_EQ(doy - lag_days(full_year(stored), month, day), t->day_of_year);
        }
}

// Over a real calendar every day from 1950 to 2049 names exactly the day 26
// (before 1992-03-03) or 27 days before it, and no day is named twice.
TEST(TargetDate, RealCalendarLagsAndNoDoubleNames) {
    const std::vector<CivilDay> days =
        calendar(1950, 1, 1, static_cast<size_t>(day_number(2050, 1, 1) - day_number(1950, 1, 1)));
    std::set<std::pair<int, int>> named;
    for (size_t k = 0; k < days.size(); ++k) {
        const CivilDay &c = days[k];
        std::string tag =
            std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
        SCOPED_TRACE(tag);
        std::optional<TargetDay> t =
            target_date(make_day(c.year % 100, c.month, c.day, c.day_of_year));
        if (c.year == 1992 && c.month == 3 && c.day == 3) {
            EXPECT_FALSE(t);
            continue;
        }
        bool after = day_number(c.year, c.month, c.day) > day_number(1992, 3, 3);
        size_t lag = after ? 27 : 26;
        if (k < lag)
            continue;
        const CivilDay &target = days[k - lag];
        ASSERT_TRUE(t);
        EXPECT_EQ(target.year % 100, t->year);
        EXPECT_EQ(target.day_of_year, t->day_of_year);
        EXPECT_TRUE(named.insert({t->year, t->day_of_year}).second);
    }
}

// The tests' calendar is the C library's: the same day numbers as timegm
// and the same dates and day of the year as gmtime, day after day.
TEST(TestCalendar, AgreesWithTheCLibrary) {
    // Where time_t has 32 bits, it reaches only 1901-12-14 to 2038-01-19;
    // some C libraries count no time before 1970.
    const bool wide = sizeof(time_t) >= 8;
    const int first = std::max(wide ? 1900 : 1902, kFirstUtcYear), last = wide ? 2100 : 2037;
    const long count = day_number(last + 1, 1, 1) - day_number(first, 1, 1);
    long n = day_number(first, 1, 1);
    for (const CivilDay &c : calendar(first, 1, 1, static_cast<size_t>(count))) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        ASSERT_EQ(n, day_number(c.year, c.month, c.day));
        struct tm tm = {};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        ASSERT_EQ(static_cast<time_t>(n) * 86400, utc_time(tm));
        time_t at = static_cast<time_t>(n) * 86400;
        struct tm back = {};
        ASSERT_TRUE(utc_fields(at, back));
        ASSERT_EQ(c.year, back.tm_year + 1900);
        ASSERT_EQ(c.month, back.tm_mon + 1);
        ASSERT_EQ(c.day, back.tm_mday);
        ASSERT_EQ(c.day_of_year, back.tm_yday + 1);
        ++n;
    }
}

// The lag's one rule, at its cutover and at the ends of the years held.
TEST(TargetDate, LagDays) {
    struct Case {
        int64_t y;
        int m, d;
        int lag;
        bool cutover;
    } cases[] = {
        {1950, 1, 1, 26, false},  {1991, 12, 31, 26, false}, {1992, 3, 2, 26, false},
        {1992, 3, 3, 26, true},   {1992, 3, 4, 27, false},   {1992, 4, 1, 27, false},
        {1992, 2, 29, 26, false}, {1993, 1, 1, 27, false},   {2049, 12, 31, 27, false},
    };
    for (const Case &c : cases) {
        std::string tag =
            std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d);
        EXPECT_EQ(c.lag, lag_days(c.y, c.m, c.d)) << tag;
        EXPECT_EQ(c.cutover, is_lag_cutover(c.y, c.m, c.d)) << tag;
    }
}
