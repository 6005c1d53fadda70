// libFuzzer target: quellar-db check over arbitrary file contents, served
// from memory through the file calls' seam. Checks that check ends with a
// verdict (0 or 1) and nothing on its error stream but the one line for a
// file that is no daily database or holds no date, and that the records it
// names as left uncorrected are exactly those that the real pass's searches
// leave unmet although their corrected values are due: records of a real
// day of the century with their own day number, whose carrier's day is not
// after the latest such date in the file. Run under the sanitizers, it also
// holds check to no crash and no undefined behaviour. It shares the seeds
// of the pass's target.
#include "app/data_path.h"
#include "app/run.h"
#include "app/walk.h"
#include "check/check.h"
#include "correct/calendar.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/sys.h"
#include "fuzz/memory_file.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace record_format;

namespace {

std::vector<unsigned char> file;

// The file served from memory, never written: check writes nothing, and the
// pass below only searches.
class ReadOnlyMemory final : public MemoryFileCalls {
  public:
    ReadOnlyMemory() : MemoryFileCalls(file) {}

    ssize_t pwrite(int, const void *, size_t, off_t) override {
        require(false, "a write");
        return -1;
    }
};

// The pass's own search for each record, noting the record it meets.
StepResult searching_step(void *context, CorrectionPass &pass, const DayRecord &source) {
    std::vector<bool> &met = *static_cast<std::vector<bool> *>(context);
    TargetSearch found = find_target(pass, source);
    if (found.kind == TargetSearch::met) {
        size_t k = static_cast<size_t>(found.met_offset) / kRecordSize;
        if (k >= met.size())
            met.resize(k + 1);
        met[k] = true;
    }
    return {found.kind == TargetSearch::failed ? StepResult::failed : StepResult::unchanged};
}

DayRecord record_at(size_t k) {
    DayRecord r;
    memcpy(r.bytes, file.data() + kRecordSize * k, kRecordSize);
    return r;
}

// Days from 1970 of the record's stored date, when it is a real day of
// 1950-2049 whose day number is its own.
bool sound_day(const DayRecord &r, int64_t &days) {
    int yy = year(r), mm = month(r), dd = day(r);
    if (yy < 0 || yy > 99 || mm < 1 || mm > 12 || !is_real_day(full_year(yy), mm, dd))
        return false;
    if (ordinal_day(full_year(yy), mm, dd) != day_of_year(r))
        return false;
    days = days_from_civil(full_year(yy), mm, dd);
    return true;
}

// The records the real pass's searches leave unmet although they are due.
std::set<size_t> left_unmet() {
    const size_t n = file.size() / kRecordSize;
    std::vector<bool> met(n, false);
    ReadOnlyMemory calls;
    PassInputs in;
    in.path = kDataFileName;
    in.calls = &calls;
    in.cache = BlockCache::make();
    in.step = {searching_step, &met};
    CapturedStream out;
    in.console = {out.file(), false};
    PassReport report = run_pass(in);
    BlockCache::destroy(in.cache);
    require(report.outcome == PassReport::walked, "the pass over memory did not walk");

    const int64_t cutover = days_from_civil(1992, 3, 3);
    int64_t latest = INT64_MIN, days;
    for (size_t k = 0; k < n; ++k)
        if (sound_day(record_at(k), days))
            latest = std::max(latest, days);
    std::set<size_t> unmet;
    for (size_t k = 0; k < n; ++k) {
        if (met[k] || !sound_day(record_at(k), days))
            continue;
        // The record that names a day is dated 26 days after it before
        // 92/03/03, 27 days after it after that day.
        int64_t carrier = days + 26 < cutover ? days + 26 : days + 27;
        if (carrier <= latest)
            unmet.insert(k);
    }
    return unmet;
}

// The records check's lines name as left uncorrected.
std::set<size_t> named_uncorrected(const std::string &text) {
    std::set<size_t> named;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        unsigned long first = 0, last = 0;
        if (line.find(": the pass leaves it uncorrected: ") != std::string::npos) {
            require(sscanf(line.c_str(), "record %lu ", &first) == 1, "a line without a record");
            named.insert(first);
        } else if (line.find(": the pass leaves them uncorrected: ") != std::string::npos) {
            require(sscanf(line.c_str(), "records %lu-%lu ", &first, &last) == 2,
                    "a line without its records");
            for (unsigned long k = first; k <= last; ++k)
                named.insert(k);
        }
    }
    return named;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    file.assign(data, data + size);
    ReadOnlyMemory calls;
    CapturedStream out, err;
    int status = check_database(calls, kDataFileName, out.file(), err.file());
    const std::string said = out.take(), complaint = err.take();
    require(status == kDbExitOk || status == kDbExitFailure, "check ended with another status");
    if (!complaint.empty()) {
        const std::string prefix = std::string("quellar-db: ") + kDataFileName + ": ";
        require(complaint.find(prefix + "not a daily database: ") == 0 ||
                    complaint.find(prefix + "no record holds a date: ") == 0,
                "check reported an error over memory");
        require(said.empty() && status == kDbExitFailure, "a file that is no database, and more");
        return 0;
    }
    require(!said.empty() && said.back() == '\n', "check's output ends without its summary");
    require((status == kDbExitOk) == (said.find(": nothing found\n") != std::string::npos),
            "the status is not what check found");
    // Past the scan it allows, check works out no uncorrected records.
    if (said.find("what the pass leaves uncorrected is not worked out") != std::string::npos)
        return 0;
    require(named_uncorrected(said) == left_unmet(),
            "check's uncorrected records are not those the pass leaves unmet");
    return 0;
}
