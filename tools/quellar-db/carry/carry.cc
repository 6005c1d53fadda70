// carry's pass: run_pass with a step of its own, which writes no index but
// the 27-day fields of the records it decides on.
#include "carry/carry.h"

#include "app/console_text.h"
#include "app/run.h"
#include "correct/correction.h"
#include "db/block_cache.h"
#include "db/record_io.h"
#include "release/release_input.h"
#include "say.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

using namespace record_format;

namespace {

struct Carry {
    const ReleaseDays &release;
    const char *path;
    FILE *out, *err;
    off_t next = 0; // the walk hands every whole record in order from offset 0
    int64_t written = 0, left_alone = 0;
    bool out_failed = false;
    // The record whose read or write failed, and whether its write was
    // asked.
    bool failed = false, partly = false;
    int failed_err = 0;
    off_t failed_at = 0;
    DayRecord failed_record = {};
    // The row of the carrier about to be written.
    char row[kRowRoom] = {};
    size_t row_length = 0;
};

// The row goes out, whole, before its carrier is written.
bool show_row(void *context) {
    Carry &c = *static_cast<Carry *>(context);
    fwrite(c.row, 1, c.row_length, c.out);
    if (fflush(c.out) != 0 || ferror(c.out)) {
        c.out_failed = true;
        return false;
    }
    return true;
}

void say_record(const Carry &c, off_t offset, const DayRecord &r) {
    char date[kStoredDateRoom];
    date[put_stored_date(date, year(r), month(r), day(r))] = '\0';
    say(c.err, "%s: record %lld (%s)", c.path,
        static_cast<long long>(offset / static_cast<off_t>(kRecordSize)), date);
}

StepResult carry_step(void *context, CorrectionPass &pass, const DayRecord &source) {
    Carry &c = *static_cast<Carry *>(context);
    const off_t offset = c.next;
    c.next += static_cast<off_t>(kRecordSize);
    std::optional<TargetDay> target = target_date(source);
    if (!target)
        return date_is_possible(source) ? StepResult() : StepResult(StepResult::undated);
    int64_t days;
    if (!day_of_target(*target, days))
        return {};
    const ReleaseDay *d = c.release.find(days);
    const Indices before = values_27day(source);
    if (d == nullptr || !d->definitive || same_indices(before, d->v))
        return {};

    unsigned char expected[kCarriedLength], fields[kCarriedLength];
    memcpy(expected, source.bytes + kCarriedBegin, kCarriedLength);
    carried_fields(source, d->v, fields);
    char *p = put_record_start(c.row, offset, source);
    p = put_full_date(p, days);
    p = put_values(p, before);
    p = put_values(p, d->v);
    *p++ = '\n';
    c.row_length = static_cast<size_t>(p - c.row);
    // The source is the record written, and a write patches its view.
    const DayRecord record = source;
    bool wrote = false;
    const CarrierWrite found =
        write_day_carrier(*pass.writer, offset, expected, fields, {show_row, &c}, wrote);
    switch (found) {
    case CarrierWrite::written:
        ++c.written;
        return {StepResult::rewritten, year(record), month(record), day(record)};
    case CarrierWrite::changed:
    case CarrierWrite::ended:
        ++c.left_alone;
        say_record(c, offset, record);
        fputs(found == CarrierWrite::changed
                  ? ": its 27-day fields changed while carry ran; left alone\n"
                  : ": the file no longer holds it whole; left alone\n",
              c.err);
        return {};
    case CarrierWrite::declined:
        break; // standard output failed: no further carrier
    case CarrierWrite::failed:
        c.failed = true;
        c.partly = wrote;
        c.failed_err = errno;
        c.failed_at = offset;
        c.failed_record = record;
        break;
    }
    return {StepResult::failed};
}

void report(const Carry &c, const PassReport &r) {
    PassReport rest = r;
    if (c.failed) {
        say_record(c, c.failed_at, c.failed_record);
        fprintf(c.err, ": %s: %s%s\n", c.partly ? "write" : "read", strerror(c.failed_err),
                c.partly ? "; its 27-day fields may be partly written" : "");
        rest.walk.failure = IoFailure();
    }
    write_pass_messages(c.err, kProgramName, c.path, rest);
    const bool stopped = c.failed || c.out_failed || r.walk.failure.what != nullptr;
    const char *s = c.written == 1 ? "" : "s";
    if (stopped)
        fprintf(c.err, "carry stopped by %s after writing %" PRId64 " carrier%s\n",
                c.out_failed ? "a failed standard output" : "an error", c.written, s);
    else if (r.status != kExitOk)
        fprintf(c.err,
                "carry wrote %" PRId64 " carrier%s, but the disk may not hold what was written\n",
                c.written, s);
    else if (c.written == 0)
        fputs("carry wrote no carrier\n", c.err);
    else
        fprintf(c.err, "carry wrote %" PRId64 " carrier%s\n", c.written, s);
}

} // namespace

int carry_release(SysCalls &calls, const ReleaseDays &release, const char *path, FILE *out,
                  FILE *err, const StandardStreams &streams) {
    OpenedDayFile f;
    if (!open_against_release(calls, streams, release, path, out, err, f))
        return kDbExitFailure;
    // Nothing was written through this handle, but a close that fails is a
    // failure to say, and the pass is not begun.
    if (sys_close(calls, f.fd) < 0) {
        say(err, "%s: close: %s\n", path, strerror(errno));
        return kDbExitFailure;
    }
    fputs("record,date,day_of_year,target_date", out);
    put_value_names(out, "", "kp27_", "ap_27day");
    put_value_names(out, "new_", "kp27_", "ap_27day");
    fputc('\n', out);
    // Nothing is written while nothing can be shown.
    if (fflush(out) != 0 || ferror(out))
        return kDbExitFailure;

    Carry c{release, path, out, err};
    PassInputs in;
    in.path = path;
    in.calls = &calls;
    // Without the memory for a cache the pass reads one record at a time,
    // with the same result.
    in.cache = BlockCache::make();
    in.step = {carry_step, &c};
    in.streams = streams;
    PassReport r = run_pass(in);
    BlockCache::destroy(in.cache);

    if (report_pass_not_walked(r, kProgramName, path, out, err))
        return kDbExitFailure;
    report(c, r);
    const bool failed = r.status != kExitOk || c.failed || c.out_failed;
    return failed ? kDbExitFailure : kDbExitOk;
}

int carry_database(SysCalls &calls, const std::vector<const char *> &inputs, const char *path,
                   FILE *out, FILE *err, const StandardStreams &streams) {
    return run_on_release(calls, inputs, path, out, err, streams, carry_release);
}
