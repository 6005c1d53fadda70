// The pass's console texts. They are written once per record, so the
// usual forms are put together by hand; snprintf takes the rare values
// that need more than their usual columns, with the same bytes as printf.
#include "app/console_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

static const char kProgressLabel[] = "Percent Complete : ";
static const char kBackspaces[] = "\b\b\b\b\b\b\b";
static const char kChangeBegin[] = " Modifying Planetary A/K-Indices for ";
static const char kChangeEnd[] = "...\n";

static_assert(sizeof kBackspaces - 1 == 7, "a progress field is seven characters");

static size_t put_text(char *dst, const char *text, size_t length) {
    memcpy(dst, text, length);
    return length;
}

// "%3" PRId64 "%%...": seven characters for 0..999. A percent is never
// negative; it passes 999 only if the file grows tenfold during the pass.
static size_t put_progress_field(char *dst, int64_t value) {
    if (value > 999)
        return static_cast<size_t>(snprintf(dst, 32, "%3" PRId64 "%%...", value));
    dst[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    dst[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    dst[2] = static_cast<char>('0' + value % 10);
    memcpy(dst + 3, "%...", 4);
    return 7;
}

size_t put_two_digits(char *dst, int value) {
    if (value < 0 || value > 99)
        return static_cast<size_t>(snprintf(dst, 16, "%02d", value));
    dst[0] = static_cast<char>('0' + value / 10);
    dst[1] = static_cast<char>('0' + value % 10);
    return 2;
}

// The stored date's text, inlined into the change line, which the pass
// writes once for every record it rewrites.
__attribute__((always_inline)) static inline size_t stored_date(char *dst, int year, int month,
                                                                int day) {
    size_t n = put_two_digits(dst, year);
    dst[n++] = '/';
    n += put_two_digits(dst + n, month);
    dst[n++] = '/';
    return n + put_two_digits(dst + n, day);
}

size_t put_stored_date(char *dst, int year, int month, int day) {
    return stored_date(dst, year, month, day);
}

size_t format_progress_start(char *dst, int64_t percent) {
    size_t n = put_text(dst, kProgressLabel, sizeof kProgressLabel - 1);
    return n + put_progress_field(dst + n, percent);
}

size_t format_progress_update(char *dst, int64_t percent) {
    size_t n = put_text(dst, kBackspaces, sizeof kBackspaces - 1);
    return n + put_progress_field(dst + n, percent);
}

size_t format_change_line(char *dst, int year, int month, int day, int64_t percent) {
    size_t n = put_text(dst, kChangeBegin, sizeof kChangeBegin - 1);
    n += stored_date(dst + n, year, month, day);
    n += put_text(dst + n, kChangeEnd, sizeof kChangeEnd - 1);
    return n + format_progress_start(dst + n, percent);
}

void put_trailing_piece(FILE *to, long long bytes) {
    fprintf(to, "warning: last %lld %s not a whole record; left alone\n", bytes,
            bytes == 1 ? "byte is" : "bytes are");
}
