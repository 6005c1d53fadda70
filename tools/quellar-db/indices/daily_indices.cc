#include "indices/daily_indices.h"

#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "dates.h"
#include "indices/gfz_layout.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

using record_format::kKpCount;

namespace {

// The CSV's header line begins so.
const char kCsvHeaderStart[] = "date,";
// What a spreadsheet program may put before the first line: UTF-8's byte
// order mark.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer, optionally negative, that fills [b, e); one beyond
// the range of int64_t is taken as its nearest end, which no bound here
// reaches. A zero with a sign is none.
bool parse_integer(const char *b, const char *e, int64_t &value) {
    bool negative = b < e && *b == '-';
    if (negative)
        ++b;
    if (b == e)
        return false;
    int64_t v = 0;
    for (; b < e; ++b) {
        if (!is_digit(*b))
            return false;
        int digit = *b - '0';
        v = v > (INT64_MAX - digit) / 10 ? INT64_MAX : v * 10 + digit;
    }
    value = negative ? -v : v;
    return !(negative && v == 0);
}

// Digits only, from one to `most` (at most 18, so that they fit) of them.
bool parse_digits(const char *b, const char *e, size_t most, int64_t &value) {
    size_t n = static_cast<size_t>(e - b);
    return n >= 1 && n <= most && *b != '-' && parse_integer(b, e, value);
}

int compare(const WrittenDate &a, const WrittenDate &b) {
    if (a.year != b.year)
        return a.year < b.year ? -1 : 1;
    if (a.month != b.month)
        return a.month < b.month ? -1 : 1;
    if (a.day != b.day)
        return a.day < b.day ? -1 : 1;
    return 0;
}

WrittenDate written(int64_t days) {
    CivilDate c = civil_from_days(days);
    return {c.year, c.month, c.day};
}

// A piece of the input as a message shows it: cut short when long, with
// bytes that are no printable ASCII shown as '?'.
std::string shown(const char *b, const char *e) {
    const size_t kMost = 32;
    std::string q;
    for (const char *p = b; p < e && q.size() < kMost; ++p)
        q += *p >= ' ' && *p <= '~' ? *p : '?';
    if (static_cast<size_t>(e - b) > kMost)
        q += "...";
    return q;
}

std::string quoted(const char *b, const char *e) {
    return "'" + shown(b, e) + "'";
}

std::string number_text(int64_t v) {
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, v);
    return text;
}

// The first column from the left at which a GFZ day line breaks its
// layout, said as a reason; empty when none does.
std::string gfz_layout_fault(const char *line) {
    const GfzLayoutFault f = find_gfz_layout_fault(line);
    switch (f.kind) {
    case GfzLayoutFault::none:
        break;
    case GfzLayoutFault::blank:
        return "column " + number_text(static_cast<int64_t>(f.first + 1)) + ", " +
               quoted(line + f.first, line + f.end) + ", is not the blank between " +
               gfz_field_name(f.field - 1) + " and " + gfz_field_name(f.field);
    case GfzLayoutFault::not_its_type: {
        std::string what = std::string(gfz_field_name(f.field)) + " in columns " +
                           number_text(static_cast<int64_t>(f.first + 1)) + "-" +
                           number_text(static_cast<int64_t>(f.end)) + ", " +
                           quoted(line + f.first, line + f.end) + ", is not ";
        if (f.decimals == 0)
            return what + "an integer of 0 or more, or -1 where missing";
        return what + "a decimal of 0 or more with " +
               number_text(static_cast<int64_t>(f.decimals)) +
               (f.decimals == 1 ? " digit" : " digits") + " after its point, or -1." +
               std::string(f.decimals, '0') + " where missing";
    }
    }
    return std::string();
}

} // namespace

const char *parse_written_date(const std::string &text, WrittenDate &date) {
    const char *s = text.c_str(), *end = s + text.size();
    const char *dash1 = static_cast<const char *>(memchr(s, '-', text.size()));
    const char *dash2 = dash1 == nullptr
                            ? nullptr
                            : static_cast<const char *>(
                                  memchr(dash1 + 1, '-', static_cast<size_t>(end - dash1 - 1)));
    int64_t y, m, d;
    // Years of more digits than four are read, so that a message can say
    // which year it is; such a year does not start with a zero.
    if (dash2 == nullptr || dash1 - s < 4 || (dash1 - s > 4 && *s == '0') ||
        !parse_digits(s, dash1, 18, y) || dash2 - dash1 != 3 || end - dash2 != 3 ||
        !parse_digits(dash1 + 1, dash2, 2, m) || !parse_digits(dash2 + 1, end, 2, d))
        return "not a date YYYY-MM-DD";
    date = {y, static_cast<int>(m), static_cast<int>(d)};
    return nullptr;
}

