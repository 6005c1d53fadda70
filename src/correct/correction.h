// Index correction: which day a record's corrected 27-day values belong to,
// and the search, comparison and in-place rewrite of that day's record.
#pragma once

#include "db/day_record.h"
#include "db/sys.h"

#include <cstdint>
#include <cstdio>
#include <optional>

// A day named by its day number and its stored two-digit year.
struct TargetDay {
    int16_t day_of_year;
    int16_t year;
};

// The day whose indices the source record's 27-day values correct: 26 days
// back for a record dated before 92/03/03, 27 days back for one dated after
// it. A two-digit year 0..49 reads as 2000-2049 and 50..99 as 1950-1999;
// any other stored year compares as the plain number. The record of
// 92/03/03 itself names no day (no value). Pure: the same date always gives
// the same result, and day_of_year is used as stored.
std::optional<TargetDay> target_date(const DayRecord &source);

// What one per-record step did.
enum class StepResult {
    unchanged, // nothing was written
    rewritten, // one target record was rewritten in place
    failed,    // an I/O call failed; the run must stop (see CorrectionPass::failure)
};

// The correction's state from one source record to the next. The pass
// borrows `writer`; the run opens and closes it.
struct CorrectionPass {
    DayHandle *writer = nullptr;
    off_t resume_offset = 0; // where the next search starts: the last target found
    DayRecord target_record = {};
    FILE *out = stdout; // change lines and progress text
    IoFailure failure;  // set when a step returned StepResult::failed
};

enum class FindResult { met, not_found, failed };

// Scans the writer forward from resume_offset for the record of `target`.
// met: target_record holds it and the writer stands just behind it.
// not_found: a record passed the target, or the file (or its last whole
// record) ended first. failed: a seek or read failed; pass.failure says which.
FindResult find_target_record(CorrectionPass &pass, TargetDay target);

// The per-record step of the run: finds the target of `source` and, unless
// the skip rule holds or its nine indices already equal the source's 27-day
// values, copies those values over them, writes the record back where it
// stands and prints the change line followed by a fresh progress text
// showing `percent`. Returns rewritten only once the write has succeeded.
StepResult process_source_record(CorrectionPass &pass, const DayRecord &source, long percent);

// The console texts of the pass. write_progress_update erases the last
// progress field with seven backspaces and writes the next: `percent` in
// three columns, a percent sign and three dots. write_change_line writes
// " Modifying Planetary A/K-Indices for YY/MM/DD...\n" and a fresh progress
// text ending in such a field.
void write_progress_update(FILE *out, long percent);
void write_change_line(FILE *out, int year, int month, int day, long percent);
