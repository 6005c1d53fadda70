#include "app/run.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

using record_format::kRecordSize;

long progress_percent(off_t offset, off_t file_length) {
    if (file_length <= 0)
        return 0;
    // In two parts, so that offset * 100 cannot overflow: exact while
    // file_length * 100 fits in 64 bits, whatever the offset.
    off_t whole = offset / file_length, rest = offset % file_length;
    return static_cast<long>(whole * 100 + rest * 100 / file_length);
}

namespace {

// The walk's console text on its way to `out`. On a terminal each text goes
// at once, so that every update shows; elsewhere texts gather in a buffer of
// the walk's own and go to `out` a few KiB at a time, the same bytes in the
// same order, without a library call per record.
struct ConsoleText {
    FILE *out;
    bool at_once;
    size_t used = 0;
    char buffer[4096];

    ConsoleText(FILE *stream) : out(stream), at_once(isatty(fileno(stream)) != 0) {}
    ~ConsoleText() { flush(); }
    // Texts of a fixed length, so that the copy is a few moves.
    template <size_t N> void put(const char (&text)[N], size_t n = N) {
        if (at_once) {
            fwrite_unlocked(text, 1, n, out);
            return;
        }
        if (used + N > sizeof buffer)
            flush();
        memcpy(buffer + used, text, N);
        used += n;
    }
    // Room for `n` more characters at the end of the buffer, which `n`
    // passed to commit() then takes in; null on a terminal.
    char *room(size_t n) {
        if (at_once)
            return nullptr;
        if (used + n > sizeof buffer)
            flush();
        return buffer + used;
    }
    void commit(size_t n) { used += n; }
    void flush() {
        if (used > 0)
            fwrite_unlocked(buffer, 1, used, out);
        used = 0;
    }
};

// The progress field for the offsets the walk reaches, formatted again only
// when its value changes: the offset at which it next changes is worked out
// once, so no division is made per record.
struct Progress {
    off_t length;
    long percent = -1;
    off_t next_change = 0;
    char text[15] = "\b\b\b\b\b\b\b   %...";

    void show(ConsoleText &console, off_t offset) {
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
        if (percent >= 0 && percent <= 999) {
            console.put(text, sizeof text - 1);
        } else {
            console.flush();
            write_progress_update(console.out, percent);
        }
    }
};

void show_change(ConsoleText &console, const StepResult &did, long percent) {
    // Formatted where it is to go, so that it is copied once.
    if (char *dst = console.room(kChangeLineLength)) {
        if (size_t n = format_change_line(dst, did.year, did.month, did.day, percent)) {
            console.commit(n);
            return;
        }
    } else {
        char text[kChangeLineLength];
        if (size_t n = format_change_line(text, did.year, did.month, did.day, percent)) {
            console.put(text, n);
            return;
        }
    }
    console.flush();
    write_change_line(console.out, did.year, did.month, did.day, percent);
}

} // namespace

WalkResult walk_source_records(DayHandle &reader, off_t file_length, RecordStep step, void *context,
                               const IoFailure *step_failure, FILE *out) {
    WalkResult result;
    DayRecord buffer;
    fputs("Percent Complete :   0%...", out);
    ConsoleText console(out);
    Progress progress{file_length};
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
        progress.show(console, offset + static_cast<off_t>(kRecordSize));
        StepResult did = step(context, *source);
        switch (did.kind) {
        case StepResult::rewritten:
            ++result.changes;
            show_change(console, did, progress.percent);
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
