// quellar-db check's analysis by its numbers: analyse_file over a file
// held in memory, served through the seam, with the counts it makes and
// the kind, first and last record of each finding, before any wording.
#include "check/check_analysis.h"
#include "check_support.h"
#include "fuzz/memory_file.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace checking;

namespace {

// The file in memory, never written: a write fails the test.
class ReadOnlyFile final : public MemoryFileCalls {
  public:
    explicit ReadOnlyFile(std::vector<unsigned char> &file) : MemoryFileCalls(file) {}
    // ADD_FAILURE marks the test failed without stopping it, so the call must still return
    // something. It gives -1 with errno set, as a refused write would, and leaves the bytes in
    // memory untouched.
    ssize_t pwrite(int, const void *, size_t, off_t) override {
        ADD_FAILURE() << "the analysis wrote";
        errno = EPERM;
        return -1;
    }
};

// Runs the analysis on a private copy of the contents. The open and the fstat come first because
// analyse_file is handed the descriptor and file information they fill in. The error check does
// not end the test, so a caller gets the Analysis back even when it fails.
Analysis analysed(const Bytes &contents) {
    std::vector<unsigned char> file(contents.begin(), contents.end());
    ReadOnlyFile calls(file);
    OpenedDayFile f;
    f.fd = calls.open("d.dat", Access::read);
    calls.fstat(f.fd, f.info);
    Analysis a;
    analyse_file(calls, f, a);
    EXPECT_EQ(0, a.err);
    return a;
}

// The counts that are not zero, by name, after the records; the 27-day
// value sets the pass would copy are no finding, and left out.
std::string counts_of(const Analysis &a) {
    const Counts &n = a.n;
    // The order of this table is the order of the names in the expected strings, so moving an
    // entry breaks cases that have both it and a neighbour.
    const std::pair<const char *, int64_t> all[] = {
        {"out_of_order", n.out_of_order},
        {"same_day", n.same_day},
        {"impossible", n.impossible},
        {"gaps", n.gaps},
        {"gap_days", n.gap_days},
        {"trailing_bytes", n.trailing_bytes},
        {"ahead", n.ahead},
        {"met_again", n.met_again},
        {"misses", n.misses},
        {"uncorrected", n.uncorrected},
        {"not_indices", n.not_indices},
        {"markers", n.markers},
        {"own_not_indices", n.own_not_indices},
        {"overrun", static_cast<int64_t>(n.overrun)},
    };
    // The record count is written even when it is zero, so an empty file gives "records 0" and not
    // an empty string.
    std::string s = "records " + std::to_string(a.records);
    for (const auto &c : all)
        if (c.second != 0)
            s += std::string(", ") + c.first + " " + std::to_string(c.second);
    return s;
}

// The name of each kind of finding, in the order of FindingWhat.
const char *const kWhatNames[] = {"impossible",      "out_of_order", "same_day",    "gap",
                                  "met_ahead",       "after_jump",   "met_again",   "overrun",
                                  "own_not_indices", "not_indices",  "uncorrected", "trailing"};
// This catches a kind added or removed without its name, but not two names in the wrong order:
// findings_of looks names up by variant index, so the order has to be kept by hand.
static_assert(sizeof kWhatNames / sizeof kWhatNames[0] == std::variant_size_v<FindingWhat>,
              "a name for each kind of finding");

// Each finding as "kind first" or "kind first-last", in the analysis's order.
std::string findings_of(const Analysis &a) {
    std::string s;
    for (const Finding &f : a.lines) {
        s += s.empty() ? "" : "; ";
        s += kWhatNames[f.what.index()];
        s += " " + std::to_string(f.first.record);
        if (f.last.record != f.first.record)
            s += "-" + std::to_string(f.last.record);
        // The kind that orders findings is the one of what they hold.
        EXPECT_EQ(std::visit([](const auto &w) { return w.kind; }, f.what), f.kind);
    }
    return s;
}

// Takes the days by value, so the caller's vector stays as it was and can serve other cases. The
// index k must lie within the vector.
std::vector<DayRecord> replaced(std::vector<DayRecord> days, size_t k, const DayRecord &r) {
    days[k] = r;
    return days;
}

// The record with its own nine Kp all `kp` and its Ap 0.
DayRecord with_own(const DayRecord &r, int16_t kp) {
    // Just the date of r is passed on; its 27-day values are not. With Ap 0, a Kp of 5 in every
    // place does not pass as thirds either, where it stands for ap 5, so the file is still judged
    // in tenths.
    return make_day(year(r), month(r), day(r), day_of_year(r), kp_all(kp), 0);
}

} // namespace

