// libFuzzer target: the reader of daily indices over arbitrary input, with
// no range and with a range of one year. Checks what build relies on: the
// input read in two pieces reads as the whole, and split at a line into
// two inputs, or given twice, merges into the whole's days; the rows kept
// are real days of 1950-2049 in strictly rising order with Kp on the scale
// and Ap 0..400 (within the range, the days its first records look back to
// and the last days of 2049); and the records made of them give the rows
// back: each record names its day, holds the indices of its row (in a
// sample, their stand-in, on the scale), and carries in its 27-day fields
// what the pass meets for it: the row of its carried day when definitive,
// that row's record as built when preliminary, no corrected values when
// the input has no such row.
// What is accepted is also the input itself: written back out, the rows
// kept with no range are the input's day lines, one a line, in order and
// with the same values, a GFZ day with a missing value aside; each GFZ day
// line keeps the layout of the file's format line; no line holds a lone
// carriage return; and the rows kept with a range are those of them within
// it and its look-back.
// reader_corpus/ holds the seeds, in both forms.
#include "build/sample_record.h"
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "db/day_record.h"
#include "indices/daily_indices.h"
#include "indices/daily_inputs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace record_format;

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "promise broken: %s\n", what);
        abort();
    }
}

bool same(const Indices &a, const Indices &b) {
    return memcmp(a.kp, b.kp, sizeof a.kp) == 0 && a.ap == b.ap;
}

const DayIndices *row_of(const std::vector<DayIndices> &rows, int64_t days) {
    for (const DayIndices &r : rows)
        if (r.days == days)
            return &r;
    return nullptr;
}

// The first of the last days of 2049, which are kept whatever the range.
int64_t late_first() {
    return days_from_civil(kLastYear + 1, 1, 1) - kLookBackDays;
}

bool same_days(const std::vector<DayIndices> &a, const std::vector<DayIndices> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].days != b[i].days || !same(a[i].v, b[i].v) || a[i].definitive != b[i].definitive)
            return false;
    return true;
}

// The input, accepted whole, split after its middle line into two inputs,
// and given twice: either merges into the whole's days, its ends and its
// days that lack an index.
void check_merges(const char *data, size_t size, const DayRange &range,
                  const DailyIndicesReader &whole) {
    std::string text(data, size);
    size_t nl = text.find('\n', size / 2);
    size_t cut = nl == std::string::npos ? size : nl + 1;
    std::vector<std::string> split = {text.substr(0, cut), text.substr(cut)};
    std::vector<std::string> twice = {text, text};
    std::vector<int64_t> gaps;
    for (const MissingDay &m : whole.missing())
        gaps.push_back(m.days);
    for (const std::vector<std::string> *texts : {&split, &twice}) {
        DailyInputs inputs;
        std::string error;
        check(merge_daily_texts({"a", "b"}, *texts, range, ReaderOptions{}, inputs, error),
              "an input accepted whole is refused as two");
        check(same_days(inputs.days, whole.rows()), "two inputs merged into other days");
        check(inputs.have_days == whole.have_days() &&
                  (!inputs.have_days ||
                   (inputs.first_day == whole.first_day() && inputs.last_day == whole.last_day())),
              "two inputs merged into other ends");
        std::vector<int64_t> noted;
        for (const DailyInputs::Note &n : inputs.notes)
            noted.push_back(n.days);
        check(noted == gaps, "two inputs noted other days lacking an index");
    }
}

// A row as the CSV writes it, with its date as given and its values with
// no leading zeros.
std::string csv_of(const DayIndices &r) {
    CivilDate c = civil_from_days(r.days);
    char text[96];
    int n = snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(c.year), c.month, c.day);
    for (size_t k = 0; k < kKpCount; ++k)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n), ",%d", r.v.kp[k]);
    snprintf(text + n, sizeof text - static_cast<size_t>(n), ",%d", r.v.ap);
    return text;
}

// A CSV day line as csv_of writes it: the date as it stands, each value with
// its leading zeros dropped.
std::string csv_written(const std::string &line) {
    std::string out;
    size_t at = 0;
    for (size_t field = 0; at <= line.size(); ++field) {
        size_t comma = line.find(',', at);
        std::string value = line.substr(at, comma == std::string::npos ? comma : comma - at);
        while (field > 0 && value.size() > 1 && value[0] == '0')
            value.erase(0, 1);
        out += (field > 0 ? "," : "") + value;
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return out;
}

// The fields of a GFZ day line that build reads, as the row gives them:
// the date, the eight Kp as x.000, x.333 or x.667 and the Ap, each without
// the spaces that align it.
std::string gfz_of(const DayIndices &r) {
    static const char *thirds[] = {"000", "", "", "333", "", "", "", "667"};
    CivilDate c = civil_from_days(r.days);
    char text[128];
    int n = snprintf(text, sizeof text, "%04d %02d %02d", static_cast<int>(c.year), c.month, c.day);
    for (size_t k = 0; k < kKpCount; ++k)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n), " %d.%s", r.v.kp[k] / 10,
                      thirds[r.v.kp[k] % 10]);
    snprintf(text + n, sizeof text - static_cast<size_t>(n), " %d", r.v.ap);
    return text;
}

