#include "correct/correction.h"

#include <cerrno>
#include <unistd.h>

using record_format::kKpCount;
using record_format::kRecordSize;

static void note_failure(CorrectionPass &pass, const char *what) {
    pass.failure.what = what;
    pass.failure.err = errno;
}

// Two-digit years run round the century: a record is "at or after" the
// target year when it lies 0 to 49 years on, counting modulo 100, so that
// year 00 follows 99.
static bool year_at_or_after(int record_year, int target_year) {
    int ahead = (record_year - target_year) % 100;
    if (ahead < 0)
        ahead += 100;
    return ahead < 50;
}

FindResult find_target_record(CorrectionPass &pass, TargetDay target) {
    DayHandle &writer = *pass.writer;
    if (seek_day_handle(writer, pass.resume_offset, SEEK_SET) < 0) {
        note_failure(pass, "seek");
        return FindResult::failed;
    }
    for (;;) {
        skip_days_below(writer, target.day_of_year);
        // Only the met record is copied into target_record; the ones passed
        // over are looked at where they lie.
        ssize_t n;
        const DayRecord *r = view_day_record(writer, pass.target_record, n);
        if (n < 0) {
            note_failure(pass, "read");
            return FindResult::failed;
        }
        if (r == nullptr)
            return FindResult::not_found; // end of file, or only a trailing piece left
        int doy = day_of_year(*r);
        int y = year(*r);
        if (doy == target.day_of_year && y == target.year) {
            if (r != &pass.target_record)
                pass.target_record = *r;
            return FindResult::met;
        }
        if (doy > target.day_of_year && year_at_or_after(y, target.year))
            return FindResult::not_found;
    }
}

static bool indices_agree(const DayRecord &target, const DayRecord &source) {
    for (size_t i = 0; i < kKpCount; ++i)
        if (planetary_kp(target, i) != kp_27day(source, i))
            return false;
    return planetary_ap(target) == ap_27day(source);
}

StepResult process_source_record(CorrectionPass &pass, const DayRecord &source, long percent) {
    std::optional<TargetDay> target = target_date(source);
    if (!target)
        return StepResult::unchanged;

    switch (find_target_record(pass, *target)) {
    case FindResult::failed:
        return StepResult::failed;
    case FindResult::not_found:
        return StepResult::unchanged;
    case FindResult::met:
        break;
    }

    DayHandle &writer = *pass.writer;
    off_t behind = seek_day_handle(writer, 0, SEEK_CUR);
    if (behind < 0) {
        note_failure(pass, "seek");
        return StepResult::failed;
    }
    off_t start = behind - static_cast<off_t>(kRecordSize);
    pass.resume_offset = start < 0 ? 0 : start;
    if (seek_day_handle(writer, pass.resume_offset, SEEK_SET) < 0) {
        note_failure(pass, "seek");
        return StepResult::failed;
    }

    // A corrected A of 0 or less marks a day without a definitive value; it
    // must not wipe out a real provisional A above 3.
    if (ap_27day(source) <= 0 && planetary_ap(pass.target_record) > 3)
        return StepResult::unchanged;
    if (indices_agree(pass.target_record, source))
        return StepResult::unchanged;

    DayRecord &t = pass.target_record;
    set_planetary_ap(t, ap_27day(source));
    for (size_t i = 0; i < kKpCount; ++i)
        set_planetary_kp(t, i, kp_27day(source, i));

    // Only the nine indices go back: the rest of the cached image may be
    // older than another process's write to those bytes. The line is printed
    // only once the values are in the file, so a failed write is never
    // announced as a change.
    if (write_day_indices(writer, t) < 0) {
        note_failure(pass, "write");
        pass.failure.dated = true;
        pass.failure.year = year(t);
        pass.failure.month = month(t);
        pass.failure.day = day(t);
        return StepResult::failed;
    }
    write_change_line(pass.out, year(t), month(t), day(t), percent);
    return StepResult::rewritten;
}
