// quellar-db preview through its binary: on every fixture its rows are
// exactly the records that a real run of quellar on a copy then changes,
// with the same values, its count is the count that run reports, its
// warnings are the run's, and the file itself is left untouched.
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace record_format;

namespace {

const char kHeader[] = "record,date,day_of_year,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap,"
                       "new_kp1,new_kp2,new_kp3,new_kp4,new_kp5,new_kp6,new_kp7,new_kp8,new_ap\n";

// A modification time that no write made now could leave in place.
const struct timespec kOldTime = {981173045, 123456789};

DayRecord record_at(const Bytes &file, size_t k) {
    DayRecord r;
    memcpy(r.bytes, file.data() + k * kRecordSize, kRecordSize);
    return r;
}

Bytes records(const Bytes &file, size_t from, size_t to) {
    return file.substr(from * kRecordSize, (to - from) * kRecordSize);
}

std::string indices_csv(const DayRecord &r) {
    std::string s;
    for (size_t i = 0; i < kKpCount; ++i)
        s += "," + std::to_string(planetary_kp(r, i));
    return s + "," + std::to_string(planetary_ap(r));
}

// What the preview must print on standard output, read off a real run: one
// row for each whole record the run left different.
std::string rows_of_run(const Bytes &before, const Bytes &after) {
    std::string s = kHeader;
    for (size_t k = 0; k < before.size() / kRecordSize; ++k) {
        DayRecord was = record_at(before, k), now = record_at(after, k);
        if (image(was) == image(now))
            continue;
        char date[64];
        snprintf(date, sizeof date, "%zu,%02d/%02d/%02d,%d", k, year(was), month(was), day(was),
                 day_of_year(was));
        s += date + indices_csv(was) + indices_csv(now) + "\n";
    }
    return s;
}

// The preview's last line on standard error: the count the run reported.
std::string count_of_run(const std::string &run_out) {
    const std::string made = " Made ";
    size_t at = run_out.rfind(made);
    if (run_out.size() >= 37 &&
        run_out.compare(run_out.size() - 37, 37, " No changes made - data is accurate.\n") == 0)
        return "quellar would make no changes\n";
    EXPECT_NE(std::string::npos, at) << "the run reported no count";
    if (at == std::string::npos)
        return "";
    long n = std::stol(run_out.substr(at + made.size()));
    return "quellar would make " + std::to_string(n) + (n == 1 ? " change\n" : " changes\n");
}

// The run's messages on standard error after its banner, as the preview
// words them: about `file` instead of the path the run opened.
std::string messages_of_run(const std::string &run_err, const std::string &run_path,
                            const std::string &file) {
    EXPECT_EQ(0u, run_err.find(kBanner));
    const std::string rest = run_err.substr(std::min(run_err.size(), strlen(kBanner)));
    std::string s;
    const std::string own = "quellar: " + run_path + ": ";
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find('\n', at);
        std::string line = rest.substr(at, end - at);
        at = end + 1;
        EXPECT_EQ(0u, line.find(own)) << line;
        s += "quellar-db: " + file + ": " + line.substr(own.size()) + "\n";
    }
    return s;
}

// Large texts and files are compared by their first difference: a failure
// then names it, instead of printing megabytes.
void expect_same(const std::string &expected, const std::string &got, const char *what) {
    if (expected == got)
        return;
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    line_start = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
    auto line_at = [line_start](const std::string &s) {
        return line_start >= s.size() ? std::string("(end)")
                                      : s.substr(line_start, s.find('\n', line_start) - line_start);
    };
    ADD_FAILURE() << what << " differ from byte " << at << " (sizes " << expected.size() << " and "
                  << got.size() << ")\n  expected: " << line_at(expected)
                  << "\n  got:      " << line_at(got);
}

struct Stamp {
    Bytes bytes;
    struct stat st;
};

Stamp stamp(const std::string &path) {
    Stamp s;
    s.bytes = read_file(path);
    EXPECT_EQ(0, stat(path.c_str(), &s.st));
    return s;
}

