// The built programs started with standard output or standard error on the
// very file they are to read or write, as a shell redirection makes it: each
// refuses at once, says so on the other stream and leaves every file as it
// was.
#include "correct/kp_scale.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A shell line that starts the program ("$@" after the file) with one or
// both streams on the file "$1".
struct Redirection {
    const char *name;
    const char *line;
    bool out, err; // which streams are the file
};

const Redirection kRedirections[] = {
    {">> (append)", "f=$1; shift; exec \"$@\" >>\"$f\"", true, false},
    {"1<> (read-write at offset 0)", "f=$1; shift; exec \"$@\" 1<>\"$f\"", true, false},
    {"2>> (append)", "f=$1; shift; exec \"$@\" 2>>\"$f\"", false, true},
    {"2<> (read-write at offset 0)", "f=$1; shift; exec \"$@\" 2<>\"$f\"", false, true},
    {">> 2>&1 (both)", "f=$1; shift; exec \"$@\" >>\"$f\" 2>&1", true, true},
};

const char kCsv[] = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n"
                    "1990-01-01,3,7,10,13,17,20,23,27,7\n"
                    "1990-01-02,0,3,3,7,7,10,10,13,3\n";

struct Program {
    const char *name;
    std::string binary;
    std::vector<std::string> args;
    std::string target; // the file the streams are put on
    std::string said;   // how the program names it: "PROGRAM: PATH"
};

// Each program with the file its streams are put on, in `dir`; with
// `copies`, the programs are copies in `dir`, for a run as another user.
std::vector<Program> programs_in(const TempDir &dir, bool copies = false) {
    const std::string db = dir.file("datasets.dat"), csv = dir.file("in.csv");
    const std::string out = dir.file("out.dat");
    const std::string quellar = copies ? reachable_copy(dir, QUELLAR_BIN) : QUELLAR_BIN;
    const std::string quellar_db = copies ? reachable_copy(dir, QUELLAR_DB_BIN) : QUELLAR_DB_BIN;
    return {
        {"quellar", quellar, {}, db, "quellar: " + db},
        {"dump", quellar_db, {"dump", db}, db, "quellar-db: " + db},
        {"check", quellar_db, {"check", db}, db, "quellar-db: " + db},
        {"preview", quellar_db, {"preview", db}, db, "quellar-db: " + db},
        {"build, the CSV",
         quellar_db,
         {"build", csv, dir.file("new.dat")},
         csv,
         "quellar-db: " + csv},
        {"build, the OUT it replaces",
         quellar_db,
         {"build", "--force", csv, out},
         out,
         "quellar-db: " + out},
        {"build --synthetic, the OUT it replaces",
         quellar_db,
         {"build", "--force", "--synthetic", "--from", "1990-01-01", "--to", "1990-02-01", out},
         out,
         "quellar-db: " + out},
    };
}

// `count` days from 1990-01-01 whose 27-day values are indices and differ
// from day to day, so that the pass rewrites them and check finds nothing.
Bytes days_with_indices(size_t count) {
    std::vector<DayRecord> days = calendar_days(1990, 1, 1, count);
    const int16_t of_third[] = {0, 3, 7};
    for (size_t k = 0; k < days.size(); ++k) {
        Kp8 kp;
        for (size_t i = 0; i < record_format::kKpCount; ++i) {
            const size_t third = (k + 3 * i) % 28;
            kp.v[i] = static_cast<int16_t>(10 * static_cast<int>(third / 3) + of_third[third % 3]);
        }
        days[k] = with_27day(days[k], kp, daily_ap(kp.v));
    }
    return cat_records(days);
}

