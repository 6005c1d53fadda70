/*
 * Copies records from file to CSV through one static block, refilled until a read comes back
 * short. Since every call shares that block, calls must not overlap. After a successful open, all
 * outcomes meet at the one close at the end.
 */
#include "dump/dump.h"

#include "app/console_text.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "open_to_read.h"
#include "say.h"

#include <cerrno>
#include <cstring>

using namespace record_format;

static void print_record(FILE *out, const DayRecord &r) {
    char date[kStoredDateRoom];
    fwrite(date, 1, put_stored_date(date, year(r), month(r), day(r)), out);
    fprintf(out, ",%d", day_of_year(r));
    for (size_t i = 0; i < kKpCount; ++i)
        fprintf(out, ",%d", planetary_kp(r, i));
    fprintf(out, ",%d,%d", planetary_ap(r), ap_27day(r));
    for (size_t i = 0; i < kKpCount; ++i)
        fprintf(out, ",%d", kp_27day(r, i));
    fprintf(out, "\n");
}

int dump_database(SysCalls &calls, const char *path, FILE *out, FILE *err,
                  const StandardStreams &streams) {
    int status = kDbExitOk;
    OpenedDayFile f;
    if (!open_to_read(calls, streams, kProgramName, path, out, err, f))
        return kDbExitFailure;
    // A block of records at a time.
    static DayRecord block[BlockCache::kBlockRecords];
    off_t at = 0;
    ssize_t n = sys_pread_full(calls, f.fd, block, sizeof block, at);
    // Zero bytes is no failure: an empty file still gets its header.
    if (n >= 0) {
        // The names must keep the order print_record writes its fields in, and the counts of 8
        // must agree with its kKpCount.
        fprintf(out, "date,day_of_year");
        for (int i = 1; i <= 8; ++i)
            fprintf(out, ",kp%d", i);
        fprintf(out, ",ap,ap_27day");
        for (int i = 1; i <= 8; ++i)
            fprintf(out, ",kp27_%d", i);
        fprintf(out, "\n");
    }
    size_t piece = 0;
    while (n > 0) {
        // Indexing `block` by whole records relies on a DayRecord being kRecordSize bytes long.
        size_t whole = static_cast<size_t>(n) / kRecordSize;
        for (size_t i = 0; i < whole; ++i)
            print_record(out, block[i]);
        piece = static_cast<size_t>(n) % kRecordSize;
        // Nothing more can be shown once `out` fails; the caller reports it.
        if (static_cast<size_t>(n) < sizeof block || ferror(out))
            break;
        // Reached only after a full block, so the next read starts on a record boundary.
        at += n;
        n = sys_pread_full(calls, f.fd, block, sizeof block, at);
    }
    if (n < 0) {
        // errno is read before sys_close, which could change it.
        say(err, "%s: %s\n", path, strerror(errno));
        status = kDbExitFailure;
    } else if (piece > 0) {
        // A trailing piece is reported but leaves the status at kDbExitOk.
        say(err, "%s: ", path);
        put_trailing_piece(err, static_cast<long long>(piece));
    }
    sys_close(calls, f.fd);
    return status;
}
