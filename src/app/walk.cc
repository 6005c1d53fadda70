#include "app/walk.h"

#include "app/console_text.h"
#include "app/process.h"
#include "db/block_cache.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

using record_format::kRecordSize;

StepResult correct_source_record(void *, CorrectionPass &pass, const DayRecord &source) {
    return process_source_record(pass, source);
}

int64_t progress_percent(off_t offset, off_t file_length) {
    if (file_length <= 0)
        return 0;
    // In two parts, so that offset * 100 cannot overflow: exact while
    // file_length * 100 fits in 64 bits, whatever the offset.
    off_t whole = offset / file_length, rest = offset % file_length;
    return whole * 100 + rest * 100 / file_length;
}

namespace {

// The walk's console text on its way out. Every text is formatted into the
// walk's own buffer; on a terminal it goes at once, so that every update
// shows, elsewhere the buffer goes a few KiB at a time, the same bytes in
// the same order, without a library call per record.
struct ConsoleText {
    Console console;
    size_t used = 0;
    char buffer[4096];

    explicit ConsoleText(Console c) : console(c) {}
    ~ConsoleText() { flush(); }
    // Room for a text of up to kConsoleTextRoom characters at the end of
    // the buffer, which commit() then takes in.
    char *room() {
        if (used + kConsoleTextRoom > sizeof buffer)
            flush();
        return buffer + used;
    }
    void commit(size_t n) {
        used += n;
        if (console.terminal)
            flush();
    }
    void flush() {
        if (used > 0)
            write_console(console.out, buffer, used);
        used = 0;
    }
};

// The progress update for the offsets the walk reaches, formatted again
// only when its value changes: the offset at which it next changes is
// worked out once, so no division is made per record.
struct Progress {
    explicit Progress(off_t file_length) : length(file_length) {}
    off_t length;
    int64_t percent = -1;
    off_t next_change = 0;
    size_t text_length = 0;
    // A copy of a fixed length is a few moves.
    static constexpr size_t kCopy = 16;
    char text[kConsoleTextRoom];

    void show(ConsoleText &console, off_t offset) {
        if (offset >= next_change) {
            percent = progress_percent(offset, length);
            // The first offset whose value is above `percent`.
            next_change = offset + 1;
            if (length > 0 && length <= INT64_MAX / 1000 && percent < 999) {
                off_t scaled = (percent + 1) * length;
                next_change = scaled / 100 + (scaled % 100 != 0);
            }
            text_length = format_progress_update(text, percent);
        }
        char *dst = console.room();
        if (text_length <= kCopy)
            memcpy(dst, text, kCopy);
        else
            memcpy(dst, text, text_length);
        console.commit(text_length);
    }
};

} // namespace

WalkResult walk_source_records(DayHandle &reader, off_t file_length, CorrectionPass &pass,
                               RecordStep step, Console out) {
    WalkResult result;
    DayRecord buffer;
    ConsoleText console(out);
    // Without a console (the preview) no text is even formatted.
    const bool shown = out.out != nullptr;
    if (shown)
        console.commit(format_progress_start(console.room(), 0));
    Progress progress(file_length);
    for (off_t offset = 0;; offset += static_cast<off_t>(kRecordSize)) {
        // The source is looked at where the cache holds it, and pinned there
        // until the next one: the step may read many other blocks meanwhile.
        // Past the end last seen, the file itself is asked, so that records
        // appended during the pass are walked.
        ssize_t n;
        const DayRecord *source =
            view_day_record(reader, offset, buffer, n, BlockCache::kPin | BlockCache::kPastEndSeen);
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
        if (shown)
            progress.show(console, offset + static_cast<off_t>(kRecordSize));
        StepResult did = step.run(step.context, pass, *source);
        switch (did.kind) {
        case StepResult::rewritten:
            ++result.changes;
            // Formatted where it is to go, so that it is copied once.
            if (shown)
                console.commit(format_change_line(console.room(), did.year, did.month, did.day,
                                                  progress.percent));
            break;
        case StepResult::failed:
            result.failure = pass.failure;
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
