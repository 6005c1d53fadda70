// quellar-db check's wording: the analysis's findings as lines of text.
#pragma once

#include "check_analysis.h"

#include <cstdint>
#include <cstdio>

namespace checking {

// Writes to `out` one line for each of the analysis's lines, in its order,
// but for the 27-day values other than no-value markers when they are not
// judged, where one line says so instead; then the summary line.
void write_analysis(const Analysis &a, FILE *out);

// Writes to `err` the one line for a file that is no daily database:
// `impossible` of its first `looked` records have impossible dates.
void write_not_a_database(FILE *err, const char *path, uint64_t looked, uint64_t impossible);

} // namespace checking
