// libFuzzer target: carry over arbitrary file contents, served from memory
// through the file calls' seam, with a release made from the file itself:
// for the day each record names, values that are the record's own 27-day
// values or others, definitive or preliminary, as the record's bytes
// choose. Checks what carry promises whatever the file holds: every write
// is one of the twenty bytes 280..299 of a whole record; the file it leaves
// is exactly the one a plain model of the rule predicts (each record whose
// target day the release holds as definitive with other values gets them,
// bytes 282..283 kept, and no other byte changes); it prints a row for each
// carrier written; and a second carry writes nothing. A file that check
// calls no daily database is refused, and left as it was.
#include "carry/carry.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/sys.h"
#include "fuzz/memory_file.h"
#include "platform.h"
#include "release/release_days.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace record_format;

namespace {

std::vector<unsigned char> file;
size_t writes;

class MemoryCalls final : public MemoryFileCalls {
  public:
    MemoryCalls() : MemoryFileCalls(file) {}

    ssize_t pwrite(int, const void *buf, size_t n, off_t off) override {
        require_write_within(file, off, n, kCarriedBegin, kCarriedEnd,
                             "a write of a byte outside bytes 280..299 of a record");
        require(n == kCarriedLength, "a write of part of the 27-day fields");
        memcpy(file.data() + off, buf, n);
        ++writes;
        return static_cast<ssize_t>(n);
    }
};

DayRecord record_at(const std::vector<unsigned char> &f, size_t k) {
    DayRecord r;
    memcpy(r.bytes, f.data() + k * kRecordSize, kRecordSize);
    return r;
}

// The day record `r` names by the pass's target rule, if it is one of
// 1950-2049.
std::optional<int64_t> named_day(const DayRecord &r) {
    std::optional<TargetDay> t = target_date(r);
    int64_t days;
    if (!t || !day_of_target(*t, days))
        return std::nullopt;
    return days;
}

// The release: for each day a record names, the first such record's byte
// 300 chooses its status and whether its values are that record's own
// 27-day values or others.
ReleaseDays release_of(const std::vector<unsigned char> &f) {
    ReleaseDays release;
    for (size_t k = 0; (k + 1) * kRecordSize <= f.size(); ++k) {
        const DayRecord r = record_at(f, k);
        std::optional<int64_t> day = named_day(r);
        if (!day || release.find(*day) != nullptr)
            continue;
        const int choice = r.bytes[300];
        Indices v = values_27day(r);
        if (choice & 2) {
            v.ap = static_cast<int16_t>(v.ap + 1 + (choice >> 4));
            int16_t &kp = v.kp[static_cast<size_t>(choice % 8)];
            kp = static_cast<int16_t>(kp ^ 0x10);
        }
        ReleaseDay d = {*day, v, (choice & 1) != 0};
        auto at = std::lower_bound(release.days.begin(), release.days.end(), *day,
                                   [](const ReleaseDay &x, int64_t y) { return x.days < y; });
        release.days.insert(at, d);
    }
    return release;
}

// The plain model: each whole record whose named day the release holds
// as definitive with other values than its 27-day values gets them.
std::vector<unsigned char> predicted(const std::vector<unsigned char> &f,
                                     const ReleaseDays &release, size_t &carriers) {
    std::vector<unsigned char> out = f;
    carriers = 0;
    for (size_t k = 0; (k + 1) * kRecordSize <= f.size(); ++k) {
        DayRecord r = record_at(f, k);
        std::optional<int64_t> day = named_day(r);
        const ReleaseDay *d = day ? release.find(*day) : nullptr;
        if (d == nullptr || !d->definitive)
            continue;
        put_i16(r, kAp27Day, d->v.ap);
        for (size_t i = 0; i < kKpCount; ++i)
            put_i16(r, kKp27Day + 2 * i, d->v.kp[i]);
        unsigned char *at = out.data() + k * kRecordSize;
        if (memcmp(at, r.bytes, kRecordSize) != 0)
            ++carriers;
        memcpy(at, r.bytes, kRecordSize);
    }
    return out;
}

struct Ran {
    int status;
    std::string out, err;
};

Ran one_carry(const ReleaseDays &release) {
    writes = 0;
    CapturedStream out, err;
    MemoryCalls calls;
    int status = carry_release(calls, release, "datasets.dat", out.file(), err.file());
    return {status, out.take(), err.take()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<unsigned char> original(data, data + size);
    const ReleaseDays release = release_of(original);
    file = original;
    const Ran first = one_carry(release);
    if (first.err.find("not a daily database") != std::string::npos ||
        first.err.find("no record holds a date") != std::string::npos) {
        require(first.status == 1 && writes == 0 && file == original,
                "a file that is no daily database was not refused as it was");
        return 0;
    }
    require(first.status == 0, "a carry over memory failed");
    size_t carriers = 0;
    require(file == predicted(original, release, carriers),
            "carry left another file than the model predicts");
    require(writes == carriers, "carry wrote other carriers than the model predicts");
    const size_t rows = static_cast<size_t>(std::count(first.out.begin(), first.out.end(), '\n'));
    require(rows == carriers + 1, "carry printed a row for other than each carrier written");

    const std::vector<unsigned char> carried = file;
    const Ran second = one_carry(release);
    require(second.status == 0 && writes == 0 && file == carried, "a second carry wrote");
    return 0;
}
