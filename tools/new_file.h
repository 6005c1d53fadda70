// A database written anew beside the file it replaces: a temporary file in
// OUT's directory, forced to the disk and renamed over OUT in one step, so
// that an interrupted build leaves OUT as it was. One file per platform.
#pragma once

#include <cstdio>
#include <string>

struct NewFile {
    std::string dir;  // OUT's directory
    std::string temp; // the temporary file's path
    FILE *stream = nullptr;
};

// The directory part of `path` ("." for none), as the platform splits it.
std::string directory_of(const char *path);

// Creates the temporary file beside `out_path`, open for writing, with the
// mode of the file it replaces, or that a plain creation would give. Until
// put_in_place, an interrupt removes it. False, with errno set, when it
// cannot.
bool create_beside(const char *out_path, NewFile &made);

// Forces the new file to the disk, closes it and renames it to `out_path`,
// over the file there only when `replace` is true, then forces the
// directory entry where the platform can. False, with errno set (EEXIST: a
// file appeared at `out_path` meanwhile) and the new file removed, when any
// of that fails; OUT is then as it was.
bool put_in_place(const char *out_path, NewFile &made, bool replace);
