/*
 * Passes the variable arguments to vfprintf after writing the prefix.
 */
#include "say.h"

#include <cstdarg>

void say(FILE *to, const char *format, ...) {
    fputs(kProgramName, to);
    fputs(": ", to);
    va_list ap;
    va_start(ap, format);
    vfprintf(to, format, ap);
    va_end(ap);
}
