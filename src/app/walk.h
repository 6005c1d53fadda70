// The walk over every record of the data file, with its progress display:
// the pass's loop, calling a step for each whole record.
#pragma once

#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_io.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// The per-record step: what the pass does with each whole record it walks,
// given the correction's state (whose writer is the pass's second handle)
// and the step's own `context`, handed back to it unchanged.
struct RecordStep {
    StepResult (*run)(void *context, CorrectionPass &pass, const DayRecord &source);
    void *context = nullptr;
};

// The pass's own step: process_source_record, which needs no context.
StepResult correct_source_record(void *context, CorrectionPass &pass, const DayRecord &source);

// What the walk did.
struct WalkResult {
    int64_t changes = 0;        // records the step reported rewritten
    ssize_t trailing_bytes = 0; // size of a final piece shorter than a record, not handed on
    int64_t undated = 0;        // source records whose own date is not possible
    off_t first_undated = 0;    // the offset of the first of them
    IoFailure failure;          // set when the walk stopped on a failed call
};

// Where the walk's progress display and change lines go. A console that
// is a terminal gets each text at once, so that every update shows;
// otherwise texts are gathered and written a few KiB at a time. Null
// `out`: the text goes nowhere.
struct Console {
    FILE *out = nullptr;
    bool terminal = false;
};

// Walks `reader` from offset 0 record by record, drawing the progress
// display on `console` and calling `step` after each update; for each record
// the step rewrote it shows the change line and a fresh progress text. Stops
// at the end of the file, before a trailing piece, or at the first failed
// call, its own or the step's (the step's is taken from pass.failure).
WalkResult walk_source_records(DayHandle &reader, off_t file_length, CorrectionPass &pass,
                               RecordStep step, Console console);

// The progress value for an offset: offset * 100 / file_length, exact for
// every file length up to 92 PB and any offset; 0 for an empty file.
int64_t progress_percent(off_t offset, off_t file_length);
