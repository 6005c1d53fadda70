// The maintainer's cycle end to end, on GFZ-form lines written for it: a
// database whose newest days hold a nowcast's preliminary values, a newer
// release in which they are definitive and differ, then compare, carry,
// quellar, compare and carry again, each run as the real binary.
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

using namespace record_format;

namespace {

constexpr size_t kDefinitive = 40;  // days 0..39: definitive in both releases
constexpr size_t kPreliminary = 12; // days 40..51: preliminary, then definitive and other
constexpr size_t kDays = 82;        // 30 more, so that the carriers of 40..51 are in the file
constexpr size_t kLag = 27;         // the lag of every day after 1992-03-03

struct Values {
    Kp8 kp;
    int ap;
};

// Each day's definitive values, on the Kp scale.
Values definitive(size_t i) {
    static const int16_t scale[] = {0, 3, 7, 10, 13, 17, 20, 23, 27, 30};
    Values v;
    for (size_t j = 0; j < 8; ++j)
        v.kp.v[j] = scale[(i * 3 + j) % 10];
    v.ap = 3 + static_cast<int>(i % 20);
    return v;
}

// What the nowcast gave for days 40..51: one Kp a step off, the Ap by one.
Values nowcast(size_t i) {
    Values v = definitive(i);
    if (i < kDefinitive || i >= kDefinitive + kPreliminary)
        return v;
    int16_t &k = v.kp.v[i % 8];
    k = static_cast<int16_t>(k == 30 ? 27 : k % 10 == 3 ? k + 4 : k + 3);
    v.ap += 1;
    return v;
}

const std::vector<CivilDay> &days() {
    static const std::vector<CivilDay> d = calendar(2024, 1, 1, kDays);
    return d;
}

std::string gfz_day(const CivilDay &c, const Values &v, char flag) {
    char date[16];
    snprintf(date, sizeof date, "%04d %02d %02d", c.year, c.month, c.day);
    std::vector<std::string> kp;
    for (int16_t k : v.kp.v)
        kp.push_back(gfz_kp(k));
    return gfz_line(date, kp, std::to_string(v.ap), flag);
}

// GFZ's since-1932 file as a maintainer has it: it begins in 1932, which
// the database cannot hold; `newer` is the release in which days 40..51
// have become definitive, else they are the nowcast's, preliminary. Days
// 52 on are preliminary in both.
std::string release(bool newer) {
    std::string text = gfz_header();
    for (int d = 1; d <= 3; ++d)
        text += gfz_day({1932, 1, d, d}, definitive(0), '2');
    for (size_t i = 0; i < kDays; ++i) {
        bool settled = i < kDefinitive || (newer && i < kDefinitive + kPreliminary);
        text += gfz_day(days()[i], newer ? definitive(i) : nowcast(i), settled ? '2' : '0');
    }
    return text;
}

// The database that build makes of the older release, from 2024-01-01:
// each day's own indices the release's, and each record's 27-day fields
// its target's values as built (the nowcast's, for a day still
// preliminary); the first 27 records name days the release lacks and carry
// the no-value markers.
Bytes faithful_database() {
    TempDir dir;
    const std::string in = dir.file("older.txt"), out = dir.file("built.dat");
    write_file(in, release(false));
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args({"build", "--from", "2024-01-01", in, out}));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    return read_file(out);
}

std::string values_text(const Values &v) {
    std::string s;
    for (int16_t k : v.kp.v)
        s += "," + std::to_string(k);
    return s + "," + std::to_string(v.ap);
}

std::string record_start(size_t i) {
    const CivilDay &c = days()[i];
    char text[64];
    snprintf(text, sizeof text, "%zu,%02d/%02d/%02d,%d", i, c.year % 100, c.month, c.day,
             c.day_of_year);
    return text;
}

std::string full_date(size_t i) {
    const CivilDay &c = days()[i];
    char text[16];
    snprintf(text, sizeof text, ",%04d-%02d-%02d", c.year, c.month, c.day);
    return text;
}

std::string names(const std::string &prefix, const std::string &kp, const std::string &ap) {
    std::string s;
    for (int i = 1; i <= 8; ++i)
        s += "," + prefix + kp + std::to_string(i);
    return s + "," + prefix + ap;
}

const std::string kCompareHeader = "record,date,day_of_year,full_date,status" +
                                   names("", "kp", "ap") + names("input_", "kp", "ap") + "\n";
const std::string kCarryHeader = "record,date,day_of_year,target_date" +
                                 names("", "kp27_", "ap_27day") +
                                 names("new_", "kp27_", "ap_27day") + "\n";
