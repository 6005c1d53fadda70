// The planetary indices' own scale. A three-hourly Kp is given in thirds of
// a unit (0, 0+, 1-, 1o, ... 9-, 9o) and stored in tenths: 0, 3, 7, 10, 13,
// 17, ... 87, 90. Each Kp stands for a three-hourly ap by the standard
// table, from 0 for Kp 0 to 400 for Kp 9; the daily Ap is the mean of the
// day's eight ap, rounded.
#pragma once

// The largest daily Ap, that of a day of eight Kp 9.
constexpr int kMaxAp = 400;

// The ap that a Kp in tenths stands for, or -1 when the value is not on the
// Kp scale.
int ap_of_kp(int kp_tenths);

inline bool is_kp_on_scale(int kp_tenths) {
    return ap_of_kp(kp_tenths) >= 0;
}
