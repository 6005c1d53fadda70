// The preview runs quellar's own pass, run_quellar with its block cache and
// search, under a system-call table of its own: every open of the data file
// opens the previewed file read-only, every write lands in an overlay in
// memory instead, and every read delivers the file's bytes with the overlay
// laid over them, so the pass sees its own rewrites exactly as it would in
// the file. Nothing can reach the file: the table never calls write, and
// the descriptors it hands out could not write if it did. The calls it
// passes on go to the table that was in use before it, so that a test can
// make them fail.
#include "preview.h"

#include "app/run.h"
#include "db/day_record.h"
#include "db/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>

using namespace record_format;

namespace {

// One record the pass rewrote: its date and indices as the file holds them,
// and the indices it wrote last.
struct Rewrite {
    unsigned char date[kYear + 2]; // day_of_year, month, day, year
    unsigned char stored[kCorrectedLength];
    unsigned char written[kCorrectedLength];
};

struct Overlay {
    const SysCalls *below = nullptr;   // the table the calls are passed on to
    const char *file = nullptr;        // the previewed file
    const char *run_path = nullptr;    // the path under which the pass opens it
    std::map<off_t, Rewrite> rewrites; // by record offset
    long writes = 0;                   // rewrites made, one per change the pass counts
    int open_errno = 0;                // errno of a failed open, else 0
};

// The table's functions are plain pointers, so their state is global: the
// overlay of the preview under way.
Overlay *active = nullptr;

int preview_open(const char *path, int flags) {
    if (strcmp(path, active->run_path) != 0) {
        // The pass opens nothing but its data file.
        errno = EPERM;
        active->open_errno = errno;
        return -1;
    }
    int read_only = (flags & ~(O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND)) | O_RDONLY;
    int fd = active->below->open(active->file, read_only);
    // An interrupted open is retried; only the last attempt's failure counts.
    active->open_errno = fd < 0 ? errno : 0;
    return fd;
}

// Lays the overlay over `count` bytes just read at `offset`.
void lay_rewrites(unsigned char *bytes, size_t count, off_t offset) {
    const off_t end = offset + static_cast<off_t>(count);
    auto it = active->rewrites.lower_bound(offset - static_cast<off_t>(kCorrectedEnd) + 1);
    for (; it != active->rewrites.end(); ++it) {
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

ssize_t preview_pread(int fd, void *buf, size_t count, off_t offset) {
    ssize_t n = active->below->pread(fd, buf, count, offset);
    if (n > 0)
        lay_rewrites(static_cast<unsigned char *>(buf), static_cast<size_t>(n), offset);
    return n;
}

// A write is kept in the overlay of its record. The pass only ever writes
// within the indices of a record it has read; anything else fails, so that
// a write the overlay cannot show is an error and never silently lost.
ssize_t preview_pwrite(int fd, const void *buf, size_t count, off_t offset) {
    off_t within = offset % static_cast<off_t>(kRecordSize);
    if (offset < 0 || within < static_cast<off_t>(kCorrectedBegin) ||
        static_cast<size_t>(within) + count > kCorrectedEnd) {
        errno = EINVAL;
        return -1;
    }
    off_t record = offset - within;
    auto it = active->rewrites.find(record);
    if (it == active->rewrites.end()) {
        // Read through this table: no rewrite of this record is laid yet,
        // and no other record's reaches into it, so these are its bytes as
        // the file holds them.
        unsigned char head[kCorrectedEnd];
        ssize_t n = sys_pread_full(fd, head, sizeof head, record);
        if (n < static_cast<ssize_t>(sizeof head)) {
            if (n >= 0)
                errno = EINVAL; // the file no longer holds the record rewritten
            return -1;
        }
        Rewrite r;
        memcpy(r.date, head, sizeof r.date);
        memcpy(r.stored, head + kCorrectedBegin, kCorrectedLength);
        memcpy(r.written, r.stored, kCorrectedLength);
        it = active->rewrites.emplace(record, r).first;
    }
    memcpy(it->second.written + (static_cast<size_t>(within) - kCorrectedBegin), buf, count);
    ++active->writes;
    return static_cast<ssize_t>(count);
}

// Nothing was written, so there is nothing to force to the disk.
int preview_fsync(int) {
    return 0;
}

int preview_fstat(int fd, struct stat *st) {
    return active->below->fstat(fd, st);
}

int preview_close(int fd) {
    return active->below->close(fd);
}

const SysCalls preview_sys_calls = {preview_open,  preview_pread, preview_pwrite,
                                    preview_fstat, preview_fsync, preview_close};

// The pass's console text is not the preview's output.
ssize_t discard(void *, const char *, size_t size) {
    return static_cast<ssize_t>(size);
}

// The run's messages about the file, "quellar: <its path>: <reason>", as
// the preview's about `file`; the banner and any other text are dropped.
// Returns how many were relayed.
int relay_messages(const std::string &text, const Overlay &overlay, FILE *err) {
    int relayed = 0;
    const std::string own = std::string("quellar: ") + overlay.run_path + ": ";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, own.size(), own) == 0)
            fprintf(err, "quellar-db: %s: %s\n", overlay.file, line.c_str() + own.size());
        else if (line.compare(0, 9, "quellar: ") == 0)
            fprintf(err, "quellar-db: %s\n", line.c_str() + 9);
        else
            continue;
        ++relayed;
    }
    return relayed;
}

