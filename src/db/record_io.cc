/*
 * Opens a day file, refusing anything but a regular file, and reads or rewrites fixed parts of a
 * record at a caller's offset. Reads may come from the handle's block cache. Both writers go to
 * the file first and patch the cache only once the whole range is written. The 27-day writer also
 * rereads the file and compares before it writes.
 */
#include "db/record_io.h"

#include "db/sys.h"

#include <cerrno>
#include <cstring>

using record_format::kAp27Day;
using record_format::kCarriedBegin;
using record_format::kCarriedLength;
using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
using record_format::kKp27Day;
using record_format::kRecordSize;

OpenedDayFile open_day_file(SysCalls &calls, const char *path, Access access) {
    OpenedDayFile f;
    int fd = sys_open(calls, path, access);
    if (fd < 0) {
        f.outcome = OpenedDayFile::open_failed;
        // Taken before sys_stat, which may set errno itself, so that `err` keeps the reason the
        // open failed.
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
    // Both refusals end here with `f.fd` still -1, so the caller has nothing to close; a stat
    // error is already in `err` before this close can change errno.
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
    // For record 2, at offset 1036, the write covers bytes 1094..1111.
    const off_t at = offset + static_cast<off_t>(kCorrectedBegin);
    ssize_t n = sys_pwrite_full(*handle.calls, handle.fd, indices, kCorrectedLength, at);
    if (n >= 0 && handle.cache != nullptr)
        handle.cache->patch(at, indices, kCorrectedLength);
    return n;
}

CarrierWrite write_day_carrier(DayHandle &handle, off_t offset,
                               const unsigned char (&expected)[kCarriedLength],
                               const unsigned char (&fields)[kCarriedLength], CarrierHook hook,
                               bool &wrote) {
    // Cleared first, so that each return before the write reports that none was asked.
    wrote = false;
    const off_t at = offset + static_cast<off_t>(kCarriedBegin);
    unsigned char now[kCarriedLength];
    ssize_t n = sys_pread_full(*handle.calls, handle.fd, now, kCarriedLength, at);
    if (n < 0)
        return CarrierWrite::failed;
    if (n < static_cast<ssize_t>(kCarriedLength))
        return CarrierWrite::ended;
    // The two bytes between the fields are not the writer's: only the
    // values on either side must be as the decision saw them.
    // ap_27day is [0, 2) of the range, the carried bytes [2, 4) and
    // kp_27day the rest.
    static_assert(kAp27Day == kCarriedBegin, "the range begins with ap_27day");
    // Here `kp` is 284 - 280 = 4, so bytes 0..1 and 4..19 are compared and 2..3 are skipped.
    const size_t between = 2, kp = kKp27Day - kCarriedBegin;
    if (memcmp(now, expected, between) != 0 ||
        memcmp(now + kp, expected + kp, kCarriedLength - kp) != 0)
        return CarrierWrite::changed;
    if (hook.before_write != nullptr && !hook.before_write(hook.context))
        return CarrierWrite::declined;
    unsigned char out[kCarriedLength];
    memcpy(out, fields, kCarriedLength);
    memcpy(out + between, now + between, kp - between);
    // Set before the request, since a failed one may still have changed some bytes; a failed read
    // returns earlier with it false.
    wrote = true;
    if (sys_pwrite_full(*handle.calls, handle.fd, out, kCarriedLength, at) < 0)
        return CarrierWrite::failed;
    if (handle.cache != nullptr)
        handle.cache->patch(at, out, kCarriedLength);
    return CarrierWrite::written;
}
