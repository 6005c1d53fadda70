// The one reader of daily indices for build: the project's CSV and GFZ's
// daily Kp/Ap file, told apart by their content.
//
// The CSV is a header line `date,kp1,...,kp8,ap`, then one line a day:
//
//   2024-01-26,3,13,3,7,20,17,13,17,5
//
// with Kp in tenths on the Kp scale and Ap 0..400. GFZ's file
// (Kp_ap_Ap_SN_F107_since_1932.txt and its yearly and nowcast files) is a
// block of `#` lines, then one line of 158 columns a day: year 1-4, month
// 6-7, day 9-10, the eight Kp in 34-39, 41-46, ... 83-88 as x.000, x.333 or
// x.667, the daily Ap in 131-134 and the flag D in 158 (0: Kp preliminary,
// 1 or 2: definitive). -1.000 and -1 mark a missing Kp or Ap; such a day is
// kept apart, with the fields it lacks. Every line of the CSV is definitive.
// The columns not read are checked too, by the layout of the file's format
// line: each blank between fields is a blank, and each field is its type,
// right-aligned in its columns, of 0 or more, or -1 (-1.0) where its value
// is missing.
//
// Rows must name real days, one line a day, in date order. The database
// holds two-digit years, which stand for 1950-2049; a row of another year is
// refused unless the range asked for leaves it out, or the reader is asked
// to leave out every such row. The reader keeps only the rows that the
// range needs, so its memory and work are bounded by the range and the
// input, whatever numbers the input holds.
#pragma once

#include "correct/calendar.h"
#include "correct/correction.h"
#include "db/record_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The years that a stored two-digit year stands for: the calendar's window.
constexpr int64_t kFirstYear = kFirstWindowYear;
constexpr int64_t kLastYear = kLastWindowYear;

// A date as written, before it is known to be a day of the calendar.
struct WrittenDate {
    int64_t year;
    int month, day;
};

// Reads `text` as YYYY-MM-DD: month and day of two digits, the year of
// four, or of more, not starting with 0, so that a message can name a year
// the database cannot hold. Returns what is wrong, or null.
const char *parse_written_date(const std::string &text, WrittenDate &date);
// Reads `text` as MM-DD, each of one or two digits; null when right.
const char *parse_month_day(const std::string &text, int &month, int &day);
// Whether the database can hold a day of this year.
inline bool is_held_year(int64_t year) {
    return year >= kFirstYear && year <= kLastYear;
}

// A day's indices: the eight three-hourly Kp in tenths and the daily Ap.
struct Indices {
    int16_t kp[record_format::kKpCount];
    int16_t ap;
};
// Whether two days' indices are the same values.
inline bool same_indices(const Indices &a, const Indices &b) {
    for (size_t i = 0; i < record_format::kKpCount; ++i)
        if (a.kp[i] != b.kp[i])
            return false;
    return a.ap == b.ap;
}

// A row read: its day, counted from 1970-01-01, its indices and whether
// they are definitive.
struct DayIndices {
    int64_t days;
    Indices v;
    bool definitive;
};

// A row of a day whose indices are not all given: its day, its line and the
// fields it lacks, bit i for Kp i + 1 and bit kKpCount for Ap.
struct MissingDay {
    int64_t days;
    int64_t line;
    unsigned fields;
};
constexpr unsigned kMissingAp = 1u << record_format::kKpCount;

// How a reader takes its input, beyond the range.
struct ReaderOptions {
    // Keeps the line of each row kept, in lines(), for messages that name it.
    bool keep_lines = false;
    // Rows of years the database cannot hold are read for their form and
    // their order, then left out and counted, instead of refused.
    bool leave_out_other_years = false;
};

// The days a build wants, in days from 1970-01-01 within 1950-2049; a bound
// not given is set from the rows read.
struct DayRange {
    bool have_first = false, have_last = false;
    int64_t first = 0, last = 0;
};

// The longest line taken, line end aside. No line of either form comes near
// it (a CSV line of any day is under 50 characters, GFZ's 158); a longer one
// is refused with its line number, whatever else it holds, so that an input
// which never ends a line cannot take memory without bound.
constexpr size_t kMaxLineLength = 4096;

// How many days before the first day of the range a record's 27-day fields
// reach back: the longest lag that lag_days gives a day the database holds,
// which changes only once, so is that of one end of the years. The records
// of the first days of kFirstYear name days of year 49, which the pass
// reads as kLastYear: the rows of the last kLookBackDays days of kLastYear
// are kept whatever the range.
inline const int64_t kLookBackDays =
    std::max(lag_days(kFirstYear, 1, 1), lag_days(kLastYear, 12, 31));

class DailyIndicesReader {
  public:
    explicit DailyIndicesReader(const DayRange &range, const ReaderOptions &options = {});

    // Takes the next line, without its line end (a carriage return before
    // it is dropped, and a byte order mark before the first line). A line
    // longer than kMaxLineLength is refused, and one with another carriage
    // return in it: the input's lines end in a lone CR. False on the first
    // bad line, with error() saying "LINE: reason"; every later call is
    // then refused.
    bool take_line(const char *text, size_t length);

    // Takes a piece of the input as it comes; lines may span pieces.
    // finish() takes the last line, which may lack its line end. Both
    // return false once a line is refused.
    bool take_bytes(const char *data, size_t size);
    bool finish();

    // The first and the last day, in days from 1970-01-01, of the rows of
    // the years the database holds, those lacking indices included, whether
    // the range keeps them or not; `have_days` false when there is none.
    bool have_days() const { return have_days_; }
    int64_t first_day() const { return first_day_; }
    int64_t last_day() const { return last_day_; }

    // The rows kept that hold all their indices, in date order: those of the
    // range, of the days its first day's records look back to and of the
    // last days of 2049; with keep_lines, lines() gives their lines.
    const std::vector<DayIndices> &rows() const { return rows_; }
    const std::vector<int64_t> &lines() const { return lines_; }
    // Hands the rows over, leaving none.
    std::vector<DayIndices> take_rows() { return std::move(rows_); }
    // The rows of the same days that lack an index, in date order.
    const std::vector<MissingDay> &missing() const { return missing_; }
    // With leave_out_other_years, the rows left out for their year.
    int64_t other_years() const { return other_years_; }
    const std::string &error() const { return error_; }

  private:
    enum class Form { unknown, csv, gfz };
    bool refuse(const std::string &reason);
    bool take_csv(const char *line, size_t length);
    bool take_gfz(const char *line, size_t length);
    // The row's date and values once read; `missing` the fields it lacks.
    bool take_row(const WrittenDate &date, const Indices &values, unsigned missing,
                  bool definitive);

    DayRange range_;
    ReaderOptions options_;
    int64_t late_first_ = 0; // the first of the last days of 2049 kept
    WrittenDate range_last_{}, keep_first_{};
    Form form_ = Form::unknown;
    int64_t line_no_ = 0;
    bool failed_ = false;
    bool have_previous_ = false;
    WrittenDate previous_{};
    int64_t previous_line_ = 0;
    bool have_days_ = false;
    int64_t first_day_ = 0, last_day_ = 0;
    std::vector<DayIndices> rows_;
    std::vector<int64_t> lines_;
    std::vector<MissingDay> missing_;
    int64_t other_years_ = 0;
    std::string pending_; // a line not yet ended
    std::string error_;
};

// Reads the whole input held in memory. True when every line was taken.
bool read_daily_indices(const char *data, size_t size, DailyIndicesReader &reader);
