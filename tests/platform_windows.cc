/*
 * Captures a stream in a file inside its own temporary directory. The first take() reads the bytes
 * back and deletes that directory; later calls return an empty string, so the destructor can call
 * it again.
 */
#include "platform.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

const char kExpectedSeparator = '\\';
// The C library's calendar runs from the epoch to the end of 3000.
const int kFirstUtcYear = 1970;
const int kLastUtcYear = 3000;

// The C library has no stream in memory here: a temporary file stands in.
CapturedStream::CapturedStream() {
    path_ = make_temp_dir();
    file_ = fopen((path_ + "\\captured").c_str(), "w+b");
    if (file_ == nullptr)
        abort();
}

CapturedStream::~CapturedStream() {
    take();
}

std::string CapturedStream::take() {
    if (file_ == nullptr)
        return std::string();
    fclose(file_);
    file_ = nullptr;
    std::ifstream in(path_ + "\\captured", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // Windows refuses to delete a file held open this way, so the reader closes before the
    // directory goes.
    in.close();
    remove_tree(path_);
    return s.str();
}

void set_env(const char *name, const char *value) {
    _putenv_s(name, value);
}

void unset_env(const char *name) {
    // An empty value removes the variable.
    _putenv_s(name, "");
}

std::string make_temp_dir() {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    // On success n is the length without the terminator; a larger n is the size the buffer would
    // have needed.
    if (n == 0 || n > MAX_PATH)
        abort();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        // The path from GetTempPathA ends in a backslash, so none is added.
        std::string dir = std::string(base) + "quellar-test-" +
                          std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
        if (CreateDirectoryA(dir.c_str(), nullptr))
            return dir;
        // Only a name already taken earns another attempt, with the next suffix; other errors end
        // in abort().
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    abort();
}

void remove_tree(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

time_t utc_time(struct tm &fields) {
    return _mkgmtime(&fields);
}

bool utc_fields(time_t at, struct tm &fields) {
    return gmtime_s(&fields, &at) == 0;
}
