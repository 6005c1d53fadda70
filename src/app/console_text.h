// The console texts of the pass, put together by hand since they are
// written once per record, with the bytes printf would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Each text is formatted into `dst`, which has room for kConsoleTextRoom
// characters; each returns its length. A progress field is the value
// right-aligned in three columns (more if it needs them), a percent sign
// and three dots.
constexpr size_t kConsoleTextRoom = 128;
// "Percent Complete :" and a progress field: the walk's first text.
size_t format_progress_start(char *dst, int64_t percent);
// Seven backspaces, erasing the last progress field, and the next one.
size_t format_progress_update(char *dst, int64_t percent);
// " Modifying Planetary A/K-Indices for YY/MM/DD...\n" (each number as
// printf's "%02d" writes it), then a fresh progress text.
size_t format_change_line(char *dst, int year, int month, int day, int64_t percent);

// `value` as printf's "%02d" writes it, into `dst`, which has room for 16
// characters; returns its length. For the two-digit fields of a date.
size_t put_two_digits(char *dst, int value);

// A stored date as "YY/MM/DD", each field as put_two_digits writes it,
// into `dst`, which has room for kStoredDateRoom characters; returns its
// length. The one form of a stored date in either program's texts.
constexpr size_t kStoredDateRoom = 48;
size_t put_stored_date(char *dst, int year, int month, int day);

// The one wording, in either program, of a file's trailing piece that is no
// whole record, which the program leaves alone: written on `to` after the
// "PROGRAM: PATH: " of its message, as "warning: last N bytes are not a
// whole record; left alone" and a newline ("last 1 byte is").
void put_trailing_piece(FILE *to, long long bytes);
