// A database written anew beside the file it replaces, so that a build
// that fails or is stopped leaves OUT as it was and no new file behind it.
// One file per platform:
//
//  - Linux: the new file is made unnamed in OUT's directory (O_TMPFILE) and
//    is named only once it is complete and on the disk, so that even a KILL
//    leaves nothing. Where the file system refuses unnamed files, and on
//    other POSIX systems, it is a named temporary file,
//    `.quellar-db-build-XXXXXX`, that a terminating signal (HUP, INT, QUIT,
//    TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU) removes; only a KILL can
//    leave that one.
//  - Windows: a named temporary file of the same pattern, marked for
//    deletion until it is complete, so that the system removes it however
//    the process ends; a console event (Ctrl-C, Ctrl-Break, the console
//    closed, log-off, shut-down) removes it and ends the process with a
//    status that is not 0.
#pragma once

#include <cstdio>
#include <string>

struct NewFile {
    std::string dir;  // OUT's directory
    std::string temp; // the temporary file's path, while it has a name
    FILE *stream = nullptr;
    bool unnamed = false; // made without a name (Linux's O_TMPFILE)
    bool read_only = false;
};

// What stands at a path, its symbolic link not followed.
struct Entry {
    bool symlink = false;
    // Permission bits; on Windows 0444 for a read-only file, else 0666.
    unsigned mode = 0;
};

// Looks at what stands at `path` without following a symbolic link. False,
// with errno set (ENOENT: nothing there), when it cannot.
bool look_at(const char *path, Entry &entry);

// The directory part of `path` ("." for none), as the platform splits it.
std::string directory_of(const char *path);

// Creates the new file beside `out_path`, open for writing, with the
// permission bits `mode` (a read-only file on Windows for a mode without
// 0200), or when `mode` is negative those that a plain creation would
// give. False, with errno set, when it cannot.
bool create_beside(const char *out_path, int mode, NewFile &made);

// Forces the new file to the disk, closes it and puts it at `out_path` in
// one step, over the file there only when `replace` is true, then forces the
// directory entry where the platform can. False, with errno set (EEXIST: a
// file appeared at `out_path` meanwhile) and the new file gone, when any of
// that fails; OUT is then as it was.
bool put_in_place(const char *out_path, NewFile &made, bool replace);
