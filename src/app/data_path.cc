#include "app/run.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
static const char kSeparator = '\\';
#else
static const char kSeparator = '/';
#endif

static char data_dir[kPathBufferSize];
static bool data_dir_too_long;
static char path_buffer[kPathBufferSize];

void load_data_dir() {
    const char *value = getenv("BCAST");
    data_dir[0] = '\0';
    data_dir_too_long = false;
    if (value == nullptr)
        return;
    size_t length = strlen(value);
    if (length >= sizeof data_dir) {
        data_dir_too_long = true;
        return;
    }
    memcpy(data_dir, value, length + 1);
}

const char *make_data_path(const char *name) {
    size_t name_length = strlen(name);
    if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr)
        return name;
    if (data_dir_too_long)
        return nullptr;
    size_t dir_length = strlen(data_dir);
    size_t total = dir_length == 0 ? name_length : dir_length + 1 + name_length;
    if (total >= sizeof path_buffer)
        return nullptr;
    char *p = path_buffer;
    if (dir_length != 0) {
        memcpy(p, data_dir, dir_length);
        p += dir_length;
        *p++ = kSeparator;
    }
    memcpy(p, name, name_length + 1);
    return path_buffer;
}
