// What the tests need of the platform beyond the program's seam, one file
// per platform (platform_posix.cc, platform_windows.cc): streams whose bytes
// a test reads back, the environment, temporary directories and the UTC
// calendar of the C library.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

// The separator a path built for BCAST holds, as the tests expect it of the
// program: set here on its own, so that a wrong one in the program fails.
extern const char kExpectedSeparator;

// A writable stream whose bytes are read back whole, binary on every
// platform (no newline is translated).
class CapturedStream {
  public:
    CapturedStream();
    ~CapturedStream();
    CapturedStream(const CapturedStream &) = delete;
    CapturedStream &operator=(const CapturedStream &) = delete;
    FILE *file() const { return file_; }
    // Closes the stream and returns all that was written to it.
    std::string take();

  private:
    FILE *file_ = nullptr;
    char *text_ = nullptr;
    size_t size_ = 0;
    std::string path_; // where the bytes are kept, if not in memory
};

// Sets or removes an environment variable of this process.
void set_env(const char *name, const char *value);
void unset_env(const char *name);

// A fresh directory that every user may search; aborts when none can be
// made. remove_tree removes a directory with all it holds.
std::string make_temp_dir();
void remove_tree(const std::string &path);

// time_t of a UTC date, and its fields back, as timegm and gmtime_r, for
// dates from the start of kFirstUtcYear to the end of kLastUtcYear (where
// time_t has 64 bits).
extern const int kFirstUtcYear;
extern const int kLastUtcYear;
time_t utc_time(struct tm &fields);
bool utc_fields(time_t at, struct tm &fields);
