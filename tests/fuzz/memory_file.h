// A database file held in memory, as the fuzz targets serve it through the
// seam: a read at `offset` gets what the file holds there, as pread does.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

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
