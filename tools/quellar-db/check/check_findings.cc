#include "check/check_findings.h"

#include <algorithm>

namespace checking {

namespace {

// Whether `f` goes on the run `run`: the record after it, with the same
// finding.
bool continues(const Finding &run, const Finding &f) {
    if (run.kind != f.kind || run.alone || f.alone || f.first.record != run.last.record + 1)
        return false;
    // Records that repeat the days of a run of earlier ones, or all the day
    // of one earlier record (a file of one date).
    if (run.kind == kSameDay) {
        bool one_record = run.p[0] == f.p[0];
        if (run.p[1] != 0)
            return one_record;
        return run.rel[0] == f.rel[0] || (run.first.record == run.last.record && one_record);
    }
    // Values that fail the one test, copied over records that run on with
    // their sources; no-value markers run apart from other values.
    if (run.kind == kNotIndices)
        return run.p[0] == f.p[0] && run.p[7] == f.p[7] && run.rel[0] == f.rel[0];
    // A record's own indices that fail the test in the same way.
    if (run.kind == kOwnNotIndices)
        return run.p[0] == f.p[0];
    for (size_t i = 0; i < sizeof run.p / sizeof run.p[0]; ++i)
        if (run.p[i] != f.p[i])
            return false;
    return run.rel[0] == f.rel[0] && run.rel[1] == f.rel[1];
}

} // namespace

Finding finding_at(const Stamp &s, Kind kind) {
    Finding f;
    f.first = f.last = s;
    f.kind = kind;
    return f;
}

Finding lone_finding(const Stamp &s, Kind kind) {
    Finding f = finding_at(s, kind);
    f.alone = true;
    return f;
}

void set_rel(Finding &f, size_t i, int64_t value) {
    f.rel[i] = value - static_cast<int64_t>(f.first.record);
}

void Findings::add(const Finding &f) {
    if (is_open_[f.kind] && continues(open_[f.kind], f)) {
        Finding &run = open_[f.kind];
        if (run.kind == kSameDay && run.p[0] == f.p[0])
            run.p[1] = 1;
        if (run.kind == kNotIndices || run.kind == kOwnNotIndices) {
            run.p[1] = std::min(run.p[1], f.p[1]);
            run.p[4] = f.p[4];
            run.p[5] = std::max(run.p[5], f.p[5]);
            run.p[6] |= f.p[2] != run.p[2];
        }
        run.last = f.last;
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
