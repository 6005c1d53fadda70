// The data path's separator on a POSIX system.
#include "app/data_path.h"

const char kDirectorySeparator = '/';
