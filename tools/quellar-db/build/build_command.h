// quellar-db build's line: its options and files read into BuildOptions,
// then the build (build.h).
#pragma once

#include "app/process.h"
#include "command.h"
#include "db/sys.h"

// The run of build in main.cc's table.
int run_build(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
              char **argv);
