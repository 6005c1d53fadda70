// quellar-db's help through its binary: each command lists its options one
// a line, the lines fit a terminal, the manual's OPTIONS name the same
// options, and a value joined by "=" is the value given apart.
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const kCommandNames[] = {"build", "dump", "check", "preview", "compare", "carry"};

Outcome quellar_db(const std::vector<std::string> &args) {
    return run_binary(QUELLAR_DB_BIN, with_args(args));
}

// The rows of the options list that `command`'s help ends with, each as
// the manual's item for it: "  --from YYYY-MM-DD  what" as
// ".It Fl -from Ar YYYY-MM-DD", "  -h, --help  what" as ".It Fl h , Fl -help".
std::set<std::string> help_options(const std::string &command) {
    const std::string help = quellar_db({command, "--help"}).out;
    const size_t list = help.find("\noptions:\n");
    EXPECT_NE(std::string::npos, list) << help;
    std::set<std::string> items;
    if (list == std::string::npos)
        return items;
    for (const std::string &line : lines_of(help.substr(list + 10))) {
        EXPECT_EQ(0u, line.find("  -")) << line;
        const size_t gap = line.find("  ", 2);
        EXPECT_NE(std::string::npos, gap) << line;
        std::istringstream words(line.substr(2, gap - 2));
        std::string item = ".It";
        for (std::string w; words >> w;) {
            if (w.back() == ',')
                w.pop_back();
            item += w[0] == '-' ? (item == ".It" ? "" : " ,") + std::string(" Fl ") + w.substr(1)
                                : " Ar " + w;
        }
        items.insert(item);
    }
    return items;
}

// The items of the manual's OPTIONS that apply to `command`: those before
// its first subsection, which every command takes, and those of the
// subsection named after it.
std::set<std::string> manual_options(const std::string &command) {
    std::ifstream in(QUELLAR_DB_MANUAL);
    EXPECT_TRUE(in.good()) << QUELLAR_DB_MANUAL;
    std::set<std::string> items;
    bool in_options = false;
    std::string subsection;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, ".Sh ") == 0)
            in_options = line == ".Sh OPTIONS";
        else if (in_options && line.compare(0, 4, ".Ss ") == 0)
            subsection = line.substr(4);
        else if (in_options && line.compare(0, 4, ".It ") == 0 &&
                 (subsection.empty() || subsection == command))
            items.insert(line);
    }
    return items;
}

} // namespace

// Each command's help ends with its options, --help last; the options of
// build, exactly.
TEST(DbHelp, ListsEachOptionOneALine) {
    const std::string build = quellar_db({"build", "--help"}).out;
    const std::string list =
        "\noptions:\n"
        "  --force            replace an OUT that exists (a regular file, "
        "never an INPUT)\n"
        "  --sample           put stand-ins on about a third of the days to "
        "correct\n"
        "  --from YYYY-MM-DD  the first day to build (else the inputs' first)\n"
        "  --to YYYY-MM-DD    the last day to build (else the inputs' last)\n"
        "  --skip MM-DD       leave out every day of this month and day\n"
        "  --synthetic        synthetic indices instead of INPUTs; needs "
        "--from and --to\n"
        "  -h, --help         print this help\n";
    ASSERT_GT(build.size(), list.size());
    EXPECT_EQ(list, build.substr(build.size() - list.size()));
    for (const char *command : {"dump", "check", "preview", "compare", "carry"}) {
        SCOPED_TRACE(command);
        Outcome help = quellar_db({command, "-h"});
        EXPECT_EQ(0, help.status);
        EXPECT_EQ("", help.err);
        const std::string alone = "\n\noptions:\n  -h, --help  print this help\n";
        ASSERT_GT(help.out.size(), alone.size());
        EXPECT_EQ(alone, help.out.substr(help.out.size() - alone.size()));
    }
}

// No line of any help, nor of a usage error, is wider than a terminal.
TEST(DbHelp, LinesFitEightyColumns) {
    std::vector<std::vector<std::string>> lines = {{"--help"}, {"build"}};
    for (const char *command : kCommandNames)
        lines.push_back({command, "--help"});
    for (const std::vector<std::string> &args : lines) {
        SCOPED_TRACE(args[0]);
        Outcome r = quellar_db(args);
        for (const std::string &line : lines_of(r.out + r.err))
            EXPECT_GE(80u, line.size()) << line;
    }
}

// The manual's OPTIONS list for each command the options its help lists,
// and no other.
TEST(DbHelp, TheManualNamesTheOptionsOfTheHelp) {
    for (const char *command : kCommandNames) {
        SCOPED_TRACE(command);
        const std::set<std::string> help = help_options(command);
        EXPECT_FALSE(help.empty());
        EXPECT_EQ(help, manual_options(command));
    }
}

// "--opt=value" builds what "--opt value" builds.
TEST(DbHelp, AJoinedValueIsTheValueGivenApart) {
    TempDir dir;
    const std::string apart = dir.file("apart.dat"), joined = dir.file("joined.dat");
    Outcome a = quellar_db({"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-03-31",
                            "--skip", "02-29", apart});
    ASSERT_EQ(0, a.status) << a.err;
    Outcome j = quellar_db(
        {"build", "--synthetic", "--from=2000-01-01", "--to=2000-03-31", "--skip=02-29", joined});
    EXPECT_EQ(0, j.status);
    EXPECT_EQ(a.out, j.out);
    EXPECT_EQ(a.err, j.err);
    EXPECT_EQ(90u * 518, read_file(joined).size());
    EXPECT_EQ(read_file(apart), read_file(joined));
}
