#include "app/run.h"

#include "app/console_text.h"
#include "app/data_path.h"
#include "app/process.h"
#include "app/walk.h"
#include "correct/correction.h"
#include "db/record_format.h"
#include "db/record_io.h"
#include "db/sys.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

using record_format::kRecordSize;

static const char kNotice[] = "written by the quellar developers, free to use and share";

// The version is the project's, set by the build: 1.0 reads "1.00".
#if !defined(QUELLAR_VERSION_MAJOR) || !defined(QUELLAR_VERSION_MINOR)
#error "the build sets QUELLAR_VERSION_MAJOR and QUELLAR_VERSION_MINOR from the project's version"
#endif

static void report_failure(FILE *err, const char *program, const char *path, const IoFailure &f) {
    if (f.dated) {
        char date[kStoredDateRoom];
        date[put_stored_date(date, f.year, f.month, f.day)] = '\0';
        fprintf(err, "%s: %s: %s of %s: %s\n", program, path, f.what, date, strerror(f.err));
    } else
        fprintf(err, "%s: %s: %s: %s\n", program, path, f.what, strerror(f.err));
}

void report_unopened(FILE *err, const char *program, const char *path,
                     OpenedDayFile::Outcome outcome, int error, bool name_fstat) {
    if (outcome == OpenedDayFile::not_regular)
        fprintf(err, "%s: %s: not a regular file\n", program, path);
    else if (outcome == OpenedDayFile::stat_failed && name_fstat)
        report_failure(err, program, path, {"fstat", error});
    else
        fprintf(err, "%s: %s: %s\n", program, path, strerror(error));
}

// Closes `fd` on an early end of the pass, keeping the errno being reported.
static void close_keeping_errno(SysCalls &calls, int fd) {
    int saved = errno;
    sys_close(calls, fd);
    errno = saved;
}

// An early end of the pass: nothing was walked.
static PassReport ended(PassReport::Outcome outcome, int err = 0) {
    PassReport r;
    r.outcome = outcome;
    r.err = err;
    r.status = kExitFailure;
    return r;
}

static PassReport::Outcome open_outcome(const OpenedDayFile &f, PassReport::Outcome failed) {
    switch (f.outcome) {
    case OpenedDayFile::opened:
        break;
    case OpenedDayFile::open_failed:
        return failed;
    case OpenedDayFile::stat_failed:
        return PassReport::stat_failed;
    case OpenedDayFile::not_regular:
        return PassReport::not_regular;
    }
    return PassReport::walked;
}

PassReport run_pass(const PassInputs &in) {
    SysCalls &calls = *in.calls;
    OpenedDayFile read = open_day_file(calls, in.path, Access::read);
    // The program's own text would land in a file that is also one of its
    // standard streams, and the walk would read it back as records; so
    // would the report of a file it cannot open.
    const OwnOutput own = own_output(in.streams, read.info);
    if (own.any()) {
        if (read.outcome == OpenedDayFile::opened)
            close_keeping_errno(calls, read.fd);
        PassReport r = ended(PassReport::standard_stream);
        r.own = own;
        return r;
    }
    if (read.outcome != OpenedDayFile::opened)
        return ended(open_outcome(read, PassReport::read_open_failed), read.err);
    OpenedDayFile write = open_day_file(calls, in.path, Access::read_write);
    if (write.outcome != OpenedDayFile::opened) {
        close_keeping_errno(calls, read.fd);
        return ended(open_outcome(write, PassReport::write_open_failed), write.err);
    }
    // The two opens name the file twice; if it was replaced between them,
    // the pass would read one file and rewrite another.
    if (!same_file(write.info, read.info)) {
        close_keeping_errno(calls, read.fd);
        close_keeping_errno(calls, write.fd);
        return ended(PassReport::replaced);
    }
    if (in.opened != nullptr)
        in.opened(in.opened_context);

    if (in.cache != nullptr)
        in.cache->reset(calls, read.fd, read.info.size);
    DayHandle reader{&calls, read.fd, in.cache};
    DayHandle writer{&calls, write.fd, in.cache};
    CorrectionPass pass;
    pass.writer = &writer;

    PassReport r;
    r.walk = walk_source_records(reader, read.info.size, pass, in.step, in.console);
    if (r.walk.failure.what != nullptr)
        r.status = kExitFailure;
    // Rewritten records are forced to the disk before the report says they
    // were made.
    if (r.walk.changes > 0 && sys_fsync(calls, write.fd) < 0) {
        r.sync_failure = {"fsync", errno};
        r.status = kExitSyncOrCloseFailed;
    }
    // Reader first.
    const int fds[2] = {read.fd, write.fd};
    for (int i = 0; i < 2; ++i) {
        if (sys_close(calls, fds[i]) < 0) {
            r.close_failure[i] = {"close", errno};
            r.status = kExitSyncOrCloseFailed;
        }
    }
    return r;
}

