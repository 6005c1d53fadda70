// The form quellar-db writes a date in full years in: YYYY-MM-DD, each
// field as printf's "%04" PRId64 "-%02d-%02d" writes it. (A stored date,
// YY/MM/DD, is written by put_stored_date, which the pass uses too.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Room for any date put_iso_date writes, the year of any int64_t included.
constexpr size_t kIsoDateRoom = 48;

// Writes the date into `dst`, which has room for kIsoDateRoom characters;
// returns its length. Called once per row of a long listing, so the usual
// form is put together without printf.
size_t put_iso_date(char *dst, int64_t year, int month, int day);

std::string iso_date(int64_t year, int month, int day);
// The date `days` days from 1970-01-01.
std::string iso_date(int64_t days);
