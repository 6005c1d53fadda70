// quellar: corrects the provisional Planetary A/K-indices of datasets.dat
// from the definitive 27-day values that later records carry.
#include "app/run.h"

int main() {
    if (!open_standard_descriptors())
        return kExitFailure;
    ignore_write_signals();
    set_output_buffering(stdout);
    return run_quellar(stdout, stderr);
}
