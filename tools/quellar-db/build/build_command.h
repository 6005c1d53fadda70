// quellar-db build's line: its options and files read into BuildOptions,
// then the build (build.h).
#pragma once

#include "app/process.h"
#include "command.h"
#include "command_line.h"
#include "db/sys.h"

#include <vector>

// build's options, which main.cc's table gives it: its line is read, and its
// usage and help written, from these.
extern const std::vector<Option> kBuildOptions;

// The run of build in main.cc's table.
int run_build(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
              char **argv);
