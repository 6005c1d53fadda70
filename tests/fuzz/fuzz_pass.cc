// libFuzzer target: the whole run over arbitrary file contents, served from
// memory through the system-call seam. Checks what the program promises
// whatever the file holds: the length never changes; no write ever touches
// a byte outside planetary_kp/planetary_ap (58..75) of a whole record; and
// where no two records name the same target day, a second run over the
// result changes nothing.
#include "app/run.h"
#include "correct/correction.h"
#include "db/sys.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

using namespace record_format;

namespace {

std::vector<unsigned char> file;
size_t writes;

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "promise broken: %s\n", what);
        abort();
    }
}

int m_open(const char *, int) {
    return 3;
}

ssize_t m_pread(int, void *buf, size_t n, off_t off) {
    if (off < 0) {
        errno = EINVAL;
        return -1;
    }
    size_t at = static_cast<size_t>(off);
    if (at >= file.size())
        return 0;
    size_t k = std::min(n, file.size() - at);
    memcpy(buf, file.data() + at, k);
    return static_cast<ssize_t>(k);
}

ssize_t m_pwrite(int, const void *buf, size_t n, off_t off) {
    size_t whole = file.size() / kRecordSize * kRecordSize;
    check(off >= 0 && static_cast<size_t>(off) + n <= whole, "a write beyond the whole records");
    size_t first = static_cast<size_t>(off) % kRecordSize;
    check(first >= kCorrectedBegin && first + n <= kCorrectedEnd,
          "a write of a byte outside the indices 58..75 of a record");
    memcpy(file.data() + off, buf, n);
    ++writes;
    return static_cast<ssize_t>(n);
}

int m_fstat(int, struct stat *st) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0644;
    st->st_size = static_cast<off_t>(file.size());
    return 0;
}

int m_ok(int) {
    return 0;
}

const SysCalls memory_calls = {m_open, m_pread, m_pwrite, m_fstat, m_ok, m_ok};

FILE *null_stream() {
    static FILE *f = fopen("/dev/null", "w");
    return f;
}

int one_run() {
    writes = 0;
    return run_quellar(null_stream(), null_stream());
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
    sys_calls = &memory_calls;
    unsetenv("BCAST");
    file.assign(data, data + size);
    const std::vector<unsigned char> original = file;

    check(one_run() == kExitOk, "a run over memory failed");
    check(file.size() == original.size(), "the length changed");
    size_t whole = size / kRecordSize * kRecordSize;
    for (size_t i = 0; i < size; ++i) {
        if (file[i] == original[i])
            continue;
        size_t in_record = i % kRecordSize;
        check(i < whole, "the trailing piece changed");
        check(in_record >= kCorrectedBegin && in_record < kCorrectedEnd,
              "a byte outside the corrected fields changed");
    }

    if (targets_distinct()) {
        const std::vector<unsigned char> once = file;
        check(one_run() == kExitOk, "a second run failed");
        check(writes == 0 && file == once, "a second run changed the file");
    }
    return 0;
}
