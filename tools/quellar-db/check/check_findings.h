// quellar-db check's findings as the analysis gathers them: consecutive
// records with the same finding make one run, told as one line.
#pragma once

#include "check/check_analysis.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace checking {

// A finding of `kind` about the one record `s`.
Finding finding_at(const Stamp &s, Kind kind);
// One that never joins a run.
Finding lone_finding(const Stamp &s, Kind kind);
// Sets f.rel[i] to `value`, a number that runs on with the record number.
void set_rel(Finding &f, size_t i, int64_t value);

class Findings {
  public:
    // Adds `f`, of one record or a run of them, after every finding of its
    // kind that begins before it; it joins the open run of its kind when
    // it goes on from it.
    void add(const Finding &f);

    // The open run of `kind` when it ends at the record before `record`.
    Finding *run_before(Kind kind, uint64_t record);

    // All of them, in record order, and for one record in the order of Kind.
    std::vector<Finding> &sorted();

  private:
    std::vector<Finding> done_;
    Finding open_[kTrailing + 1];
    bool is_open_[kTrailing + 1] = {};
};

} // namespace checking
