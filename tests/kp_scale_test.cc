// The Kp scale in tenths and the ap each Kp stands for.
#include "correct/kp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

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

// Eight Kp and an Ap judged as one day's indices: the tolerance of 0.5 on
// either side of the mean, both roundings of a tie, and each way to fail.
TEST(KpScale, JudgesADaysIndices) {
    using K = IndexVerdict::Kind;
    struct Case {
        const char *name;
        int16_t kp[8];
        int ap;
        K kind;
        int value, ap_sum;
    } cases[] = {
        {"quiet day", {0, 0, 0, 0, 0, 0, 0, 0}, 0, K::indices, 0, 0},
        {"one above a quiet day", {0, 0, 0, 0, 0, 0, 0, 0}, 1, K::ap_off_mean, 1, 0},
        {"mean 2", {3, 3, 3, 3, 3, 3, 3, 3}, 2, K::indices, 0, 16},
        // 2+2+2+2+3+3+3+3 = 20: a mean of 2.5, a tie.
        {"tie rounded down", {3, 3, 3, 3, 7, 7, 7, 7}, 2, K::indices, 0, 20},
        {"tie rounded up", {3, 3, 3, 3, 7, 7, 7, 7}, 3, K::indices, 0, 20},
        {"below a tie", {3, 3, 3, 3, 7, 7, 7, 7}, 1, K::ap_off_mean, 1, 20},
        {"above a tie", {3, 3, 3, 3, 7, 7, 7, 7}, 4, K::ap_off_mean, 4, 20},
        // 2*7 + 3 = 17: a mean of 2.125, so only 2.
        {"mean 2.125", {3, 3, 3, 3, 3, 3, 3, 7}, 2, K::indices, 0, 17},
        {"mean 2.125 rounded up", {3, 3, 3, 3, 3, 3, 3, 7}, 3, K::ap_off_mean, 3, 17},
        {"storm", {90, 90, 90, 90, 90, 90, 90, 90}, 400, K::indices, 0, 3200},
        {"Kp 999", {999, 0, 0, 0, 0, 0, 0, 0}, 0, K::kp_off_scale, 999, 0},
        {"markers of no value", {-1, -1, -1, -1, -1, -1, -1, -1}, -1, K::kp_off_scale, -1, 0},
        {"Kp in whole units", {0, 1, 2, 3, 4, 5, 6, 7}, 3, K::kp_off_scale, 1, 0},
        {"the last Kp off", {0, 0, 0, 0, 0, 0, 0, 93}, 0, K::kp_off_scale, 93, 0},
        {"Ap 5000", {0, 0, 0, 0, 0, 0, 0, 0}, 5000, K::ap_off_mean, 5000, 0},
    };
    for (const Case &c : cases) {
        IndexVerdict v = judge_indices(c.kp, c.ap);
        EXPECT_EQ(c.kind, v.kind) << c.name;
        if (c.kind != K::indices) {
            EXPECT_EQ(c.value, v.value) << c.name;
        }
        if (c.kind != K::kp_off_scale) {
            EXPECT_EQ(c.ap_sum, v.ap_sum) << c.name;
        }
    }
}

// The daily Ap is the rounded mean, a tie to the even number as GFZ rounds
// (2024-01-26: ap 2,5,2,3,7,6,5,6, mean 4.5, Ap 4), and always judged an
// index.
TEST(KpScale, DailyApIsTheRoundedMean) {
    struct Case {
        int16_t kp[8];
        int ap;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},          {{3, 3, 3, 3, 7, 7, 7, 7}, 2},
        {{3, 3, 3, 3, 3, 3, 3, 7}, 2},          {{0, 0, 0, 0, 0, 0, 3, 3}, 0},
        {{3, 3, 3, 3, 3, 3, 0, 0}, 2},          {{3, 13, 3, 7, 20, 17, 13, 17}, 4},
        {{0, 0, 0, 0, 0, 0, 0, 3}, 0},          {{87, 90, 90, 90, 90, 90, 90, 90}, 388},
        {{10, 20, 30, 40, 50, 60, 70, 80}, 65},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.ap, daily_ap(c.kp)) << c.kp[0] << "," << c.kp[7];
        EXPECT_EQ(IndexVerdict::indices, judge_indices(c.kp, daily_ap(c.kp)).kind)
            << c.kp[0] << "," << c.kp[7];
    }
}

