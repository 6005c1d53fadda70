#include "check/check_findings.h"

#include <algorithm>

namespace checking {

namespace {

// Whether `f` goes on the run `run` of the same kind, the record after it:
// with the same finding. Those that stand alone join none.
template <typename What>
bool goes_on(const Finding &, const What &, const Finding &, const What &) {
    return false;
}

// Records that repeat the days of a run of earlier ones, or all the day of
// one earlier record (a file of one date).
bool goes_on(const Finding &run, const SameDay &r, const Finding &f, const SameDay &x) {
    const bool one_record = r.earlier == x.earlier;
    if (r.of_one_record)
        return one_record;
    const int64_t e = static_cast<int64_t>(r.earlier), k = static_cast<int64_t>(x.earlier);
    return Along::of(e, run.first) == Along::of(k, f.first) ||
           (run.first.record == run.last.record && one_record);
}

// Values that fail the one test, copied over records that run on with
// their sources; no-value markers run apart from other values.
bool goes_on(const Finding &, const NotIndices &r, const Finding &, const NotIndices &x) {
    return r.values.verdict == x.values.verdict && r.markers == x.markers && r.target == x.target;
}

// A record's own indices that fail the test in the same way.
bool goes_on(const Finding &, const OwnNotIndices &r, const Finding &, const OwnNotIndices &x) {
    return r.values.verdict == x.values.verdict;
}

bool goes_on(const Finding &, const Impossible &r, const Finding &, const Impossible &x) {
    return r == x;
}

bool goes_on(const Finding &, const Uncorrected &r, const Finding &, const Uncorrected &x) {
    return r == x;
}

bool continues(const Finding &run, const Finding &f) {
    if (run.kind != f.kind || run.alone || f.alone || f.first.record != run.last.record + 1 ||
        run.what.index() != f.what.index())
        return false;
    return std::visit(
        [&](const auto &r) {
            using What = std::decay_t<decltype(r)>;
            return goes_on(run, r, f, std::get<What>(f.what));
        },
        run.what);
}

// The failing values of a run that `x` joins.
void widen(FailedSet &run, const FailedSet &x) {
    run.lowest = std::min(run.lowest, x.lowest);
    run.highest = std::max(run.highest, x.highest);
    run.ap_sums_differ |= x.ap_sum != run.ap_sum;
}

// What `f` adds to the run it joins.
void join(Finding &run, const Finding &f) {
    if (SameDay *r = std::get_if<SameDay>(&run.what)) {
        if (r->earlier == std::get<SameDay>(f.what).earlier)
            r->of_one_record = true;
    } else if (NotIndices *n = std::get_if<NotIndices>(&run.what)) {
        const NotIndices &x = std::get<NotIndices>(f.what);
        widen(n->values, x.values);
        n->last_target = x.last_target;
    } else if (OwnNotIndices *o = std::get_if<OwnNotIndices>(&run.what)) {
        widen(o->values, std::get<OwnNotIndices>(f.what).values);
    }
    run.last = f.last;
}

} // namespace

void Findings::add(const Finding &f) {
    if (is_open_[f.kind] && continues(open_[f.kind], f)) {
        join(open_[f.kind], f);
        return;
    }
    if (is_open_[f.kind])
        done_.push_back(open_[f.kind]);
    open_[f.kind] = f;
    is_open_[f.kind] = true;
}

Finding *Findings::run_before(Kind kind, uint64_t record) {
    return is_open_[kind] && open_[kind].last.record + 1 == record ? &open_[kind] : nullptr;
}

std::vector<Finding> &Findings::sorted() {
    for (size_t k = 0; k <= kTrailing; ++k)
        if (is_open_[k])
            done_.push_back(open_[k]);
    std::stable_sort(done_.begin(), done_.end(), [](const Finding &a, const Finding &b) {
        return a.first.record != b.first.record ? a.first.record < b.first.record : a.kind < b.kind;
    });
    return done_;
}

} // namespace checking
