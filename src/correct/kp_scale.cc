#include "correct/kp_scale.h"

using record_format::kKpCount;

namespace {

// One entry a third of a unit: 0, 0+, 1-, 1o, ... 9-, 9o. 9o is the top of
// the scale: there is no 9+.
constexpr int kApOfThird[] = {0,  2,  3,  4,  5,  6,  7,   9,   12,  15,  18,  22,  27,  32,
                              39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};

// The same table by tenths, -1 where a value is no Kp: looked up eight
// times for each record that check judges.
struct ApByTenths {
    int ap[91];
    constexpr ApByTenths() : ap() {
        for (int k = 0; k <= 90; ++k) {
            int tenths = k % 10;
            int third = tenths == 0 ? 0 : tenths == 3 ? 1 : tenths == 7 ? 2 : -1;
            ap[k] = third < 0 ? -1 : kApOfThird[3 * (k / 10) + third];
        }
    }
};
constexpr ApByTenths kApByTenths;

} // namespace

int ap_of_kp(int kp_tenths) {
    return kp_tenths < 0 || kp_tenths > 90 ? -1 : kApByTenths.ap[kp_tenths];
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

bool are_no_value_markers(const int16_t (&kp)[kKpCount], int ap) {
    for (int16_t k : kp)
        if (k != -1)
            return false;
    return ap <= 0;
}

int kp_step(int kp_tenths, int steps) {
    if (!is_kp_on_scale(kp_tenths))
        return -1;
    int third = 3 * (kp_tenths / 10) + (kp_tenths % 10 == 0 ? 0 : kp_tenths % 10 == 3 ? 1 : 2);
    int moved = third + steps;
    const int kTop = 27; // 9o, in thirds
    if (moved < 0 || moved > kTop)
        return -1;
    static const int kTenthsOfThird[] = {0, 3, 7};
    return 10 * (moved / 3) + kTenthsOfThird[moved % 3];
}

int daily_ap(const int16_t (&kp)[kKpCount]) {
    int sum = 0;
    for (int16_t k : kp)
        sum += ap_of_kp(k);
    int ap = sum / 8, rest = sum % 8;
    return rest > 4 || (rest == 4 && ap % 2 == 1) ? ap + 1 : ap;
}