// The other scales a file may hold Kp on: as integers each the whole step,
// as thirds one a step; off them, -1.
TEST(KpScale, OtherScalesAndTheirAp) {
    const int whole[] = {0, 4, 7, 15, 27, 48, 80, 132, 207, 400};
    const int third[] = {0,  2,  3,  4,  5,  6,  7,   9,   12,  15,  18,  22,  27,  32,
                         39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};
    for (int kp = -5; kp <= 40; ++kp) {
        EXPECT_EQ(kp >= 0 && kp <= 9 ? whole[kp] : -1, ap_of_kp(kp, KpScale::integers)) << kp;
        EXPECT_EQ(kp >= 0 && kp <= 27 ? third[kp] : -1, ap_of_kp(kp, KpScale::thirds)) << kp;
        EXPECT_EQ(ap_of_kp(kp), ap_of_kp(kp, KpScale::tenths)) << kp;
    }
    EXPECT_STREQ("in tenths", kp_scale_name(KpScale::tenths));
    EXPECT_STREQ("as integers 0-9", kp_scale_name(KpScale::integers));
    EXPECT_STREQ("as thirds 0-27", kp_scale_name(KpScale::thirds));

    using K = IndexVerdict::Kind;
    struct Case {
        const char *name;
        int16_t kp[8];
        int ap;
        K tenths, integers, thirds;
    } cases[] = {
        {"quiet day", {0, 0, 0, 0, 0, 0, 0, 0}, 0, K::indices, K::indices, K::indices},
        // ap 0, 15 and 132 as integers; 0, 4 and 9 in thirds; 0, 2, 3 in
        // tenths: means 38.625, 3.75 and 1.5.
        {"Kp 0, 3 and 7 as integers",
         {0, 3, 3, 7, 7, 3, 0, 0},
         39,
         K::ap_off_mean,
         K::indices,
         K::ap_off_mean},
        {"Kp 0, 3 and 7 in thirds",
         {0, 3, 3, 7, 7, 3, 0, 0},
         4,
         K::ap_off_mean,
         K::ap_off_mean,
         K::indices},
        {"Kp 0, 3 and 7 in tenths",
         {0, 3, 3, 7, 7, 3, 0, 0},
         2,
         K::indices,
         K::ap_off_mean,
         K::ap_off_mean},
        {"Kp 9 as an integer",
         {9, 9, 9, 9, 9, 9, 9, 9},
         400,
         K::kp_off_scale,
         K::indices,
         K::ap_off_mean},
        // 27 in tenths is 2+, ap 12.
        {"Kp 27 in thirds",
         {27, 27, 27, 27, 27, 27, 27, 27},
         400,
         K::ap_off_mean,
         K::kp_off_scale,
         K::indices},
        {"Kp 90 in tenths",
         {90, 90, 90, 90, 90, 90, 90, 90},
         400,
         K::indices,
         K::kp_off_scale,
         K::kp_off_scale},
        {"markers",
         {-1, -1, -1, -1, -1, -1, -1, -1},
         -1,
         K::kp_off_scale,
         K::kp_off_scale,
         K::kp_off_scale},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.tenths, judge_indices(c.kp, c.ap, KpScale::tenths).kind) << c.name;
        EXPECT_EQ(c.integers, judge_indices(c.kp, c.ap, KpScale::integers).kind) << c.name;
        EXPECT_EQ(c.thirds, judge_indices(c.kp, c.ap, KpScale::thirds).kind) << c.name;
    }
}

