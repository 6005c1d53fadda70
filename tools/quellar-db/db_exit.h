// The exit statuses of quellar-db, for every command.
#pragma once

enum DbExitStatus {
    kDbExitOk = 0,      // done; for check, nothing found
    kDbExitFailure = 1, // a file could not be read or written; for check, also: something found
    kDbExitUsage = 2,   // the command line was wrong
};
