#include "daily_files.h"

#include <gtest/gtest.h>

#include <sstream>

// A Kp in tenths as GFZ writes it: 23 is 2.333, 27 is 2.667.
std::string gfz_kp(int tenths) {
    static const char *thirds[] = {"000", "", "", "333", "", "", "", "667"};
    return std::to_string(tenths / 10) + "." + thirds[tenths % 10];
}

std::string gfz_line(const std::string &date, const std::vector<std::string> &kp,
                     const std::string &ap, char definitive) {
    std::string line(158, ' ');
    auto put = [&](size_t last, const std::string &text) {
        line.replace(last - text.size(), text.size(), text);
    };
    put(10, date);
    put(32, "33262 33262.5 2598 16"); // days since 1932, their midday, Bartels
    for (size_t i = 0; i < 8; ++i) {
        put(39 + 7 * i, kp[i]);
        put(93 + 5 * i, "12");
    }
    put(134, ap);
    put(156, "120    150.3    148.1");
    line[157] = definitive;
    return line + "\n";
}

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

std::string gfz_header() {
    std::string h;
    for (int i = 0; i < 40; ++i)
        h += "# header line " + std::to_string(i + 1) + "\n";
    return h;
}

// The dump's lines, header first.
std::vector<std::string> dump_lines(const std::string &db) {
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args({"dump", db}));
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::string> lines;
    std::stringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::vector<std::string> columns_of(const std::string &line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, ',');)
        f.push_back(c);
    return f;
}