const std::string kLeftOut = "quellar-db: 3 rows dated outside 1950-2049 left out\n";

std::string compare_summary(int equal, int to_carry) {
    return "compare: 82 days compared, " + std::to_string(equal) + " equal, 0 preliminary and " +
           std::to_string(to_carry) +
           " definitive differ; 0 database days not in the INPUTs; of the definitive: 0 carried "
           "already (the next quellar corrects them), " +
           std::to_string(to_carry) +
           " to carry, 0 await a carrier, 0 kept off by the skip rule, 0 out of the search's "
           "reach (quellar-db check says why)\n";
}

Outcome quellar_db(const std::vector<std::string> &args) {
    return run_binary(QUELLAR_DB_BIN, with_args(args));
}

} // namespace

TEST(ReleaseCycle, CompareCarryQuellarCompareCarry) {
    TempDir dir;
    const std::string older = dir.file("older.txt"), newer = dir.file("newer.txt");
    const std::string db = dir.file("datasets.dat");
    write_file(older, release(false));
    write_file(newer, release(true));
    const Bytes built = faithful_database();
    write_file(db, built);
    RunOptions quellar;
    quellar.bcast = dir.path();
    // A faithful database: the pass has nothing to do.
    Outcome pass = run_quellar_binary(quellar);
    ASSERT_EQ(0, pass.status) << pass.err;
    ASSERT_NE(std::string::npos, pass.out.find(" No changes made - data is accurate.\n"));
    ASSERT_EQ(built, read_file(db));

    // compare lists exactly the days that were preliminary.
    std::string rows;
    for (size_t i = kDefinitive; i < kDefinitive + kPreliminary; ++i)
        rows += record_start(i) + full_date(i) + ",definitive" + values_text(nowcast(i)) +
                values_text(definitive(i)) + "\n";
    Outcome compared = quellar_db({"compare", newer, db});
    EXPECT_EQ(1, compared.status);
    EXPECT_EQ(kCompareHeader + rows, compared.out);
    EXPECT_EQ(kLeftOut + compare_summary(70, 12), compared.err);
    // Merged by status, the older release changes nothing, in either order.
    for (const auto &inputs : {std::vector<std::string>{older, newer}, {newer, older}}) {
        Outcome merged = quellar_db({"compare", inputs[0], inputs[1], db});
        EXPECT_EQ(compared.status, merged.status);
        EXPECT_EQ(compared.out, merged.out);
    }

    // carry writes exactly their carriers, and only their 27-day fields.
    std::string carried;
    for (size_t i = kDefinitive; i < kDefinitive + kPreliminary; ++i)
        carried += record_start(i + kLag) + full_date(i) + values_text(nowcast(i)) +
                   values_text(definitive(i)) + "\n";
    Outcome carry = quellar_db({"carry", newer, db});
    EXPECT_EQ(0, carry.status) << carry.err;
    EXPECT_EQ(kCarryHeader + carried, carry.out);
    EXPECT_EQ(kLeftOut + "carry wrote 12 carriers\n", carry.err);
    const Bytes after_carry = read_file(db);
    ASSERT_EQ(built.size(), after_carry.size());
    std::set<size_t> changed_records;
    for (size_t at : differing_bytes(built, after_carry)) {
        size_t in = at % kRecordSize;
        EXPECT_TRUE((in >= 280 && in < 282) || (in >= 284 && in < 300)) << "byte " << at;
        changed_records.insert(at / kRecordSize);
    }
    std::set<size_t> carriers;
    for (size_t i = kDefinitive; i < kDefinitive + kPreliminary; ++i) {
        carriers.insert(i + kLag);
        DayRecord r;
        memcpy(r.bytes, after_carry.data() + (i + kLag) * kRecordSize, kRecordSize);
        Values want = definitive(i);
        EXPECT_EQ(want.ap, ap_27day(r));
        for (size_t j = 0; j < 8; ++j)
            EXPECT_EQ(want.kp.v[j], kp_27day(r, j));
    }
    EXPECT_EQ(carriers, changed_records);

    // quellar makes exactly those changes.
    pass = run_quellar_binary(quellar);
    EXPECT_EQ(0, pass.status) << pass.err;
    EXPECT_NE(std::string::npos, pass.out.find(" Made 12 changes to the database file.\n"));
    const Bytes after_pass = read_file(db);
    std::set<size_t> corrected;
    for (size_t at : differing_bytes(after_carry, after_pass)) {
        size_t in = at % kRecordSize;
        EXPECT_TRUE(in >= kCorrectedBegin && in < kCorrectedEnd) << "byte " << at;
        corrected.insert(at / kRecordSize);
    }
    std::set<size_t> preliminary_days;
    for (size_t i = kDefinitive; i < kDefinitive + kPreliminary; ++i)
        preliminary_days.insert(i);
    EXPECT_EQ(preliminary_days, corrected);

    // compare now finds every day right.
    compared = quellar_db({"compare", newer, db});
    EXPECT_EQ(0, compared.status);
    EXPECT_EQ(kCompareHeader, compared.out);
    EXPECT_EQ(kLeftOut + compare_summary(82, 0), compared.err);

    // A second carry writes nothing.
    carry = quellar_db({"carry", newer, db});
    EXPECT_EQ(0, carry.status);
    EXPECT_EQ(kCarryHeader, carry.out);
    EXPECT_EQ(kLeftOut + "carry wrote no carrier\n", carry.err);
    EXPECT_EQ(after_pass, read_file(db));
}