const char *parse_month_day(const std::string &text, int &month, int &day) {
    const char *s = text.c_str(), *end = s + text.size();
    const char *dash = static_cast<const char *>(memchr(s, '-', text.size()));
    int64_t m, d;
    if (dash == nullptr || !parse_digits(s, dash, 2, m) || !parse_digits(dash + 1, end, 2, d))
        return "not a day MM-DD";
    // With no year, 29 February is a day: that of every leap year.
    if (!is_real_day(2000, static_cast<int>(m), static_cast<int>(d)))
        return "no such day";
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    return nullptr;
}

DailyIndicesReader::DailyIndicesReader(const DayRange &range, const ReaderOptions &options)
    : range_(range), options_(options),
      late_first_(days_from_civil(kLastYear + 1, 1, 1) - kLookBackDays) {
    if (range_.have_first)
        keep_first_ = written(range_.first - kLookBackDays);
    if (range_.have_last)
        range_last_ = written(range_.last);
}

bool DailyIndicesReader::refuse(const std::string &reason) {
    failed_ = true;
    error_ = number_text(line_no_) + ": " + reason;
    return false;
}

bool DailyIndicesReader::take_line(const char *text, size_t length) {
    if (failed_)
        return false;
    ++line_no_;
    if (length > 0 && text[length - 1] == '\r')
        --length;
    // Any other carriage return ends a line where no line feed does: the
    // file's lines end in a lone CR, which would make it one long line. The
    // first kMaxLineLength characters are looked at, which a line that never
    // ends holds however the input is split.
    if (memchr(text, '\r', std::min(length, kMaxLineLength)) != nullptr)
        return refuse("lines end in a lone carriage return (CR); end them in LF or CR LF");
    if (length > kMaxLineLength)
        return refuse("longer than " + number_text(static_cast<int64_t>(kMaxLineLength)) +
                      " characters");
    size_t mark = strlen(kByteOrderMark);
    if (line_no_ == 1 && length >= mark && memcmp(text, kByteOrderMark, mark) == 0) {
        text += mark;
        length -= mark;
    }
    if (length == 0)
        return refuse("an empty line");
    if (form_ == Form::unknown) {
        // The form is told by the first line: GFZ's begins with its header
        // of '#' lines, or is a day line of its columns, which begins with
        // its date YYYY MM DD.
        auto digits = [&](size_t first, size_t count) {
            for (size_t i = first; i < first + count; ++i)
                if (!is_digit(text[i]))
                    return false;
            return true;
        };
        bool gfz_date = length > 10 && digits(0, 4) && text[4] == ' ' && digits(5, 2) &&
                        text[7] == ' ' && digits(8, 2) && text[10] == ' ';
        bool gfz_day = gfz_date || (length == kGfzLineLength && text[4] == ' ' && text[7] == ' ');
        form_ = text[0] == '#' || gfz_day ? Form::gfz : Form::csv;
        size_t header = strlen(kCsvHeaderStart);
        if (form_ == Form::csv && length >= header && memcmp(text, kCsvHeaderStart, header) == 0)
            return true;
    }
    return form_ == Form::csv ? take_csv(text, length) : take_gfz(text, length);
}

