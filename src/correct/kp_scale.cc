#include "correct/kp_scale.h"

using record_format::kKpCount;

int ap_of_kp(int kp_tenths) {
    // One entry a third of a unit: 0, 0+, 1-, 1o, ... 9-, 9o.
    static const int ap[] = {0,  2,  3,  4,  5,  6,  7,   9,   12,  15,  18,  22,  27,  32,
                             39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};
    if (kp_tenths < 0 || kp_tenths > 90)
        return -1;
    int whole = kp_tenths / 10, tenths = kp_tenths % 10;
    int third = tenths == 0 ? 0 : tenths == 3 ? 1 : tenths == 7 ? 2 : -1;
    if (third < 0)
        return -1;
    // 9o is the top of the scale: there is no 9+.
    return ap[3 * whole + third];
}

IndexVerdict judge_indices(const int16_t (&kp)[kKpCount], int ap) {
    IndexVerdict v;
    for (int16_t k : kp) {
        int a = ap_of_kp(k);
        if (a < 0) {
            v.kind = IndexVerdict::kp_off_scale;
            v.value = k;
            return v;
        }
        v.ap_sum += a;
    }
    // |ap - sum / 8| <= 0.5, in whole numbers.
    int off = 8 * ap - v.ap_sum;
    if (off > 4 || off < -4) {
        v.kind = IndexVerdict::ap_off_mean;
        v.value = ap;
    }
    return v;
}

int daily_ap(const int16_t (&kp)[kKpCount]) {
    int sum = 0;
    for (int16_t k : kp)
        sum += ap_of_kp(k);
    return (sum + 4) / 8;
}
