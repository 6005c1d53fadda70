// What the fuzz targets share: a database file held in memory, as they
// serve it through the seam, and how a broken promise ends the run.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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

// A read at `offset` of `file`: what it holds there, as pread gives it.
inline ssize_t read_memory_file(const std::vector<unsigned char> &file, void *buf, size_t n,
                                off_t offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    size_t at = static_cast<size_t>(offset);
    if (at >= file.size())
        return 0;
    size_t k = std::min(n, file.size() - at);
    memcpy(buf, file.data() + at, k);
    return static_cast<ssize_t>(k);
}
