// What build writes, through the binary: each day's indices as given, from
// one input or several merged, and what a run of quellar then does; the
// sample, whose stand-ins the pass corrects; and the OUT that is never
// replaced because it is an input or reads as one.
#include "correct/correction.h"
#include "correct/kp_scale.h"
#include "daily_files.h"
#include "db/day_record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using record_format::kKpCount;
using record_format::kRecordSize;

namespace {

Outcome quellar_db(const std::vector<std::string> &args) {
    return run_binary(QUELLAR_DB_BIN, with_args(args));
}

const char kNoChanges[] = " No changes made - data is accurate.\n";

// Runs quellar on the database at `dir`/datasets.dat and returns what its
// output says last: from its last progress update, " 100%...", on.
std::string run_pass(const TempDir &dir) {
    RunOptions o;
    o.bcast = dir.path();
    Outcome r = run_quellar_binary(o);
    EXPECT_EQ(0, r.status) << r.err;
    const std::string last = "100%...";
    size_t at = r.out.rfind(last);
    return at == std::string::npos ? r.out : r.out.substr(at + last.size());
}

// The bundled CSV's lines from `from` (a date prefix such as "2024-01-")
// for `count` days.
std::vector<std::string> csv_days(const std::string &first, size_t count) {
    std::vector<std::string> lines;
    std::stringstream in(read_file(QUELLAR_CSV));
    bool on = false;
    for (std::string l; std::getline(in, l) && lines.size() < count;) {
        on = on || l.compare(0, first.size(), first) == 0;
        if (on)
            lines.push_back(l);
    }
    return lines;
}

// A record's own indices as the CSV writes them: "kp1,...,kp8,ap".
std::string own_text(const DayRecord &rec) {
    std::string s;
    for (size_t i = 0; i < kKpCount; ++i)
        s += std::to_string(planetary_kp(rec, i)) + ",";
    return s + std::to_string(planetary_ap(rec));
}

// A dump line's own indices: "date,doy,kp1..kp8,ap" of its first 11 columns
// without the day of the year, as the CSV writes a day.
std::string own_of_dump(const std::string &line) {
    std::vector<std::string> f = columns_of(line);
    std::string out = "20" + f[0].substr(0, 2) + "-" + f[0].substr(3, 2) + "-" + f[0].substr(6, 2);
    for (size_t i = 2; i <= 10; ++i)
        out += "," + f[i];
    return out;
}

// The GFZ lines of `csv` lines, each with flag `definitive`, and each Kp one
// step up the scale when `moved` (so that its values differ), with the Ap
// of the Kp.
std::string gfz_of(const std::vector<std::string> &csv, char definitive, bool moved = false) {
    std::string text;
    for (const std::string &l : csv) {
        std::vector<std::string> f = columns_of(l);
        std::vector<std::string> kp;
        int16_t tenths[kKpCount];
        for (size_t i = 0; i < kKpCount; ++i) {
            int k = std::stoi(f[i + 1]);
            tenths[i] = static_cast<int16_t>(moved && k < 90 ? kp_step(k, 1) : k);
            kp.push_back(gfz_kp(tenths[i]));
        }
        std::string ap = moved ? std::to_string(daily_ap(tenths)) : f[9];
        std::string date = f[0].substr(0, 4) + " " + f[0].substr(5, 2) + " " + f[0].substr(8, 2);
        text += gfz_line(date, kp, ap, definitive);
    }
    return text;
}

// The CSV form of GFZ lines made by gfz_of, "date,kp1..kp8,ap".
std::string csv_of_gfz(const std::string &line) {
    std::string out = line.substr(0, 4) + "-" + line.substr(5, 2) + "-" + line.substr(8, 2);
    for (size_t i = 0; i < kKpCount; ++i) {
        std::string kp = line.substr(33 + 7 * i, 6);
        int whole = kp[1] - '0', third = kp[3] == '0' ? 0 : kp[3] == '3' ? 3 : 7;
        out += "," + std::to_string(whole * 10 + third);
    }
    return out + "," + std::to_string(std::stoi(line.substr(130, 4)));
}

} // namespace

// The release's January 2024 in GFZ's form, definitive: every record holds
// its day's indices as given, and quellar finds nothing to change.
TEST(BuildInputs, AFaithfulBuildIsWhatThePassLeavesAlone) {
    TempDir dir;
    const std::vector<std::string> january = csv_days("2024-01-", 31);
    ASSERT_EQ("2024-01-26,3,13,3,7,20,17,13,17,4", january[25]);
    write_file(dir.file("january.txt"), gfz_header() + gfz_of(january, '1'));
    Outcome r = quellar_db({"build", dir.file("january.txt"), dir.file("datasets.dat")});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    std::vector<std::string> dumped = dump_lines(dir.file("datasets.dat"));
    ASSERT_EQ(32u, dumped.size());
    for (size_t i = 0; i < january.size(); ++i)
        EXPECT_EQ(january[i], own_of_dump(dumped[i + 1]));
    const Bytes built = read_file(dir.file("datasets.dat"));
    EXPECT_EQ(kNoChanges, run_pass(dir));
    EXPECT_EQ(built, read_file(dir.file("datasets.dat")));
}

