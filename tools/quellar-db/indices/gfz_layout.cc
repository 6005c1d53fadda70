#include "indices/gfz_layout.h"

#include <array>

namespace {

// A GFZ day line's layout, column for column, as the file's own format line
// gives it (where the format line's '#' stands in the year's first column):
// a run of i is an integer field, a run of f with a point in it a decimal
// field with as many digits after its point, and each blank a column that
// parts two fields; two part ap 8 from Ap, which day lines put in 131-134.
// Every field is written right-aligned in its columns.
constexpr char kGfzLayout[] = "iiii ii ii iiiii fffff.f iiii ii "
                              "ff.fff ff.fff ff.fff ff.fff ff.fff ff.fff ff.fff ff.fff "
                              "iiii iiii iiii iiii iiii iiii iiii iiii  "
                              "iiii iii ffffff.f ffffff.f i";
static_assert(sizeof kGfzLayout - 1 == kGfzLineLength, "the layout spans a day line");
// The layout's fields in their order, by the names of the file's header,
// with the year's YYYY, and Kp and ap numbered as the messages number Kp.
constexpr const char *kGfzFields[] = {
    "YYYY", "MM",   "DD",   "days", "days_m", "Bsr",      "dB",       "Kp 1", "Kp 2", "Kp 3",
    "Kp 4", "Kp 5", "Kp 6", "Kp 7", "Kp 8",   "ap 1",     "ap 2",     "ap 3", "ap 4", "ap 5",
    "ap 6", "ap 7", "ap 8", "Ap",   "SN",     "F10.7obs", "F10.7adj", "D"};

constexpr size_t fields_in(const char *layout) {
    size_t n = 0;
    for (size_t i = 0; layout[i] != '\0'; ++i)
        n += layout[i] != ' ' && (i == 0 || layout[i - 1] == ' ');
    return n;
}
static_assert(fields_in(kGfzLayout) == sizeof kGfzFields / sizeof kGfzFields[0],
              "a name for each field of the layout");

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether [b, e) is a field of its layout's type, right-aligned with blanks
// before it: an integer, or a decimal with `decimals` digits after its
// point (none: an integer); of 0 or more, or -1 (-1.0, -1.000), GFZ's mark
// of a missing value.
bool is_gfz_value(const char *b, const char *e, size_t decimals) {
    while (b < e && *b == ' ')
        ++b;
    const char *point = decimals == 0 ? e : e - decimals - 1;
    if (point <= b || (decimals > 0 && *point != '.'))
        return false;
    bool zeros = true;
    for (const char *p = point + 1; p < e; ++p) {
        if (!is_digit(*p))
            return false;
        zeros = zeros && *p == '0';
    }
    // The whole part: digits, or the missing mark, -1 (its digits a 1 after
    // any zeros) with a fraction of zeros. No field is long enough to
    // overflow, so its value is not needed.
    const bool negative = *b == '-';
    if (negative && ++b == point)
        return false;
    for (const char *p = b; p < point; ++p)
        if (!is_digit(*p) || (negative && *p != (p + 1 == point ? '1' : '0')))
            return false;
    return !negative || zeros;
}

// A field of the layout: its columns [first, end) from 0, and the digits
// after its point (0: an integer).
struct GfzField {
    size_t first, end, decimals;
};
constexpr size_t kGfzFieldCount = fields_in(kGfzLayout);

// The layout's fields, read off it once, when the program is compiled, so
// that a line is checked field by field rather than column by column.
constexpr std::array<GfzField, kGfzFieldCount> gfz_fields() {
    std::array<GfzField, kGfzFieldCount> fields{};
    size_t n = 0;
    for (size_t at = 0; at < kGfzLineLength;) {
        if (kGfzLayout[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = at, decimals = 0;
        while (end < kGfzLineLength && kGfzLayout[end] != ' ')
            ++end;
        for (size_t i = at; i < end; ++i)
            if (kGfzLayout[i] == '.')
                decimals = end - i - 1;
        fields[n++] = {at, end, decimals};
        at = end;
    }
    return fields;
}
constexpr std::array<GfzField, kGfzFieldCount> kGfzFieldTable = gfz_fields();
static_assert(kGfzFieldTable[0].first == 0 &&
                  kGfzFieldTable[kGfzFieldCount - 1].end == kGfzLineLength,
              "the layout begins and ends with a field");

} // namespace

GfzLayoutFault find_gfz_layout_fault(const char *line) {
    size_t at = 0;
    for (size_t field = 0; field < kGfzFieldCount; ++field) {
        const GfzField &f = kGfzFieldTable[field];
        for (; at < f.first; ++at)
            if (line[at] != ' ')
                return {GfzLayoutFault::blank, at, at + 1, field, 0};
        if (!is_gfz_value(line + f.first, line + f.end, f.decimals))
            return {GfzLayoutFault::not_its_type, f.first, f.end, field, f.decimals};
        at = f.end;
    }
    return {};
}

const char *gfz_field_name(size_t field) {
    return kGfzFields[field];
}
