/*
 * Reads the INPUTs into one ReleaseDays and hands it to a command. run_on_release checks FILE
 * first, then read_release fills the sources and days, and the command runs only if both succeed.
 * One range, from held_years, bounds the reading and later the filtering.
 */
#include "release/release_input.h"

#include "correct/calendar.h"
#include "db_exit.h"
#include "indices/daily_inputs.h"
#include "say.h"

#include <cinttypes>
#include <string>

namespace {

// The range that keeps every day of 1950-2049: the reader keeps the days
// its first day's records look back to as well, which the release drops.
DayRange held_years() {
    DayRange range;
    range.have_first = range.have_last = true;
    range.first = days_from_civil(kFirstYear, 1, 1);
    range.last = days_from_civil(kLastYear, 12, 31);
    return range;
}

} // namespace

bool read_release(SysCalls &calls, const std::vector<const char *> &paths, ReleaseDays &release,
                  FILE *err) {
    // Emptied first, so a reused `release` keeps no days of an earlier read, even when this one
    // fails.
    release = ReleaseDays();
    ReaderOptions options;
    options.leave_out_other_years = true;
    DailyInputs inputs;
    std::string error;
    if (!read_daily_inputs(calls, paths, held_years(), options, inputs, error)) {
        say(err, "%s\n", error.c_str());
        return false;
    }
    release.sources = inputs.sources;
    for (const DailyInputs::Note &n : inputs.notes)
        say(err, "%s\n", n.text.c_str());
    if (inputs.other_years > 0)
        say(err, "%" PRId64 " %s dated outside %" PRId64 "-%" PRId64 " left out\n",
            inputs.other_years, inputs.other_years == 1 ? "row" : "rows", kFirstYear, kLastYear);
    // Both ends are kept: a look-back day such as 1949-12-31 is dropped here, while 1950-01-01
    // stays.
    const DayRange held = held_years();
    release.days.reserve(inputs.days.size());
    for (const InputDay &d : inputs.days)
        if (d.days >= held.first && d.days <= held.last)
            release.days.push_back({d.days, d.v, d.definitive});
    // Tested after the filter, so INPUTs that yield only look-back days fail too;
    // `release.sources` is already filled by then.
    if (release.days.empty()) {
        say(err, "%s: no days of %" PRId64 "-%" PRId64 "\n",
            paths.size() == 1 ? paths[0] : "INPUTs", kFirstYear, kLastYear);
        return false;
    }
    return true;
}

int run_on_release(SysCalls &calls, const std::vector<const char *> &inputs, const char *path,
                   FILE *out, FILE *err, const StandardStreams &streams, ReleaseCommand command) {
    if (is_own_output(calls, streams, path, out, err))
        return kDbExitFailure;
    ReleaseDays release;
    if (!read_release(calls, inputs, release, err))
        return kDbExitFailure;
    return command(calls, release, path, out, err, streams);
}