void write_pass_messages(FILE *err, const char *program, const char *path, const PassReport &r) {
    switch (r.outcome) {
    case PassReport::read_open_failed:
    case PassReport::write_open_failed:
    case PassReport::standard_stream:
        return;
    case PassReport::stat_failed:
        report_unopened(err, program, path, OpenedDayFile::stat_failed, r.err, true);
        return;
    case PassReport::not_regular:
        report_unopened(err, program, path, OpenedDayFile::not_regular, 0, true);
        return;
    case PassReport::replaced:
        fprintf(err, "%s: %s: file was replaced while it was being opened\n", program, path);
        return;
    case PassReport::walked:
        break;
    }
    const WalkResult &w = r.walk;
    if (w.failure.what != nullptr)
        report_failure(err, program, path, w.failure);
    if (r.sync_failure.what != nullptr)
        report_failure(err, program, path, r.sync_failure);
    const long long first = static_cast<long long>(w.first_undated);
    const long long first_record = first / static_cast<long long>(kRecordSize);
    if (w.undated == 1)
        fprintf(err,
                "%s: %s: warning: 1 record has an impossible date and names no day; it is "
                "record %lld at byte %lld\n",
                program, path, first_record, first);
    else if (w.undated > 1)
        fprintf(err,
                "%s: %s: warning: %" PRId64 " records have an impossible date and name no day; "
                "the first is record %lld at byte %lld\n",
                program, path, w.undated, first_record, first);
    if (w.trailing_bytes > 0) {
        fprintf(err, "%s: %s: ", program, path);
        put_trailing_piece(err, static_cast<long long>(w.trailing_bytes));
    }
    for (const IoFailure &f : r.close_failure)
        if (f.what != nullptr)
            report_failure(err, program, path, f);
}

bool report_pass_not_walked(const PassReport &r, const char *program, const char *path, FILE *out,
                            FILE *err) {
    switch (r.outcome) {
    case PassReport::walked:
        return false;
    case PassReport::standard_stream:
        report_own_output(r.own, program, path, out, err);
        break;
    case PassReport::read_open_failed:
    case PassReport::write_open_failed:
        report_unopened(err, program, path, OpenedDayFile::open_failed, r.err, true);
        break;
    case PassReport::stat_failed:
    case PassReport::not_regular:
    case PassReport::replaced:
        write_pass_messages(err, program, path, r);
        break;
    }
    return true;
}

static void print_banner(FILE *err) {
    fprintf(err, "QUELLAR %d.%02d - %s\n", QUELLAR_VERSION_MAJOR, QUELLAR_VERSION_MINOR, kNotice);
    fputs("               Updates all of the Planetary A/K-indices based on the corrected\n", err);
    fputs("               26-27 day values (\"27DAY-AP\" & \"27DAY-KP\" VELM acronyms).\n\n", err);
}

// The closing result, the run's answer on standard output.
static void print_result(FILE *out, const PassReport &r) {
    int64_t changes = r.walk.changes;
    if (r.walk.failure.what != nullptr)
        fprintf(out, " Stopped by an error - made %" PRId64 " changes to the database file.\n",
                changes);
    else if (r.sync_failure.what != nullptr)
        fprintf(out,
                " Could not force %" PRId64
                " changes to the disk - the database file may not hold them.\n",
                changes);
    else if (changes == 0)
        fputs(" No changes made - data is accurate.\n", out);
    else
        fprintf(out, " Made %" PRId64 " changes to the database file.\n", changes);
}

// The banner comes first on standard error, but only once the file is
// known not to be one of the streams: before the walk's first text when
// both handles open, else before the reason they did not.
struct Banner {
    FILE *err;
    bool shown = false;
};

static void show_banner(void *context) {
    Banner &b = *static_cast<Banner *>(context);
    if (!b.shown)
        print_banner(b.err);
    b.shown = true;
}

int run_quellar(const PassInputs &given, FILE *err) {
    Banner banner{err};
    if (given.path == nullptr) {
        show_banner(&banner);
        fprintf(err, "%s: BCAST: directory name too long (at most %zu characters)\n", kQuellarName,
                kMaxDataDirLength);
        return kExitFailure;
    }
    PassInputs in = given;
    in.opened = show_banner;
    in.opened_context = &banner;
    PassReport r = run_pass(in);
    if (r.outcome == PassReport::standard_stream) {
        report_own_output(r.own, kQuellarName, in.path, in.console.out, err);
        return r.status;
    }
    show_banner(&banner);
    if (r.outcome == PassReport::read_open_failed || r.outcome == PassReport::write_open_failed) {
        // The open failure's own line, kept as it always was, then its reason.
        fprintf(err, "Can't Open File '%s' for %s!\n", in.path,
                r.outcome == PassReport::read_open_failed ? "Reading" : "simultaneous Writing");
        report_unopened(err, kQuellarName, in.path, OpenedDayFile::open_failed, r.err, true);
        return r.status;
    }
    if (r.outcome != PassReport::walked) {
        write_pass_messages(err, kQuellarName, in.path, r);
        return r.status;
    }

    FILE *out = in.console.out;
    // A failed write to standard output leaves errno behind it; the result
    // is the last text, so it meets the same failure as any text before it.
    errno = 0;
    print_result(out, r);
    fflush(out);
    int out_errno = ferror(out) ? (errno != 0 ? errno : EIO) : 0;
    write_pass_messages(err, kQuellarName, in.path, r);

    // The result is the run's answer; if it could not be written, the run
    // must not look successful.
    int status = r.status;
    if (out_errno != 0) {
        fprintf(err, "%s: standard output: %s\n", kQuellarName, strerror(out_errno));
        if (status == kExitOk)
            status = kExitFailure;
    }
    return status;
}
