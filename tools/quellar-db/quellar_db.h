// quellar-db's commands (main.cc), run as its main runs them: the
// program's own main hands in the platform's calls, a test a seam of its
// own.
#pragma once

#include "db/sys.h"

// Runs the command line `argv` (argv[0] the program's name) through
// `calls`, standard descriptors reopened first, and returns the exit
// status. Call once, before anything else is opened.
int run_quellar_db(SysCalls &calls, int argc, char **argv);
