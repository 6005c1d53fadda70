// The built binary end to end: exact standard output and error, exit
// status, and the file's bytes afterwards.
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace record_format;

// The two sets differ by 3 in every slot (10 against 13, 80 against 83), so a value left uncopied
// or copied to the wrong position shows in the comparison.
static const Kp8 kOld = {{10, 20, 30, 40, 50, 60, 70, 80}};
static const Kp8 kNew = {{13, 23, 33, 43, 53, 63, 73, 83}};

// Begins with a space because it follows the last progress figure on the same line, as in
// progress_text(3) + kAccurate.
static const std::string kAccurate = " No changes made - data is accurate.\n";

TEST(EndToEnd, FilesThatCannotBeUsed) {
    TempDir dir;
    std::string db = dir.file("datasets.dat");
    // The cases run in turn on the one path `db`: setup puts something unusable there, and err is
    // the exact text wanted after the banner.
    struct Case {
        const char *name;
        std::function<void()> setup;
        // Mode bits do not hold back root, so the cases that rest on chmod ask for a run without
        // privileges.
        bool unprivileged;
        std::string err;
    } cases[] = {
        {"missing file", [] {}, false,
         "Can't Open File '" + db + "' for Reading!\nquellar: " + db +
             ": No such file or directory\n"},
        {"read-only file",
         [&] {
             write_file(db, cat_records({make_day(90, 1, 1, 1)}));
             // Reading is still allowed, so the run gets past its first open and the message
             // wanted is the one about writing. Mode 0200 in the next case does the reverse and
             // stops it at reading.
             chmod(db.c_str(), 0444);
         },
         true,
         "Can't Open File '" + db + "' for simultaneous Writing!\nquellar: " + db +
             ": Permission denied\n"},
        {"unreadable file",
         [&] {
             write_file(db, cat_records({make_day(90, 1, 1, 1)}));
             chmod(db.c_str(), 0200);
         },
         true,
         "Can't Open File '" + db + "' for Reading!\nquellar: " + db + ": Permission denied\n"},
        {"directory", [&] { mkdir(db.c_str(), 0755); }, false,
         "quellar: " + db + ": not a regular file\n"},
        {"FIFO", [&] { mkfifo(db.c_str(), 0666); }, false,
         "quellar: " + db + ": not a regular file\n"},
        {"symlink to /dev/zero", [&] { symlink("/dev/zero", db.c_str()); }, false,
         "quellar: " + db + ": not a regular file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, be it a file, FIFO, link or empty directory; a name
        // still there would make mkdir, mkfifo or symlink fail. Either call may find nothing to
        // remove, so their results are ignored.
        remove(db.c_str());
        rmdir(db.c_str());
        c.setup();
        struct stat st;
        // stat follows the link, so /dev/zero is seen as a device. Only a regular file is read
        // back: reading a FIFO with no writer would block, and /dev/zero has no end.
        bool regular = stat(db.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        Bytes before = regular ? read_file(db) : "";
        RunOptions o;
        o.bcast = dir.path();
        o.unprivileged = c.unprivileged;
        Outcome r = c.unprivileged ? run_binary(reachable_copy(dir, QUELLAR_BIN), o)
                                   : run_quellar_binary(o);
        EXPECT_EQ(1, r.status);
        // Nothing on standard output means that the refusal came before any progress was printed.
        EXPECT_EQ("", r.out);
        EXPECT_EQ(kBanner + c.err, r.err);
        if (regular) {
            EXPECT_EQ(before, read_file(db));
        }
    }
}

// Arguments change nothing: the walk is the one without them.
TEST(EndToEnd, ArgumentsAreIgnored) {
    TempDir dir;
    // Three days are too few for one record to name another 26 or 27 days earlier, so the walk has
    // nothing to correct.
    Bytes contents = cat_records(calendar_days(1990, 6, 1, 3));
    write_file(dir.file("datasets.dat"), contents);
    // A program that read its arguments would have to act on these, by printing help or refusing
    // them; the outcome below is that of an ordinary run.
    RunOptions o = with_args({"--help", "-n", "datasets.dat"});
    o.cwd = dir.path();
    o.bcast = "";
    Outcome r = run_quellar_binary(o);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner, r.err);
    EXPECT_EQ(progress_text(3) + kAccurate, r.out);
    EXPECT_EQ(contents, read_file(dir.file("datasets.dat")));
}

// BCAST names the directory of datasets.dat, used as it stands; unset or
// empty, it means the current directory. A value that names no usable
// directory touches nothing.
TEST(EndToEnd, BcastNamesTheDirectory) {
    TempDir dir;
    const std::string db = dir.file("datasets.dat");
    std::vector<DayRecord> days = calendar_days(1992, 2, 1, 60);
    // Numbers the 27-day ap from 1 to 60 so that the run has something to change. 92/02/27 is
    // record 26 and holds 27, and that is the value due to 92/02/01, 26 days earlier.
    for (size_t k = 0; k < days.size(); ++k)
        days[k] = with_27day(days[k], {}, static_cast<int>(k + 1));
    const Bytes contents = cat_records(days);
    // The last case is one character over the limit of 242 that its message states.
    struct Case {
        const char *name;
        bool file; // datasets.dat in the directory, which is also the current one
        // No value leaves BCAST unset, which is a different environment from one where it is set
        // to an empty string; both have a case.
        std::optional<std::string> bcast;
        int status;
        std::string err; // expected after the banner
    } cases[] = {
        {"ending in /", true, dir.path() + "/", 0, ""},
        {"unset, file in the current directory", true, std::nullopt, 0, ""},
        {"empty, file in the current directory", true, "", 0, ""},
        {"unset, no file in the current directory", false, std::nullopt, 1,
         "Can't Open File 'datasets.dat' for Reading!\n"
         "quellar: datasets.dat: No such file or directory\n"},
        {"naming a missing directory", true, dir.file("missing"), 1,
         "Can't Open File '" + dir.file("missing") + "/datasets.dat' for Reading!\nquellar: " +
             dir.file("missing") + "/datasets.dat: No such file or directory\n"},
        {"too long", true, std::string(243, 'x'), 1,
         "quellar: BCAST: directory name too long (at most 242 characters)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A successful case leaves a corrected file behind, so each case starts from none and
        // writes the original again if it wants one.
        remove(db.c_str());
        if (c.file)
            write_file(db, contents);
        RunOptions o;
        // The current directory is the one with the file in every case, so a run that fell back to
        // it after a bad BCAST would change the file and fail the comparison below.
        o.cwd = dir.path();
        o.bcast = c.bcast;
        Outcome r = run_quellar_binary(o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(kBanner + c.err, r.err);
        Bytes after = c.file ? read_file(db) : "";
        if (c.status == 0) {
            // Only the end of the sentence is looked for, as the number of changes is not what
            // this test is about.
            EXPECT_NE(std::string::npos, r.out.find(" changes to the database file.\n"))
                << r.out.substr(0, 200);
            EXPECT_TRUE(only_corrected_fields_differ(contents, after));
            EXPECT_NE(contents, after);
        } else {
            EXPECT_EQ("", r.out);
            EXPECT_EQ(c.file ? contents : "", after);
        }
        // A second run ends alike.
        Outcome again = run_quellar_binary(o);
        // After a success the file is already corrected and must stay as it is; after a failure
        // the same failure is due again.
        EXPECT_EQ(c.status, again.status);
        EXPECT_EQ(after, c.file ? read_file(db) : "");
    }
}

TEST(EndToEnd, OneChange) {
    TempDir dir;
    // 92/02/05 .. 92/03/02: the last, 92/03/02, names day 36 (92/02/05).
    std::vector<DayRecord> days = calendar_days(1992, 2, 5, 27);
    // Only this record can change. 92/03/02 is day 62 and 62 - 26 = 36, this day; the record
    // before it would name 92/02/04, which is not in the file.
    days[0] = make_day(92, 2, 5, 36, kOld, 9);
    days[26] = with_27day(days[26], kNew, 12);
    Bytes before = cat_records(days);
    write_file(dir.file("datasets.dat"), before);
    RunOptions o;
    o.bcast = dir.path();
    Outcome r = run_quellar_binary(o);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner, r.err);
    // The message interrupts the progress line, so the percentage is written out again after it
    // before the closing sentence.
    EXPECT_EQ(progress_text(27) + " Modifying Planetary A/K-Indices for 92/02/05...\n" +
                  "Percent Complete : 100%..." + " Made 1 changes to the database file.\n",
              r.out);
    Bytes after = read_file(dir.file("datasets.dat"));
    EXPECT_TRUE(only_corrected_fields_differ(before, after));
    DayRecord got;
    // Record 0 starts at byte 0 and takes 518 bytes, so the front of the file is the corrected
    // day.
    memcpy(got.bytes, after.data(), 518);
    EXPECT_EQ(12, planetary_ap(got));
    for (size_t i = 0; i < kKpCount; ++i)
        EXPECT_EQ(kNew.v[i], planetary_kp(got, i));

    // A second run finds the data accurate and leaves the file alone.
    Outcome again = run_quellar_binary(o);
    EXPECT_EQ(0, again.status);
    // The target now equals its source, so the comparison that led to a change finds none.
    EXPECT_EQ(progress_text(27) + kAccurate, again.out);
    EXPECT_EQ(after, read_file(dir.file("datasets.dat")));
}

TEST(EndToEnd, TrailingPieceIsLeftAloneWithAWarning) {
    TempDir dir;
    // Three records of 518 bytes and 100 more make 1654. The percentages are of the whole size and
    // cut down, not rounded: 518 / 1654 is 31.3, shown as 31, and 1554 / 1654 is 93.95, shown as
    // 93. Each redraw backs over the seven characters of the figure, its sign and the dots.
    Bytes contents = cat_records(calendar_days(1990, 6, 1, 3)) + Bytes(100, '\x1a');
    write_file(dir.file("datasets.dat"), contents);
    RunOptions o;
    o.bcast = dir.path();
    Outcome r = run_quellar_binary(o);
    // A trailing piece is a warning, not a failure: the whole records are still walked and the
    // status stays 0.
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + ("quellar: " + dir.file("datasets.dat") +
                         ": warning: last 100 bytes are not a whole record; left alone\n"),
              r.err);
    // 1554 of 1654 bytes: the field stops at 93.
    EXPECT_EQ("Percent Complete :   0%...\b\b\b\b\b\b\b 31%...\b\b\b\b\b\b\b 62%..."
              "\b\b\b\b\b\b\b 93%..." +
                  kAccurate,
              r.out);
    EXPECT_EQ(contents, read_file(dir.file("datasets.dat")));
}

TEST(EndToEnd, UnwritableStandardOutputIsAFailure) {
    TempDir dir;
    // The data needs no correction, so the output is the one thing that can fail here.
    write_file(dir.file("datasets.dat"), cat_records(calendar_days(1990, 6, 1, 3)));
    // /dev/full takes the open but refuses every write.
    RunOptions o;
    o.cwd = dir.path();
    o.bcast = "";
    o.out_file = "/dev/full";
    Outcome r = run_quellar_binary(o);
    // Buffered output may meet the refusal only when it is flushed, so status 1 needs the program
    // to notice a failure as late as that.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + std::string("quellar: standard output: No space left on device\n"), r.err);
}

// ---- the bundled indices, 1957-2025, through the companion command ----

namespace {

struct Indices {
    int kp[8];
    int ap;
};

// Reads the definitive values keyed by day number. A file that cannot be opened gives an empty
// map, which the caller meets as a size mismatch with the built database.
std::map<long, Indices> load_csv() {
    std::map<long, Indices> days;
    FILE *f = fopen(QUELLAR_CSV, "r");
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        int y, m, d;
        Indices v;
        // Only a line that yields all twelve numbers counts, three for the date, eight K and the
        // ap; a heading line converts nothing and is passed over. A repeated date would keep its
        // last line.
        if (sscanf(line, "%d-%d-%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &y, &m, &d, &v.kp[0], &v.kp[1],
                   &v.kp[2], &v.kp[3], &v.kp[4], &v.kp[5], &v.kp[6], &v.kp[7], &v.ap) == 12)
            days[day_number(y, m, d)] = v;
    }
    if (f != nullptr)
        fclose(f);
    return days;
}

// The day number of the 518-byte record at `p`, which must have that many bytes left.
long record_days(const char *p) {
    DayRecord r;
    memcpy(r.bytes, p, 518);
    int y = year(r);
    // Records hold two digits of the year. Splitting at 50 suits data from 1957 to 2025: 57
    // becomes 1957 and 25 becomes 2025.
    return day_number(y < 50 ? 2000 + y : 1900 + y, month(r), day(r));
}

} // namespace

