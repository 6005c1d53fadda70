// Daily indices files for the tests of build, in both forms, and the dump
// of what build made of them.
#pragma once

#include "support.h"

#include <string>
#include <vector>

const std::string kHeader = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";

// A Kp in tenths as GFZ writes it: 23 is 2.333, 27 is 2.667.
std::string gfz_kp(int tenths);

// One day line of GFZ's daily file, 158 columns, each field right-aligned
// in its columns and the fields parted by blanks: the date (YYYY MM DD) in
// 1-10, the days since 1932 in 12-16, their midday in 18-24, the Bartels
// rotation and day in 26-29 and 31-32, the eight Kp in 34-39, 41-46, ...
// 83-88, the eight ap in 90-93, ... 125-128, Ap in 131-134, SN in 136-138,
// F10.7 observed and adjusted in 140-147 and 149-156, and D in 158.
std::string gfz_line(const std::string &date, const std::vector<std::string> &kp,
                     const std::string &ap, char definitive = '2');

// The GFZ line of a CSV line's day and values, its Ap `ap` when given.
std::string gfz_of_csv(const std::string &csv_line, const std::string *ap = nullptr);

// GFZ's header: 40 lines that begin with '#'.
std::string gfz_header();

const std::vector<std::string> kQuietKp = {"0.333", "0.667", "1.000", "1.333",
                                           "1.667", "2.000", "2.333", "2.667"};

// The dump's lines, header first.
std::vector<std::string> dump_lines(const std::string &db);

// The comma-separated fields of a line of the CSV or of a dump.
std::vector<std::string> columns_of(const std::string &line);
