#include "app/run.h"

#include <cerrno>
#include <cstdint>

using record_format::kRecordSize;

long progress_percent(off_t offset, off_t file_length) {
    if (file_length <= 0)
        return 0;
    // In two parts, so that offset * 100 cannot overflow: exact while
    // file_length * 100 fits in 64 bits, whatever the offset.
    off_t whole = offset / file_length, rest = offset % file_length;
    return static_cast<long>(whole * 100 + rest * 100 / file_length);
}

// The progress field for the offsets the walk reaches, formatted again only
// when its value changes: the offset at which it next changes is worked out
// once, so no division is made per record.
namespace {
struct Progress {
    off_t length;
    long percent = -1;
    off_t next_change = 0;
    char text[15] = "\b\b\b\b\b\b\b   %...";

    void show(FILE *out, off_t offset) {
        if (offset >= next_change) {
            percent = progress_percent(offset, length);
            // The first offset whose value is above `percent`.
            next_change = offset + 1;
            if (length > 0 && length <= INT64_MAX / 1000 && percent >= 0 && percent < 999) {
                off_t scaled = (percent + 1) * length;
                next_change = scaled / 100 + (scaled % 100 != 0);
            }
            if (percent >= 0 && percent <= 999)
                put_progress_field(text + 7, percent);
        }
        if (percent >= 0 && percent <= 999)
            fwrite_unlocked(text, 1, sizeof text - 1, out);
        else
            write_progress_update(out, percent);
    }
};
} // namespace

WalkResult walk_source_records(DayHandle &reader, off_t file_length, RecordStep step, void *context,
                               const IoFailure *step_failure, FILE *out) {
    WalkResult result;
    DayRecord buffer;
    Progress progress{file_length};
    fputs("Percent Complete :   0%...", out);
    for (off_t offset = 0;; offset += static_cast<off_t>(kRecordSize)) {
        // The source is looked at where the cache holds it, and held there
        // until the next one: the step may read many other blocks meanwhile.
        ssize_t n;
        const DayRecord *source = view_day_record(reader, offset, buffer, n, true);
        if (n < 0) {
            result.failure = {"read", errno};
            return result;
        }
        if (n == 0)
            return result;
        if (source == nullptr) {
            result.trailing_bytes = n;
            return result;
        }
        progress.show(out, offset + static_cast<off_t>(kRecordSize));
        StepResult did = step(context, *source);
        switch (did.kind) {
        case StepResult::rewritten:
            ++result.changes;
            write_change_line(out, did.year, did.month, did.day, progress.percent);
            break;
        case StepResult::failed:
            result.failure = *step_failure;
            return result;
        case StepResult::undated:
            if (result.undated++ == 0)
                result.first_undated = offset;
            break;
        case StepResult::unchanged:
            break;
        }
    }
}
