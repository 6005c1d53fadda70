// The programs' calendar, against the C library's UTC calendar: day numbers
// as timegm counts them, dates and day of the year as gmtime gives them.
#include "correct/calendar.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

namespace {

// The years that both calendars cover here.
struct Years {
    int64_t first, last;
};
Years common_years() {
    // Where time_t has 32 bits, it reaches only 1901-12-14 to 2038-01-19.
    if (sizeof(time_t) < 8)
        return {1902, 2037};
    return {std::max<int64_t>(kMinYear, kFirstUtcYear), std::min<int64_t>(kMaxYear, kLastUtcYear)};
}

std::string date_text(int64_t y, int m, int d) {
    return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

// Checks every function of the calendar on the day `days` after 1970-01-01
// against the C library.
void expect_day_agrees(int64_t days) {
    time_t at = static_cast<time_t>(days) * 86400;
    struct tm fields = {};
    ASSERT_TRUE(utc_fields(at, fields)) << days;
    int64_t y = int64_t{fields.tm_year} + 1900;
    int m = fields.tm_mon + 1, d = fields.tm_mday;
    SCOPED_TRACE(date_text(y, m, d));
    CivilDate c = civil_from_days(days);
    ASSERT_EQ(y, c.year);
    ASSERT_EQ(m, c.month);
    ASSERT_EQ(d, c.day);
    ASSERT_EQ(days, days_from_civil(y, m, d));
    struct tm back = {};
    back.tm_year = fields.tm_year;
    back.tm_mon = fields.tm_mon;
    back.tm_mday = d;
    ASSERT_EQ(at, utc_time(back));
    ASSERT_EQ(fields.tm_yday + 1, ordinal_day(y, m, d));
    ASSERT_TRUE(is_real_day(y, m, d));
    // The day after the last of a month is the first of the next.
    struct tm next = {};
    ASSERT_TRUE(utc_fields(at + 86400, next));
    ASSERT_EQ(next.tm_mday == 1, d == days_in_month(y, m));
    ASSERT_EQ(next.tm_yday == 0, ordinal_day(y, m, d) == (is_leap_year(y) ? 366 : 365));
}

} // namespace

// Every day of the eras round the epoch, and every day of the first and
// last years both calendars cover.
TEST(Calendar, EveryDayOfSomeErasAgreesWithTheCLibrary) {
    const Years years = common_years();
    const struct {
        int64_t first, last;
    } spans[] = {
        {std::max<int64_t>(years.first, 1600), std::min<int64_t>(years.last, 2800)},
        {std::max<int64_t>(years.first, -401), std::min<int64_t>(years.last, 401)},
        {years.first, years.first + 1},
        {years.last - 1, years.last},
    };
    for (const auto &span : spans) {
        if (span.first > span.last)
            continue;
        SCOPED_TRACE("years " + std::to_string(span.first) + " to " + std::to_string(span.last));
        int64_t end = days_from_civil(span.last, 12, 31) + 1;
        for (int64_t days = days_from_civil(span.first, 1, 1); days < end; ++days) {
            expect_day_agrees(days);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Days spread over the whole range, from its first day to its last.
TEST(Calendar, DaysAcrossTheWholeRangeAgreeWithTheCLibrary) {
    const Years years = common_years();
    const int64_t first = days_from_civil(years.first, 1, 1);
    const int64_t last = days_from_civil(years.last, 12, 31);
    const int64_t step = std::max<int64_t>((last - first) / 200000, 1);
    uint64_t seed = 88172645463325252u;
    for (int64_t days = first; days <= last && days >= first; days += step) {
        // Off the grid by up to a step, so that no day of the year is
        // favoured.
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        int64_t at =
            std::min(last, days + static_cast<int64_t>(seed % static_cast<uint64_t>(step)));
        expect_day_agrees(at);
        if (::testing::Test::HasFatalFailure())
            return;
        if (last - days < step)
            break;
    }
    expect_day_agrees(first);
    expect_day_agrees(last);
}

// Month-day pairs that are no day, in leap years and others of each kind.
TEST(Calendar, DaysThatDoNotExist) {
    const struct {
        int64_t year;
        int month, day;
        bool real;
    } cases[] = {
        {2000, 2, 29, true},  {1900, 2, 29, false}, {2024, 2, 29, true},   {2023, 2, 29, false},
        {2100, 2, 29, false}, {2400, 2, 29, true},  {0, 2, 29, true},      {-100, 2, 29, false},
        {-400, 2, 29, true},  {-4, 2, 29, true},    {-1, 2, 29, false},    {2023, 4, 31, false},
        {2023, 4, 30, true},  {2023, 12, 31, true}, {2023, 12, 32, false}, {2023, 1, 0, false},
        {2023, 0, 1, false},  {2023, 13, 1, false}, {2023, -1, 1, false},  {2023, 1, -1, false},
    };
    for (const auto &c : cases) {
        std::string name = date_text(c.year, c.month, c.day);
        EXPECT_EQ(c.real, is_real_day(c.year, c.month, c.day)) << name;
        if (!c.real) {
            EXPECT_EQ(0, ordinal_day(c.year, c.month, c.day)) << name;
        }
    }
    for (int m : {0, 13, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_EQ(0, days_in_month(2000, m)) << "month " << m;
}

// Inputs outside the range give answers of no use, but never overflow nor
// read out of bounds (the sanitizer build checks that), and the range's
// edges are answered exactly.
TEST(Calendar, InputsOutsideTheRangeAreSafe) {
    const int64_t big = std::numeric_limits<int64_t>::max(),
                  small = std::numeric_limits<int64_t>::min();
    const int i_big = std::numeric_limits<int>::max(), i_small = std::numeric_limits<int>::min();
    const int64_t first = days_from_civil(kMinYear, 1, 1), last = days_from_civil(kMaxYear, 12, 31);
    const struct {
        const char *name;
        int64_t year;
        int month, day;
    } errors[] = {
        {"the year after the range", kMaxYear + 1, 1, 1},
        {"the year before the range", kMinYear - 1, 12, 31},
        {"the largest year", big, 12, 31},
        {"the smallest year", small, 1, 1},
        {"the largest year, largest month and day", big, i_big, i_big},
        {"the smallest year, smallest month and day", small, i_small, i_small},
        {"a year of the range, largest month and day", 2000, i_big, i_big},
        {"a year of the range, smallest month and day", 2000, i_small, i_small},
    };
    for (const auto &e : errors) {
        int64_t days = days_from_civil(e.year, e.month, e.day);
        CivilDate c = civil_from_days(days);
        EXPECT_GE(c.year, kMinYear) << e.name;
        EXPECT_LE(c.year, kMaxYear) << e.name;
        if (e.year < kMinYear || e.year > kMaxYear) {
            EXPECT_FALSE(is_real_day(e.year, e.month, e.day)) << e.name;
            EXPECT_EQ(0, ordinal_day(e.year, e.month, e.day)) << e.name;
        }
        (void)is_leap_year(e.year);
        (void)days_in_month(e.year, e.month);
    }
    EXPECT_TRUE(is_real_day(kMinYear, 1, 1));
    EXPECT_TRUE(is_real_day(kMaxYear, 12, 31));
    for (int64_t days : {small, first - 1, first}) {
        CivilDate c = civil_from_days(days);
        EXPECT_EQ(kMinYear, c.year) << days;
        EXPECT_EQ(1, c.month) << days;
        EXPECT_EQ(1, c.day) << days;
    }
    for (int64_t days : {big, last + 1, last}) {
        CivilDate c = civil_from_days(days);
        EXPECT_EQ(kMaxYear, c.year) << days;
        EXPECT_EQ(12, c.month) << days;
        EXPECT_EQ(31, c.day) << days;
    }
}

// Both directions of the stored two-digit year, the pass's reading of any
// stored number (negative ones too) and the last two digits of any year.
TEST(Calendar, TwoDigitYearsBothWays) {
    struct Case {
        int stored, full;
    } readings[] = {
        {0, 2000},   {1, 2001},    {49, 2049},     {50, 1950},       {92, 1992},
        {99, 1999},  {100, 2000},  {149, 2049},    {-1, 1899},       {-5, 1895},
        {-50, 1850}, {-100, 1800}, {32767, 34667}, {-32768, -30868},
    };
    for (const Case &c : readings)
        EXPECT_EQ(c.full, full_year(c.stored)) << c.stored;

    struct Back {
        int64_t full;
        int two_digits;
    } backs[] = {
        {1950, 50}, {1999, 99}, {2000, 0}, {2049, 49}, {1895, 95}, {100, 0},      {0, 0},
        {-1, 99},   {-5, 95},   {-99, 1},  {-100, 0},  {-101, 99}, {kMinYear, 1}, {kMaxYear, 99},
    };
    for (const Back &b : backs)
        EXPECT_EQ(b.two_digits, two_digit_year(b.full)) << b.full;

    // Within the window the two are inverse.
    for (int64_t y = kFirstWindowYear; y <= kLastWindowYear; ++y)
        ASSERT_EQ(y, full_year(two_digit_year(y))) << y;
    EXPECT_EQ(1950, kFirstWindowYear);
    EXPECT_EQ(2049, kLastWindowYear);
    EXPECT_EQ(days_from_civil(kLastWindowYear + 1, 1, 1) - days_from_civil(kFirstWindowYear, 1, 1),
              kWindowDays);
}
