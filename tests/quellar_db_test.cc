// quellar-db's command line through its binary: each error says what is
// wrong, and a refused build leaves no file behind.
#include "check_support.h"
#include "db/day_record.h"
#include "support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

namespace {

Outcome quellar_db(const std::vector<std::string> &args) {
    return run_binary(QUELLAR_DB_BIN, with_args(args));
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The usage text, as --help prints it before its blank line: of all
// commands, or of `command` alone.
std::string usage_text(const std::string &command = "") {
    std::string help = quellar_db(command.empty() ? std::vector<std::string>{"--help"}
                                                  : std::vector<std::string>{command, "--help"})
                           .out;
    return help.substr(0, help.find("\n\n") + 1);
}

// The usage that a usage error on the line `args` ends with: its command's
// alone when it names one, else that of all.
std::string usage_after(const std::vector<std::string> &args) {
    for (const char *command : {"build", "dump", "check", "preview"})
        if (!args.empty() && args[0] == command)
            return usage_text(command);
    return usage_text();
}

} // namespace

// A usage error says what is wrong, after the command's name when there is
// one, then shows that command's usage alone, or without a command the
// usage of all.
TEST(QuellarDb, UsageErrorsSayWhatIsWrong) {
    TempDir dir;
    const std::string out = dir.file("out.dat");
    const std::string usage = usage_text();
    ASSERT_EQ(0u, usage.find("usage: quellar-db build"));
    EXPECT_EQ("usage: quellar-db build [--force] [--sample] [--from YYYY-MM-DD]\n"
              "                        [--to YYYY-MM-DD] [--skip MM-DD]\n"
              "                        (INPUT... | --synthetic) OUT\n",
              usage_text("build"));
    EXPECT_EQ("usage: quellar-db dump FILE\n", usage_text("dump"));
    EXPECT_EQ("usage: quellar-db check FILE\n", usage_text("check"));
    EXPECT_EQ("usage: quellar-db preview FILE\n", usage_text("preview"));
    EXPECT_NE(std::string::npos, usage.find("\n       quellar-db (--version | -V)\n"));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    } errors[] = {
        {"no command", {}, "no command given"},
        {"unknown command", {"frobnicate"}, "unknown command 'frobnicate'"},
        {"an option for a command", {"--force"}, "unknown option '--force'"},
        {"an unknown option", {"--bogus", "build"}, "unknown option '--bogus'"},
        {"a short unknown option", {"-q"}, "unknown option '-q'"},
        {"--help with a value", {"--help=build"}, "unknown option '--help=build'"},
        {"a bare dash", {"-"}, "unknown command '-'"},
        {"--help with more", {"--help", "build"}, "--help takes nothing after it"},
        {"-h with more", {"-h", "x"}, "--help takes nothing after it"},
        {"--version with more", {"--version", "build"}, "--version takes nothing after it"},
        {"-V with more", {"-V", "-V"}, "--version takes nothing after it"},
        {"build with nothing", {"build"}, "build: no INPUT or --synthetic, and no OUT"},
        {"build without OUT",
         {"build", QUELLAR_CSV},
         "build: no OUT named after INPUT '" + std::string(QUELLAR_CSV) + "'"},
        {"synthetic build without OUT",
         {"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-12-31"},
         "build: no OUT named"},
        {"synthetic build with a CSV",
         {"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-12-31", QUELLAR_CSV, out},
         "build: --synthetic takes OUT alone; '" + std::string(QUELLAR_CSV) + "' is one too many"},
        {"synthetic build without a range",
         {"build", "--synthetic", out},
         "build: --synthetic needs --from and --to"},
        {"option without its value",
         {"build", QUELLAR_CSV, out, "--to"},
         "build: --to needs a value"},
        {"--from without its value",
         {"build", QUELLAR_CSV, out, "--from"},
         "build: --from needs a value"},
        {"--skip without its value", {"build", "--skip"}, "build: --skip needs a value"},
        {"an option as a value",
         {"build", "--from", "--to", "2000-01-01", QUELLAR_CSV, out},
         "build: --from --to: not a date YYYY-MM-DD"},
        {"unknown option",
         {"build", "--frm", "2000-01-01", QUELLAR_CSV, out},
         "build: unknown option '--frm'"},
        {"an option's abbreviation",
         {"build", "--fro", "2000-01-01", QUELLAR_CSV, out},
         "build: unknown option '--fro'"},
        {"a value joined to an option that takes none",
         {"build", "--force=yes", QUELLAR_CSV, out},
         "build: --force takes no value"},
        {"an empty value joined to an option that takes none",
         {"build", "--synthetic=", out},
         "build: --synthetic takes no value"},
        {"a value joined to --help", {"build", "--help=x"}, "build: --help takes no value"},
        {"a joined value that is no date",
         {"build", "--from=2000/01/01", QUELLAR_CSV, out},
         "build: --from 2000/01/01: not a date YYYY-MM-DD"},
        {"an empty joined value",
         {"build", "--to=", QUELLAR_CSV, out},
         "build: --to : not a date YYYY-MM-DD"},
        {"a joined value given again apart",
         {"build", "--from=2000-01-01", "--from", "2000-01-02", QUELLAR_CSV, out},
         "build: --from given twice"},
        {"an abbreviation with its value joined",
         {"build", "--fro=2000-01-01", QUELLAR_CSV, out},
         "build: unknown option '--fro=2000-01-01'"},
        {"dump, a value joined to an option build takes",
         {"dump", "--from=2000-01-01", out},
         "dump: unknown option '--from=2000-01-01'"},
        {"short options run together", {"build", "-hV"}, "build: unknown option '-hV'"},
        {"--version after a command", {"build", "--version"}, "build: unknown option '--version'"},
        {"an unknown option before --help",
         {"build", "--frm", "--help"},
         "build: unknown option '--frm'"},
        {"a bad value before --help",
         {"build", "--to", "2000-02-30", "--help"},
         "build: --to 2000-02-30: no such day"},
        {"not a date",
         {"build", "--from", "2000/01/01", QUELLAR_CSV, out},
         "build: --from 2000/01/01: not a date YYYY-MM-DD"},
        {"a date with more after it",
         {"build", "--to", "2000-01-01x", QUELLAR_CSV, out},
         "build: --to 2000-01-01x: not a date YYYY-MM-DD"},
        {"a day that does not exist",
         {"build", "--to", "2021-02-29", QUELLAR_CSV, out},
         "build: --to 2021-02-29: no such day"},
        {"a month that does not exist",
         {"build", "--from", "2021-13-01", QUELLAR_CSV, out},
         "build: --from 2021-13-01: no such day"},
        {"--skip of a day that does not exist",
         {"build", "--skip", "02-30", QUELLAR_CSV, out},
         "build: --skip 02-30: no such day"},
        {"--skip of day 0",
         {"build", "--skip", "01-00", QUELLAR_CSV, out},
         "build: --skip 01-00: no such day"},
        {"--skip that is no day",
         {"build", "--skip", "2-3x", QUELLAR_CSV, out},
         "build: --skip 2-3x: not a day MM-DD"},
        {"--from later than --to",
         {"build", "--synthetic", "--from", "2001-01-01", "--to", "2000-01-01", out},
         "build: the first day, 2001-01-01, is later than the last, 2000-01-01"},
        {"--from later than the input's last day",
         {"build", "--from", "2030-01-01", QUELLAR_CSV, out},
         "build: the first day, 2030-01-01, is later than the last, 2025-06-30 (the input's last)"},
        {"--to earlier than the input's first day",
         {"build", "--to", "1950-01-01", QUELLAR_CSV, out},
         "build: the first day, 1957-10-01 (the input's first), is later than the last, "
         "1950-01-01"},
        {"--from given twice",
         {"build", "--from", "2000-01-01", "--from", "2000-01-02", QUELLAR_CSV, out},
         "build: --from given twice"},
        {"--force given twice",
         {"build", "--force", QUELLAR_CSV, "--force", out},
         "build: --force given twice"},
        {"a month of one digit",
         {"build", "--from", "2000-1-01", QUELLAR_CSV, out},
         "build: --from 2000-1-01: not a date YYYY-MM-DD"},
        {"a day of one digit",
         {"build", "--to", "2000-01-1", QUELLAR_CSV, out},
         "build: --to 2000-01-1: not a date YYYY-MM-DD"},
        {"a year of five digits with a leading zero",
         {"build", "--from", "02000-01-01", QUELLAR_CSV, out},
         "build: --from 02000-01-01: not a date YYYY-MM-DD"},
        // The commands of one FILE, alike.
        {"dump with nothing", {"dump"}, "dump: no FILE named"},
        {"dump with two files",
         {"dump", out, "extra"},
         "dump: one FILE only; 'extra' is one too many"},
        {"check with nothing", {"check"}, "check: no FILE named"},
        {"check with two files",
         {"check", "a.dat", "b.dat"},
         "check: one FILE only; 'b.dat' is one too many"},
        {"preview with nothing", {"preview"}, "preview: no FILE named"},
        {"preview with two files",
         {"preview", out, "extra"},
         "preview: one FILE only; 'extra' is one too many"},
    };
    for (const Case &c : errors) {
        SCOPED_TRACE(c.name);
        Outcome r = quellar_db(c.args);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("quellar-db: " + c.message + "\n" + usage_after(c.args), r.err);
        EXPECT_FALSE(exists(out));
    }
}

