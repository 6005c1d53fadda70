#include "correct/correction.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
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

bool search_may_stop(const TargetDay &target, const BlockCache::DaySpan &span) {
    bool meets = span.first_day <= target.day_of_year && target.day_of_year <= span.last_day &&
                 (span.any_year || span.year == target.year);
    bool passes = span.last_day > target.day_of_year &&
                  (span.any_year || year_at_or_after(span.year, target.year));
    return meets || passes;
}

static TargetSearch::Kind search_forward(CorrectionPass &pass, const TargetDay &target,
                                         off_t &met_offset) {
    DayHandle &writer = *pass.writer;
    const off_t record = static_cast<off_t>(kRecordSize);
    const auto stops = search_stop_rule(target);
    // Blocks are passed over whole, so the question is worth asking only at
    // the start of a block; and nearly every search meets its day within
    // its first two records, so it is asked first only after those.
    off_t offset = pass.resume_offset;
    off_t next_skip = offset + 2 * record;
    for (;; offset += record) {
        if (offset >= next_skip) {
            offset = skip_to_candidate(writer, offset, stops);
            next_skip = next_skip_point(offset);
        }
        // Records are looked at where they lie; target_record only receives
        // one that had to be read from the file itself.
        ssize_t n;
        const DayRecord *r = view_day_record(writer, offset, pass.target_record, n);
        if (n < 0) {
            pass.scan_end = offset;
            note_failure(pass, "read");
            return TargetSearch::failed;
        }
        if (r == nullptr) {
            pass.scan_end = offset + n;
            return TargetSearch::missed; // end of file, or only a trailing piece left
        }
        int16_t doy = day_of_year(*r), y = year(*r);
        if (!search_may_stop(target, {doy, doy, false, y}))
            continue;
        pass.scan_end = offset + record;
        if (doy != target.day_of_year || y != target.year)
            return TargetSearch::missed;
        pass.target = r;
        met_offset = offset;
        return TargetSearch::met;
    }
}

// Each step that a program calls once per record, this one (check,
// compare) and process_source_record (the pass, preview), is
// flattened: everything it calls is inlined into it, since whole-program
// optimisation alone leaves the rules and the search as calls, which cost
// the per-record work of every program measurably (callgrind on the
// benchmark's files).
__attribute__((flatten)) TargetSearch find_target(CorrectionPass &pass, const DayRecord &source) {
    TargetSearch s;
    std::optional<TargetDay> target = target_date(source);
    if (!target) {
        if (!date_is_possible(source))
            s.kind = TargetSearch::undated;
        return s;
    }
    s.target = *target;
    s.start = pass.resume_offset;
    s.kind = search_forward(pass, s.target, s.met_offset);
    if (s.kind == TargetSearch::met)
        pass.resume_offset = s.met_offset;
    return s;
}

StepResult correct_target(CorrectionPass &pass, const DayRecord &source, off_t met_offset) {
    const DayRecord &t = *pass.target;
    if (skip_rule_holds(source, t))
        return {};
    // 16-bit values are equal exactly when their stored bytes are.
    unsigned char indices[kCorrectedLength];
    corrected_indices(source, indices);
    if (memcmp(t.bytes + kCorrectedBegin, indices, kCorrectedLength) == 0)
        return {};

    // The write patches the viewed record; its date is taken first. Only
    // the nine indices go back: the rest of the cached image may be older
    // than another process's write to those bytes. A failed write is never
    // reported as a change.
    StepResult done(StepResult::rewritten, year(t), month(t), day(t));
    if (write_day_indices(*pass.writer, met_offset, indices) < 0) {
        note_failure(pass, "write");
        pass.failure.dated = true;
        pass.failure.year = done.year;
        pass.failure.month = done.month;
        pass.failure.day = done.day;
        return {StepResult::failed};
    }
    return done;
}

// Flattened, as find_target is.
__attribute__((flatten)) StepResult process_source_record(CorrectionPass &pass,
                                                          const DayRecord &source) {
    TargetSearch found = find_target(pass, source);
    switch (found.kind) {
    case TargetSearch::met:
        return correct_target(pass, source, found.met_offset);
    case TargetSearch::failed:
        return {StepResult::failed};
    case TargetSearch::undated:
        return {StepResult::undated};
    case TargetSearch::no_day:
    case TargetSearch::missed:
        break;
    }
    return {};
}
