// The planetary indices' own scale. A three-hourly Kp is given in thirds of
// a unit (0, 0+, 1-, 1o, ... 9-, 9o) and stored in tenths: 0, 3, 7, 10, 13,
// 17, ... 87, 90. Each Kp stands for a three-hourly ap by the standard
// table, from 0 for Kp 0 to 400 for Kp 9; the daily Ap is the mean of the
// day's eight ap, rounded.
#pragma once

#include "db/record_format.h"

#include <cstdint>

// The largest Kp, 9o, in tenths.
constexpr int kMaxKpTenths = 90;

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

// The scales a file may hold its Kp on, each Kp standing for an ap by the
// standard table: in tenths (above); as integers 0-9, each the whole step
// (0o, 1o, ... 9o); as thirds 0-27, one a step (0o, 0+, 1-, ... 9o).
enum class KpScale { tenths, integers, thirds };
constexpr int kKpScaleCount = 3;

// How check names the scale: "in tenths", "as integers 0-9", "as thirds 0-27".
const char *kp_scale_name(KpScale scale);

// The ap that a Kp on `scale` stands for, or -1 when the value is not on it.
int ap_of_kp(int kp, KpScale scale);

// judge_indices on `scale`, with that scale's ap.
IndexVerdict judge_indices(const int16_t (&kp)[record_format::kKpCount], int ap, KpScale scale);

// Whether they are the markers of a day that has no definitive values yet:
// every Kp -1 and an Ap of 0 or less. They fail the test above, but say
// nothing of the scale the other days are stored on.
bool are_no_value_markers(const int16_t (&kp)[record_format::kKpCount], int ap);

// The Kp in tenths that is `thirds` thirds of a unit, 0 (0o) to 27 (9o);
// -1 for any other number.
int kp_of_thirds(int thirds);

// The Kp `steps` thirds of a unit along the scale from `kp_tenths` (up when
// positive, down when negative), or -1 when either is not on the scale.
int kp_step(int kp_tenths, int steps);

// The daily Ap of eight Kp on the scale: the mean of their ap, a mean that
// ends in .5 rounded to the even number, as GFZ rounds it.
int daily_ap(const int16_t (&kp)[record_format::kKpCount]);

// The scale that a file holds its indices on, told by every set of nine
// values judged, the no-value markers left out: another scale when every
// set is one day's indices on it and at least one is not in tenths (as
// integers when thirds fit too), else tenths. A Kp such as 0, 3 or 7 is on
// more than one scale, and a share of failures is no evidence of another
// scale: damage in a file in tenths is judged in tenths.
class ScaleTally {
  public:
    // Judges one set in tenths, as judge_indices does, and counts it
    // towards the scale unless it is the no-value markers.
    IndexVerdict judge(const int16_t (&kp)[record_format::kKpCount], int ap);
    KpScale scale() const;
    int64_t sets() const { return sets_; }             // counted, the markers left out
    int64_t off_tenths() const { return off_tenths_; } // of them, not indices in tenths

  private:
    int64_t sets_ = 0, off_tenths_ = 0;
    int64_t fits_[kKpScaleCount] = {}; // of them, indices on each scale
};