// Runs `p` with its streams put on its file as `r` says, and expects the
// refusal: status 1 and the line on the stream that is not the file.
void expect_refused(const Program &p, const Redirection &r, const std::string &bcast,
                    bool unprivileged) {
    RunOptions o = with_args({"-c", r.line, "sh", p.target, p.binary});
    o.args.insert(o.args.end(), p.args.begin(), p.args.end());
    o.bcast = bcast;
    o.unprivileged = unprivileged;
    Outcome ran = run_binary("/bin/sh", o);
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ(r.out ? "" : p.said + ": is also standard error\n", ran.out);
    EXPECT_EQ(r.err ? "" : p.said + ": is also standard output\n", ran.err);
}

} // namespace

TEST(OwnOutputEndToEnd, ARedirectionIntoTheFileIsRefused) {
    TempDir dir;
    const std::string db = dir.file("datasets.dat"), csv = dir.file("in.csv");
    const std::string out = dir.file("out.dat"), other = dir.file("other.txt");
    // A database the pass rewrites: a text written into it shows.
    const Bytes db_bytes = days_with_indices(60);
    const Bytes old_out = cat_records(calendar_days(1995, 1, 1, 3));
    const std::vector<Program> programs = programs_in(dir);
    for (const Program &p : programs) {
        for (const Redirection &r : kRedirections) {
            SCOPED_TRACE(std::string(p.name) + ", " + r.name);
            write_file(db, db_bytes);
            write_file(csv, kCsv);
            write_file(out, old_out);
            remove(dir.file("new.dat").c_str());
            expect_refused(p, r, dir.path(), false);
            // Compared whole, without printing the files' bytes.
            EXPECT_TRUE(db_bytes == read_file(db)) << "the database changed";
            EXPECT_TRUE(kCsv == read_file(csv)) << "the CSV changed";
            EXPECT_TRUE(old_out == read_file(out)) << "OUT changed";
            struct stat st;
            EXPECT_NE(0, stat(dir.file("new.dat").c_str(), &st));
        }
        // The same streams on another file are no reason to refuse.
        SCOPED_TRACE(std::string(p.name) + ", another file");
        write_file(db, db_bytes);
        write_file(csv, kCsv);
        remove(other.c_str());
        RunOptions o = with_args({"-c", kRedirections[4].line, "sh", other, p.binary});
        o.args.insert(o.args.end(), p.args.begin(), p.args.end());
        o.bcast = dir.path();
        Outcome ran = run_binary("/bin/sh", o);
        EXPECT_EQ(0, ran.status) << read_file(other);
        EXPECT_EQ(std::string::npos, read_file(other).find("is also"));
    }
}

// A file the program may write but not read (mode 0200, its owner's) can
// still be one of its streams: the report that it cannot be opened would
// land in it. Run as an unprivileged owner, since root reads any file, and
// from copies of the programs that the owner can reach.
TEST(OwnOutputEndToEnd, AFileThatCannotBeReadIsStillRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the files to an unprivileged user";
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    const std::string db = dir.file("datasets.dat"), csv = dir.file("in.csv");
    const std::string out = dir.file("out.dat");
    const Bytes db_bytes = days_with_indices(60);
    const std::vector<Program> programs = programs_in(dir, true);
    // Append only: a read-write redirection cannot be opened on such a file.
    for (const Program &p : programs) {
        for (const Redirection &r : {kRedirections[0], kRedirections[2]}) {
            SCOPED_TRACE(std::string(p.name) + ", " + r.name);
            for (const std::string &f : {db, csv, out}) {
                write_file(f, f == csv ? Bytes(kCsv, kCsv + sizeof kCsv - 1) : db_bytes);
                ASSERT_EQ(0, chown(f.c_str(), 65534, 65534));
                ASSERT_EQ(0, chmod(f.c_str(), 0200));
            }
            expect_refused(p, r, dir.path(), true);
            EXPECT_TRUE(db_bytes == read_file(db)) << "the database changed";
            EXPECT_TRUE(kCsv == read_file(csv)) << "the CSV changed";
            EXPECT_TRUE(db_bytes == read_file(out)) << "OUT changed";
        }
    }
}
