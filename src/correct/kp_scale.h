// The planetary indices' own scale. A three-hourly Kp is given in thirds of
// a unit (0, 0+, 1-, 1o, ... 9-, 9o) and stored in tenths: 0, 3, 7, 10, 13,
// 17, ... 87, 90. Each Kp stands for a three-hourly ap by the standard
// table, from 0 for Kp 0 to 400 for Kp 9; the daily Ap is the mean of the
// day's eight ap, rounded.
#pragma once

#include "db/record_format.h"

#include <cstdint>

// The largest daily Ap, that of a day of eight Kp 9.
constexpr int kMaxAp = 400;

// The ap that a Kp in tenths stands for, or -1 when the value is not on the
// Kp scale.
int ap_of_kp(int kp_tenths);

inline bool is_kp_on_scale(int kp_tenths) {
    return ap_of_kp(kp_tenths) >= 0;
}

// Whether a day's eight Kp and its Ap are one day's indices: every Kp on
// the scale, and the Ap within 0.5 of the mean of the eight ap they stand
// for. A mean that ends in .5 may be rounded either way: both are taken.
struct IndexVerdict {
    enum Kind {
        indices,      // they are
        kp_off_scale, // `value` is the first Kp not on the scale
        ap_off_mean,  // `value` is the Ap; `ap_sum` the sum of the eight ap
    } kind = indices;
    int value = 0;
    int ap_sum = 0;
};
IndexVerdict judge_indices(const int16_t (&kp)[record_format::kKpCount], int ap);

// Whether they are the markers of a day that has no definitive values yet:
// every Kp -1 and an Ap of 0 or less. They fail the test above, but say
// nothing of the scale the other days are stored on.
bool are_no_value_markers(const int16_t (&kp)[record_format::kKpCount], int ap);

// The Kp `steps` thirds of a unit along the scale from `kp_tenths` (up when
// positive, down when negative), or -1 when either is not on the scale.
int kp_step(int kp_tenths, int steps);

// The daily Ap of eight Kp on the scale: the mean of their ap, a mean that
// ends in .5 rounded to the even number, as GFZ rounds it.
int daily_ap(const int16_t (&kp)[record_format::kKpCount]);
