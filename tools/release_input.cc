/*
 * Merges several daily-index INPUTs into one date-ordered release and hands it to a command. Each
 * INPUT is streamed through its own reader, and its rows are then merged with the days gathered so
 * far, so the order of the paths can decide which value is kept. run_on_release checks the output
 * FILE first, then reads, and calls the command only if read_release returns true.
 */
#include "release_input.h"

#include "correct/calendar.h"
#include "daily_indices.h"
#include "db_exit.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

namespace {

// The range that keeps every day of 1950-2049 and no other: the reader
// keeps the days its first day's records look back to as well.
DayRange held_years() {
    DayRange range;
    range.have_first = range.have_last = true;
    // The added look-back cancels the extra days the reader keeps before its range, so rows start
    // at 1 January of kFirstYear.
    range.first = days_from_civil(kFirstYear, 1, 1) + kLookBackDays;
    range.last = days_from_civil(kLastYear, 12, 31);
    return range;
}

// Reads the INPUT at `path` through `reader`, a block at a time.
bool read_input(const char *path, DailyIndicesReader &reader, FILE *err) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(err, "quellar-db: %s: %s\n", path, strerror(errno));
        return false;
    }
    // Static keeps 64 KiB off the stack, but the one buffer is shared by every call, so calls must
    // not overlap.
    static char block[1 << 16];
    bool taken = true;
    size_t n;
    while (taken && (n = fread(block, 1, sizeof block, f)) > 0)
        taken = reader.take_bytes(block, n);
    // A read of zero bytes means either end of file or an error; only ferror tells them apart.
    const bool failed = taken && ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    fclose(f);
    if (failed)
        fprintf(err, "quellar-db: %s: %s\n", path, strerror(error));
    else if (!taken || !reader.finish())
        fprintf(err, "quellar-db: %s:%s\n", path, reader.error().c_str());
    return !failed && taken;
}

std::string date_text(int64_t days) {
    CivilDate c = civil_from_days(days);
    char text[32];
    snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d", c.year, c.month, c.day);
    return text;
}

} // namespace

bool read_release(SysCalls &calls, const std::vector<const char *> &paths, ReleaseDays &release,
                  FILE *err) {
    release = ReleaseDays();
    // Runs parallel to release.days and holds indexes into `paths`; the two must grow and be
    // swapped together.
    std::vector<size_t> given_by; // the INPUT of each day of the release
    int64_t left_out = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const char *path = paths[k];
        DailyIndicesReader reader(held_years());
        if (!read_input(path, reader, err))
            return false;
        left_out += reader.left_out();
        FileInfo info;
        // A blank entry is still pushed, so sources[k] keeps matching paths[k].
        if (sys_stat(calls, path, info) < 0)
            info = FileInfo();
        release.sources.push_back(info);
        // Both in date order: one merge.
        std::vector<ReleaseDay> merged;
        std::vector<size_t> merged_by;
        merged.reserve(release.days.size() + reader.rows().size());
        // Never moves back while the rows are walked, which is why both lists must ascend by date.
        size_t i = 0;
        for (const DayIndices &row : reader.rows()) {
            // The reader keeps the days before 1950 that its range's first
            // records look back to; the release holds none.
            if (!is_held_year(civil_from_days(row.days).year))
                continue;
            for (; i < release.days.size() && release.days[i].days < row.days; ++i) {
                merged.push_back(release.days[i]);
                merged_by.push_back(given_by[i]);
            }
            const ReleaseDay day = {row.days, row.v, row.definitive};
            if (i == release.days.size() || release.days[i].days != row.days) {
                merged.push_back(day);
                merged_by.push_back(k);
                continue;
            }
            const ReleaseDay &had = release.days[i];
            // Equal definitive values pass, and the day is then credited to the later INPUT.
            if (had.definitive && day.definitive && !same_indices(had.v, day.v)) {
                fprintf(err, "quellar-db: %s: %s is definitive in %s with other values\n", path,
                        date_text(row.days).c_str(), paths[given_by[i]]);
                return false;
            }
            // False only when a definitive day meets a preliminary one: definitive from INPUT 0
            // and preliminary from INPUT 1 keeps 0, while two preliminary ones give 1.
            const bool newer = day.definitive || !had.definitive;
            merged.push_back(newer ? day : had);
            merged_by.push_back(newer ? k : given_by[i]);
            ++i;
        }
        // Days after this INPUT's last row are carried over; without this they would be lost in
        // the swap.
        for (; i < release.days.size(); ++i) {
            merged.push_back(release.days[i]);
            merged_by.push_back(given_by[i]);
        }
        release.days.swap(merged);
        given_by.swap(merged_by);
    }
    if (left_out > 0)
        fprintf(err, "quellar-db: %" PRId64 " %s dated outside %" PRId64 "-%" PRId64 " left out\n",
                left_out, left_out == 1 ? "row" : "rows", kFirstYear, kLastYear);
    // Also reached when `paths` is empty, since the loop then never runs.
    if (release.days.empty()) {
        fprintf(err, "quellar-db: %s: no days of %" PRId64 "-%" PRId64 "\n",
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