TEST(QuellarDb, FilesThatCannotBeUsed) {
    TempDir dir;
    const std::string file = dir.file("file.dat");
    write_file(file, "");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    const std::string bad_csv = dir.file("bad.csv");
    write_file(bad_csv, "2000-02-30,0,0,0,0,0,0,0,0,0\n");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
        std::string not_created;
    } errors[] = {
        // OUT's directory is asked before the input is read.
        {"output directory missing, the input bad",
         {"build", bad_csv, dir.file("missing/out.dat")},
         "quellar-db: " + dir.file("missing") + ": No such file or directory\n",
         dir.file("missing")},
        {"output directory a file, the input bad",
         {"build", bad_csv, file + "/out.dat"},
         "quellar-db: " + file + ": Not a directory\n",
         file + "/out.dat"},
        {"output directory missing",
         {"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-01-02",
          dir.file("missing/out.dat")},
         "quellar-db: " + dir.file("missing") + ": No such file or directory\n",
         dir.file("missing")},
        {"output directory two levels missing",
         {"build", QUELLAR_CSV, dir.file("a/b/out.dat")},
         "quellar-db: " + dir.file("a/b") + ": No such file or directory\n",
         dir.file("a")},
        {"output directory a file",
         {"build", QUELLAR_CSV, file + "/out.dat"},
         "quellar-db: " + file + ": Not a directory\n",
         file + "/out.dat"},
        {"no days in the range",
         {"build", "--from", "1950-01-01", "--to", "1950-12-31", QUELLAR_CSV, dir.file("out.dat")},
         "quellar-db: " + std::string(QUELLAR_CSV) + ": no days from 1950-01-01 to 1950-12-31\n",
         dir.file("out.dat")},
        {"no days but the skipped one",
         {"build", "--skip", "02-29", "--from", "2000-02-29", "--to", "2000-02-29", QUELLAR_CSV,
          dir.file("out.dat")},
         "quellar-db: " + std::string(QUELLAR_CSV) + ": no days from 2000-02-29 to 2000-02-29\n",
         dir.file("out.dat")},
        {"synthetic, no days but the skipped one",
         {"build", "--synthetic", "--skip", "02-29", "--from", "2000-02-29", "--to", "2000-02-29",
          dir.file("out.dat")},
         "quellar-db: build: no days from 2000-02-29 to 2000-02-29\n",
         dir.file("out.dat")},
        {"CSV a directory",
         {"build", dir.path(), dir.file("out.dat")},
         "quellar-db: " + dir.path() + ": Is a directory\n",
         dir.file("out.dat")},
        {"CSV missing",
         {"build", dir.file("none.csv"), dir.file("out.dat")},
         "quellar-db: " + dir.file("none.csv") + ": No such file or directory\n",
         dir.file("out.dat")},
        // What is no regular file is refused at once, before the header:
        // a FIFO would block and a device could be read for ever.
        {"dump of a directory",
         {"dump", dir.path()},
         "quellar-db: " + dir.path() + ": not a regular file\n",
         ""},
        {"dump of a FIFO", {"dump", fifo}, "quellar-db: " + fifo + ": not a regular file\n", ""},
        {"dump of a device",
         {"dump", "/dev/zero"},
         "quellar-db: /dev/zero: not a regular file\n",
         ""},
    };
    for (const Case &c : errors) {
        SCOPED_TRACE(c.name);
        Outcome r = quellar_db(c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
        if (!c.not_created.empty()) {
            EXPECT_FALSE(exists(c.not_created));
        }
    }
}

