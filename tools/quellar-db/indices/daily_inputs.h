// The daily indices of one or more inputs, each read by DailyIndicesReader
// (daily_indices.h), merged into one row a day.
//
// A day given in more than one input is taken from one of them: definitive
// values before preliminary ones, whichever input comes first; of two
// preliminary values those of the input named later (a newer nowcast); two
// definitive values that differ are refused, naming both lines, and equal
// ones are one. A day whose row lacks an index is left out unless another
// input gives it whole, and told either way.
#pragma once

#include "db/sys.h"
#include "indices/daily_indices.h"

#include <cstdint>
#include <string>
#include <vector>

// One day of the inputs: its day from 1970-01-01, its indices and whether
// they are definitive; a reader's row as it is.
using InputDay = DayIndices;

// What the inputs hold for a range.
struct DailyInputs {
    // The days kept, in date order (see DailyIndicesReader::rows).
    std::vector<InputDay> days;
    // The first and last day of all the inputs' rows of the years held,
    // those lacking an index included; `have_days` false when there is none.
    bool have_days = false;
    int64_t first_day = 0, last_day = 0;
    // For each day of the rows kept that lacks an index in an input, in date
    // order, its day and what is told of it: "PATH:LINE: DATE has no Kp 7,
    // Kp 8 or Ap; " then "the day is left out" or "the values of PATH:LINE
    // are taken".
    struct Note {
        int64_t days;
        std::string text;
    };
    std::vector<Note> notes;
    // With leave_out_other_years, the rows left out for their year, of all
    // inputs.
    int64_t other_years = 0;
    // Who each input was, asked of the handle that read it, in the order of
    // the paths; all zero for one held in memory.
    std::vector<FileInfo> sources;
};

// Reads each input at `paths` in turn, through `calls`, for `range` and
// merges them into `inputs`. False on the first input that cannot be read
// or holds a bad line, or on two definitive values of a day that differ,
// with `error` saying "PATH: reason" or "PATH:LINE: reason".
bool read_daily_inputs(SysCalls &calls, const std::vector<const char *> &paths,
                       const DayRange &range, const ReaderOptions &options, DailyInputs &inputs,
                       std::string &error);

// The same for inputs held in memory: `texts`, named by `names`.
bool merge_daily_texts(const std::vector<const char *> &names,
                       const std::vector<std::string> &texts, const DayRange &range,
                       const ReaderOptions &options, DailyInputs &inputs, std::string &error);

// Whether `head`, the first bytes of a file, begins with a line that reads
// as a line of an input: text that a reader takes. The first line of a
// database never does: its month's high byte is a NUL.
bool reads_as_input(const char *head, size_t size);
