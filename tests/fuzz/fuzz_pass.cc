// libFuzzer target: the whole run over arbitrary file contents, served from
// memory through the file calls' seam. Checks what the program promises
// whatever the file holds: the run succeeds; the length never changes; no
// write ever touches a byte outside planetary_kp/planetary_ap (58..75) of a
// whole record; the pass through the block cache prints and leaves exactly
// what the same pass reading one record at a time prints and leaves; and
// where no two records name the same target day, a second run over the
// result changes nothing. make_seeds.sh makes the seeds in corpus/.
#include "app/data_path.h"
#include "app/run.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/sys.h"
#include "fuzz/memory_file.h"
#include "platform.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace record_format;

namespace {

std::vector<unsigned char> file;
size_t writes;

// The file served from memory; both handles are one file.
class MemoryCalls final : public MemoryFileCalls {
  public:
    MemoryCalls() : MemoryFileCalls(file) {}

    ssize_t pwrite(int, const void *buf, size_t n, off_t off) override {
        require_write_within(file, off, n, kCorrectedBegin, kCorrectedEnd,
                             "a write of a byte outside the indices 58..75 of a record");
        memcpy(file.data() + off, buf, n);
        ++writes;
        return static_cast<ssize_t>(n);
    }
};

struct Ran {
    int status;
    std::string out, err;
};

// One whole run over `file`, with its console text captured, through the
// cache or reading one record at a time.
Ran one_run(bool cached) {
    writes = 0;
    CapturedStream out, err;
    MemoryCalls calls;
    BlockCache *cache = cached ? BlockCache::make() : nullptr;
    PassInputs in;
    in.path = kDataFileName;
    in.calls = &calls;
    in.cache = cache;
    in.console = {out.file(), false};
    int status = run_quellar(in, err.file());
    BlockCache::destroy(cache);
    return {status, out.take(), err.take()};
}

bool targets_distinct() {
    std::set<std::pair<int, int>> seen;
    DayRecord r;
    for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
        memcpy(r.bytes, file.data() + at, kRecordSize);
        std::optional<TargetDay> t = target_date(r);
        if (t && !seen.insert({t->day_of_year, t->year}).second)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<unsigned char> original(data, data + size);

    file = original;
    const Ran cached = one_run(true);
    const std::vector<unsigned char> corrected = file;
    require(cached.status == kExitOk, "a run over memory failed");
    require(file.size() == original.size(), "the length changed");
    size_t whole = size / kRecordSize * kRecordSize;
    for (size_t i = 0; i < size; ++i) {
        if (file[i] == original[i])
            continue;
        size_t in_record = i % kRecordSize;
        require(i < whole, "the trailing piece changed");
        require(in_record >= kCorrectedBegin && in_record < kCorrectedEnd,
                "a byte outside the corrected fields changed");
    }

    file = original;
    const Ran plain = one_run(false);
    require(plain.status == cached.status, "the cached pass ended otherwise than the plain one");
    require(plain.out == cached.out, "the cached pass printed otherwise than the plain one");
    require(plain.err == cached.err, "the cached pass reported otherwise than the plain one");
    require(file == corrected, "the cached pass left another file than the plain one");

    if (targets_distinct()) {
        require(one_run(true).status == kExitOk, "a second run failed");
        require(writes == 0 && file == corrected, "a second run changed the file");
    }
    return 0;
}
