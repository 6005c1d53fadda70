// The preview runs quellar's own pass, with its block cache and search,
// through file calls of its own that keep every write in memory.
#include "preview/preview.h"

#include "app/console_text.h"
#include "app/process.h"
#include "app/run.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/sys.h"
#include "rows.h"
#include "say.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <map>
#include <vector>

using namespace record_format;

namespace {

// One record the pass rewrote: its date and indices as the file holds them,
// and the indices it wrote last.
struct Rewrite {
    unsigned char date[kYear + 2]; // day_of_year, month, day, year
    unsigned char stored[kCorrectedLength];
    unsigned char written[kCorrectedLength];
};

// The pass's file calls with its writes kept in memory: every open opens
// the previewed file read-only, every write lands in the overlay instead,
// and every read delivers the file's bytes with the overlay laid over them,
// so the pass sees its own rewrites exactly as it would in the file.
// Nothing can reach the file: no write is passed on, and the descriptors
// handed out could not write if one were. The calls it passes on go to
// `below`, so that a test can make them fail.
class Overlay final : public SysCalls {
  public:
    explicit Overlay(SysCalls &below) : below_(below) {}

    // The records rewritten, by offset.
    const std::map<off_t, Rewrite> &rewrites() const { return rewrites_; }

    int open(const char *path, Access) override { return below_.open(path, Access::read); }

    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override {
        ssize_t n = below_.pread(fd, buf, count, offset);
        if (n > 0) {
            lay_rewrites(static_cast<unsigned char *>(buf), static_cast<size_t>(n), offset);
            remember_heads(static_cast<const unsigned char *>(buf), static_cast<size_t>(n), offset);
        }
        return n;
    }

    // A write is kept in the overlay of its record. The pass only ever
    // writes within the indices of a record it has read; anything else
    // fails, so that a write the overlay cannot show is an error and never
    // silently lost.
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override {
        off_t within = offset % static_cast<off_t>(kRecordSize);
        if (offset < 0 || within < static_cast<off_t>(kCorrectedBegin) ||
            static_cast<size_t>(within) + count > kCorrectedEnd) {
            errno = EINVAL;
            return -1;
        }
        off_t record = offset - within;
        auto it = rewrites_.find(record);
        if (it == rewrites_.end()) {
            // No rewrite of this record is laid yet, and no other record's
            // reaches into it, so its bytes as last read are those the file
            // holds. The pass rewrites only records it has just read, so
            // they are nearly always among the reads remembered; else they
            // are read again, through the overlay.
            unsigned char head[kCorrectedEnd];
            if (!recall_head(record, head)) {
                ssize_t n = sys_pread_full(*this, fd, head, sizeof head, record);
                if (n < static_cast<ssize_t>(sizeof head)) {
                    if (n >= 0)
                        errno = EINVAL; // the file no longer holds the record rewritten
                    return -1;
                }
            }
            Rewrite r;
            memcpy(r.date, head, sizeof r.date);
            memcpy(r.stored, head + kCorrectedBegin, kCorrectedLength);
            memcpy(r.written, r.stored, kCorrectedLength);
            it = rewrites_.emplace(record, r).first;
        }
        memcpy(it->second.written + (static_cast<size_t>(within) - kCorrectedBegin), buf, count);
        return static_cast<ssize_t>(count);
    }

    int fstat(int fd, FileInfo &info) override { return below_.fstat(fd, info); }
    int stat(const char *path, FileInfo &info) override { return below_.stat(path, info); }
    // Nothing was written, so there is nothing to force to the disk.
    int fsync(int) override { return 0; }
    int close(int fd) override { return below_.close(fd); }

  private:
    // The first kCorrectedEnd bytes (date and indices) of each whole record
    // of one read, as the pass received them.
    struct Heads {
        off_t first = 0; // the offset of the first record kept
        size_t records = 0;
        std::vector<unsigned char> bytes;
    };
    static constexpr size_t kReadsKept = 4;

    void remember_heads(const unsigned char *bytes, size_t count, off_t offset) {
        const off_t size = static_cast<off_t>(kRecordSize);
        const off_t first = (offset + size - 1) / size * size;
        const off_t end = offset + static_cast<off_t>(count);
        if (end - first < size)
            return;
        Heads &h = heads_[next_heads_++ % kReadsKept];
        h.first = first;
        h.records = static_cast<size_t>((end - first) / size);
        h.bytes.resize(h.records * kCorrectedEnd);
        for (size_t k = 0; k < h.records; ++k)
            memcpy(&h.bytes[k * kCorrectedEnd],
                   bytes + (first - offset) + static_cast<off_t>(k * kRecordSize), kCorrectedEnd);
    }

