// The buffering of standard output, the same on every platform once the
// platform has said whether the stream is a terminal.
#include "app/run.h"

void set_output_buffering(FILE *out) {
    // glibc ignores the size it is given without a buffer, so give it one.
    static char buffer[1 << 16];
    if (is_terminal(out))
        setvbuf(out, nullptr, _IONBF, 0);
    else
        setvbuf(out, buffer, _IOFBF, sizeof buffer);
}