// January as above, and a nowcast that overlaps its last 11 days with
// preliminary values that differ and goes on with preliminary days to a
// last day that lacks two Kp and its Ap: each day is as given, the overlap
// as January's definitive values, in either order, and the pass changes
// nothing.
TEST(BuildInputs, ANowcastAfterTheDailyFile) {
    const std::vector<std::string> january = csv_days("2024-01-", 31);
    const std::vector<std::string> overlap(january.begin() + 20, january.end());
    const std::vector<std::string> february = csv_days("2024-02-", 12);
    const std::string nowcast_days = gfz_of(overlap, '0', true) + gfz_of(february, '0', true);
    const std::string last_day = gfz_line(
        "2024 02 13", {"0.333", "0.667", "1.000", "1.333", "1.667", "2.000", "-1.000", "-1.000"},
        "-1", '0');
    std::vector<std::string> expected = january;
    for (const std::string &l : lines_of(gfz_of(february, '0', true)))
        expected.push_back(csv_of_gfz(l));
    ASSERT_NE(february[0], expected[31]) << "the nowcast's values differ";

    for (bool nowcast_first : {false, true}) {
        SCOPED_TRACE(nowcast_first ? "nowcast first" : "daily file first");
        TempDir dir;
        const std::string daily = dir.file("daily.txt"), nowcast = dir.file("nowcast.txt");
        write_file(daily, gfz_header() + gfz_of(january, '1'));
        write_file(nowcast, gfz_header() + nowcast_days + last_day);
        std::vector<std::string> args = {"build"};
        if (nowcast_first) {
            args.push_back(nowcast);
            args.push_back(daily);
        } else {
            args.push_back(daily);
            args.push_back(nowcast);
        }
        args.push_back(dir.file("datasets.dat"));
        Outcome r = quellar_db(args);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("quellar-db: " + nowcast +
                      ":64: 2024-02-13 has no Kp 7, Kp 8 or Ap; the day is left out\n"
                      "quellar-db: build: 1 of the days from 2024-01-01 to 2024-02-13 is "
                      "missing; its record is left out\n",
                  r.err);
        std::vector<std::string> dumped = dump_lines(dir.file("datasets.dat"));
        ASSERT_EQ(expected.size() + 1, dumped.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(expected[i], own_of_dump(dumped[i + 1]));
        EXPECT_EQ(kNoChanges, run_pass(dir));

        // As a sample, the pass corrects January's stand-ins that February
        // carries, and leaves every preliminary day as built.
        args.insert(args.begin() + 1, {"--force", "--sample"});
        r = quellar_db(args);
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> sample = dump_lines(dir.file("datasets.dat"));
        EXPECT_NE(kNoChanges, run_pass(dir));
        std::vector<std::string> after = dump_lines(dir.file("datasets.dat"));
        ASSERT_EQ(sample.size(), after.size());
        size_t corrected = 0;
        for (size_t i = 1; i < sample.size(); ++i) {
            SCOPED_TRACE(sample[i]);
            if (i > 31) {
                EXPECT_EQ(sample[i], after[i]) << "a preliminary day was changed";
            } else if (sample[i] != after[i]) {
                EXPECT_EQ(expected[i - 1], own_of_dump(after[i]));
                ++corrected;
            }
        }
        EXPECT_GT(corrected, 0u);
    }
}

// A day in two inputs: definitive beats preliminary, the later of two
// preliminary wins, equal definitive values are one, differing ones are
// refused with both places; a day one input lacks a value of is taken
// whole from the other, and told.
TEST(BuildInputs, ADayInTwoInputs) {
    const std::vector<std::string> day = csv_days("2024-01-26", 1);
    const std::string given = day[0];
    const std::string other = csv_of_gfz(lines_of(gfz_of(day, '0', true))[0]);
    const std::string lacking = gfz_line(
        "2024 01 26", {"0.333", "0.667", "-1.000", "1.333", "1.667", "2.000", "2.333", "2.667"},
        "6", '1');
    struct Case {
        const char *name;
        std::string a, b; // the inputs' day lines, after GFZ's header
        int status;
        std::string own; // the day as built, or empty
        std::string err; // with A and B for the paths
    } cases[] = {
        {"definitive, then preliminary", gfz_of(day, '1'), gfz_of(day, '0', true), 0, given, ""},
        {"preliminary, then definitive", gfz_of(day, '0', true), gfz_of(day, '2'), 0, given, ""},
        {"two preliminary: the later", gfz_of(day, '0'), gfz_of(day, '0', true), 0, other, ""},
        {"two preliminary, the other way", gfz_of(day, '0', true), gfz_of(day, '0'), 0, given, ""},
        {"two definitive, equal", gfz_of(day, '1'), gfz_of(day, '2'), 0, given, ""},
        {"two definitive that differ", gfz_of(day, '1'), gfz_of(day, '1', true), 1, "",
         "quellar-db: B:41: 2024-01-26 has definitive values other than those of A:41\n"},
        {"a value lacking, then whole", lacking, gfz_of(day, '0'), 0, given,
         "quellar-db: A:41: 2024-01-26 has no Kp 3; the values of B:41 are taken\n"},
        {"whole, then a value lacking", gfz_of(day, '0'), lacking, 0, given,
         "quellar-db: B:41: 2024-01-26 has no Kp 3; the values of A:41 are taken\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
        const std::string out = dir.file("datasets.dat");
        write_file(a, gfz_header() + c.a);
        write_file(b, gfz_header() + c.b);
        Outcome r = quellar_db({"build", a, b, out});
        EXPECT_EQ(c.status, r.status);
        std::string err = c.err;
        for (auto [name, path] : {std::pair{"A:", a + ":"}, std::pair{"B:", b + ":"}})
            for (size_t at; (at = err.find(name)) != std::string::npos;)
                err.replace(at, 2, path);
        EXPECT_EQ(err, r.err);
        if (c.own.empty()) {
            EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), entries_of(dir.path()));
            continue;
        }
        std::vector<std::string> dumped = dump_lines(out);
        ASSERT_EQ(2u, dumped.size());
        EXPECT_EQ(c.own, own_of_dump(dumped[1]));
    }
}

