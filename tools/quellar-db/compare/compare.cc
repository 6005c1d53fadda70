// compare's walk: the pass's walk and searches over a read-only handle,
// as check follows them, with a step that writes nothing.
#include "compare/compare.h"

#include "app/run.h"
#include "app/walk.h"
#include "correct/correction.h"
#include "db/block_cache.h"
#include "db/record_io.h"
#include "release/release_input.h"
#include "say.h"

#include <cinttypes>
#include <cstdint>
#include <memory>

using namespace record_format;

namespace {

// What the walk learns of one day of the release: how many of its records
// differ, and what the last search that met the day met it with.
struct DayState {
    uint32_t differing = 0;
    bool met = false;
    bool carrier_holds_release = false;
    bool skipped = false;
};

struct Counts {
    int64_t compared = 0, equal = 0, preliminary = 0, definitive = 0, not_held = 0;
    // The definitive records that differ, by what keeps them from being right.
    int64_t carried = 0, to_carry = 0, awaiting = 0, kept_off = 0, out_of_reach = 0;
};

struct Compare {
    const ReleaseDays &release;
    FILE *out;
    std::vector<DayState> state;
    off_t next = 0;                   // the walk hands every whole record in order from offset 0
    int64_t latest_named = INT64_MIN; // the latest day a record names by the target rule
    Counts n = {};
};

// The record `r` at `offset`, of the day `days` its date names.
void compare_own(Compare &c, off_t offset, const DayRecord &r, int64_t days) {
    const ReleaseDay *d = c.release.find(days);
    if (d == nullptr) {
        ++c.n.not_held;
        return;
    }
    ++c.n.compared;
    const Indices own = own_indices(r);
    if (same_indices(own, d->v)) {
        ++c.n.equal;
        return;
    }
    if (d->definitive) {
        ++c.n.definitive;
        ++c.state[static_cast<size_t>(d - c.release.days.data())].differing;
    } else {
        ++c.n.preliminary;
    }
    char row[kRowRoom];
    char *p = put_record_start(row, offset, r);
    p = put_full_date(p, days);
    const char *status = d->definitive ? ",definitive" : ",preliminary";
    const size_t status_length = strlen(status);
    memcpy(p, status, status_length);
    p = put_values(p + status_length, own);
    p = put_values(p, d->v);
    *p++ = '\n';
    fwrite(row, 1, static_cast<size_t>(p - row), c.out);
}

// What the pass would do with the day met: the search is the pass's own.
void note_met(Compare &c, const DayRecord &source, const DayRecord &met) {
    int64_t days;
    if (!day_of_record(met, days))
        return;
    const ReleaseDay *d = c.release.find(days);
    if (d == nullptr)
        return;
    DayState &s = c.state[static_cast<size_t>(d - c.release.days.data())];
    s.met = true;
    s.carrier_holds_release = same_indices(values_27day(source), d->v);
    // Kept off is what no carry can mend: the release's own values, once
    // carried, would be kept off the day by the pass's skip rule.
    s.skipped = skip_rule_holds(d->v.ap, planetary_ap(met));
}

StepResult compare_step(void *context, CorrectionPass &pass, const DayRecord &source) {
    Compare &c = *static_cast<Compare *>(context);
    int64_t own;
    const bool dated = day_of_record(source, own);
    if (dated)
        compare_own(c, c.next, source, own);
    c.next += static_cast<off_t>(kRecordSize);
    TargetSearch found = find_target(pass, source);
    switch (found.kind) {
    case TargetSearch::failed:
        return {StepResult::failed};
    case TargetSearch::undated:
        return {StepResult::undated};
    case TargetSearch::no_day:
        return {};
    case TargetSearch::met:
        note_met(c, source, *pass.target);
        break;
    case TargetSearch::missed:
        break;
    }
    // The records of the first days of 1950 name days of 2049, as the pass
    // reads their two-digit years; a day named after the record's own says
    // nothing of which days the file's carriers have reached.
    int64_t named;
    if (dated && day_of_target(found.target, named) && named < own && named > c.latest_named)
        c.latest_named = named;
    return {};
}

void sort_definitive(Compare &c) {
    for (size_t i = 0; i < c.state.size(); ++i) {
        const DayState &s = c.state[i];
        const int64_t k = s.differing;
        if (k == 0)
            continue;
        if (s.met)
            (s.skipped ? c.n.kept_off : s.carrier_holds_release ? c.n.carried : c.n.to_carry) += k;
        else
            (c.release.days[i].days > c.latest_named ? c.n.awaiting : c.n.out_of_reach) += k;
    }
}

void print_summary(const Counts &n, FILE *err) {
    fprintf(err,
            "compare: %" PRId64 " days compared, %" PRId64 " equal, %" PRId64
            " preliminary and %" PRId64 " definitive differ; %" PRId64
            " database days not in the INPUTs; of the definitive: %" PRId64
            " carried already (the next quellar corrects them), %" PRId64 " to carry, %" PRId64
            " await a carrier, %" PRId64 " kept off by the skip rule, %" PRId64
            " out of the search's reach (quellar-db check says why)\n",
            n.compared, n.equal, n.preliminary, n.definitive, n.not_held, n.carried, n.to_carry,
            n.awaiting, n.kept_off, n.out_of_reach);
}

} // namespace

int compare_release(SysCalls &calls, const ReleaseDays &release, const char *path, FILE *out,
                    FILE *err, const StandardStreams &streams) {
    OpenedDayFile f;
    if (!open_against_release(calls, streams, release, path, out, err, f))
        return kDbExitFailure;
    Compare c{release, out, std::vector<DayState>(release.days.size())};
    fputs("record,date,day_of_year,full_date,status", out);
    put_value_names(out, "", "kp", "ap");
    put_value_names(out, "input_", "kp", "ap");
    fputc('\n', out);

    std::unique_ptr<BlockCache, void (*)(BlockCache *)> cache(BlockCache::make(),
                                                              BlockCache::destroy);
    if (cache)
        cache->reset(calls, f.fd, f.info.size);
    // Both handles read, as check's do: the searches are the pass's.
    DayHandle reader{&calls, f.fd, cache.get()};
    DayHandle searcher{&calls, f.fd, cache.get()};
    CorrectionPass pass;
    pass.writer = &searcher;
    PassReport r;
    r.walk = walk_source_records(reader, f.info.size, pass, {compare_step, &c}, Console{});
    sys_close(calls, f.fd);

    write_pass_messages(err, kProgramName, path, r);
    if (r.walk.failure.what != nullptr)
        return kDbExitFailure;
    // The summary stands for the rows: with rows lost, it would say too much.
    if (fflush(out) != 0 || ferror(out))
        return kDbExitFailure;
    sort_definitive(c);
    print_summary(c.n, err);
    const Counts &n = c.n;
    return n.carried + n.to_carry + n.out_of_reach > 0 ? kDbExitFailure : kDbExitOk;
}

int compare_database(SysCalls &calls, const std::vector<const char *> &inputs, const char *path,
                     FILE *out, FILE *err, const StandardStreams &streams) {
    return run_on_release(calls, inputs, path, out, err, streams, compare_release);
}