std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// Whether a GFZ day line keeps the layout of the file's format line: 28
// fields, each right-aligned in its columns and parted by blanks (two
// before Ap), each a number of 0 or more, or -1 for a missing value, with
// as many digits after a point as its field has (none: no point).
bool gfz_laid_out(const std::string &line) {
    struct Field {
        size_t first, last; // columns, counted from 1
        size_t decimals;    // digits after its point; none: no point
    };
    std::vector<Field> fields = {{1, 4, 0},   {6, 7, 0},   {9, 10, 0}, {12, 16, 0},
                                 {18, 24, 1}, {26, 29, 0}, {31, 32, 0}};
    for (size_t k = 0; k < kKpCount; ++k)
        fields.push_back({34 + 7 * k, 39 + 7 * k, 3});
    for (size_t k = 0; k < kKpCount; ++k)
        fields.push_back({90 + 5 * k, 93 + 5 * k, 0});
    for (const Field &f : std::vector<Field>{
             {131, 134, 0}, {136, 138, 0}, {140, 147, 1}, {149, 156, 1}, {158, 158, 0}})
        fields.push_back(f);
    if (line.size() != 158)
        return false;
    std::string blanks = line;
    for (const Field &f : fields) {
        const size_t width = f.last - f.first + 1;
        // Blanks before the value only: it ends in the field's last column.
        std::string value = trimmed(line.substr(f.first - 1, width));
        blanks.replace(f.first - 1, width, width, ' ');
        if (value.empty() || value.find(' ') != std::string::npos)
            return false;
        const bool negative = value[0] == '-';
        const std::string digits = value.substr(negative ? 1 : 0);
        const size_t point = digits.find('.');
        if ((f.decimals > 0) != (point != std::string::npos) ||
            (f.decimals > 0 && digits.size() - point - 1 != f.decimals))
            return false;
        const std::string whole = digits.substr(0, point);
        const std::string fraction = f.decimals > 0 ? digits.substr(point + 1) : std::string();
        if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos ||
            fraction.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const size_t lead = whole.find_first_not_of('0');
        const bool minus_one = lead != std::string::npos && whole.substr(lead) == "1" &&
                               fraction.find_first_not_of('0') == std::string::npos;
        if (negative && !minus_one)
            return false;
    }
    return blanks == std::string(158, ' ');
}

// The same fields of a GFZ day line as it stands; empty for a day with a
// missing value, which is no row.
std::string gfz_written(const std::string &line) {
    std::string out = line.substr(0, 10);
    for (size_t k = 0; k < kKpCount; ++k) {
        std::string kp = trimmed(line.substr(33 + 7 * k, 6));
        if (kp == "-1.000")
            return std::string();
        out += " " + kp;
    }
    // An Ap with leading zeros is the same Ap, and " -01" the same missing
    // one as "  -1".
    std::string ap = trimmed(line.substr(130, 4));
    const bool negative = !ap.empty() && ap[0] == '-';
    if (negative)
        ap.erase(0, 1);
    while (ap.size() > 1 && ap[0] == '0')
        ap.erase(0, 1);
    if (negative && ap == "1")
        return std::string();
    return out + " " + (negative ? "-" : "") + ap;
}

// The input's day lines, each as csv_of or gfz_of would write its row:
// every line but GFZ's '#' lines and the CSV's header, without its line
// end, its carriage return and a byte order mark before the first.
std::vector<std::string> day_lines(const char *data, size_t size) {
    std::vector<std::string> lines;
    std::string text(data, size);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    size_t at = 0;
    for (size_t line_no = 1; at < text.size(); ++line_no) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        check(line.find('\r') == std::string::npos, "a line with a lone carriage return accepted");
        if (line[0] == '#' || (line_no == 1 && line.compare(0, 5, "date,") == 0))
            continue;
        // A CSV date has '-' or a digit where GFZ's has a space.
        const bool gfz = line[4] == ' ';
        check(!gfz || gfz_laid_out(line), "a GFZ day line accepted out of its layout");
        std::string written = gfz ? gfz_written(line) : csv_written(line);
        if (!written.empty())
            lines.push_back(written);
    }
    return lines;
}

