#include "db/record_io.h"

#include "db/sys.h"

#include <cerrno>

using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
using record_format::kRecordSize;

OpenedDayFile open_day_file(SysCalls &calls, const char *path, Access access) {
    OpenedDayFile f;
    int fd = sys_open(calls, path, access);
    if (fd < 0) {
        f.outcome = OpenedDayFile::open_failed;
        f.err = errno;
        // Who the file is, for a caller whose own streams may be it: its
        // report of the failure must not land in the file.
        if (sys_stat(calls, path, f.info) < 0)
            f.info = FileInfo{};
        return f;
    }
    if (sys_fstat(calls, fd, f.info) < 0) {
        f.outcome = OpenedDayFile::stat_failed;
        f.err = errno;
    } else if (!f.info.regular) {
        f.outcome = OpenedDayFile::not_regular;
    } else {
        f.fd = fd;
        return f;
    }
    sys_close(calls, fd);
    return f;
}

const DayRecord *view_day_record(DayHandle &handle, off_t offset, DayRecord &buffer, ssize_t &count,
                                 unsigned how) {
    if (handle.cache != nullptr)
        return handle.cache->view(offset, buffer, count, how);
    count = sys_pread_full(*handle.calls, handle.fd, buffer.bytes, kRecordSize, offset);
    return count == static_cast<ssize_t>(kRecordSize) ? &buffer : nullptr;
}

ssize_t write_day_indices(DayHandle &handle, off_t offset,
                          const unsigned char (&indices)[kCorrectedLength]) {
    if (handle.cache != nullptr)
        return handle.cache->write_indices(*handle.calls, handle.fd, offset, indices);
    return sys_pwrite_full(*handle.calls, handle.fd, indices, kCorrectedLength,
                           offset + static_cast<off_t>(kCorrectedBegin));
}
