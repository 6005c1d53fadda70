// quellar: corrects the provisional Planetary A/K-indices of datasets.dat
// from the definitive 27-day values that later records carry.
#include "app/run.h"

#include <cstdio>
#include <unistd.h>

int main() {
    // On a terminal every progress update must show at once, though it ends
    // in no newline; redirected, the same bytes are buffered.
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    return run_quellar(stdout, stderr);
}