bool DailyIndicesReader::take_csv(const char *line, size_t length) {
    const char *fields[kKpCount + 2];
    const char *ends[kKpCount + 2];
    size_t count = 0;
    const char *p = line, *end = line + length;
    for (const char *b = p;; ++count) {
        const char *comma = static_cast<const char *>(memchr(b, ',', static_cast<size_t>(end - b)));
        const char *e = comma == nullptr ? end : comma;
        if (count < kKpCount + 2) {
            fields[count] = b;
            ends[count] = e;
        }
        if (comma == nullptr) {
            ++count;
            break;
        }
        b = comma + 1;
    }
    if (count != kKpCount + 2)
        return refuse(number_text(static_cast<int64_t>(count)) +
                      (count == 1 ? " column" : " columns") +
                      "; a line of date,kp1..kp8,ap has 10");
    WrittenDate date;
    if (parse_written_date(std::string(fields[0], ends[0]), date) != nullptr)
        return refuse("date " + quoted(fields[0], ends[0]) + " is not YYYY-MM-DD");
    Indices v;
    for (size_t i = 0; i <= kKpCount; ++i) {
        const char *b = fields[i + 1], *e = ends[i + 1];
        auto name = [&] {
            return i < kKpCount ? "kp" + number_text(static_cast<int64_t>(i + 1)) : "ap";
        };
        int64_t n;
        if (!parse_integer(b, e, n))
            return refuse(name() + " " + quoted(b, e) + " is not an integer");
        if (i < kKpCount) {
            if (n < 0 || n > INT_MAX || !is_kp_on_scale(static_cast<int>(n)))
                return refuse(name() + " " + shown(b, e) +
                              " is not a Kp in tenths (0, 3, 7, 10, 13, 17, ... 87, 90)");
            v.kp[i] = static_cast<int16_t>(n);
        } else {
            if (n < 0 || n > kMaxAp)
                return refuse("ap " + shown(b, e) + " is not from 0 to " + number_text(kMaxAp));
            v.ap = static_cast<int16_t>(n);
        }
    }
    return take_row(date, v, 0, true);
}

bool DailyIndicesReader::take_gfz(const char *line, size_t length) {
    if (line[0] == '#')
        return true;
    if (length != kGfzLineLength)
        return refuse(number_text(static_cast<int64_t>(length)) +
                      " characters; a day line of GFZ's daily file has 158");
    const char *s = line;
    // Columns are counted from 1, as the file's description counts them.
    auto column = [&](size_t first) { return s + first - 1; };
    int64_t y, m, d;
    if (!parse_digits(column(1), column(5), 4, y) || *column(5) != ' ' ||
        !parse_digits(column(6), column(8), 2, m) || *column(8) != ' ' ||
        !parse_digits(column(9), column(11), 2, d))
        return refuse("columns 1-10, " + quoted(column(1), column(11)) +
                      ", are not a date YYYY MM DD");
    WrittenDate date = {y, static_cast<int>(m), static_cast<int>(d)};
    Indices v;
    unsigned missing = 0;
    for (size_t i = 0; i < kKpCount; ++i) {
        size_t first = 34 + 7 * i, last = first + 5;
        const char *b = column(first), *e = column(last + 1), *field = b;
        auto where = [&] {
            return "Kp " + number_text(static_cast<int64_t>(i + 1)) + " in columns " +
                   number_text(static_cast<int64_t>(first)) + "-" +
                   number_text(static_cast<int64_t>(last)) + ", " + quoted(field, e);
        };
        while (b < e && *b == ' ')
            ++b;
        if (e - b == 6 && memcmp(b, "-1.000", 6) == 0) {
            missing |= 1u << i;
            continue;
        }
        int64_t whole;
        const char *point = e - 4;
        if (point <= b || *point != '.' || !parse_digits(b, point, 1, whole))
            return refuse(where() + ", is not a Kp x.000, x.333 or x.667");
        // The thirds past the whole unit: x.333 is one step up from x.000.
        int thirds = memcmp(point + 1, "000", 3) == 0   ? 0
                     : memcmp(point + 1, "333", 3) == 0 ? 1
                     : memcmp(point + 1, "667", 3) == 0 ? 2
                                                        : -1;
        if (thirds < 0)
            return refuse(where() + ", is not a Kp x.000, x.333 or x.667");
        int tenths = kp_step(static_cast<int>(whole) * 10, thirds);
        if (tenths < 0)
            return refuse(where() + ", is not on the Kp scale, 0.000 to 9.000");
        v.kp[i] = static_cast<int16_t>(tenths);
    }
    const char *b = column(131), *e = column(135), *field = b;
    auto where = [&] { return "Ap in columns 131-134, " + quoted(field, e); };
    while (b < e && *b == ' ')
        ++b;
    int64_t ap;
    if (!parse_integer(b, e, ap))
        return refuse(where() + ", is not an integer");
    if (ap == -1)
        missing |= kMissingAp;
    else if (ap < 0 || ap > kMaxAp)
        return refuse(where() + ", is not from 0 to " + number_text(kMaxAp));
    else
        v.ap = static_cast<int16_t>(ap);
    char flag = *column(158);
    if (flag != '0' && flag != '1' && flag != '2')
        return refuse("D in column 158, " + quoted(column(158), column(159)) +
                      ", is not 0, 1 or 2");
    // The columns read above are as they should be; so must every other
    // be, so that a damaged line is never read as other values than it
    // holds.
    std::string fault = gfz_layout_fault(line);
    if (!fault.empty())
        return refuse(fault);
    return take_row(date, v, missing, flag != '0');
}