// Each kind of finding in a file of its own, and files without any: what
// the analysis counts and the findings it makes, merged into runs.
TEST(CheckAnalysis, CountsAndFindings) {
    // Record 0 is 1 June 1990, so record 30 is 1 July and record 40 is 11 July. Most cases below
    // are cut from these days.
    std::vector<DayRecord> june = calendar_days(1990, 6, 1, 70);
    std::vector<DayRecord> swapped = june;
    std::swap(swapped[40], swapped[41]);
    std::vector<DayRecord> held_twice(june.begin(), june.begin() + 40);
    // Record 30 now stands at 30 and 31, making 41 records, and the second copy is the one
    // reported.
    held_twice.insert(held_twice.begin() + 31, held_twice[30]);
    std::vector<DayRecord> held_twice_other = held_twice;
    // Kp 3 in every place stands for ap 2, so Ap 2 makes a valid set: the copy differs from its
    // twin without also being a finding for bad indices.
    held_twice_other[31] = with_27day(held_twice_other[31], kp_all(3), 2);
    std::vector<DayRecord> gappy(june.begin(), june.begin() + 40);
    // The later day goes first so that the indices of the earlier ones still hold. Record 20
    // leaves one day missing, then 10-12 leave three, which moves the first gap from record 20 to
    // 17: gaps at 10 and 17, four days in all.
    gappy.erase(gappy.begin() + 20);
    gappy.erase(gappy.begin() + 10, gappy.begin() + 13);
    std::vector<DayRecord> stretch(june.begin(), june.begin() + 10);
    stretch.insert(stretch.end(), june.begin() + 3, june.begin() + 6);
    // 31, 30, 31 and 31 days, so the file ends on 31 January 2000. Record 31 is 1 November and
    // record 96 is 5 January, the day that the misplaced January record repeats.
    std::vector<DayRecord> autumn = calendar_days(1999, 10, 1, 123);
    std::vector<DayRecord> own_off_scale = june;
    for (size_t k = 20; k < 23; ++k)
        own_off_scale[k] = with_own(june[k], static_cast<int16_t>(k == 22 ? 15 : 5));
    std::vector<DayRecord> copied_off_scale = june;
    for (size_t k = 40; k < 43; ++k)
        copied_off_scale[k] = with_27day(june[k], kp_all(5), 0);

    // Both strings are compared whole, so an extra count or finding fails a case as surely as a
    // missing one. A run is written as first-last: five records of one date give "same_day 1-4",
    // since record 0 repeats nothing.
    struct Case {
        const char *name;
        Bytes contents;
        std::string counts;
        std::string findings;
    } cases[] = {
        {"empty file", "", "records 0", ""},
        {"across 92/03/03", cat_records(calendar_days(1992, 1, 1, 120)), "records 120", ""},
        {"across 99/12/31", cat_records(autumn), "records 123", ""},
        {"two days swapped", cat_records(swapped),
         "records 70, out_of_order 1, misses 2, uncorrected 2",
         "uncorrected 14; out_of_order 41; uncorrected 41"},
        {"one date in every record", cat_records(std::vector<DayRecord>(5, june[0])),
         "records 5, same_day 4", "same_day 1-4"},
        {"a stretch held twice", cat_records(stretch), "records 13, out_of_order 1, same_day 3",
         "out_of_order 10; same_day 10-12"},
        {"a day held twice", cat_records(held_twice), "records 41, same_day 1", "same_day 31"},
        {"a day held twice with other corrected values", cat_records(held_twice_other),
         "records 41, same_day 1, met_again 1", "same_day 31; met_again 31"},
        {"a day copied out of place", cat_records(replaced(june, 60, june[35])),
         "records 70, out_of_order 1, same_day 1, gaps 1, gap_days 1, misses 1, uncorrected 2",
         "uncorrected 34; out_of_order 60; same_day 60; uncorrected 60; gap 61"},
        {"missing days", cat_records(gappy), "records 36, gaps 2, gap_days 4", "gap 10; gap 17"},
        {"a trailing piece", cat_records(calendar_days(1990, 6, 1, 3)) + Bytes(100, '\x1a'),
         "records 3, trailing_bytes 100", "trailing 3"},
        {"a January record among November's",
         cat_records(replaced(autumn, 31, make_day(0, 1, 5, 5))),
         "records 123, out_of_order 1, same_day 1, gaps 1, gap_days 1, ahead 1, misses 63, "
         "uncorrected 64",
         "uncorrected 4; uncorrected 5-30; met_ahead 31; after_jump 31; out_of_order 32; gap 32; "
         "uncorrected 32-68; same_day 96"},
        {"month out of range, met by a search",
         cat_records(replaced(june, 1, make_day(90, 13, 2, 153))),
         "records 70, impossible 1, gaps 1, gap_days 1", "impossible 1; gap 2"},
        {"own indices off the scale", cat_records(own_off_scale), "records 70, own_not_indices 3",
         "own_not_indices 20-22"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Analysis a = analysed(c.contents);
        // Holds for every case, the empty file and the one with month 13 included: damage or
        // emptiness must not make the analysis decide that there is no database.
        EXPECT_FALSE(a.no_database);
        EXPECT_EQ(c.counts, counts_of(a));
        EXPECT_EQ(c.findings, findings_of(a));
    }
}

// What a run keeps of the findings it merges, by name.
TEST(CheckAnalysis, RunsKeepTheirNumbers) {
    std::vector<DayRecord> june = calendar_days(1990, 6, 1, 70);
    {
        SCOPED_TRACE("one date in every record");
        Analysis a = analysed(cat_records(std::vector<DayRecord>(5, june[0])));
        // Fatal on purpose, since the next line indexes the first finding. std::get then throws if
        // that finding is of another kind.
        ASSERT_EQ(1u, a.lines.size());
        const SameDay &d = std::get<SameDay>(a.lines[0].what);
        // All four repeats are traced to record 0, the first to hold the date.
        EXPECT_EQ(0u, d.earlier);
        EXPECT_TRUE(d.of_one_record);
    }
    {
        SCOPED_TRACE("own indices off the scale, Kp 5, 5 and 15");
        std::vector<DayRecord> days = june;
        for (size_t k = 20; k < 23; ++k)
            days[k] = with_own(june[k], static_cast<int16_t>(k == 22 ? 15 : 5));
        Analysis a = analysed(cat_records(days));
        ASSERT_EQ(1u, a.lines.size());
        const FailedSet &v = std::get<OwnNotIndices>(a.lines[0].what).values;
        EXPECT_EQ(IndexVerdict::kp_off_scale, v.verdict);
        // The run meets 5, 5 and then 15, so the highest value has to be widened as the last
        // record is merged.
        EXPECT_EQ(5, v.lowest);
        EXPECT_EQ(15, v.highest);
    }
    {
        SCOPED_TRACE("27-day values off the scale, copied over records 14-16");
        std::vector<DayRecord> days = june;
        // In this file a source names the day 26 days before its own: record 40, 11 July, names 15
        // June, which is record 14. The run 40-42 therefore covers targets 14-16, 15 to 17 June.
        for (size_t k = 40; k < 43; ++k)
            days[k] = with_27day(june[k], kp_all(5), 0);
        Analysis a = analysed(cat_records(days));
        ASSERT_EQ(1u, a.lines.size());
        const NotIndices &n = std::get<NotIndices>(a.lines[0].what);
        EXPECT_EQ(IndexVerdict::kp_off_scale, n.values.verdict);
        EXPECT_EQ(14, n.target.at(a.lines[0].first));
        EXPECT_EQ(6, n.first_target.month);
        EXPECT_EQ(15, n.first_target.day);
        EXPECT_EQ(17, n.last_target.day);
        EXPECT_FALSE(n.markers);
    }
    {
        SCOPED_TRACE("month out of range, met by a search");
        std::vector<DayRecord> days = june;
        // Day number 153 is 2 June, the day this record held before, so the month is the one field
        // out of range.
        days[1] = make_day(90, 13, 2, 153);
        Analysis a = analysed(cat_records(days));
        // At least one, not exactly one: the day lost here also leaves a gap at record 2, a
        // finding of its own.
        ASSERT_LE(1u, a.lines.size());
        const Impossible &i = std::get<Impossible>(a.lines[0].what);
        EXPECT_EQ(13, i.month);
        EXPECT_EQ(1, i.searched);
    }
    {
        SCOPED_TRACE("two days swapped");
        std::vector<DayRecord> days = june;
        std::swap(days[40], days[41]);
        Analysis a = analysed(cat_records(days));
        ASSERT_EQ(3u, a.lines.size());
        const Uncorrected &u = std::get<Uncorrected>(a.lines[0].what);
        // Record 41 now holds 11 July and names 15 June, record 14. Its search starts at 41 - 26 =
        // 15, already past that record, so record 14 gets no correction.
        EXPECT_EQ(kSearchStartsPast, u.reason);
        EXPECT_EQ(41, u.carrier.at(a.lines[0].first));
        EXPECT_EQ(15, u.search_start);
        // The out-of-order finding is for record 41, and it points back to record 40, which now
        // holds the later day, 12 July.
        EXPECT_EQ(40u, std::get<OutOfOrder>(a.lines[1].what).after.record);
    }
}
