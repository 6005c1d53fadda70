#include "db/record_io.h"

#include "db/sys.h"

using record_format::kCorrectedBegin;
using record_format::kCorrectedLength;
using record_format::kRecordSize;

const DayRecord *view_day_record(DayHandle &handle, off_t offset, DayRecord &buffer, ssize_t &count,
                                 bool hold) {
    if (handle.cache != nullptr)
        return handle.cache->view(offset, buffer, count, hold);
    count = sys_pread_full(handle.fd, buffer.bytes, kRecordSize, offset);
    return count == static_cast<ssize_t>(kRecordSize) ? &buffer : nullptr;
}

ssize_t read_day_record(DayHandle &handle, off_t offset, DayRecord &record) {
    ssize_t count;
    const DayRecord *r = view_day_record(handle, offset, record, count);
    if (r != nullptr && r != &record)
        record = *r;
    return count;
}

ssize_t write_day_indices(DayHandle &handle, off_t offset,
                          const unsigned char (&indices)[kCorrectedLength]) {
    if (handle.cache != nullptr)
        return handle.cache->write_indices(handle.fd, offset, indices);
    return sys_pwrite_full(handle.fd, indices, kCorrectedLength,
                           offset + static_cast<off_t>(kCorrectedBegin));
}

off_t skip_to_candidate(const DayHandle &handle, off_t offset, int16_t day, int16_t year,
                        BlockCache::YearOrder order) {
    return handle.cache != nullptr ? handle.cache->skip_to_candidate(offset, day, year, order)
                                   : offset;
}
