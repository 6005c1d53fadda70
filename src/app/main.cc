// quellar: corrects the provisional Planetary A/K-indices of datasets.dat
// from the definitive 27-day values that later records carry.
#include "app/data_path.h"
#include "app/process.h"
#include "app/run.h"
#include "db/block_cache.h"
#include "db/sys.h"

#include <cstdio>

int main() {
    SysCalls &calls = platform_calls();
    if (!open_standard_descriptors(calls, kQuellarName))
        return kExitFailure;
    ignore_write_signals();
    // Standard output is flushed at the exit, after main has returned.
    static char out_buffer[kOutputBufferSize];
    set_output_buffering(stdout, out_buffer);

    char path_buffer[kPathBufferSize];
    PassInputs in;
    in.path = make_data_path(load_data_dir(), kDataFileName, path_buffer);
    in.calls = &calls;
    // One cache for the run, shared by both handles; without the memory for
    // it the pass reads one record at a time, with the same result.
    in.cache = BlockCache::make();
    in.console = {stdout, is_terminal(stdout)};
    in.streams = identify_standard_streams(calls);
    int status = run_quellar(in, stderr);
    BlockCache::destroy(in.cache);
    return status;
}