// Kills carry at random moments, a few dozen times over, then lets one run
// finish: after every kill each carrier holds its old 27-day fields or its
// new ones, nothing else has changed, and the file ends as one
// uninterrupted carry leaves it.
// New days appended as the manual shows, built from the files the database
// was built from with --from the first of them: each new record carries its
// target day's values, so the pass changes nothing. Built from a file that
// lacks those target days, they carry the no-value markers, which the pass,
// meeting the day in the file they were appended to, copies over a day
// whose A is 3 or less (2024-01-21 here).
TEST(ReleaseCycle, AppendedDaysCarryTheirTargetsWhenBuiltFromTheSameFiles) {
    TempDir dir;
    const std::string older = dir.file("older.txt"), tail = dir.file("tail.txt");
    write_file(older, release(false));
    std::string tail_text = gfz_header();
    for (size_t i = 47; i < kDays; ++i)
        tail_text += gfz_day(days()[i], nowcast(i), '0');
    write_file(tail, tail_text);
    const std::string db = dir.file("datasets.dat"), head = dir.file("head.dat");
    Outcome built =
        quellar_db({"build", "--from", "2024-01-01", "--to", "2024-02-16", older, head});
    ASSERT_EQ(0, built.status) << built.err;
    struct Case {
        const char *name;
        std::string input;
        std::string says;
    } cases[] = {
        {"from the same files", older, " No changes made - data is accurate.\n"},
        {"from a file without the target days", tail, "Made 1 changes to the database file.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string added = dir.file("added.dat");
        remove(added.c_str());
        Outcome more = quellar_db({"build", "--from", "2024-02-17", c.input, added});
        ASSERT_EQ(0, more.status) << more.err;
        write_file(db, read_file(head) + read_file(added));
        RunOptions quellar;
        quellar.bcast = dir.path();
        Outcome pass = run_quellar_binary(quellar);
        EXPECT_EQ(0, pass.status) << pass.err;
        const std::string &out = pass.out;
        EXPECT_EQ(c.says, out.substr(out.size() - c.says.size())) << out;
    }
}

TEST(ReleaseCycleLong, KilledCarriesLeaveEachCarrierOldOrNew) {
    TempDir dir;
    const std::string input = dir.file("release.csv"), db = dir.file("datasets.dat");
    const size_t count = 16000;
    const std::vector<CivilDay> span = calendar(1993, 1, 1, count);
    std::string csv = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n";
    for (size_t i = 0; i < count; ++i) {
        char date[16];
        snprintf(date, sizeof date, "%04d-%02d-%02d", span[i].year, span[i].month, span[i].day);
        csv += date + values_text(definitive(i)) + "\n";
    }
    write_file(input, csv);
    // Every carrier holds zeros, which no day of the release has.
    const Bytes original = cat_records(calendar_days(1993, 1, 1, count));
    write_file(db, original);
    ASSERT_EQ(0, quellar_db({"carry", input, db}).status);
    const Bytes reference = read_file(db);
    ASSERT_NE(original, reference);

    write_file(db, original);
    std::vector<std::string> words = {QUELLAR_DB_BIN, "carry", input, db};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    unsigned seed = 20261221;
    int kills = 0, finished = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        seed = seed * 1103515245u + 12345u;
        struct timespec delay = {0, static_cast<long>((seed >> 8) % 20000) * 1000};
        nanosleep(&delay, nullptr);
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        (WIFSIGNALED(status) ? kills : finished)++;
        const Bytes now = read_file(db);
        ASSERT_EQ(original.size(), now.size());
        for (size_t at = 0; at < now.size(); at += kRecordSize) {
            Bytes record = now.substr(at, kRecordSize);
            ASSERT_TRUE(record == original.substr(at, kRecordSize) ||
                        record == reference.substr(at, kRecordSize))
                << "record " << at / kRecordSize << " after attempt " << attempt;
        }
    }
    EXPECT_GT(kills, 20);
    Outcome last = quellar_db({"carry", input, db});
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_EQ(reference, read_file(db));
    printf("killed %d carries at random moments (%d ended first); each carrier old or new\n", kills,
           finished);
}

