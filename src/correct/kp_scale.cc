#include "correct/kp_scale.h"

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
