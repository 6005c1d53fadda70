#include "app/run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static const char kNotice[] = "written by the quellar developers, free to use and share";

// Both handles are opened without blocking, so that a FIFO named
// datasets.dat cannot hang the open; for a regular file the flag changes
// nothing. Neither open creates or truncates the file.
static const int kOpenFlags = O_BINARY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

static void report_failure(FILE *err, const char *path, const IoFailure &f) {
    fprintf(err, "quellar: %s: %s: %s\n", path, f.what, strerror(f.err));
}

// One cache for the run, shared by both handles (see day_record.h).
static BlockCache cache;

static StepResult correction_step(void *context, const DayRecord &record, long percent) {
    return process_source_record(*static_cast<CorrectionPass *>(context), record, percent);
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

void set_output_buffering(FILE *out) {
    if (isatty(fileno(out)))
        setvbuf(out, nullptr, _IONBF, 0);
    else
        setvbuf(out, nullptr, _IOFBF, 1 << 16);
}

int run_quellar(FILE *out, FILE *err) {
    load_data_dir();
    print_banner(err);

    const char *path = make_data_path(kDataFileName);
    if (path == nullptr) {
        fprintf(err, "quellar: BCAST: directory name too long (at most %zu characters)\n",
                kMaxDataDirLength);
        return kExitFailure;
    }

    int reader_fd = sys_open(path, O_RDONLY | kOpenFlags);
    if (reader_fd < 0) {
        fprintf(err, "Can't Open File '%s' for Reading!\n", path);
        return kExitFailure;
    }
    struct stat st;
    if (sys_fstat(reader_fd, &st) < 0) {
        report_failure(err, path, {"fstat", errno});
        return kExitFailure;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(err, "quellar: %s: not a regular file\n", path);
        return kExitFailure;
    }
    int writer_fd = sys_open(path, O_RDWR | kOpenFlags);
    if (writer_fd < 0) {
        fprintf(err, "Can't Open File '%s' for simultaneous Writing!\n", path);
        return kExitFailure;
    }

    reset_block_cache(cache, reader_fd);
    DayHandle reader{reader_fd, 0, &cache};
    DayHandle writer{writer_fd, 0, &cache};

    off_t file_length = seek_day_handle(reader, 0, SEEK_END);
    if (file_length < 0 || seek_day_handle(reader, 0, SEEK_SET) < 0) {
        report_failure(err, path, {"seek", errno});
        return kExitFailure;
    }

    CorrectionPass pass;
    pass.writer = &writer;
    pass.out = out;
    WalkResult walk =
        walk_source_records(reader, file_length, correction_step, &pass, &pass.failure, out);

    int status = walk.failure.what != nullptr ? kExitFailure : kExitOk;

    // Rewritten records are forced to the disk before the report says they
    // were made.
    IoFailure sync_failure;
    if (walk.changes > 0 && sys_fsync(writer_fd) < 0) {
        sync_failure = {"fsync", errno};
        status = kExitCloseFailed;
    }

    if (status != kExitOk)
        fprintf(out, " Stopped by an error - made %ld changes to the database file.\n",
                walk.changes);
    else if (walk.changes == 0)
        fputs(" No changes made - data is accurate.\n", out);
    else
        fprintf(out, " Made %ld changes to the database file.\n", walk.changes);
    fflush(out);
    if (walk.failure.what != nullptr)
        report_failure(err, path, walk.failure);
    if (sync_failure.what != nullptr)
        report_failure(err, path, sync_failure);
    if (walk.trailing_bytes > 0)
        fprintf(err, "quellar: %s: warning: last %zd bytes are not a whole record; left alone\n",
                path, walk.trailing_bytes);

    int close_status = close_handles(reader_fd, writer_fd, path, err);
    if (close_status != kExitOk)
        status = close_status;

    // The report is the run's answer; if it could not be written, the run
    // must not look successful.
    if (fflush(out) != 0 || ferror(out)) {
        fprintf(err, "quellar: standard output: %s\n", strerror(errno));
        if (status == kExitOk)
            status = kExitFailure;
    }
    return status;
}