bool DailyIndicesReader::take_row(const WrittenDate &date, const Indices &values, unsigned missing,
                                  bool definitive) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31)
        return refuse(iso_date(date.year, date.month, date.day) + ": no such day");
    if (have_previous_) {
        int order = compare(date, previous_);
        if (order == 0)
            return refuse(iso_date(date.year, date.month, date.day) + " is given on line " +
                          number_text(previous_line_) + " already");
        if (order < 0)
            return refuse(iso_date(date.year, date.month, date.day) + " comes before " +
                          iso_date(previous_.year, previous_.month, previous_.day) + " on line " +
                          number_text(previous_line_) + "; lines must be in date order");
    }
    have_previous_ = true;
    previous_ = date;
    previous_line_ = line_no_;
    // Only days of the years held, and of the one before them that the
    // first records look back into, are looked up in the calendar; a row of
    // another year is read for its form and its order, and then refused
    // unless the range leaves it out.
    bool known = date.year >= kFirstYear - 1 && date.year <= kLastYear;
    if (known && !is_real_day(date.year, date.month, date.day))
        return refuse(iso_date(date.year, date.month, date.day) + ": no such day");
    int64_t days = known ? days_from_civil(date.year, date.month, date.day) : 0;
    const bool held = is_held_year(date.year);
    if (held) {
        if (!have_days_)
            first_day_ = days;
        last_day_ = days;
        have_days_ = true;
    } else if (options_.leave_out_other_years) {
        ++other_years_;
        return true;
    }
    bool after = range_.have_last && (known ? days > range_.last : compare(date, range_last_) > 0);
    bool before = range_.have_first &&
                  (known ? days < range_.first - kLookBackDays : compare(date, keep_first_) < 0);
    bool late = held && days >= late_first_;
    if ((after || before) && !late)
        return true;
    bool looked_back = range_.have_first && known && days < range_.first;
    if (!held && !looked_back)
        return refuse(iso_date(date.year, date.month, date.day) + ": year " +
                      number_text(date.year) +
                      " is not one the database holds (its two-digit years stand for " +
                      number_text(kFirstYear) + "-" + number_text(kLastYear) +
                      "); --from and --to can leave the line out");
    // A day before 1950 names no record the pass meets.
    if (!held)
        return true;
    if (missing != 0) {
        missing_.push_back({days, line_no_, missing});
        return true;
    }
    rows_.push_back({days, values, definitive});
    if (options_.keep_lines)
        lines_.push_back(line_no_);
    return true;
}

bool DailyIndicesReader::take_bytes(const char *data, size_t size) {
    const char *p = data, *end = data + size;
    while (!failed_ && p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (nl == nullptr) {
            pending_.append(p, end);
            // A line that never ends is refused once it is too long, with
            // room kept for the carriage return before its line end.
            if (pending_.size() > kMaxLineLength + 1) {
                take_line(pending_.data(), pending_.size());
                pending_.clear();
            }
            break;
        }
        if (pending_.empty()) {
            take_line(p, static_cast<size_t>(nl - p));
        } else {
            pending_.append(p, nl);
            take_line(pending_.data(), pending_.size());
            pending_.clear();
        }
        p = nl + 1;
    }
    return !failed_;
}

bool DailyIndicesReader::finish() {
    if (!failed_ && !pending_.empty())
        take_line(pending_.data(), pending_.size());
    pending_.clear();
    return !failed_;
}

bool read_daily_indices(const char *data, size_t size, DailyIndicesReader &reader) {
    return reader.take_bytes(data, size) && reader.finish();
}