// The rows, written back out in the input's form.
std::vector<std::string> written_rows(const std::vector<DayIndices> &rows,
                                      const std::vector<std::string> &lines) {
    bool gfz = !lines.empty() && lines[0].size() > 4 && lines[0][4] == ' ';
    std::vector<std::string> out;
    for (const DayIndices &r : rows)
        out.push_back(gfz ? gfz_of(r) : csv_of(r));
    return out;
}

void read_and_build(const char *data, size_t size, const DayRange &range) {
    DailyIndicesReader whole(range);
    bool ok = read_daily_indices(data, size, whole);
    DailyIndicesReader pieces(range);
    size_t split = size / 2;
    bool ok_pieces = pieces.take_bytes(data, split) &&
                     pieces.take_bytes(data + split, size - split) && pieces.finish();
    check(ok == ok_pieces && whole.error() == pieces.error(),
          "the input in two pieces read otherwise than the whole");
    check(ok == whole.error().empty(), "a refusal without a reason, or a reason without one");
    if (!ok)
        return;
    const std::vector<DayIndices> &rows = whole.rows();
    check(same_days(rows, pieces.rows()), "the pieces kept other rows");
    const int64_t first_held = days_from_civil(kFirstYear, 1, 1);
    const int64_t last_held = days_from_civil(kLastYear, 12, 31);
    for (size_t i = 0; i < rows.size(); ++i) {
        const DayIndices &r = rows[i];
        check(i == 0 || rows[i - 1].days < r.days, "rows kept out of date order");
        check(r.days >= first_held && r.days <= last_held,
              "a row kept of a year the database cannot hold");
        bool late = r.days >= late_first();
        check(late || !range.have_last || r.days <= range.last, "a row kept after the range");
        check(late || !range.have_first || r.days >= range.first - kLookBackDays,
              "a row kept before the range's look-back");
        for (size_t k = 0; k < kKpCount; ++k)
            check(is_kp_on_scale(r.v.kp[k]), "a Kp kept off the scale");
        check(r.v.ap >= 0 && r.v.ap <= kMaxAp, "an Ap kept out of 0..400");
    }
    check_merges(data, size, range, whole);
    for (const DayIndices &r : rows) {
        if (range.have_first && r.days < range.first)
            continue;
        const DayIndices *met = row_of(rows, carried_day(r.days));
        for (bool sample : {false, true}) {
            DayRecord rec = build_record(r, met, sample);
            CivilDate c = civil_from_days(r.days);
            check(year(rec) == c.year % 100 && month(rec) == c.month && day(rec) == c.day &&
                      day_of_year(rec) == ordinal_day(c.year, c.month, c.day),
                  "a record names another day than its row");
            Indices own, carried;
            for (size_t k = 0; k < kKpCount; ++k) {
                own.kp[k] = planetary_kp(rec, k);
                carried.kp[k] = kp_27day(rec, k);
            }
            own.ap = planetary_ap(rec);
            carried.ap = ap_27day(rec);
            check(same(own, sample ? stand_in(r.v, r.days) : r.v),
                  "a record holds other indices than its row's");
            for (size_t k = 0; k < kKpCount; ++k)
                check(is_kp_on_scale(own.kp[k]), "a record holds a Kp off the scale");
            check(same(own, r.v) || judge_indices(own.kp, own.ap).kind == IndexVerdict::indices,
                  "a stand-in that is not a day's indices");
            bool none = are_no_value_markers(carried.kp, carried.ap);
            bool expected = met != nullptr && same(carried, met->definitive ? met->v
                                                            : sample ? stand_in(met->v, met->days)
                                                                     : met->v);
            check(expected || (none && (met == nullptr || sample)),
                  "a record carries other 27-day values than the pass meets for it");
        }
    }
}

// The rows that every line accepted gives, and those that a range keeps of
// them.
void check_rows_are_the_lines(const char *data, size_t size, const DayRange &range) {
    DailyIndicesReader all{DayRange()};
    if (!read_daily_indices(data, size, all))
        return;
    std::vector<std::string> lines = day_lines(data, size);
    check(written_rows(all.rows(), lines) == lines,
          "the rows kept are not the input's day lines, one a line, with their values");
    DailyIndicesReader ranged(range);
    check(read_daily_indices(data, size, ranged), "a range refused what the whole input holds");
    std::vector<DayIndices> within;
    for (const DayIndices &r : all.rows())
        if ((r.days >= range.first - kLookBackDays && r.days <= range.last) ||
            r.days >= late_first())
            within.push_back(r);
    check(written_rows(ranged.rows(), lines) == written_rows(within, lines),
          "a range kept other rows than those of the input within it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    read_and_build(text, size, DayRange());
    DayRange year;
    year.have_first = year.have_last = true;
    year.first = days_from_civil(2000, 1, 1);
    year.last = days_from_civil(2000, 12, 31);
    read_and_build(text, size, year);
    check_rows_are_the_lines(text, size, year);
    return 0;
}
