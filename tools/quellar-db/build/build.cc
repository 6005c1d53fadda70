#include "build/build.h"

#include "build/build_output.h"
#include "build/sample_record.h"
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "dates.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "indices/daily_inputs.h"
#include "say.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace record_format;

namespace {

// Synthetic but plausible indices: each K some steps up the scale from 0,
// mostly quiet, and A the rounded mean of the ap the K stand for.
Indices synthetic_indices(long days) {
    Indices v;
    for (size_t i = 0; i < kKpCount; ++i) {
        uint32_t h = mix(static_cast<uint64_t>(days) * 8 + i);
        uint32_t steps = (h % 10) + (h % 7 == 0 ? (h >> 8) % 6 : 0);
        v.kp[i] = static_cast<int16_t>(kp_step(0, static_cast<int>(steps)));
    }
    v.ap = static_cast<int16_t>(daily_ap(v.kp));
    return v;
}

// The days a build writes, once its inputs are read.
struct DaysToBuild {
    long from = 0, to = 0;       // the range: as given, else the inputs' ends
    long count = 0;              // the days to write; none that --skip leaves out
    long missing = 0;            // days of the range the inputs lack, --skip's aside
    const char *label = "build"; // what the messages of the days name
};

bool skipped(const BuildOptions &o, long days) {
    CivilDate c = civil_from_days(days);
    return o.skip && c.month == o.skip_month && c.day == o.skip_day;
}

// Whether build writes a record of `days`: in the range and not skipped.
bool is_built(const BuildOptions &o, const DaysToBuild &plan, long days) {
    return days >= plan.from && days <= plan.to && !skipped(o, days);
}

// Reads build's inputs into `inputs` and settles the days to build. Returns
// true, or false with `status` kDbExitFailure after saying why on `err`, or
// kDbExitUsage with `why` set.
bool load_days(SysCalls &calls, const BuildOptions &o, DailyInputs &inputs, DaysToBuild &plan,
               FILE *err, int &status, std::string &why) {
    status = kDbExitFailure;
    const DayRange &range = o.range;
    plan.from = static_cast<long>(range.first);
    plan.to = static_cast<long>(range.last);
    if (o.inputs.size() == 1)
        plan.label = o.inputs[0];
    if (!o.synthetic) {
        std::string error;
        if (!read_daily_inputs(calls, o.inputs, range, ReaderOptions{}, inputs, error)) {
            say(err, "%s\n", error.c_str());
            return false;
        }
        // With both ends given, a range the inputs have no day of is told
        // below, with the range.
        if (!inputs.have_days && (!range.have_first || !range.have_last)) {
            say(err, "%s: no days\n", plan.label);
            return false;
        }
        if (!range.have_first)
            plan.from = static_cast<long>(inputs.first_day);
        if (!range.have_last)
            plan.to = static_cast<long>(inputs.last_day);
    }
    const long from = plan.from, to = plan.to;
    if (from > to) {
        // An end taken from the inputs says so.
        const std::string whose = o.inputs.size() == 1 ? " (the input's " : " (the inputs' ";
        const std::string first_end = range.have_first ? "" : whose + "first)";
        const std::string last_end = range.have_last ? "" : whose + "last)";
        why = "the first day, " + iso_date(from) + first_end + ", is later than the last, " +
              iso_date(to) + last_end;
        status = kDbExitUsage;
        return false;
    }
    // Every day of the range for synthetic indices, else those of the rows.
    // --from and --to keep to 1950-2049, so either is at most a century of
    // days.
    if (o.synthetic) {
        for (long days = from; days <= to; ++days)
            plan.count += !skipped(o, days);
    } else {
        for (const InputDay &r : inputs.days)
            plan.count += is_built(o, plan, static_cast<long>(r.days));
    }
    // A database of no days is no sample: refused before OUT is touched.
    if (plan.count == 0) {
        say(err, "%s: no days from %s to %s\n", plan.label, iso_date(from).c_str(),
            iso_date(to).c_str());
        return false;
    }
    plan.missing = to - from + 1 - plan.count;
    if (o.skip) {
        for (int64_t y = civil_from_days(from).year; y <= civil_from_days(to).year; ++y) {
            if (!is_real_day(y, o.skip_month, o.skip_day))
                continue;
            long d = static_cast<long>(days_from_civil(y, o.skip_month, o.skip_day));
            plan.missing -= d >= from && d <= to;
        }
    }
    return true;
}

// The row of a day: the inputs', found by a binary search, or a synthetic
// one, definitive, for every day of the years held.
const InputDay *find_day(const BuildOptions &o, const std::vector<InputDay> &rows, long days,
                         InputDay &synthetic) {
    if (o.synthetic) {
        synthetic = {days, synthetic_indices(days), true};
        return &synthetic;
    }
    auto it = std::lower_bound(rows.begin(), rows.end(), days,
                               [](const InputDay &r, long d) { return r.days < d; });
    return it == rows.end() || it->days != days ? nullptr : &*it;
}

// Writes the records of `plan`'s days to OUT as `target` says, then tells
// of any gap.
int write_days(SysCalls &calls, const BuildOptions &o, const Target &target,
               const DailyInputs &inputs, const DaysToBuild &plan, FILE *err) {
    size_t at = 0;
    long next_day = plan.from;
    // The next day to write: the next of the range, or of the rows.
    auto next_built = [&](InputDay &synthetic) -> const InputDay * {
        if (o.synthetic) {
            while (next_day <= plan.to && skipped(o, next_day))
                ++next_day;
            return next_day > plan.to ? nullptr : find_day(o, inputs.days, next_day++, synthetic);
        }
        while (at < inputs.days.size() &&
               !is_built(o, plan, static_cast<long>(inputs.days[at].days)))
            ++at;
        return at == inputs.days.size() ? nullptr : &inputs.days[at++];
    };
    auto next = [&](DayRecord &r) {
        InputDay synthetic, met_synthetic;
        const InputDay *day = next_built(synthetic);
        if (day == nullptr)
            return false;
        const InputDay *met =
            find_day(o, inputs.days, static_cast<long>(carried_day(day->days)), met_synthetic);
        r = build_record(*day, met, o.sample);
        return true;
    };
    int status = write_database(calls, o.out, target, next, err);
    // A gap is never silent.
    if (status == kDbExitOk && plan.missing > 0)
        say(err, "%s: %ld of the days from %s to %s %s; %s left out\n", plan.label, plan.missing,
            iso_date(plan.from).c_str(), iso_date(plan.to).c_str(),
            plan.missing == 1 ? "is missing" : "are missing",
            plan.missing == 1 ? "its record is" : "their records are");
    return status;
}

} // namespace

int build_database(SysCalls &calls, const BuildOptions &o, FILE *err,
                   const StandardStreams &streams, std::string &why) {
    Target target;
    if (!may_write(calls, streams, o.out, o.inputs, o.force, target, err))
        return kDbExitFailure;
    DailyInputs inputs;
    DaysToBuild plan;
    int status;
    if (!load_days(calls, o, inputs, plan, err, status, why))
        return status;
    // OUT was told apart from the INPUTs before they were read; the files
    // read must be none of it either, or OUT would be built from itself.
    for (const FileInfo &source : inputs.sources)
        if (same_file(source, target.identity)) {
            say(err, "%s: is an INPUT it would be built from\n", o.out);
            return kDbExitFailure;
        }
    // Each day of the range that an input gives without all its indices.
    for (const DailyInputs::Note &n : inputs.notes)
        if (n.days >= plan.from && n.days <= plan.to)
            say(err, "%s\n", n.text.c_str());
    return write_days(calls, o, target, inputs, plan, err);
}