// The first days of 1950 name days of year 49, which the pass reads as
// 2049: a database of January 1950 and December 2049 built as given is one
// the pass leaves alone, its 27-day values those of 2049.
TEST(BuildInputs, TheFirstDaysOf1950CarryDecember2049) {
    TempDir dir;
    std::string csv = kHeader;
    for (const char *month : {"1950-01-", "2049-12-"})
        for (int d = 1; d <= 31; ++d) {
            int k = (d * 7) % 28;
            int tenths = 10 * (k / 3) + (k % 3 == 0 ? 0 : k % 3 == 1 ? 3 : 7);
            int16_t kp[kKpCount];
            std::string line = month + std::string(d < 10 ? "0" : "") + std::to_string(d);
            for (size_t i = 0; i < kKpCount; ++i) {
                kp[i] = static_cast<int16_t>(tenths);
                line += "," + std::to_string(tenths);
            }
            csv += line + "," + std::to_string(daily_ap(kp)) + "\n";
        }
    write_file(dir.file("in.csv"), csv);
    Outcome r = quellar_db({"build", "--from", "1950-01-01", "--to", "2049-12-31",
                            dir.file("in.csv"), dir.file("datasets.dat")});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> dumped = dump_lines(dir.file("datasets.dat"));
    ASSERT_EQ(63u, dumped.size());
    // 1950-01-05 names day 344 of 49, 2049-12-10: record 31 + 9. The dump's
    // columns: date, day of year, 8 Kp, Ap, then the 27-day Ap and 8 Kp.
    const std::vector<std::string> source = columns_of(dumped[5]), met = columns_of(dumped[41]);
    EXPECT_EQ("49/12/10", met[0]);
    EXPECT_EQ(met[10], source[11]);
    for (size_t i = 0; i < kKpCount; ++i)
        EXPECT_EQ(met[2 + i], source[12 + i]) << "Kp " << i + 1;
    EXPECT_EQ(kNoChanges, run_pass(dir));
}

