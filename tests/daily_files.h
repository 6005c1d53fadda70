// Daily indices files for the tests of build, in both forms, and the dump
// of what build made of them.
#pragma once

#include "support.h"

#include <string>
#include <vector>

const std::string kHeader = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";

// The GFZ line of a CSV line's day and values, its Ap `ap` when given.
std::string gfz_of_csv(const std::string &csv_line, const std::string *ap = nullptr);

const std::vector<std::string> kQuietKp = {"0.333", "0.667", "1.000", "1.333",
                                           "1.667", "2.000", "2.333", "2.667"};

// The dump's lines, header first.
std::vector<std::string> dump_lines(const std::string &db);

// The comma-separated fields of a line of the CSV or of a dump.
std::vector<std::string> columns_of(const std::string &line);
