#include "app/run.h"

#include "db/sys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using record_format::kRecordSize;

static const char kNotice[] = "written by the quellar developers, free to use and share";

#ifndef O_BINARY
#define O_BINARY 0 // POSIX has no text mode: every open is binary
#endif

// Both handles are opened without blocking, so that a FIFO named
// datasets.dat cannot hang the open; for a regular file the flag changes
// nothing. Neither open creates or truncates the file.
static const int kOpenFlags = O_BINARY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

static void report_failure(FILE *err, const char *path, const IoFailure &f) {
    if (f.dated)
        fprintf(err, "quellar: %s: %s of %02d/%02d/%02d: %s\n", path, f.what, f.year, f.month,
                f.day, strerror(f.err));
    else
        fprintf(err, "quellar: %s: %s: %s\n", path, f.what, strerror(f.err));
}

// The open failure's own line, kept as it always was, then its reason.
static void report_open_failure(FILE *err, const char *path, const char *purpose) {
    int why = errno;
    fprintf(err, "Can't Open File '%s' for %s!\n", path, purpose);
    fprintf(err, "quellar: %s: %s\n", path, strerror(why));
}

// One cache for the run, shared by both handles (see block_cache.h).
static BlockCache cache;

static StepResult correction_step(void *context, const DayRecord &record) {
    return process_source_record(*static_cast<CorrectionPass *>(context), record);
}

static void print_banner(FILE *err) {
    const float program_version = 1.0f;
    fprintf(err, "QUELLAR %4.2f - %s\n", static_cast<double>(program_version), kNotice);
    fputs("               Updates all of the Planetary A/K-indices based on the corrected\n", err);
    fputs("               26-27 day values (\"27DAY-AP\" & \"27DAY-KP\" VELM acronyms).\n\n", err);
}

// Closes both handles, reader first.
static int close_handles(int reader, int writer, const char *path, FILE *err) {
    int status = kExitOk;
    if (sys_close(reader) < 0) {
        report_failure(err, path, {"close", errno});
        status = kExitCloseFailed;
    }
    if (sys_close(writer) < 0) {
        report_failure(err, path, {"close", errno});
        status = kExitCloseFailed;
    }
    return status;
}

// Closes `fd` on an early end of the run, keeping the errno being reported.
static void discard(int fd) {
    int saved = errno;
    sys_close(fd);
    errno = saved;
}

int run_quellar(FILE *out, FILE *err, Reads reads) {
    const char *data_dir = load_data_dir();
    print_banner(err);

    char path_buffer[kPathBufferSize];
    const char *path = make_data_path(data_dir, kDataFileName, path_buffer);
    if (path == nullptr) {
        fprintf(err, "quellar: BCAST: directory name too long (at most %zu characters)\n",
                kMaxDataDirLength);
        return kExitFailure;
    }

    int reader_fd = sys_open(path, O_RDONLY | kOpenFlags);
    if (reader_fd < 0) {
        report_open_failure(err, path, "Reading");
        return kExitFailure;
    }
    struct stat st;
    if (sys_fstat(reader_fd, &st) < 0) {
        report_failure(err, path, {"fstat", errno});
        discard(reader_fd);
        return kExitFailure;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(err, "quellar: %s: not a regular file\n", path);
        discard(reader_fd);
        return kExitFailure;
    }
    int writer_fd = sys_open(path, O_RDWR | kOpenFlags);
    if (writer_fd < 0) {
        report_open_failure(err, path, "simultaneous Writing");
        discard(reader_fd);
        return kExitFailure;
    }
    // The two opens name the file twice; if it was replaced between them,
    // the pass would read one file and rewrite another.
    struct stat writer_st;
    if (sys_fstat(writer_fd, &writer_st) < 0) {
        report_failure(err, path, {"fstat", errno});
        discard(reader_fd);
        discard(writer_fd);
        return kExitFailure;
    }
    if (writer_st.st_dev != st.st_dev || writer_st.st_ino != st.st_ino) {
        fprintf(err, "quellar: %s: file was replaced while it was being opened\n", path);
        discard(reader_fd);
        discard(writer_fd);
        return kExitFailure;
    }

    BlockCache *shared = reads == Reads::cached ? &cache : nullptr;
    if (shared != nullptr)
        shared->reset(reader_fd, st.st_size);
    DayHandle reader{reader_fd, shared};
    DayHandle writer{writer_fd, shared};

    CorrectionPass pass;
    pass.writer = &writer;
    WalkResult walk =
        walk_source_records(reader, st.st_size, correction_step, &pass, &pass.failure, out);

    int status = walk.failure.what != nullptr ? kExitFailure : kExitOk;

    // Rewritten records are forced to the disk before the report says they
    // were made.
    IoFailure sync_failure;
    if (walk.changes > 0 && sys_fsync(writer_fd) < 0) {
        sync_failure = {"fsync", errno};
        status = kExitCloseFailed;
    }

    // A failed write to standard output leaves errno behind it; the report
    // is the last text, so it meets the same failure as any text before it.
    errno = 0;
    if (walk.failure.what != nullptr)
        fprintf(out, " Stopped by an error - made %ld changes to the database file.\n",
                walk.changes);
    else if (sync_failure.what != nullptr)
        fprintf(out,
                " Could not force %ld changes to the disk - the database file may not hold them.\n",
                walk.changes);
    else if (walk.changes == 0)
        fputs(" No changes made - data is accurate.\n", out);
    else
        fprintf(out, " Made %ld changes to the database file.\n", walk.changes);
    fflush(out);
    int out_errno = ferror(out) ? (errno != 0 ? errno : EIO) : 0;
    if (walk.failure.what != nullptr)
        report_failure(err, path, walk.failure);
    if (sync_failure.what != nullptr)
        report_failure(err, path, sync_failure);
    if (walk.undated > 0)
        fprintf(err,
                "quellar: %s: warning: %ld records have an impossible date and name no day; "
                "the first is record %lld at byte %lld\n",
                path, walk.undated,
                static_cast<long long>(walk.first_undated / static_cast<off_t>(kRecordSize)),
                static_cast<long long>(walk.first_undated));
    if (walk.trailing_bytes > 0)
        fprintf(err, "quellar: %s: warning: last %zd bytes are not a whole record; left alone\n",
                path, walk.trailing_bytes);

    int close_status = close_handles(reader_fd, writer_fd, path, err);
    if (close_status != kExitOk)
        status = close_status;

    // The report is the run's answer; if it could not be written, the run
    // must not look successful.
    if (out_errno != 0) {
        fprintf(err, "quellar: standard output: %s\n", strerror(out_errno));
        if (status == kExitOk)
            status = kExitFailure;
    }
    return status;
}