    // The head of the record at `record` from the latest read that held it.
    bool recall_head(off_t record, unsigned char (&head)[kCorrectedEnd]) const {
        for (size_t back = 1; back <= kReadsKept && back <= next_heads_; ++back) {
            const Heads &h = heads_[(next_heads_ - back) % kReadsKept];
            if (record < h.first)
                continue;
            size_t k = static_cast<size_t>((record - h.first) / static_cast<off_t>(kRecordSize));
            if (k >= h.records)
                continue;
            memcpy(head, &h.bytes[k * kCorrectedEnd], kCorrectedEnd);
            return true;
        }
        return false;
    }

    // Lays the overlay over `count` bytes just read at `offset`.
    void lay_rewrites(unsigned char *bytes, size_t count, off_t offset) const {
        const off_t end = offset + static_cast<off_t>(count);
        auto it = rewrites_.lower_bound(offset - static_cast<off_t>(kCorrectedEnd) + 1);
        for (; it != rewrites_.end(); ++it) {
            off_t span = it->first + static_cast<off_t>(kCorrectedBegin);
            if (span >= end)
                break;
            off_t from = std::max(span, offset);
            off_t to = std::min(span + static_cast<off_t>(kCorrectedLength), end);
            if (from < to)
                memcpy(bytes + (from - offset), it->second.written + (from - span),
                       static_cast<size_t>(to - from));
        }
    }

    SysCalls &below_;
    std::map<off_t, Rewrite> rewrites_;
    Heads heads_[kReadsKept];
    size_t next_heads_ = 0;
};

char *put_indices(char *p, const unsigned char (&indices)[kCorrectedLength]) {
    DayRecord r;
    memcpy(r.bytes + kCorrectedBegin, indices, kCorrectedLength);
    for (size_t i = 0; i < kKpCount; ++i) {
        *p++ = ',';
        p = put_number(p, planetary_kp(r, i));
    }
    *p++ = ',';
    return put_number(p, planetary_ap(r));
}

void print_rows(const Overlay &overlay, FILE *out) {
    fputs("record,date,day_of_year", out);
    for (const char *when : {"", "new_"}) {
        for (size_t i = 1; i <= kKpCount; ++i)
            fprintf(out, ",%skp%zu", when, i);
        fprintf(out, ",%sap", when);
    }
    fputc('\n', out);
    for (const auto &[offset, rewrite] : overlay.rewrites()) {
        // A record written back to the values it held ends unchanged.
        if (memcmp(rewrite.stored, rewrite.written, kCorrectedLength) == 0)
            continue;
        DayRecord r;
        memcpy(r.bytes, rewrite.date, sizeof rewrite.date);
        char line[256]; // 21 numbers of at most 20 characters, and the commas
        char *p = put_record_start(line, offset, r);
        p = put_indices(p, rewrite.stored);
        p = put_indices(p, rewrite.written);
        *p++ = '\n';
        fwrite(line, 1, static_cast<size_t>(p - line), out);
    }
}

// Standard error, so that standard output stays pure CSV.
void print_count(int64_t changes, FILE *err) {
    if (changes == 0)
        fputs("quellar would make no changes\n", err);
    else
        fprintf(err, "quellar would make %" PRId64 " change%s\n", changes, changes == 1 ? "" : "s");
}

} // namespace

int preview_database(SysCalls &calls, const char *path, FILE *out, FILE *err,
                     const StandardStreams &streams) {
    Overlay overlay(calls);
    PassInputs in;
    in.path = path;
    in.calls = &overlay;
    // Without the memory for a cache the pass reads one record at a time,
    // with the same result.
    in.cache = BlockCache::make();
    in.streams = streams;
    PassReport r = run_pass(in);
    BlockCache::destroy(in.cache);

    if (report_pass_not_walked(r, kProgramName, path, out, err))
        return kDbExitFailure;
    if (r.status != kExitOk) {
        write_pass_messages(err, kProgramName, path, r);
        return kDbExitFailure;
    }
    print_rows(overlay, out);
    write_pass_messages(err, kProgramName, path, r);
    // The count stands for the rows: with rows lost, it would say too much.
    // The caller reports the failed output.
    if (fflush(out) != 0 || ferror(out))
        return kDbExitFailure;
    print_count(r.walk.changes, err);
    return kDbExitOk;
}