// The file's scale, from every set it is told: another only when each set
// is indices on it and one at least is not in tenths; the no-value markers
// tell nothing.
TEST(KpScale, EverySetTellsTheFilesScale) {
    struct Set {
        int16_t kp[8];
        int ap;
    };
    const Set quiet = {{0, 0, 0, 0, 0, 0, 0, 0}, 0};
    const Set tenths = {{3, 3, 3, 3, 7, 7, 7, 7}, 2};
    const Set thirds = {{0, 3, 3, 7, 7, 3, 0, 0}, 4};
    const Set integers = {{0, 3, 3, 7, 7, 3, 0, 0}, 39};
    const Set either = {{0, 0, 0, 0, 0, 0, 0, 1}, 0}; // as integers or in thirds
    const Set markers = {{-1, -1, -1, -1, -1, -1, -1, -1}, -1};
    const Set garbage = {{999, 0, 0, 0, 0, 0, 0, 0}, 0};
    struct Case {
        const char *name;
        std::vector<Set> sets;
        KpScale scale;
        int64_t counted, off_tenths;
    } cases[] = {
        {"none", {}, KpScale::tenths, 0, 0},
        {"quiet days", {quiet, quiet}, KpScale::tenths, 2, 0},
        {"markers only", {markers, markers}, KpScale::tenths, 0, 0},
        {"in tenths", {quiet, tenths}, KpScale::tenths, 2, 0},
        {"in thirds", {quiet, thirds, markers}, KpScale::thirds, 2, 1},
        {"as integers", {integers, quiet}, KpScale::integers, 2, 1},
        {"either: integers", {either}, KpScale::integers, 1, 1},
        {"thirds and one in tenths", {thirds, thirds, tenths}, KpScale::tenths, 3, 2},
        {"thirds, integers", {thirds, integers}, KpScale::tenths, 2, 2},
        {"damage in tenths", {tenths, garbage, garbage}, KpScale::tenths, 3, 2},
        {"damage in thirds", {thirds, garbage}, KpScale::tenths, 2, 2},
    };
    for (const Case &c : cases) {
        ScaleTally tally;
        for (const Set &s : c.sets)
            EXPECT_EQ(judge_indices(s.kp, s.ap).kind, tally.judge(s.kp, s.ap).kind) << c.name;
        EXPECT_EQ(c.scale, tally.scale()) << c.name;
        EXPECT_EQ(c.counted, tally.sets()) << c.name;
        EXPECT_EQ(c.off_tenths, tally.off_tenths()) << c.name;
    }
}

// A step along the scale is a third of a unit, never off the scale, and
// nothing is a step from a value that is no Kp.
TEST(KpScale, KpStepMovesAlongTheScale) {
    struct Case {
        int kp, steps, moved;
    } cases[] = {
        {0, 1, 3},    {3, 1, 7},   {7, 1, 10},  {10, -1, 7}, {53, 1, 57}, {57, 1, 60}, {87, 1, 90},
        {90, -1, 87}, {90, 1, -1}, {0, -1, -1}, {5, 1, -1},  {-1, 1, -1}, {27, 0, 27}, {0, 27, 90},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.moved, kp_step(c.kp, c.steps)) << c.kp << " " << c.steps;
    for (int k = 0; k <= 90; ++k)
        if (is_kp_on_scale(k) && k != 90) {
            EXPECT_TRUE(is_kp_on_scale(kp_step(k, 1))) << k;
            EXPECT_EQ(k, kp_step(kp_step(k, 1), -1)) << k;
        }
}

// The thirds of a unit, 0o to 9o, are the scale in order, and nothing else
// is a Kp.
TEST(KpScale, KpOfThirdsIsTheScaleInOrder) {
    std::vector<int> scale;
    for (int k = 0; k <= kMaxKpTenths + 10; ++k)
        if (is_kp_on_scale(k))
            scale.push_back(k);
    ASSERT_EQ(28u, scale.size());
    EXPECT_EQ(kMaxKpTenths, scale.back());
    for (int t = 0; t < 28; ++t)
        EXPECT_EQ(scale[static_cast<size_t>(t)], kp_of_thirds(t)) << t;
    for (int t : {-100, -1, 28, 29, 1000})
        EXPECT_EQ(-1, kp_of_thirds(t)) << t;
}