// After one run every day whose corrected values are in the file holds
// exactly the definitive values of the CSV; nothing else has changed.
TEST(EndToEndLong, BundledSampleIsCorrectedToTheDefinitiveValues) {
    TempDir dir;
    std::string db = dir.file("datasets.dat");
    Outcome built = run_binary(QUELLAR_DB_BIN, with_args({"build", "--sample", QUELLAR_CSV, db}));
    ASSERT_EQ(0, built.status) << built.err;
    Bytes before = read_file(db);
    std::map<long, Indices> csv = load_csv();
    // One record for each day of the CSV; the lookup by day further down relies on it.
    ASSERT_EQ(csv.size() * 518, before.size());

    RunOptions o;
    o.bcast = dir.path();
    Outcome r = run_quellar_binary(o);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kBanner, r.err);
    Bytes after = read_file(db);
    // Asserted, not expected: the loop below pairs records of the two images by position and takes
    // their dates from the old one, which means nothing if other bytes moved.
    ASSERT_TRUE(only_corrected_fields_differ(before, after));

    const long cutover = day_number(1992, 3, 3);
    std::map<long, size_t> index; // day -> record number
    size_t records = before.size() / 518;
    for (size_t k = 0; k < records; ++k)
        index[record_days(before.data() + 518 * k)] = k;
    // Fewer entries than records would mean that two records share a date and one has hidden the
    // other.
    ASSERT_EQ(records, index.size());

    size_t corrected = 0, changed = 0;
    for (size_t k = 0; k < records; ++k) {
        long d = record_days(before.data() + 518 * k);
        // The day whose record carries the corrected values for `d`: 26 days later if that falls
        // before 92/03/03, else 27. 92/02/05 plus 26 is 92/03/02, before the cutover, so that is
        // its source; 92/02/06 plus 26 is 92/03/03, so its source is 92/03/04.
        long source_day = d + 26 < cutover ? d + 26 : d + 27;
        DayRecord was, now;
        memcpy(was.bytes, before.data() + 518 * k, 518);
        memcpy(now.bytes, after.data() + 518 * k, 518);
        // Counts records with any difference, to be held against the number of messages and the
        // total the program reports.
        changed += image(was) != image(now);
        auto s = index.find(source_day);
        // The last weeks of the file have no later record to correct them and must come through
        // untouched.
        if (s == index.end()) {
            EXPECT_EQ(image(was), image(now)) << "record " << k;
            continue;
        }
        DayRecord source;
        memcpy(source.bytes, before.data() + 518 * s->second, 518);
        // A first K of -1 marks a source without values. A target whose ap is above 3 must then be
        // unchanged; for a lower ap this test sets no expectation.
        if (kp_27day(source, 0) == -1) { // a day without corrected values
            if (planetary_ap(was) > 3) {
                EXPECT_EQ(image(was), image(now)) << "record " << k;
            }
            continue;
        }
        // The expected values come from the CSV and not from the source record, so the build and
        // the correction are checked together. at() throws, and so fails the test, if the day is
        // missing.
        const Indices &want = csv.at(d);
        ++corrected;
        EXPECT_EQ(want.ap, planetary_ap(now)) << "record " << k;
        for (size_t i = 0; i < kKpCount; ++i)
            EXPECT_EQ(want.kp[i], planetary_kp(now, i)) << "record " << k << " K " << i;
    }
    // Keeps the loop from passing by skipping: over nine tenths of the records must have been
    // compared with the CSV, and over a quarter must have needed a change.
    EXPECT_GT(corrected, records * 9 / 10);
    EXPECT_GT(changed, records / 4);

    size_t lines = 0;
    // Moving on by one after each match keeps find from returning the same place again.
    for (size_t at = 0;
         (at = r.out.find(" Modifying Planetary A/K-Indices for ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(changed, lines);
    EXPECT_NE(std::string::npos,
              r.out.find(" Made " + std::to_string(changed) + " changes to the database file.\n"));

    Outcome again = run_quellar_binary(o);
    EXPECT_EQ(0, again.status);
    EXPECT_EQ(progress_text(records) + kAccurate, again.out);
    EXPECT_EQ(after, read_file(db));
}

// ---- quellar-db dump ----

TEST(Dump, PrintsEveryRecordAndOnlyWholeOnes) {
    TempDir dir;
    // The two records hold kOld and kNew the opposite way round, so a dump that swapped the
    // planetary columns with the 27-day ones would fail. They also cover an ap of -1, one of three
    // digits and the year 0, printed as 00.
    DayRecord a = make_day(92, 2, 5, 36, kOld, 9, kNew, -1);
    DayRecord b = make_day(0, 1, 9, 9, kNew, 300, kOld, 12);
    const std::string header = "date,day_of_year,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap,ap_27day,"
                               "kp27_1,kp27_2,kp27_3,kp27_4,kp27_5,kp27_6,kp27_7,kp27_8\n";
    const std::string lines = "92/02/05,36,10,20,30,40,50,60,70,80,9,-1,13,23,33,43,53,63,73,83\n"
                              "00/01/09,9,13,23,33,43,53,63,73,83,300,12,10,20,30,40,50,60,70,80\n";
    struct Case {
        const char *name;
        Bytes contents;
        std::string out, err;
    } cases[] = {
        {"two records", cat_records({a, b}), header + lines, ""},
        {"empty file", "", header, ""},
        {"trailing piece", cat_records({a, b}) + Bytes(5, '\x0a'), header + lines,
         "quellar-db: " + dir.file("d.dat") +
             ": warning: last 5 bytes are not a whole record; left alone\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("d.dat"), c.contents);
        Outcome r = run_binary(QUELLAR_DB_BIN, with_args({"dump", dir.file("d.dat")}));
        // Every case ends with 0, an empty file and a trailing piece included; the latter shows
        // only on standard error.
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(Dump, ErrorsAndHelp) {
    TempDir dir;
    std::string unreadable = dir.file("secret.dat");
    write_file(unreadable, cat_records({make_day(90, 1, 1, 1)}));
    // Leaves the owner write permission only, which a reader without privileges cannot get past.
    chmod(unreadable.c_str(), 0200);
    const std::string db_copy = reachable_copy(dir, QUELLAR_DB_BIN);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool unprivileged;
        int status;
        // Only the start is held, because the usage text that follows a missing command goes on
        // past it.
        std::string err_start;
    } cases[] = {
        {"missing file",
         {"dump", dir.file("none.dat")},
         false,
         1,
         "quellar-db: " + dir.file("none.dat") + ": No such file or directory\n"},
        {"unreadable file",
         {"dump", unreadable},
         true,
         1,
         "quellar-db: " + unreadable + ": Permission denied\n"},
        {"no command", {}, false, 2, "quellar-db: no command given\nusage: quellar-db build"},
        {"help", {"--help"}, false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o;
        o.args = c.args;
        o.unprivileged = c.unprivileged;
        Outcome r = run_binary(c.unprivileged ? db_copy : std::string(QUELLAR_DB_BIN), o);
        EXPECT_EQ(c.status, r.status);
        // Position 0 means that standard error begins with the text. The empty start of the help
        // case matches whatever is there.
        EXPECT_EQ(0u, r.err.find(c.err_start)) << r.err;
        if (c.status == 0) {
            EXPECT_NE(std::string::npos, r.out.find("quellar-db dump FILE"));
        } else {
            EXPECT_EQ("", r.out);
        }
    }
}

// ---- interruption and hostile input ----

// Kills the real binary at random moments, a few dozen times over, then
// lets one run finish: the file is exactly what one uninterrupted run
// leaves.
TEST(EndToEndLong, KilledRunsThenOneCleanRunEqualOneRun) {
    TempDir dir;
    std::string db = dir.file("datasets.dat");
    Outcome built =
        run_binary(QUELLAR_DB_BIN, with_args({"build", "--sample", "--from", "1975-01-01", "--to",
                                              "2004-12-31", QUELLAR_CSV, db}));
    ASSERT_EQ(0, built.status);
    const Bytes original = read_file(db);
    RunOptions o;
    o.bcast = dir.path();
    // One uninterrupted run gives the result that the interrupted ones must reach in the end.
    ASSERT_EQ(0, run_quellar_binary(o).status);
    const Bytes reference = read_file(db);

    // The original is put back once, before the loop. Each attempt then starts from what the last
    // kill left, so partial work piles up as it would in use.
    write_file(db, original);
    // Built before the fork so that the child has nothing to allocate. The string must outlive the
    // loop, since envp points into it.
    std::string bcast = "BCAST=" + dir.path();
    char *envp[] = {bcast.data(), nullptr};
    char *argv[] = {const_cast<char *>(QUELLAR_BIN), nullptr};
    // A fixed seed gives the same delays every time; where in the pass a kill lands still depends
    // on the machine.
    unsigned seed = 20261220;
    int kills = 0, finished = 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Nearly every attempt is killed mid-pass (a run takes longer than the
    // longest delay), so a few dozen reach enough different moments.
    const int attempts = 40;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Bounds the test on a slow machine. Stopping early still leaves the count of kills to be
        // met below.
        if (now.tv_sec - start.tv_sec > 30)
            break;
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execve(argv[0], argv, envp);
            // Reached only if execve fails. _exit leaves without flushing the stdio buffers copied
            // from the parent, which would print their contents twice.
            _exit(127);
        }
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are dropped. The rest gives 0
        // to 4999 microseconds: 1234 becomes 1234000 nanoseconds, about 1.2 ms.
        struct timespec delay = {0, static_cast<long>((seed >> 8) % 5000) * 1000};
        nanosleep(&delay, nullptr);
        // SIGKILL cannot be caught, so the program gets no chance to tidy up. A run that has
        // already ended stays a zombie until waitpid, so its pid cannot have passed to another
        // process.
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        // Tells a run that the signal ended from one that finished before it came.
        if (WIFSIGNALED(status))
            ++kills;
        else
            ++finished;
        Bytes now_file = read_file(db);
        // Holds after every attempt, not just at the end: wherever the kill fell, no byte outside
        // the corrected fields may differ from the original.
        ASSERT_TRUE(only_corrected_fields_differ(original, now_file))
            << "after attempt " << attempt;
    }
    // Guards against a test that proves nothing because most runs finished before their kill.
    EXPECT_GT(kills, 20);
    Outcome last = run_quellar_binary(o);
    EXPECT_EQ(0, last.status);
    EXPECT_EQ(reference, read_file(db));
    printf("killed %d runs at random moments (%d ended first); final file as one run left it\n",
           kills, finished);
}

namespace {

// Records whose every 16-bit field takes values at the edges of the range,
// or near the edges the rules care about.
Bytes extreme_records(size_t count) {
    const int16_t values[] = {
        INT16_MIN, INT16_MIN + 1, -1,       0, 1, 3, 4, 26, 27, 92, 99, 100, 365, 366,
        367,       INT16_MAX - 1, INT16_MAX};
    // The seed is fixed because the caller expects an exact count, 388 of 400 records with an
    // impossible date. A change to the seed, the values or the order of the picks changes that
    // number.
    unsigned seed = 7;
    auto pick = [&] {
        seed = seed * 1103515245u + 12345u;
        // Uses the higher bits, which vary better than the low ones, to choose one of the 17
        // values.
        return values[(seed >> 16) % (sizeof values / sizeof values[0])];
    };
    Bytes all;
    for (size_t k = 0; k < count; ++k) {
        DayRecord r = make_day(0, 0, 0, 0);
        for (size_t at : {kDayOfYear, kMonth, kDay, kYear, kPlanetaryAp, kAp27Day})
            put_i16(r, at, pick());
        for (size_t i = 0; i < kKpCount; ++i) {
            // The eight K values are 16-bit fields side by side, hence the step of two bytes.
            put_i16(r, kPlanetaryKp + 2 * i, pick());
            put_i16(r, kKp27Day + 2 * i, pick());
        }
        all += image(r);
    }
    return all;
}

} // namespace

// Files a maintainer should never have: each ends in a clear outcome, in
// bounded time, with nothing lost.
TEST(EndToEnd, HostileInputs) {
    TempDir dir;
    std::string db = dir.file("datasets.dat");
    std::vector<DayRecord> ordered = calendar_days(1992, 2, 1, 60);
    // As in BcastNamesTheDirectory, numbered 27-day values give the run real corrections to make.
    for (size_t k = 0; k < ordered.size(); ++k)
        ordered[k] = with_27day(ordered[k], {}, static_cast<int>(k + 1));
    std::vector<DayRecord> shuffled = ordered;
    // Turns round records 10 to 39, as the end is exclusive; both ends of the file stay in order.
    std::reverse(shuffled.begin() + 10, shuffled.begin() + 40);
    std::vector<DayRecord> doubled;
    for (const DayRecord &r : ordered) {
        // Puts each record next to its copy, 120 in all, so every date names two records.
        doubled.push_back(r);
        doubled.push_back(r);
    }
    struct Case {
        const char *name;
        Bytes contents;
        std::string err; // expected after the banner
    } cases[] = {
        {"empty", "", ""},
        {"one byte", "x",
         "quellar: " + db + ": warning: last 1 byte is not a whole record; left alone\n"},
        {"517 bytes", Bytes(517, '\x1a'),
         "quellar: " + db + ": warning: last 517 bytes are not a whole record; left alone\n"},
        {"whole file and a trailing piece", cat_records(ordered) + Bytes(300, '\n'),
         "quellar: " + db + ": warning: last 300 bytes are not a whole record; left alone\n"},
        {"records out of date order", cat_records(shuffled), ""},
        {"duplicate dates", cat_records(doubled), ""},
        {"fields at the extremes", extreme_records(400),
         "quellar: " + db +
             ": warning: 388 records have an impossible date and name no day; the first is "
             "record 0 at byte 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(db, c.contents);
        RunOptions o;
        o.bcast = dir.path();
        Outcome r = run_quellar_binary(o);
        EXPECT_EQ(0, r.status);
        // Asserted because the next line cuts the banner off by its length, which needs it to be
        // there.
        ASSERT_EQ(0u, r.err.find(kBanner));
        EXPECT_EQ(c.err, r.err.substr(strlen(kBanner)));
        // Either ending will do: what matters for such files is that the run reaches its closing
        // sentence, not how much it changed.
        bool reported = r.out.find(" No changes made - data is accurate.\n") != std::string::npos ||
                        r.out.find(" changes to the database file.\n") != std::string::npos;
        EXPECT_TRUE(reported) << r.out.substr(0, 200);
        Bytes after = read_file(db);
        EXPECT_TRUE(only_corrected_fields_differ(c.contents, after));
        // A second run over the result is as safe, and ends as cleanly.
        Outcome again = run_quellar_binary(o);
        EXPECT_EQ(0, again.status);
        // Compared with the original contents again, not with the first result, so two runs
        // together may still touch only the corrected fields.
        EXPECT_TRUE(only_corrected_fields_differ(c.contents, read_file(db)));
    }
}
