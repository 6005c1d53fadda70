/*
 * Turns a CSV day line into its GFZ form and runs the built program's dump command, splitting text
 * into the lines and columns that tests compare.
 */
#include "daily_files.h"

#include <gtest/gtest.h>

#include <sstream>

// The GFZ line of a CSV line's day and values.
std::string gfz_of_csv(const std::string &csv_line, const std::string *ap) {
    std::vector<std::string> fields = columns_of(csv_line);
    std::string date =
        fields[0].substr(0, 4) + " " + fields[0].substr(5, 2) + " " + fields[0].substr(8, 2);
    std::vector<std::string> kp;
    for (size_t i = 1; i <= 8; ++i)
        kp.push_back(gfz_kp(std::stoi(fields[i])));
    return gfz_line(date, kp, ap != nullptr ? *ap : fields[9]);
}

// The dump's lines, header first.
std::vector<std::string> dump_lines(const std::string &db) {
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args({"dump", db}));
    EXPECT_EQ(0, r.status) << r.err;
    return lines_of(r.out);
}

// An empty field between commas is kept, but one after a last comma is not: a,b, gives two fields.
std::vector<std::string> columns_of(const std::string &line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, ',');)
        f.push_back(c);
    return f;
}
