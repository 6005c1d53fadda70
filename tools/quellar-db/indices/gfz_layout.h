// The layout of a day line of GFZ's daily Kp/Ap file, as the file's own
// format line gives it, and the test that a line keeps to it in every
// column, the columns the reader does not use included.
#pragma once

#include <cstddef>

// A day line's length in columns.
constexpr size_t kGfzLineLength = 158;

// Where a line first breaks the layout, from the left.
struct GfzLayoutFault {
    enum Kind { none, blank, not_its_type } kind = none;
    size_t first = 0, end = 0; // its columns [first, end), from 0
    size_t field = 0;          // the field; for a blank, the one after it
    size_t decimals = 0;       // a field's digits after its point (0: an integer)
};

// The first column at which `line`, of kGfzLineLength columns, breaks the
// layout: a column that parts two fields and is no blank, or a field that
// is not its type, right-aligned in its columns, of 0 or more, or -1 (-1.0,
// -1.000) where its value is missing.
GfzLayoutFault find_gfz_layout_fault(const char *line);

// The name of field `field` as the file's header names it, with the year's
// YYYY, and Kp and ap numbered as the reader's messages number Kp.
const char *gfz_field_name(size_t field);