// What carry and compare refuse, and carry's stop when its rows cannot be
// shown: the real binary's status, its messages, and the file untouched.
TEST(ReleaseCycle, RefusalsLeaveTheFileAsItWas) {
    TempDir dir;
    const std::string input = dir.file("newer.txt"), db = dir.file("datasets.dat");
    const std::string zeros = dir.file("zeros.dat"), missing = dir.file("missing.dat");
    write_file(input, release(true));
    const Bytes built = faithful_database();
    write_file(db, built);
    write_file(zeros, Bytes(3 * kRecordSize, '\0'));
    for (const char *command : {"carry", "compare"}) {
        const std::string c = command;
        const std::string usage = "usage: quellar-db " + c + " INPUT... FILE\n";
        struct Case {
            std::vector<std::string> args;
            int status;
            std::string err;
        } cases[] = {
            {{c}, 2, "quellar-db: " + c + ": no INPUT and no FILE named\n" + usage},
            {{c, input},
             2,
             "quellar-db: " + c + ": no FILE named after INPUT '" + input + "'\n" + usage},
            {{c, "--to", input, db}, 2, "quellar-db: " + c + ": unknown option '--to'\n" + usage},
            {{c, input, input}, 1, kLeftOut + "quellar-db: " + input + ": is one of the INPUTs\n"},
            {{c, input, zeros},
             1,
             kLeftOut + "quellar-db: " + zeros +
                 ": no record holds a date: 3 records of zero bytes\n"},
            {{c, input, missing},
             1,
             kLeftOut + "quellar-db: " + missing + ": No such file or directory\n"},
            {{c, missing, db}, 1, "quellar-db: " + missing + ": No such file or directory\n"},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(c + " " + std::to_string(k.args.size()) + " words: " + k.err);
            Outcome r = quellar_db(k.args);
            EXPECT_EQ(k.status, r.status);
            EXPECT_EQ("", r.out);
            EXPECT_EQ(k.err, r.err);
            EXPECT_EQ(built, read_file(db));
        }
    }
    // Standard output that takes nothing: carry writes no carrier, since its
    // rows are the only record of the values it replaces.
    RunOptions full = with_args({"carry", input, db});
    full.out_file = "/dev/full";
    Outcome r = run_binary(QUELLAR_DB_BIN, full);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kLeftOut + "quellar-db: standard output: No space left on device\n", r.err);
    EXPECT_EQ(built, read_file(db));
    // A file this user may only read: compare reads it, carry is refused.
    chmod(db.c_str(), 0444);
    RunOptions reader = with_args({"compare", input, db});
    reader.unprivileged = true;
    r = run_binary(QUELLAR_DB_BIN, reader);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kLeftOut + compare_summary(70, 12), r.err);
    reader.args[0] = "carry";
    r = run_binary(QUELLAR_DB_BIN, reader);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kLeftOut + "quellar-db: " + db + ": Permission denied\n", r.err);
    EXPECT_EQ(built, read_file(db));
}

// FILE on standard output or standard error, as a shell redirection puts
// it: refused before the INPUTs are read, so that not even their line on
// standard error lands in it, and said on the other stream.
TEST(ReleaseCycle, AFileThatIsAStandardStreamIsRefusedFirst) {
    TempDir dir;
    const std::string input = dir.file("newer.txt"), db = dir.file("datasets.dat");
    write_file(input, release(true));
    const Bytes built = faithful_database();
    for (const char *command : {"carry", "compare"})
        for (bool out : {true, false}) {
            SCOPED_TRACE(std::string(command) + (out ? " >>" : " 2>>"));
            write_file(db, built);
            RunOptions o = with_args(
                {"-c",
                 out ? "f=$1; shift; exec \"$@\" >>\"$f\"" : "f=$1; shift; exec \"$@\" 2>>\"$f\"",
                 "sh", db, QUELLAR_DB_BIN, command, input, db});
            Outcome r = run_binary("/bin/sh", o);
            EXPECT_EQ(1, r.status);
            const std::string said = "quellar-db: " + db + ": is also ";
            EXPECT_EQ(out ? "" : said + "standard error\n", r.out);
            EXPECT_EQ(out ? said + "standard output\n" : "", r.err);
            EXPECT_TRUE(built == read_file(db)) << "the database changed";
        }
}