// A day that exists once in four years may be skipped; the file then has a
// gap there, which check reports.
TEST(QuellarDb, SkippingTheLeapDay) {
    TempDir dir;
    const std::string out = dir.file("out.dat");
    Outcome built = quellar_db({"build", "--skip", "02-29", "--from", "2000-01-01", "--to",
                                "2000-12-31", QUELLAR_CSV, out});
    ASSERT_EQ(0, built.status) << built.err;
    EXPECT_EQ("", built.err);
    EXPECT_EQ(365u * 518, read_file(out).size());
    Outcome checked = quellar_db({"check", out});
    EXPECT_EQ("record 32 at offset 16576, 00/02/02 day 33: the pass leaves it uncorrected: its "
              "carrier, 00/02/29, is missing\n"
              "record 59 at offset 30562, 00/03/01 day 61: 1 day missing before it, 00/02/29\n"
              "365 records: 1 gap of 1 day; the pass leaves 1 record uncorrected\n",
              checked.out);
    EXPECT_EQ(1, checked.status);
}

// Each command's own help, the version, unknown options, the end of the
// options and a file named "-".
TEST(QuellarDb, Arguments) {
    TempDir dir;
    const std::string missing = dir.file("-x.dat");
    const std::string version = "quellar-db " QUELLAR_VERSION "\n";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out_start; // what standard output begins with
        std::string err;       // exact, usage text added for status 2
        bool whole_out;        // `out_start` is the whole of standard output
    } cases[] = {
        {"build --help", {"build", "--help"}, 0, "usage: quellar-db build [--force]", "", false},
        {"dump -h", {"dump", "-h"}, 0, "usage: quellar-db dump FILE\n\ndump ", "", false},
        {"check --help after a file",
         {"check", "x.dat", "--help"},
         0,
         "usage: quellar-db check FILE\n\ncheck ",
         "",
         false},
        {"preview -h",
         {"preview", "-h"},
         0,
         "usage: quellar-db preview FILE\n\npreview ",
         "",
         false},
        {"build --help after its options",
         {"build", "--force", "--from", "2000-01-01", "--help", "--frm"},
         0,
         "usage: quellar-db build [--force]",
         "",
         false},
        {"-h alone", {"-h"}, 0, usage_text(), "", false},
        {"--version", {"--version"}, 0, version, "", true},
        {"-V", {"-V"}, 0, version, "", true},
        {"check, unknown option",
         {"check", "--bogus", "x"},
         2,
         "",
         "quellar-db: check: unknown option '--bogus'\n",
         true},
        {"dump, unknown option",
         {"dump", "-q", "x"},
         2,
         "",
         "quellar-db: dump: unknown option '-q'\n",
         true},
        {"preview, unknown option",
         {"preview", "--bogus"},
         2,
         "",
         "quellar-db: preview: unknown option '--bogus'\n",
         true},
        {"build, unknown option",
         {"build", "--bogus", "a", "b"},
         2,
         "",
         "quellar-db: build: unknown option '--bogus'\n",
         true},
        {"dump, an option build takes",
         {"dump", "--force", "x"},
         2,
         "",
         "quellar-db: dump: unknown option '--force'\n",
         true},
        {"-- ends the options",
         {"check", "--", missing},
         1,
         "",
         "quellar-db: " + missing + ": No such file or directory\n",
         true},
        {"a bare dash is a file",
         {"dump", "-"},
         1,
         "",
         "quellar-db: -: No such file or directory\n",
         true},
        {"--help after -- is a file",
         {"dump", "--", "--help"},
         1,
         "",
         "quellar-db: --help: No such file or directory\n",
         true},
        {"a second -- is a file",
         {"preview", "--", "--"},
         1,
         "",
         "quellar-db: --: No such file or directory\n",
         true},
        {"an option after -- is build's CSV",
         {"build", "--", "--synthetic", "out.dat"},
         1,
         "",
         "quellar-db: --synthetic: No such file or directory\n",
         true},
        {"- is a file", {"dump", "-"}, 1, "", "quellar-db: -: No such file or directory\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = with_args(c.args);
        o.cwd = dir.path();
        Outcome r = run_binary(QUELLAR_DB_BIN, o);
        EXPECT_EQ(c.status, r.status);
        if (c.whole_out) {
            EXPECT_EQ(c.out_start, r.out);
        } else {
            EXPECT_EQ(0u, r.out.find(c.out_start)) << r.out;
        }
        EXPECT_EQ(c.status == 2 ? c.err + usage_after(c.args) : c.err, r.err);
        EXPECT_EQ(std::vector<std::string>{}, entries_of(dir.path()));
    }
    // The help text's descriptions all start in one column.
    std::string help = quellar_db({"--help"}).out;
    for (const char *name : {"build ", "dump ", "check ", "preview "}) {
        size_t at = help.find("\n" + std::string(name));
        ASSERT_NE(std::string::npos, at) << name;
        EXPECT_EQ(9u, help.find_first_not_of(' ', at + 1 + strlen(name)) - at - 1) << name;
    }
}

