// The data path, built the same on every platform but for its separator.
#include "app/data_path.h"

#include <cstdlib>
#include <cstring>

const char *load_data_dir() {
    const char *value = getenv("BCAST");
    return value != nullptr ? value : "";
}

const char *make_data_path(const char *data_dir, const char *name,
                           char (&buffer)[kPathBufferSize]) {
    if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr)
        return name;
    size_t dir_length = strlen(data_dir);
    size_t name_length = strlen(name);
    if (dir_length == 0)
        return name;
    // The sum leaves out the zero byte, hence >=: with the 12 characters of datasets.dat, a
    // directory of 242 gives 255 and fits, while 243 gives 256 and is refused.
    if (dir_length + 1 + name_length >= kPathBufferSize)
        return nullptr;
    memcpy(buffer, data_dir, dir_length);
    buffer[dir_length] = kDirectorySeparator;
    // The extra byte copied is the name's own zero, which ends the path.
    memcpy(buffer + dir_length + 1, name, name_length + 1);
    return buffer;
}
