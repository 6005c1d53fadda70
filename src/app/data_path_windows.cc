// The data path's separator on Windows.
#include "app/data_path.h"

const char kDirectorySeparator = '\\';
