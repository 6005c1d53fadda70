/*
 * Backs the test helpers with POSIX calls, keeping captured output in a memory buffer that the
 * object must free once the stream is closed.
 */
#include "platform.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

const char kExpectedSeparator = '/';
// The C library's calendar reaches at least the years of nine digits.
const int kFirstUtcYear = -999999999;
const int kLastUtcYear = 999999999;

CapturedStream::CapturedStream() {
    file_ = open_memstream(&text_, &size_);
    if (file_ == nullptr)
        abort();
}

CapturedStream::~CapturedStream() {
    take();
}

std::string CapturedStream::take() {
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
    // Buffer and size are current only after fclose has flushed the stream; going by the size
    // keeps zero bytes. A second call, such as the destructor's, finds null and returns an empty
    // string.
    std::string s = text_ != nullptr ? std::string(text_, size_) : std::string();
    free(text_);
    text_ = nullptr;
    size_ = 0;
    return s;
}

void set_env(const char *name, const char *value) {
    setenv(name, value, 1);
}

void unset_env(const char *name) {
    unsetenv(name);
}

std::string make_temp_dir() {
    char tmpl[] = "/tmp/quellar-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        abort();
    chmod(tmpl, 0755); // an unprivileged run must reach the files
    return tmpl;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

void remove_tree(const std::string &path) {
    // Depth first, so a directory is already empty when its turn comes; symbolic links are
    // removed, not followed.
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

time_t utc_time(struct tm &fields) {
    return timegm(&fields);
}

bool utc_fields(time_t at, struct tm &fields) {
    return gmtime_r(&at, &fields) != nullptr;
}
