// quellar-db's command line through its binary: each error says what is
// wrong, and a refused build leaves no file behind.
#include "db/day_record.h"
#include "support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The usage text, as --help prints it before its blank line.
std::string usage_text() {
    std::string help = quellar_db({"--help"}).out;
    return help.substr(0, help.find("\n\n") + 1);
}

} // namespace

TEST(QuellarDb, UsageErrorsSayWhatIsWrong) {
    TempDir dir;
    const std::string out = dir.file("out.dat");
    const std::string usage = usage_text();
    ASSERT_EQ(0u, usage.find("usage: quellar-db build"));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    } errors[] = {
        {"no command", {}, "no command given"},
        {"unknown command", {"frobnicate"}, "unknown command 'frobnicate'"},
        {"--help with more", {"--help", "build"}, "--help takes nothing after it"},
        {"build with nothing", {"build"}, "build: no CSV or --synthetic, and no OUT"},
        {"build without OUT",
         {"build", QUELLAR_CSV},
         "build: no OUT named after CSV '" + std::string(QUELLAR_CSV) + "'"},
        {"synthetic build without OUT",
         {"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-12-31"},
         "build: no OUT named"},
        {"build with a third file",
         {"build", QUELLAR_CSV, out, "extra"},
         "build: CSV and OUT only; 'extra' is one too many"},
        {"synthetic build with a CSV",
         {"build", "--synthetic", "--from", "2000-01-01", "--to", "2000-12-31", QUELLAR_CSV, out},
         "build: --synthetic takes OUT alone; '" + out + "' is one too many"},
        {"synthetic build without a range",
         {"build", "--synthetic", out},
         "build: --synthetic needs --from and --to"},
        {"option without its value",
         {"build", QUELLAR_CSV, out, "--to"},
         "build: --to needs a value"},
        {"unknown option",
         {"build", "--frm", "2000-01-01", QUELLAR_CSV, out},
         "unknown option '--frm'"},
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
        {"--from later than the CSV's last day",
         {"build", "--from", "2030-01-01", QUELLAR_CSV, out},
         "build: the first day, 2030-01-01, is later than the last, 2025-03-20 (the CSV's last)"},
        {"--to earlier than the CSV's first day",
         {"build", "--to", "1950-01-01", QUELLAR_CSV, out},
         "build: the first day, 1957-10-01 (the CSV's first), is later than the last, 1950-01-01"},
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
        EXPECT_EQ("quellar-db: " + c.message + "\n" + usage, r.err);
        EXPECT_FALSE(exists(out));
    }
}