// The sample of the bundled CSV: every own index on the scale and every Ap
// the mean of its ap (the markers aside), check finds nothing, and a run
// corrects every day whose carrier the skip rule does not keep off it to
// the CSV's values; the newest days keep their stand-ins.
TEST(BuildInputs, TheSampleIsCorrectedWhereACarrierComes) {
    TempDir dir;
    const std::string db = dir.file("datasets.dat");
    Outcome r = quellar_db({"build", "--sample", QUELLAR_CSV, db});
    ASSERT_EQ(0, r.status) << r.err;
    Outcome checked = quellar_db({"check", db});
    EXPECT_EQ("24745 records: nothing found\n", checked.out);
    EXPECT_EQ(0, checked.status);
    const Bytes before = read_file(db);
    const size_t records = before.size() / kRecordSize;
    auto record = [](const Bytes &b, size_t k) {
        DayRecord rec;
        memcpy(rec.bytes, b.data() + k * kRecordSize, kRecordSize);
        return rec;
    };
    size_t stand_ins = 0;
    std::vector<std::string> csv = lines_of(read_file(QUELLAR_CSV));
    ASSERT_EQ(records + 1, csv.size());
    for (size_t k = 0; k < records; ++k) {
        const DayRecord rec = record(before, k);
        int16_t kp[kKpCount];
        for (size_t i = 0; i < kKpCount; ++i)
            kp[i] = planetary_kp(rec, i);
        ASSERT_EQ(IndexVerdict::indices, judge_indices(kp, planetary_ap(rec)).kind)
            << "record " << k;
        stand_ins += csv[k + 1].substr(11) != own_text(rec);
    }
    EXPECT_GT(stand_ins, records / 4);
    EXPECT_LT(stand_ins, records * 2 / 5);

    EXPECT_NE(kNoChanges, run_pass(dir));
    const Bytes after = read_file(db);
    ASSERT_TRUE(only_corrected_fields_differ(before, after));
    // Record k + 26 carries record k while it is dated before 1992-03-03,
    // k + 27 from then on (1992-03-03 names no day).
    const size_t cutover = static_cast<size_t>(day_number(1992, 3, 3) - day_number(1957, 10, 1));
    size_t kept = 0, newest_kept = 0;
    for (size_t k = 0; k < records; ++k) {
        const size_t carrier = k + 26 < cutover ? k + 26 : k + 27;
        const bool carried =
            carrier < records && !skip_rule_holds(record(before, carrier), record(before, k));
        const std::string now = own_text(record(after, k));
        const bool as_csv = csv[k + 1].substr(11) == now;
        if (carried)
            EXPECT_TRUE(as_csv) << "record " << k << " is not corrected: " << now;
        else if (!as_csv) {
            ++kept;
            newest_kept += carrier >= records;
        }
    }
    EXPECT_GT(newest_kept, 0u) << "the newest days keep their stand-ins";
    EXPECT_LE(newest_kept, 27u);
    EXPECT_LT(kept, records / 50);
}

// OUT is never replaced when it is one of the inputs or reads as one, with
// --force too: `build --force a.txt b.txt`, meant as two inputs, leaves
// b.txt as it was. A database is replaced, whatever its first bytes.
TEST(BuildInputs, OutThatIsOrReadsAsAnInput) {
    TempDir dir;
    const std::string csv = dir.file("a.csv"), gfz = dir.file("b.txt"), db = dir.file("d.dat");
    const std::string csv_text = kHeader + csv_days("2024-01-01", 1)[0] + "\n";
    const std::string gfz_text = gfz_header() + gfz_of(csv_days("2024-01-02", 1), '1');
    write_file(csv, csv_text);
    write_file(gfz, gfz_text);
    const std::string other = dir.file("other.csv");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string out_text; // OUT's contents before the build
        std::string err;
    } cases[] = {
        {"OUT is the second input",
         {"build", "--force", csv, gfz, csv},
         "",
         "quellar-db: " + csv + ": is an INPUT it would be built from\n"},
        {"OUT is GFZ's form",
         {"build", "--force", csv, gfz},
         "",
         "quellar-db: " + gfz + ": reads as daily indices, not a database; never replaced\n"},
        {"OUT is a CSV",
         {"build", "--force", gfz, other},
         csv_text,
         "quellar-db: " + other + ": reads as daily indices, not a database; never replaced\n"},
        {"OUT is a CSV without its header",
         {"build", "--force", gfz, other},
         csv_text.substr(kHeader.size()),
         "quellar-db: " + other + ": reads as daily indices, not a database; never replaced\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.out_text.empty())
            write_file(other, c.out_text);
        Outcome r = quellar_db(c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(csv_text, read_file(csv));
        EXPECT_EQ(gfz_text, read_file(gfz));
        if (!c.out_text.empty()) {
            EXPECT_EQ(c.out_text, read_file(other));
        }
    }
    // A database whose first day is day 35 begins with '#', as GFZ's header
    // does, then a NUL: it is no input, and --force replaces it.
    ASSERT_EQ(0,
              quellar_db({"build", "--synthetic", "--from", "2000-02-04", "--to", "2000-02-05", db})
                  .status);
    ASSERT_EQ('#', read_file(db)[0]);
    Outcome r = quellar_db({"build", "--force", csv, db});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kRecordSize, read_file(db).size());
}
