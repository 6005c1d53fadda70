#include "app/run.h"

#include <cstring>

// These texts are written once per record, so they are formatted by hand;
// printf is kept for values outside the ranges the fast paths cover, and
// both give the same bytes.

void put_progress_field(char *dst, long value) {
    dst[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    dst[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    dst[2] = static_cast<char>('0' + value % 10);
}

void write_progress_update(FILE *out, long percent) {
    if (percent < 0 || percent > 999) {
        fprintf(out, "\b\b\b\b\b\b\b%3ld%%...", percent);
        return;
    }
    char text[] = "\b\b\b\b\b\b\b   %...";
    put_progress_field(text + 7, percent);
    fwrite_unlocked(text, 1, sizeof text - 1, out);
}

static bool two_digits(int v) {
    return v >= 0 && v <= 99;
}

size_t format_change_line(char *dst, int year, int month, int day, long percent) {
    if (!two_digits(year) || !two_digits(month) || !two_digits(day) || percent < 0 || percent > 999)
        return 0;
    static const char kTemplate[] =
        " Modifying Planetary A/K-Indices for YY/MM/DD...\nPercent Complete :    %...";
    static_assert(sizeof kTemplate - 1 == kChangeLineLength, "the change line's length");
    memcpy(dst, kTemplate, kChangeLineLength);
    const size_t date_at = 37, percent_at = 68;
    char *date = dst + date_at;
    for (int v : {year, month, day}) {
        date[0] = static_cast<char>('0' + v / 10);
        date[1] = static_cast<char>('0' + v % 10);
        date += 3;
    }
    put_progress_field(dst + percent_at, percent);
    return kChangeLineLength;
}

void write_change_line(FILE *out, int year, int month, int day, long percent) {
    char text[kChangeLineLength];
    if (size_t n = format_change_line(text, year, month, day, percent)) {
        fwrite_unlocked(text, 1, n, out);
        return;
    }
    fprintf(out, " Modifying Planetary A/K-Indices for %02d/%02d/%02d...\n", year, month, day);
    fprintf(out, "Percent Complete : %3ld%%...", percent);
}