TEST(QuellarDb, FilesThatCannotBeUsed) {
    TempDir dir;
    const std::string file = dir.file("file.dat");
    write_file(file, "");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
        std::string not_created;
    } errors[] = {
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
         {"build", "--from", "1900-01-01", "--to", "1900-12-31", QUELLAR_CSV, dir.file("out.dat")},
         "quellar-db: " + std::string(QUELLAR_CSV) + ": no days from 1900-01-01 to 1900-12-31\n",
         dir.file("out.dat")},
        {"no days but the skipped one",
         {"build", "--skip", "02-29", "--from", "2000-02-29", "--to", "2000-02-29", QUELLAR_CSV,
          dir.file("out.dat")},
         "quellar-db: " + std::string(QUELLAR_CSV) + ": no days from 2000-02-29 to 2000-02-29\n",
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

// Each command's own help, unknown options and the end of the options.
TEST(QuellarDb, Arguments) {
    TempDir dir;
    const std::string usage = usage_text();
    const std::string missing = dir.file("-x.dat");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out_start; // what standard output begins with
        std::string err;       // exact, usage text added for status 2
    } cases[] = {
        {"build --help", {"build", "--help"}, 0, "usage: quellar-db build [--force]", ""},
        {"dump -h", {"dump", "-h"}, 0, "usage: quellar-db dump FILE\n\ndump ", ""},
        {"check --help after a file",
         {"check", "x.dat", "--help"},
         0,
         "usage: quellar-db check FILE\n\ncheck ",
         ""},
        {"preview -h", {"preview", "-h"}, 0, "usage: quellar-db preview FILE\n\npreview ", ""},
        {"-h alone", {"-h"}, 0, usage, ""},
        {"check, unknown option",
         {"check", "--bogus", "x"},
         2,
         "",
         "quellar-db: unknown option '--bogus'\n"},
        {"dump, unknown option", {"dump", "-q", "x"}, 2, "", "quellar-db: unknown option '-q'\n"},
        {"preview, unknown option",
         {"preview", "--bogus"},
         2,
         "",
         "quellar-db: unknown option '--bogus'\n"},
        {"build, unknown option",
         {"build", "--bogus", "a", "b"},
         2,
         "",
         "quellar-db: unknown option '--bogus'\n"},
        {"-- ends the options",
         {"check", "--", missing},
         1,
         "",
         "quellar-db: " + missing + ": No such file or directory\n"},
        {"a bare dash is a file",
         {"dump", "-"},
         1,
         "",
         "quellar-db: -: No such file or directory\n"},
        {"--help after -- is a file",
         {"dump", "--", "--help"},
         1,
         "",
         "quellar-db: --help: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = with_args(c.args);
        o.cwd = dir.path();
        Outcome r = run_binary(QUELLAR_DB_BIN, o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(0u, r.out.find(c.out_start)) << r.out;
        if (c.out_start.empty()) {
            EXPECT_EQ("", r.out);
        }
        EXPECT_EQ(c.status == 2 ? c.err + usage : c.err, r.err);
    }
    // The help text's descriptions all start in one column.
    std::string help = quellar_db({"--help"}).out;
    for (const char *name : {"build ", "dump ", "check ", "preview "}) {
        size_t at = help.find("\n" + std::string(name));
        ASSERT_NE(std::string::npos, at) << name;
        EXPECT_EQ(9u, help.find_first_not_of(' ', at + 1 + strlen(name)) - at - 1) << name;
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
    const std::string csv_text = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n"
                                 "2000-01-01,1,2,3,4,5,6,7,8,9\n2000-01-02,1,2,3,4,5,6,7,8,9\n";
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
         "quellar-db: " + csv + ": is the CSV it would be built from\n",
         false},
        {"OUT = CSV with --force",
         {"build", "--force", csv, csv},
         -1,
         1,
         "quellar-db: " + csv + ": is the CSV it would be built from\n",
         false},
        {"OUT a link to the CSV, with --force",
         {"build", "--force", csv, dir.file("link.csv")},
         -1,
         1,
         "quellar-db: " + dir.file("link.csv") + ": is the CSV it would be built from\n",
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
        std::vector<std::string> names;
        DIR *d = opendir(dir.path().c_str());
        for (dirent *e; (e = readdir(d)) != nullptr;)
            if (e->d_name[0] != '.' || strlen(e->d_name) > 2)
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"k.csv", "link.csv", "old.dat"}), names);
    }
}

// A reader that closes the pipe early: every command says so and exits 1.
TEST(QuellarDb, ClosedPipe) {
    TempDir dir;
    const std::string db = dir.file("d.dat");
    ASSERT_EQ(0,
              quellar_db({"build", "--from", "1990-01-01", "--to", "1999-12-31", QUELLAR_CSV, db})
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
    write_file(csv, "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n2000-01-01,1,2,3,4,5,6,7,8,9\n");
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

// A build stopped by a signal leaves no file behind it: neither OUT nor
// its temporary file.
TEST(QuellarDb, BuildStoppedByASignalLeavesNothing) {
    TempDir dir;
    const std::string out = dir.file("big.dat");
    pid_t pid = fork();
    if (pid == 0) {
        execl(QUELLAR_DB_BIN, QUELLAR_DB_BIN, "build", "--synthetic", "--from", "0001-01-01",
              "--to", "9999-12-31", out.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Stopped once its temporary file exists.
    auto entries = [&] {
        std::vector<std::string> names;
        DIR *d = opendir(dir.path().c_str());
        for (dirent *e; (e = readdir(d)) != nullptr;)
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
        return names;
    };
    for (int waited = 0; entries().empty() && waited < 10000; ++waited)
        usleep(1000);
    ASSERT_FALSE(entries().empty()) << "no temporary file appeared";
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(std::vector<std::string>{}, entries());
}