// A bare "-" names a file, and so does any word after "--": build writes
// it and the other commands read it, as a file of another name.
TEST(QuellarDb, FilesNamedLikeOptions) {
    TempDir dir;
    const std::vector<std::string> build = {"build",      "--synthetic", "--from",
                                            "2000-01-01", "--to",        "2000-02-15"};
    auto run_in_dir = [&](std::vector<std::string> args) {
        RunOptions o = with_args(args);
        o.cwd = dir.path();
        return run_binary(QUELLAR_DB_BIN, o);
    };
    auto with = [](std::vector<std::string> args, const std::vector<std::string> &more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ASSERT_EQ(0, run_in_dir(with(build, {"ref.dat"})).status);
    const Bytes ref = read_file(dir.file("ref.dat"));
    ASSERT_EQ(46u * 518, ref.size());
    struct Case {
        const char *file;
        std::vector<std::string> naming; // the words that name it
    } cases[] = {
        {"-", {"-"}},         {"-", {"--", "-"}},   {"--force", {"--", "--force"}},
        {"-h", {"--", "-h"}}, {"--", {"--", "--"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " named as " + c.naming.back());
        Outcome built = run_in_dir(with(build, c.naming));
        EXPECT_EQ(0, built.status);
        EXPECT_EQ("", built.err);
        EXPECT_EQ("", built.out);
        EXPECT_EQ(ref, read_file(dir.file(c.file)));
        for (const char *command : {"dump", "check", "preview"}) {
            SCOPED_TRACE(command);
            Outcome got = run_in_dir(with({command}, c.naming));
            Outcome want = run_in_dir({command, "ref.dat"});
            EXPECT_EQ(want.status, got.status);
            EXPECT_EQ(want.out, got.out);
        }
        EXPECT_EQ((std::vector<std::string>{c.file, "ref.dat"}), entries_of(dir.path()));
        ASSERT_EQ(0, unlink(dir.file(c.file).c_str()));
    }
}

// A file named "-" is dumped as any other: a bare dash is no option.
TEST(QuellarDb, DumpsAFileNamedDash) {
    TempDir dir;
    Bytes records = cat_records(calendar_days(1992, 3, 1, 3));
    write_file(dir.file("-"), records);
    write_file(dir.file("d.dat"), records);
    Outcome outcomes[2];
    const char *names[] = {"-", "d.dat"};
    for (int i = 0; i < 2; ++i) {
        RunOptions o = with_args({"dump", names[i]});
        o.cwd = dir.path();
        outcomes[i] = run_binary(QUELLAR_DB_BIN, o);
        EXPECT_EQ(0, outcomes[i].status) << names[i];
        EXPECT_EQ("", outcomes[i].err) << names[i];
    }
    EXPECT_EQ(outcomes[1].out, outcomes[0].out);
    EXPECT_NE(std::string::npos, outcomes[0].out.find("\n92/03/01,61,"));
}

// Build's records around 92/03/03 carry the values of the day 26 days
// before them up to and including it, and 27 days after it.
TEST(QuellarDb, BuiltRecordsCarryTheValuesOfTheDayTheyCorrect) {
    TempDir dir;
    const std::string out = dir.file("out.dat");
    Outcome built =
        quellar_db({"build", "--from", "1992-02-01", "--to", "1992-03-10", QUELLAR_CSV, out});
    ASSERT_EQ(0, built.status) << built.err;
    Bytes db = read_file(out);
    // From the bundled indices: the values of 92/02/05 and 92/02/06.
    const Kp8 feb5 = {{30, 10, 17, 23, 23, 13, 7, 10}}, feb6 = {{10, 13, 17, 17, 30, 20, 13, 20}};
    const struct {
        int day; // of March 1992
        Kp8 kp;
        int ap;
    } cases[] = {{2, feb5, 7}, {3, feb6, 7}, {4, feb6, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE("92/03/0" + std::to_string(c.day));
        size_t k = static_cast<size_t>(29 + c.day - 1); // 1 February is record 0
        ASSERT_LE((k + 1) * 518, db.size());
        DayRecord r;
        memcpy(r.bytes, db.data() + 518 * k, 518);
        ASSERT_EQ(92, year(r));
        ASSERT_EQ(3, month(r));
        ASSERT_EQ(c.day, day(r));
        EXPECT_EQ(c.ap, ap_27day(r));
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(c.kp.v[i], kp_27day(r, i)) << "K " << i;
    }
}

// Build never destroys what is there: each refusal names OUT, exits 1 and
// leaves every file as it was; an interrupted build leaves OUT as it was.
TEST(QuellarDb, BuildRefusals) {
    TempDir dir;
    const std::string csv = dir.file("k.csv"), old = dir.file("old.dat");
    const std::string csv_text =
        "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n"
        "2000-01-01,3,7,10,13,17,20,23,27,9\n2000-01-02,0,3,7,10,13,17,20,23,7\n";
    const Bytes old_bytes = "an old database";
    symlink(csv.c_str(), dir.file("link.csv").c_str());
    struct Case {
        const char *name;
        std::vector<std::string> args;
        long size_limit;
        int status;
        std::string err;
        bool replaced; // old.dat now holds the two records built
    } cases[] = {
        {"existing OUT",
         {"build", csv, old},
         -1,
         1,
         "quellar-db: " + old + ": already exists; --force replaces it\n",
         false},
        {"existing OUT with --force", {"build", "--force", csv, old}, -1, 0, "", true},
        {"OUT = CSV",
         {"build", csv, csv},
         -1,
         1,
         "quellar-db: " + csv + ": is an INPUT it would be built from\n",
         false},
        {"OUT = CSV with --force",
         {"build", "--force", csv, csv},
         -1,
         1,
         "quellar-db: " + csv + ": is an INPUT it would be built from\n",
         false},
        {"OUT a link to the CSV, with --force",
         {"build", "--force", csv, dir.file("link.csv")},
         -1,
         1,
         "quellar-db: " + dir.file("link.csv") + ": is an INPUT it would be built from\n",
         false},
        {"interrupted build",
         {"build", "--force", csv, old},
         600,
         1,
         "quellar-db: " + old + ": File too large\n",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(csv, csv_text);
        write_file(old, old_bytes);
        RunOptions o = with_args(c.args);
        o.file_size_limit = c.size_limit;
        Outcome r = run_binary(QUELLAR_DB_BIN, o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(csv_text, read_file(csv));
        Bytes now = read_file(old);
        if (c.replaced)
            EXPECT_EQ(2u * 518, now.size());
        else
            EXPECT_EQ(old_bytes, now);
        // No temporary file is left beside OUT.
        EXPECT_EQ((std::vector<std::string>{"k.csv", "link.csv", "old.dat"}),
                  entries_of(dir.path()));
    }
}

// A build that fails says why and nothing more: the line about gaps is
// told of a database that was written.
TEST(QuellarDb, AFailedBuildTellsOfNoGap) {
    TempDir dir;
    const std::string csv = dir.file("k.csv"), out = dir.file("out.dat");
    write_file(csv, "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n"
                    "2000-01-01,3,7,10,13,17,20,23,27,9\n2000-01-03,0,3,7,10,13,17,20,23,7\n");
    RunOptions o = with_args({"build", csv, out});
    o.file_size_limit = 600; // a record and a piece
    Outcome r = run_binary(QUELLAR_DB_BIN, o);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("quellar-db: " + out + ": File too large\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::vector<std::string>{"k.csv"}, entries_of(dir.path()));
}

// A reader that closes the pipe early: every command says so and exits 1.
TEST(QuellarDb, ClosedPipe) {
    TempDir dir;
    const std::string db = dir.file("d.dat");
    ASSERT_EQ(0, quellar_db({"build", "--sample", "--from", "1990-01-01", "--to", "1999-12-31",
                             QUELLAR_CSV, db})
                     .status);
    // Both print far more than a pipe holds; check's text is a few lines.
    for (const char *command : {"dump", "preview"}) {
        SCOPED_TRACE(command);
        RunOptions o = with_args({command, db});
        o.pipe_bytes = 1;
        Outcome r = run_binary(QUELLAR_DB_BIN, o);
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find("quellar-db: standard output: Broken pipe\n"))
            << r.err;
    }
}

// What is no regular file is never replaced by a database, --force or not;
// a regular file that is replaced keeps its permissions.
TEST(QuellarDb, BuildReplacesOnlyARegularFileAndKeepsItsMode) {
    TempDir dir;
    const std::string csv = dir.file("k.csv");
    write_file(csv,
               "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n2000-01-01,3,7,10,13,17,20,23,27,9\n");
    const std::string fifo = dir.file("fifo"), sub = dir.file("sub");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    for (const std::string &out : {fifo, sub}) {
        SCOPED_TRACE(out);
        Outcome r = quellar_db({"build", "--force", csv, out});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("quellar-db: " + out + ": not a regular file\n", r.err);
    }
    struct stat st;
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(0, lstat(sub.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    const std::string kept = dir.file("private.dat");
    write_file(kept, "old");
    ASSERT_EQ(0, chmod(kept.c_str(), 0600));
    ASSERT_EQ(0, quellar_db({"build", "--force", csv, kept}).status);
    ASSERT_EQ(0, stat(kept.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(518u, read_file(kept).size());
}

// What stands at OUT decides, before anything is written, whether build
// replaces it: a symbolic link never is, dangling or not; a replaced file
// keeps its permission bits but never a set-id or sticky bit, and belongs
// to the one who built it; a read-only file is replaced when its directory
// lets the builder, and keeps its mode. Each case runs in a directory of
// its own, which afterwards holds exactly what it held before.
TEST(QuellarDb, WhatStandsAtOut) {
    TempDir dir;
    const std::string binary = reachable_copy(dir, QUELLAR_DB_BIN);
    const Bytes old_bytes = "an old database";
    const size_t built = 3 * 518; // three days
    const uid_t nobody = 65534;
    enum Setup { dangling_link, link_to_file, plain_file };
    struct Case {
        const char *name;
        Setup setup;
        mode_t mode;      // of the file at OUT, or the link's target
        bool nobody_owns; // the file, and with `dir_open` its directory
        bool dir_open;    // the case's directory is nobody's, 0755
        bool force;
        bool unprivileged; // build runs as nobody
        int status;
        const char *err;   // after "quellar-db: OUT: "; empty for none
        mode_t mode_after; // of the file (the target for a link)
        uid_t owner_after;
    } cases[] = {
        {"dangling link, --force", dangling_link, 0, false, false, true, false, 1,
         "a symbolic link to a file that does not exist\n", 0, 0},
        {"dangling link", dangling_link, 0, false, false, false, false, 1,
         "a symbolic link to a file that does not exist\n", 0, 0},
        {"link to a file, --force", link_to_file, 0644, false, false, true, false, 1,
         "a symbolic link; build replaces only a regular file\n", 0644, 0},
        {"link to a file", link_to_file, 0644, false, false, false, false, 1,
         "a symbolic link; build replaces only a regular file\n", 0644, 0},
        {"set-user-ID and set-group-ID, nobody's, root builds", plain_file, 06755, true, false,
         true, false, 0, "", 0755, 0},
        {"sticky", plain_file, 01640, false, false, true, false, 0, "", 0640, 0},
        {"read-only, nobody builds in nobody's directory", plain_file, 0444, true, true, true, true,
         0, "", 0444, nobody},
        {"read-only, without --force", plain_file, 0444, true, true, false, true, 1,
         "already exists; --force replaces it\n", 0444, nobody},
        {"nobody's file in root's directory, nobody builds", plain_file, 0644, true, false, true,
         true, 1, "Permission denied\n", 0644, nobody},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = dir.file("case" + std::to_string(n++));
        ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
        if (c.dir_open) {
            ASSERT_EQ(0, chown(sub.c_str(), nobody, nobody));
        }
        const std::string out = sub + "/out.dat", target = sub + "/target.dat";
        const std::string file = c.setup == plain_file ? out : target;
        if (c.setup != dangling_link) {
            write_file(file, old_bytes);
            if (c.nobody_owns) {
                ASSERT_EQ(0, chown(file.c_str(), nobody, nobody));
            }
            ASSERT_EQ(0, chmod(file.c_str(), c.mode));
        }
        if (c.setup != plain_file) {
            ASSERT_EQ(0, symlink(c.setup == dangling_link ? "nowhere" : "target.dat", out.c_str()));
        }
        const std::vector<std::string> before = entries_of(sub);

        RunOptions o =
            with_args({"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-01-03", out});
        if (c.force)
            o.args.insert(o.args.begin() + 1, "--force");
        o.unprivileged = c.unprivileged;
        Outcome r = run_binary(binary, o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err[0] == '\0' ? "" : "quellar-db: " + out + ": " + c.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(before, entries_of(sub));

        struct stat st;
        ASSERT_EQ(0, lstat(out.c_str(), &st));
        if (c.setup != plain_file) {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
            char to[64] = {};
            ASSERT_GT(readlink(out.c_str(), to, sizeof to - 1), 0);
            EXPECT_STREQ(c.setup == dangling_link ? "nowhere" : "target.dat", to);
        }
        if (c.setup == dangling_link)
            continue;
        ASSERT_EQ(0, lstat(file.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(c.mode_after, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
        Bytes now = read_file(file);
        if (c.status == 0) {
            EXPECT_EQ(built, now.size());
            EXPECT_EQ(c.owner_after, st.st_uid);
            EXPECT_EQ(c.owner_after, st.st_gid);
        } else {
            EXPECT_EQ(old_bytes, now);
            EXPECT_EQ(c.nobody_owns ? nobody : 0, st.st_uid);
        }
    }
}

// A build stopped by any signal that ends it, KILL included, leaves no file
// behind it: neither OUT nor a temporary file, and an OUT that was there
// stays as it was. Each is sent while the build is writing a file far
// larger than what it has written so far.
TEST(QuellarDb, BuildStoppedByASignalLeavesNothing) {
    TempDir dir;
    const std::string out = dir.file("big.dat");
    // Bytes the build has written to a file of its own in `dir`, read from
    // the sizes of the files it holds open there; -1 while it has none.
    auto written = [&](pid_t pid) {
        std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        long most = -1;
        for (const std::string &name : entries_of(fds)) {
            std::string link = fds + "/" + name;
            char to[4096];
            ssize_t n = readlink(link.c_str(), to, sizeof to - 1);
            struct stat st;
            if (n <= 0 || stat(link.c_str(), &st) != 0)
                continue;
            to[n] = '\0';
            if (strncmp(to, dir.path().c_str(), dir.path().size()) == 0 && S_ISREG(st.st_mode))
                most = std::max(most, static_cast<long>(st.st_size));
        }
        return most;
    };
    for (bool replacing : {false, true})
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGKILL}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (replacing ? ", replacing OUT" : ""));
            // The database holds at most a century of days, about 19 MB,
            // written in a moment: a build done before its signal came is
            // tried again.
            bool stopped = false;
            for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
                unlink(out.c_str());
                if (replacing)
                    write_file(out, "an old database");
                const std::vector<std::string> before = entries_of(dir.path());
                pid_t pid = fork();
                if (pid == 0) {
                    // QUIT's and XCPU's default leaves a core file; none is wanted.
                    struct rlimit none = {0, 0};
                    setrlimit(RLIMIT_CORE, &none);
                    execl(QUELLAR_DB_BIN, QUELLAR_DB_BIN, "build", "--force", "--synthetic",
                          "--from", "1950-01-01", "--to", "2049-12-31", out.c_str(),
                          static_cast<char *>(nullptr));
                    _exit(127);
                }
                ASSERT_GT(pid, 0);
                // Stopped in the middle of its writing.
                for (int waited = 0; written(pid) < (1 << 16) && waited < 20000; ++waited)
                    usleep(100);
                long at = written(pid);
                kill(pid, sig);
                int status = 0;
                ASSERT_EQ(pid, waitpid(pid, &status, 0));
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    continue;
                stopped = true;
                EXPECT_GE(at, 1 << 16) << "the build was not seen writing";
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
                EXPECT_EQ(before, entries_of(dir.path()));
                if (replacing) {
                    EXPECT_EQ("an old database", read_file(out));
                }
            }
            EXPECT_TRUE(stopped) << "every build was done before its signal came";
        }
}

// Where /proc is missing (a chroot, a bare container), an unnamed file
// could not be named when complete, so build makes a named one: a build
// completes as ever, and one stopped by a signal that can be caught leaves
// nothing. Run with its own /proc/PID/fd hidden under an empty file
// system, in a mount namespace of its own, where the machine allows one.
TEST(QuellarDb, WithoutProcANamedFileServesAndGoesWhenStopped) {
    if (system("unshare -m sh -c 'mount -t tmpfs none /proc/$$/fd' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace to be had here";
    TempDir dir;
    const std::string out = dir.file("out.dat");
    auto start = [&](const char *to) {
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            execlp("unshare", "unshare", "-m", "sh", "-c",
                   "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\"", QUELLAR_DB_BIN, "build",
                   "--synthetic", "--from", "1950-01-01", "--to", to, out.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    };
    // The named file, once it holds a megabyte.
    auto temp_written = [&] {
        for (const std::string &name : entries_of(dir.path())) {
            struct stat st;
            if (name.rfind(".quellar-db-build-", 0) == 0 &&
                stat(dir.file(name).c_str(), &st) == 0 && st.st_size >= (1 << 20))
                return true;
        }
        return false;
    };

    pid_t pid = start("1950-12-31");
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::vector<std::string>{"out.dat"}, entries_of(dir.path()));
    EXPECT_EQ(365u * 518, read_file(out).size());
    ASSERT_EQ(0, unlink(out.c_str()));

    // A century of days is the longest build there is; one that is done
    // before its signal comes is tried again.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        bool stopped = false;
        for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
            pid = start("2049-12-31");
            ASSERT_GT(pid, 0);
            bool done = false;
            while (!temp_written() && !done) {
                done = waitpid(pid, &status, WNOHANG) == pid;
                usleep(200);
            }
            if (done) {
                unlink(out.c_str());
                continue;
            }
            kill(pid, sig);
            ASSERT_EQ(pid, waitpid(pid, &status, 0));
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                unlink(out.c_str());
                continue;
            }
            stopped = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            EXPECT_EQ(std::vector<std::string>{}, entries_of(dir.path()));
        }
        EXPECT_TRUE(stopped) << "every build was done before its signal came";
    }
}
