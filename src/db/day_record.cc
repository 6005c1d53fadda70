#include "db/day_record.h"

#include "db/sys.h"

ssize_t read_day_record(int fd, DayRecord &record) {
    return sys_read_full(fd, record.bytes, sizeof record.bytes);
}

ssize_t write_day_record(int fd, const DayRecord &record) {
    return sys_write_full(fd, record.bytes, sizeof record.bytes);
}