void expect_untouched(const Stamp &was, const std::string &path) {
    Stamp now = stamp(path);
    expect_same(was.bytes, now.bytes, "the file's bytes");
    EXPECT_EQ(was.st.st_size, now.st.st_size);
    EXPECT_EQ(was.st.st_mtim.tv_sec, now.st.st_mtim.tv_sec);
    EXPECT_EQ(was.st.st_mtim.tv_nsec, now.st.st_mtim.tv_nsec);
}

// Writes `db` to `path` with an old modification time, so that any write
// to it, however soon, would show.
void place(const std::string &path, const Bytes &db) {
    write_file(path, db);
    struct timespec times[2] = {kOldTime, kOldTime};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// Previews `db` as `name` in a directory of its own, then runs quellar on a
// copy, and checks the one against the other. Returns the rows shown.
size_t preview_equals_run(const Bytes &db, const std::string &name = "under test.db") {
    TempDir dir, copy;
    const std::string file = dir.file(name);
    place(file, db);
    const Stamp was = stamp(file);
    Outcome shown = run_binary(QUELLAR_DB_BIN, with_args({"preview", file}));
    expect_untouched(was, file);

    write_file(copy.file("datasets.dat"), db);
    RunOptions o;
    o.bcast = copy.path();
    Outcome run = run_quellar_binary(o);
    const Bytes after = read_file(copy.file("datasets.dat"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(only_corrected_fields_differ(db, after));

    EXPECT_EQ(0, shown.status) << shown.err;
    const std::string expected = rows_of_run(db, after);
    expect_same(expected, shown.out, "the rows");
    EXPECT_EQ(messages_of_run(run.err, copy.file("datasets.dat"), file) + count_of_run(run.out),
              shown.err);
    return static_cast<size_t>(std::count(expected.begin(), expected.end(), '\n')) - 1;
}

Bytes built(const std::vector<std::string> &options) {
    TempDir dir;
    std::vector<std::string> args = {"build", "--sample"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file("built.dat"));
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args(args));
    EXPECT_EQ(0, r.status) << r.err;
    return read_file(dir.file("built.dat"));
}

const Bytes &sample() {
    static const Bytes bytes = built({QUELLAR_CSV});
    return bytes;
}

// Record `k` with other 27-day values: following the record itself, it
// rewrites the target that the record has just corrected.
Bytes with_other_corrections(const Bytes &db, size_t k) {
    DayRecord r = record_at(db, k);
    Kp8 kp27;
    for (size_t i = 0; i < kKpCount; ++i)
        kp27.v[i] = static_cast<int16_t>(kp_27day(r, i) + 1);
    return image(with_27day(r, kp27, ap_27day(r) + 1));
}

} // namespace

TEST(PreviewLong, EqualsARealRunOnTheBundledAndGappySamples) {
    struct Case {
        const char *name;
        std::vector<std::string> build;
        size_t min_rows;
    } cases[] = {
        {"bundled sample", {QUELLAR_CSV}, 8000},
        {"no 31 December", {"--skip", "12-31", QUELLAR_CSV}, 8000},
        {"no 29 February", {"--skip", "02-29", QUELLAR_CSV}, 8000},
        {"no 26 March, around the cut-over",
         {"--from", "1991-01-01", "--to", "1993-12-31", "--skip", "03-26", QUELLAR_CSV},
         300},
        {"synthetic century", {"--synthetic", "--from", "1950-01-01", "--to", "2049-12-31"}, 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(preview_equals_run(built(c.build)), c.min_rows);
    }
}

TEST(PreviewLong, EqualsARealRunOnHostileFiles) {
    const Bytes &s = sample();
    const size_t n = s.size() / kRecordSize;
    Bytes zeroed = s;
    for (size_t k : {size_t{530}, size_t{10000}, n - 1})
        zeroed.replace(k * kRecordSize, kRecordSize, Bytes(kRecordSize, '\0'));
    // A stretch of days 26 days back runs out of order, so that rewrites
    // land ahead of the reader and are read again as sources.
    Bytes swapped = records(s, 0, 1000) + records(s, 5000, 5400) + records(s, 1400, 5000) +
                    records(s, 1000, 1400) + records(s, 5400, n);
    Bytes reversed = records(s, 0, 8000);
    for (size_t k = 8400; k > 8000; --k)
        reversed += records(s, k - 1, k);
    reversed += records(s, 8400, n);
    // Each day twice, the second time correcting its target otherwise.
    Bytes twice;
    for (size_t k = 0; k < 3000; ++k) {
        twice += records(s, k, k + 1);
        twice += with_other_corrections(s, k);
    }
    Bytes repeated = records(s, 0, 6100) + records(s, 6000, 6100) + records(s, 6100, n);

    // Extremes: 16-bit bounds in every index, the century's turn, years no
    // two-digit date holds, day 366.
    std::vector<DayRecord> days = corrected_days(1999, 11, 1, 140);
    for (size_t j = 0; j < days.size(); ++j) {
        DayRecord &d = days[j];
        for (size_t i = 0; i < kKpCount; ++i) {
            if (j % 3 == 0)
                put_i16(d, kKp27Day + 2 * i, i % 2 ? INT16_MAX : INT16_MIN);
            if (j % 4 == 0)
                set_planetary_kp(d, i, i % 2 ? INT16_MIN : INT16_MAX);
        }
        if (j % 5 == 0)
            put_i16(d, kAp27Day, j % 10 == 0 ? INT16_MIN : INT16_MAX);
        if (j % 6 == 0)
            set_planetary_ap(d, j % 12 == 0 ? INT16_MAX : INT16_MIN);
    }
    for (int y : {INT16_MAX, INT16_MIN, -1, 100}) {
        std::vector<DayRecord> odd = corrected_days(1990, 12, 1, 31);
        for (DayRecord &d : odd)
            put_i16(d, kYear, static_cast<int16_t>(y));
        days.insert(days.end(), odd.begin(), odd.end());
    }
    days.push_back(make_day(99, 12, 31, 366, {}, 0, {{1, 2, 3, 4, 5, 6, 7, 8}}, 9));
    const Bytes extremes = cat_records(days);

    // The same day three times: its target is rewritten, then rewritten
    // back to the values it held, so the run counts two changes and leaves
    // the record as it was.
    std::vector<DayRecord> back = calendar_days(1992, 2, 5, 27);
    back[0] = make_day(92, 2, 5, 36, {{1, 2, 3, 4, 5, 6, 7, 8}}, 9);
    DayRecord same = back[26];
    for (int values : {0, 1, 0}) {
        Kp8 kp27;
        for (size_t i = 0; i < kKpCount; ++i)
            kp27.v[i] = static_cast<int16_t>(static_cast<int>(i) + 1 + values);
        back.push_back(with_27day(same, kp27, 9 + values));
    }
    back.erase(back.begin() + 26);

    // A target corrected, then read again from the file once its block
    // has long left the cache: the search for a later copy of its source
    // starts at it (no search moved on meanwhile), and must see it already
    // corrected; a copy with other values then corrects it again.
    std::vector<DayRecord> late = corrected_days(1990, 1, 1, 60);
    const DayRecord source = late.back();
    late.insert(late.end(), 700, DayRecord{});
    late.push_back(source);
    DayRecord other = source;
    put_i16(other, kAp27Day, static_cast<int16_t>(ap_27day(source) + 1));
    late.push_back(other);

    struct Case {
        const char *name;
        Bytes db;
        size_t min_rows;
    } cases[] = {
        {"zeroed records", zeroed, 8000},
        {"stretches swapped", swapped, 7000},
        {"a year reversed", reversed, 7000},
        {"every day twice, corrected two ways", twice, 900},
        {"a hundred days repeated", repeated, 8000},
        {"trailing piece", records(s, 0, 2000) + Bytes(300, '\x1a'), 600},
        {"one byte more", records(s, 0, 2000) + Bytes(1, '\0'), 600},
        {"fields at extremes", extremes, 50},
        {"rewritten back to what it held", cat_records(back), 0},
        {"a target read again after its block left the cache", cat_records(late), 30},
        {"all bytes 0xFF", Bytes(200 * kRecordSize, '\xff'), 0},
        {"all bytes zero", Bytes(200 * kRecordSize, '\0'), 0},
        {"shorter than a record", Bytes(517, '\x01'), 0},
        {"empty", Bytes(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(preview_equals_run(c.db), c.min_rows);
    }
}

// Seeded random damage to a few years of days: records swapped, repeated
// with other corrections, zeroed, dropped or given extreme values.
TEST(PreviewLong, EqualsARealRunOnRandomlyDamagedFiles) {
    const std::vector<DayRecord> base = corrected_days(1991, 11, 1, 500);
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<DayRecord> days = base;
        auto any = [&] { return std::uniform_int_distribution<size_t>(0, days.size() - 1)(rng); };
        for (int m = 0; m < 40; ++m) {
            size_t k = any();
            switch (rng() % 5) {
            case 0:
                std::swap(days[k], days[any()]);
                break;
            case 1: {
                DayRecord again = days[k];
                put_i16(again, kAp27Day, static_cast<int16_t>(rng()));
                put_i16(again, kKp27Day + 2 * (rng() % kKpCount), static_cast<int16_t>(rng()));
                days.insert(days.begin() + static_cast<long>(k), again);
                break;
            }
            case 2:
                memset(days[k].bytes, 0, kRecordSize);
                break;
            case 3:
                days.erase(days.begin() + static_cast<long>(k));
                break;
            default:
                set_planetary_ap(days[k], rng() % 2 ? INT16_MIN : INT16_MAX);
                put_i16(days[k], kAp27Day, rng() % 2 ? INT16_MIN : INT16_MAX);
                break;
            }
        }
        Bytes db = cat_records(days);
        if (seed % 3 == 0)
            db += Bytes(seed * 7, '\x0a');
        EXPECT_GT(preview_equals_run(db), 0u);
    }
}

// The file named is the file read, whatever its name or BCAST says; a
// database in BCAST's directory is neither read nor touched.
TEST(Preview, ReadsTheFileNamedAndNoOther) {
    TempDir decoy_dir, dir;
    const Bytes decoy = cat_records(corrected_days(1990, 1, 1, 200));
    place(decoy_dir.file("datasets.dat"), decoy);
    const Stamp decoy_was = stamp(decoy_dir.file("datasets.dat"));
    const Bytes db = cat_records(corrected_days(1995, 6, 1, 100));
    TempDir copy;
    write_file(copy.file("datasets.dat"), db);
    RunOptions run;
    run.bcast = copy.path();
    Outcome real = run_quellar_binary(run);
    ASSERT_EQ(0, real.status);
    const std::string expected = rows_of_run(db, read_file(copy.file("datasets.dat")));
    const std::string count = count_of_run(real.out);

    struct Case {
        const char *name;
        std::string file;
        std::string argument;
    } cases[] = {
        {"datasets.dat in the current directory", dir.file("datasets.dat"), "datasets.dat"},
        {"another name, relative", dir.file("other.bin"), "./other.bin"},
        {"a path longer than BCAST may be",
         dir.file(std::string(200, 'd')) + "/" + std::string(200, 'f'),
         dir.file(std::string(200, 'd')) + "/" + std::string(200, 'f')},
    };
    mkdir(dir.file(std::string(200, 'd')).c_str(), 0755);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        place(c.file, db);
        const Stamp was = stamp(c.file);
        RunOptions o = with_args({"preview", c.argument});
        o.cwd = dir.path();
        o.bcast = decoy_dir.path();
        Outcome r = run_binary(QUELLAR_DB_BIN, o);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(count, r.err);
        expect_same(expected, r.out, "the rows");
        expect_untouched(was, c.file);
        expect_untouched(decoy_was, decoy_dir.file("datasets.dat"));
    }
}

// preview and check follow the searches as the pass reading one record at
// a time makes them, through the cache, on a file whose block holds a year
// out of order (see year_out_of_order_in_a_block): preview shows the
// records that pass rewrites, and check says that one search misses a day
// the file holds, that of day 51, and no other.
TEST(Preview, AndCheckFollowTheSearchesThroughABlockHoldingAYearOutOfOrder) {
    const Bytes db = cat_records(year_out_of_order_in_a_block());
    TempDir copy;
    write_file(copy.file("datasets.dat"), db);
    InProcessRun run = run_in_process(copy.path(), {}, Reads::record_at_a_time);
    ASSERT_EQ(0, run.status) << run.err;
    const Bytes after = read_file(copy.file("datasets.dat"));

    TempDir dir;
    place(dir.file("d.dat"), db);
    const Stamp was = stamp(dir.file("d.dat"));
    Outcome shown = run_binary(QUELLAR_DB_BIN, with_args({"preview", dir.file("d.dat")}));
    EXPECT_EQ(0, shown.status);
    EXPECT_EQ("quellar would make 311 changes\n", shown.err);
    expect_same(rows_of_run(db, after), shown.out, "the rows");
    Outcome checked = run_binary(QUELLAR_DB_BIN, with_args({"check", dir.file("d.dat")}));
    EXPECT_EQ(1, checked.status);
    EXPECT_NE(std::string::npos, checked.out.find(", 1 search misses a day the file holds"))
        << checked.out;
    expect_untouched(was, dir.file("d.dat"));
}

TEST(Preview, ExactOutputOfOneChange) {
    // 92/03/02 carries the values of 92/02/05, which holds others.
    std::vector<DayRecord> days = calendar_days(1992, 2, 5, 27);
    days[0] = make_day(92, 2, 5, 36, {{10, 20, 30, 40, 50, 60, 70, 80}}, 9);
    days[26] = with_27day(days[26], {{-3, -4, -5, -6, -7, -8, -9, -10}}, 12);
    TempDir dir;
    place(dir.file("d.dat"), cat_records(days));
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args({"preview", dir.file("d.dat")}));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("quellar would make 1 change\n", r.err);
    EXPECT_EQ(std::string(kHeader) + "0,92/02/05,36,10,20,30,40,50,60,70,80,9," +
                  "-3,-4,-5,-6,-7,-8,-9,-10,12\n",
              r.out);
}

// Files the pass cannot use: the reason, exit status 1, nothing on standard
// output. A file that may only be read is previewed all the same.
TEST(Preview, FilesThatCannotBeUsedAndUsage) {
    TempDir dir;
    const std::string db_copy = reachable_copy(dir, QUELLAR_DB_BIN);
    const Bytes one_change = [] {
        std::vector<DayRecord> days = calendar_days(1992, 2, 5, 27);
        days[0] = make_day(92, 2, 5, 36, {}, 9);
        days[26] = with_27day(days[26], {}, 12);
        return cat_records(days);
    }();
    const std::string read_only = dir.file("read-only.dat"), secret = dir.file("secret.dat");
    write_file(read_only, one_change);
    chmod(read_only.c_str(), 0444);
    write_file(secret, one_change);
    chmod(secret.c_str(), 0200);
    mkdir(dir.file("directory").c_str(), 0755);
    mkfifo(dir.file("fifo").c_str(), 0666);
    symlink("/dev/zero", dir.file("zero").c_str());

    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool unprivileged;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"missing file",
         {"preview", dir.file("none.dat")},
         false,
         1,
         "",
         "quellar-db: " + dir.file("none.dat") + ": No such file or directory\n"},
        {"missing directory",
         {"preview", dir.file("nowhere/datasets.dat")},
         false,
         1,
         "",
         "quellar-db: " + dir.file("nowhere/datasets.dat") + ": No such file or directory\n"},
        {"unreadable file",
         {"preview", secret},
         true,
         1,
         "",
         "quellar-db: " + secret + ": Permission denied\n"},
        {"directory",
         {"preview", dir.file("directory")},
         false,
         1,
         "",
         "quellar-db: " + dir.file("directory") + ": not a regular file\n"},
        {"FIFO",
         {"preview", dir.file("fifo")},
         false,
         1,
         "",
         "quellar-db: " + dir.file("fifo") + ": not a regular file\n"},
        {"symlink to /dev/zero",
         {"preview", dir.file("zero")},
         false,
         1,
         "",
         "quellar-db: " + dir.file("zero") + ": not a regular file\n"},
        {"read-only file",
         {"preview", read_only},
         true,
         0,
         std::string(kHeader) + "0,92/02/05,36,0,0,0,0,0,0,0,0,9,0,0,0,0,0,0,0,0,12\n",
         "quellar would make 1 change\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = with_args(c.args);
        o.unprivileged = c.unprivileged;
        Outcome r = run_binary(c.unprivileged ? db_copy : std::string(QUELLAR_DB_BIN), o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    EXPECT_EQ(one_change, read_file(read_only));
}
