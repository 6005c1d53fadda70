// quellar-db check's wording: the analysis's findings as lines of text.
#pragma once

#include "check/check_analysis.h"

#include <cstdint>
#include <cstdio>

namespace checking {

// Writes to `out` one line for each of the analysis's lines, in its order,
// but for the 27-day values other than no-value markers when the file is on
// another scale than tenths, where one line names the scale instead; then
// the summary line.
void write_analysis(const Analysis &a, FILE *out);

// Writes to `out` the line of one finding, of one record or a run of them.
void write_finding(FILE *out, const Finding &f);

// Writes to `err` the one line for a file that is no daily database, or
// none of whose records holds a date, as `first` tells.
void write_not_a_database(FILE *err, const char *path, const FirstDates &first);

} // namespace checking
