// The path of the data file: the BCAST directory joined with its name by
// the platform's separator, within the length the program allows.
#pragma once

#include <cstddef>

constexpr size_t kPathBufferSize = 256; // up to 255 characters and a zero byte
constexpr const char kDataFileName[] = "datasets.dat";

// The value of BCAST as it stands, or "" when it is unset.
const char *load_data_dir();

// The path under which `name` is opened, given the BCAST value `data_dir`:
// `name` itself when it holds "/" or "\", or when `data_dir` is empty;
// else `data_dir`, kDirectorySeparator and `name`, built in `buffer`.
// Returns null when the path would not fit in 255 characters, since a cut
// path could name another file. Pure: the result depends on the arguments
// alone.
const char *make_data_path(const char *data_dir, const char *name, char (&buffer)[kPathBufferSize]);

// The separator that make_data_path inserts: the backslash on Windows,
// whose paths the database's users write with it, the slash elsewhere.
// One file per platform (data_path_posix.cc, data_path_windows.cc).
extern const char kDirectorySeparator;

// The longest BCAST value whose path for datasets.dat still fits.
constexpr size_t kMaxDataDirLength = kPathBufferSize - 1 - 1 - (sizeof kDataFileName - 1);