void print_indices(FILE *out, const unsigned char (&indices)[kCorrectedLength]) {
    DayRecord r;
    memcpy(r.bytes + kCorrectedBegin, indices, kCorrectedLength);
    for (size_t i = 0; i < kKpCount; ++i)
        fprintf(out, ",%d", planetary_kp(r, i));
    fprintf(out, ",%d", planetary_ap(r));
}

void print_rows(const Overlay &overlay, FILE *out) {
    fputs("record,date,day_of_year", out);
    for (const char *when : {"", "new_"}) {
        for (size_t i = 1; i <= kKpCount; ++i)
            fprintf(out, ",%skp%zu", when, i);
        fprintf(out, ",%sap", when);
    }
    fputc('\n', out);
    for (const auto &[offset, rewrite] : overlay.rewrites) {
        // A record written back to the values it held ends unchanged.
        if (memcmp(rewrite.stored, rewrite.written, kCorrectedLength) == 0)
            continue;
        DayRecord r;
        memcpy(r.bytes, rewrite.date, sizeof rewrite.date);
        fprintf(out, "%lld,%02d/%02d/%02d,%d",
                static_cast<long long>(offset / static_cast<off_t>(kRecordSize)), year(r), month(r),
                day(r), day_of_year(r));
        print_indices(out, rewrite.stored);
        print_indices(out, rewrite.written);
        fputc('\n', out);
    }
    if (overlay.writes == 0)
        fputs("quellar would make no changes\n", out);
    else
        fprintf(out, "quellar would make %ld change%s\n", overlay.writes,
                overlay.writes == 1 ? "" : "s");
}

} // namespace

int preview_database(const char *path, FILE *out, FILE *err) {
    // With BCAST unset the pass opens its data file under this path, which
    // the table's open takes to mean the previewed file.
    unsetenv("BCAST");
    char path_buffer[kPathBufferSize];
    Overlay overlay;
    overlay.file = path;
    overlay.run_path = make_data_path(load_data_dir(), kDataFileName, path_buffer);

    cookie_io_functions_t nowhere = {nullptr, discard, nullptr, nullptr};
    FILE *console = fopencookie(nullptr, "w", nowhere);
    char *text = nullptr;
    size_t text_size = 0;
    FILE *messages = open_memstream(&text, &text_size);
    if (console == nullptr || messages == nullptr) {
        fprintf(err, "quellar-db: %s\n", strerror(errno));
        if (console != nullptr)
            fclose(console);
        if (messages != nullptr)
            fclose(messages);
        free(text);
        return 1;
    }

    overlay.below = sys_calls;
    active = &overlay;
    sys_calls = &preview_sys_calls;
    int status = run_quellar(console, messages);
    sys_calls = overlay.below;
    active = nullptr;
    fclose(console);
    fclose(messages);
    std::string said(text, text_size);
    free(text);

    // Either open failing ends the run at once, with a message that does
    // not say why; the table saw why.
    if (overlay.open_errno != 0) {
        fprintf(err, "quellar-db: %s: %s\n", path, strerror(overlay.open_errno));
        return 1;
    }
    if (status != kExitOk) {
        if (relay_messages(said, overlay, err) == 0)
            fprintf(err, "quellar-db: %s: the pass failed\n", path);
        return 1;
    }
    print_rows(overlay, out);
    relay_messages(said, overlay, err);
    if (fflush(out) != 0 || ferror(out)) {
        fprintf(err, "quellar-db: standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
