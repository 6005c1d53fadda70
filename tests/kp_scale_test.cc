// The Kp scale in tenths and the ap each Kp stands for.
#include "correct/kp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

TEST(KpScale, EveryStepAndItsAp) {
    const int steps[] = {0,  3,  7,  10, 13, 17, 20, 23, 27, 30, 33, 37, 40, 43,
                         47, 50, 53, 57, 60, 63, 67, 70, 73, 77, 80, 83, 87, 90};
    const int ap[] = {0,  2,  3,  4,  5,  6,  7,   9,   12,  15,  18,  22,  27,  32,
                      39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};
    int on_scale = 0;
    for (int kp = -20; kp <= 120; ++kp) {
        const int *at = std::find(std::begin(steps), std::end(steps), kp);
        bool step = at != std::end(steps);
        on_scale += step;
        EXPECT_EQ(is_kp_on_scale(kp), step) << "kp " << kp;
        EXPECT_EQ(ap_of_kp(kp), step ? ap[at - steps] : -1) << "kp " << kp;
    }
    EXPECT_EQ(on_scale, 28);
    EXPECT_EQ(ap_of_kp(90), kMaxAp);
}
