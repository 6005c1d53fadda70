// quellar-db check's findings as the analysis gathers them: consecutive
// records with the same finding make one run, told as one line.
#pragma once

#include "check/check_analysis.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace checking {

// The finding `what` about the one record `s`.
template <typename What> Finding finding_at(const Stamp &s, const What &what) {
    return Finding{s, s, What::kind, false, what};
}
// One that never joins a run.
template <typename What> Finding lone_finding(const Stamp &s, const What &what) {
    return Finding{s, s, What::kind, true, what};
}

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
