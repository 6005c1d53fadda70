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
        for (int k = 0; k <= kMaxKpTenths; ++k) {
            int tenths = k % 10;
            int third = tenths == 0 ? 0 : tenths == 3 ? 1 : tenths == 7 ? 2 : -1;
            ap[k] = third < 0 ? -1 : kApOfThird[3 * (k / 10) + third];
        }
    }
};
constexpr ApByTenths kApByTenths;

// The scales other than tenths, in the order in which a file is taken to be
// on one.
constexpr KpScale kOtherScales[] = {KpScale::integers, KpScale::thirds};

int ap_of_integer(int kp) {
    return kp < 0 || kp > 9 ? -1 : kApOfThird[3 * kp];
}

int ap_of_third(int kp) {
    return kp < 0 || kp > 27 ? -1 : kApOfThird[kp];
}

// The test of judge_indices with `ap_of` the scale's table.
template <typename ApOf>
IndexVerdict judged(const int16_t (&kp)[kKpCount], int ap, const ApOf &ap_of) {
    IndexVerdict v;
    for (int16_t k : kp) {
        int a = ap_of(k);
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

} // namespace

int ap_of_kp(int kp_tenths) {
    return kp_tenths < 0 || kp_tenths > kMaxKpTenths ? -1 : kApByTenths.ap[kp_tenths];
}

const char *kp_scale_name(KpScale scale) {
    switch (scale) {
    case KpScale::integers:
        return "as integers 0-9";
    case KpScale::thirds:
        return "as thirds 0-27";
    case KpScale::tenths:
        break;
    }
    return "in tenths";
}

int ap_of_kp(int kp, KpScale scale) {
    switch (scale) {
    case KpScale::integers:
        return ap_of_integer(kp);
    case KpScale::thirds:
        return ap_of_third(kp);
    case KpScale::tenths:
        break;
    }
    return ap_of_kp(kp);
}

IndexVerdict judge_indices(const int16_t (&kp)[kKpCount], int ap) {
    return judged(kp, ap, [](int k) { return ap_of_kp(k); });
}

IndexVerdict judge_indices(const int16_t (&kp)[kKpCount], int ap, KpScale scale) {
    switch (scale) {
    case KpScale::integers:
        return judged(kp, ap, ap_of_integer);
    case KpScale::thirds:
        return judged(kp, ap, ap_of_third);
    case KpScale::tenths:
        break;
    }
    return judge_indices(kp, ap);
}

bool are_no_value_markers(const int16_t (&kp)[kKpCount], int ap) {
    for (int16_t k : kp)
        if (k != -1)
            return false;
    return ap <= 0;
}

int kp_of_thirds(int thirds) {
    if (thirds < 0 || thirds > 3 * (kMaxKpTenths / 10))
        return -1;
    static const int kTenthsOfThird[] = {0, 3, 7};
    return 10 * (thirds / 3) + kTenthsOfThird[thirds % 3];
}

int kp_step(int kp_tenths, int steps) {
    if (!is_kp_on_scale(kp_tenths))
        return -1;
    int third = 3 * (kp_tenths / 10) + (kp_tenths % 10 == 0 ? 0 : kp_tenths % 10 == 3 ? 1 : 2);
    return kp_of_thirds(third + steps);
}

int daily_ap(const int16_t (&kp)[kKpCount]) {
    int sum = 0;
    for (int16_t k : kp)
        sum += ap_of_kp(k);
    int ap = sum / 8, rest = sum % 8;
    return rest > 4 || (rest == 4 && ap % 2 == 1) ? ap + 1 : ap;
}

IndexVerdict ScaleTally::judge(const int16_t (&kp)[kKpCount], int ap) {
    IndexVerdict v = judge_indices(kp, ap);
    // The markers fail in tenths, as on every scale.
    if (v.kind != IndexVerdict::indices && are_no_value_markers(kp, ap))
        return v;
    ++sets_;
    off_tenths_ += v.kind != IndexVerdict::indices;
    // A scale that one set has failed is never the file's: it is not asked
    // again.
    for (KpScale s : kOtherScales) {
        int64_t &fits = fits_[static_cast<int>(s)];
        if (fits == sets_ - 1 && judge_indices(kp, ap, s).kind == IndexVerdict::indices)
            ++fits;
    }
    return v;
}

KpScale ScaleTally::scale() const {
    if (off_tenths_ > 0)
        for (KpScale s : kOtherScales)
            if (fits_[static_cast<int>(s)] == sets_)
                return s;
    return KpScale::tenths;
}
