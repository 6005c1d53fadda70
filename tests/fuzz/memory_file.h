// What the fuzz targets share: a database file held in memory, as they
// serve it through the seam, and how a broken promise ends the run.
#pragma once

#include "db/record_format.h"
#include "db/sys.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Ends the run as a crash, which the fuzzer keeps, when `ok` is false.
inline void require(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "promise broken: %s\n", what);
        abort();
    }
}

// Ends the run unless a write of `n` bytes at `offset` lies within the
// file's whole records and, in its record, within [first, end).
inline void require_write_within(const std::vector<unsigned char> &file, off_t offset, size_t n,
                                 size_t first, size_t end, const char *what) {
    const size_t record = record_format::kRecordSize;
    const size_t whole = file.size() / record * record;
    require(offset >= 0 && static_cast<size_t>(offset) + n <= whole,
            "a write beyond the whole records");
    const size_t at = static_cast<size_t>(offset) % record;
    require(at >= first && at + n <= end, what);
}

// The file served from memory through the seam, one handle or two alike;
// what a write does is the target's to say.
class MemoryFileCalls : public SysCalls {
  public:
    explicit MemoryFileCalls(std::vector<unsigned char> &file) : file_(file) {}

    int open(const char *, Access) override { return 3; }

    // What the file holds at `offset`, as pread gives it.
    ssize_t pread(int, void *buf, size_t n, off_t offset) override {
        if (offset < 0) {
            errno = EINVAL;
            return -1;
        }
        size_t at = static_cast<size_t>(offset);
        if (at >= file_.size())
            return 0;
        size_t k = std::min(n, file_.size() - at);
        memcpy(buf, file_.data() + at, k);
        return static_cast<ssize_t>(k);
    }

    int fstat(int, FileInfo &info) override {
        info = FileInfo();
        info.regular = true;
        info.size = static_cast<int64_t>(file_.size());
        return 0;
    }
    int fsync(int) override { return 0; }
    int close(int) override { return 0; }

  protected:
    ~MemoryFileCalls() = default;
    std::vector<unsigned char> &file_;
};
