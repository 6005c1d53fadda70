#include "build/build_output.h"

#include "db/record_format.h"
#include "db/record_io.h"
#include "db_exit.h"
#include "indices/daily_indices.h"
#include "indices/daily_inputs.h"
#include "say.h"

#include <cerrno>
#include <cstring>
#include <string>

using record_format::kRecordSize;

namespace {

// Asks the file at `path` who it is, through the one open of a database,
// which also asks a file that is no database: false when it cannot be
// opened or asked, with errno set; `info` then holds what could be told of
// it without opening it.
bool identify(SysCalls &calls, const char *path, FileInfo &info) {
    OpenedDayFile f = open_day_file(calls, path, Access::read);
    if (f.outcome == OpenedDayFile::opened)
        sys_close(calls, f.fd);
    info = f.info;
    errno = f.err;
    return f.outcome == OpenedDayFile::opened || f.outcome == OpenedDayFile::not_regular;
}

// Whether the file at `path`, a regular file, begins as an input of build
// does; false too when it cannot be read, which its replacement then tells.
bool begins_as_input(SysCalls &calls, const char *path) {
    OpenedDayFile f = open_day_file(calls, path, Access::read);
    if (f.outcome != OpenedDayFile::opened)
        return false;
    // A first line of any length the reader takes, and its line end.
    static char head[kMaxLineLength + 2];
    ssize_t n = sys_pread_full(calls, f.fd, head, sizeof head, 0);
    sys_close(calls, f.fd);
    return n > 0 && reads_as_input(head, static_cast<size_t>(n));
}

// Says so, naming the directory, when the directory OUT would be made in
// is missing or is no directory; false when it is there.
bool report_missing_directory(SysCalls &calls, const char *path, FILE *err) {
    static char dir[NewFile::kMaxPath];
    if (!directory_of(path, dir))
        return false;
    PathInfo info;
    if (sys_lstat(calls, dir, info) != 0) {
        say(err, "%s: %s\n", dir, strerror(errno));
        return true;
    }
    if (!info.directory && !info.symlink) {
        say(err, "%s: %s\n", dir, strerror(ENOTDIR));
        return true;
    }
    return false;
}

// Reports why OUT could not be created: when its directory is missing, or
// is no directory, the message names the directory.
void report_create_failure(SysCalls &calls, const char *path, int failure, FILE *err) {
    if ((failure == ENOENT || failure == ENOTDIR) && report_missing_directory(calls, path, err))
        return;
    say(err, "%s: %s\n", path, strerror(failure));
}

// Records are written this many at a time.
constexpr size_t kBatchRecords = 128;

} // namespace

bool may_write(SysCalls &calls, const StandardStreams &streams, const char *out_path,
               const std::vector<const char *> &inputs, bool force, Target &target, FILE *err) {
    FileInfo out_info;
    // An input that cannot be opened is left to its reading, which says
    // why, unless the saying would land in it.
    std::vector<FileInfo> input_infos;
    for (const char *input : inputs) {
        FileInfo info;
        const bool known = identify(calls, input, info);
        if (report_own_output(own_output(streams, info), kProgramName, input, stdout, err))
            return false;
        if (known)
            input_infos.push_back(info);
    }
    PathInfo entry;
    bool there = sys_lstat(calls, out_path, entry) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR) {
        say(err, "%s: %s\n", out_path, strerror(errno));
        return false;
    }
    target = Target{};
    const bool asked = identify(calls, out_path, out_info);
    const int failure = errno;
    if (report_own_output(own_output(streams, out_info), kProgramName, out_path, stdout, err))
        return false;
    if (!asked) {
        errno = failure;
        if (there && entry.symlink && (errno == ENOENT || errno == ENOTDIR)) {
            say(err, "%s: a symbolic link to a file that does not exist\n", out_path);
            return false;
        }
        // Not there: refused now when its directory is not there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return !report_missing_directory(calls, out_path, err);
        say(err, "%s: %s\n", out_path, strerror(errno));
        return false;
    }
    if (!out_info.regular) {
        say(err, "%s: not a regular file\n", out_path);
        return false;
    }
    for (const FileInfo &info : input_infos)
        if (same_file(info, out_info)) {
            say(err, "%s: is an INPUT it would be built from\n", out_path);
            return false;
        }
    if (entry.symlink) {
        say(err, "%s: a symbolic link; build replaces only a regular file\n", out_path);
        return false;
    }
    // `build a.txt b.txt`, meant as two inputs, must not replace b.txt.
    if (begins_as_input(calls, out_path)) {
        say(err, "%s: reads as daily indices, not a database; never replaced\n", out_path);
        return false;
    }
    if (!force) {
        say(err, "%s: already exists; --force replaces it\n", out_path);
        return false;
    }
    target.exists = true;
    target.identity = out_info;
    target.mode = static_cast<int>(entry.mode & 0777);
    return true;
}

int write_database(SysCalls &calls, const char *out_path, const Target &target,
                   const std::function<bool(DayRecord &r)> &next, FILE *err) {
    NewFile made;
    if (sys_create_beside(calls, out_path, target.mode, made) < 0) {
        report_create_failure(calls, out_path, errno, err);
        return kDbExitFailure;
    }
    static DayRecord batch[kBatchRecords];
    off_t at = 0;
    bool more = true, ok = true;
    while (ok && more) {
        size_t n = 0;
        while (n < kBatchRecords && (more = next(batch[n])))
            ++n;
        size_t bytes = n * kRecordSize;
        ok = bytes == 0 || sys_pwrite_full(calls, made.fd, batch, bytes, at) >= 0;
        at += static_cast<off_t>(bytes);
    }
    // Only a file found there and --force may be replaced: one that
    // appeared meanwhile is not, whatever --force says, nor a symbolic link
    // put in its place.
    if (!ok || sys_fsync(calls, made.fd) != 0 ||
        sys_put_in_place(calls, made, out_path, target.exists) != 0) {
        int failure = errno;
        // A temporary name that cannot be removed is told after the reason.
        const std::string temp = made.temp;
        const bool left = sys_discard(calls, made) != 0;
        const int why_left = errno;
        PathInfo now;
        if (failure == EEXIST)
            say(err, "%s: a file appeared there meanwhile; not replaced\n", out_path);
        else if (failure == ELOOP && sys_lstat(calls, out_path, now) == 0 && now.symlink)
            say(err, "%s: a symbolic link appeared there meanwhile; not replaced\n", out_path);
        else
            say(err, "%s: %s\n", out_path, strerror(failure));
        if (left)
            say(err, "%s: the new file's temporary name could not be removed: %s\n", temp.c_str(),
                strerror(why_left));
        return kDbExitFailure;
    }
    // OUT is the new file now, whatever follows: a temporary name of it
    // that could not be removed is a second name, told and left.
    int status = kDbExitOk;
    if (made.temp[0] != '\0') {
        say(err, "%s: in place, but its temporary name %s could not be removed: %s\n", out_path,
            made.temp, strerror(errno));
        status = kDbExitFailure;
    }
    // A crash could still take OUT back to the old file, or to none, unless
    // its entry is on the disk.
    if (sys_sync_directory(calls, made.dir) != 0) {
        say(err, "%s: in place, but may not be on the disk: %s\n", out_path, strerror(errno));
        return kDbExitFailure;
    }
    return status;
}
