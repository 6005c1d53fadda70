// quellar-db: companion command for datasets.dat files.
//
//   quellar-db build [--force] [--sample] [--from DATE] [--to DATE]
//                    [--skip MM-DD] (INPUT... | --synthetic) OUT
//   quellar-db dump FILE
//   quellar-db check FILE
//   quellar-db preview FILE
//   quellar-db compare INPUT... FILE
//   quellar-db carry INPUT... FILE
//   quellar-db (--help | -h)
//   quellar-db COMMAND (--help | -h)
//   quellar-db (--version | -V)
//
// This file holds the table of commands, the help, the version and the
// dispatch; each command lives in a folder of its own, as a library
// function that its run here and the tests call: build (build/build.h),
// dump (dump/dump.h), check (check/check.h), preview (preview/preview.h),
// compare (compare/compare.h) and carry (carry/carry.h). Each command
// reads its line with read_line (command_line.h) from its table of
// options, which its usage and help are written from too: its options in
// any place before "--", every other word an operand, "-" included. A
// usage error names the command and shows its usage alone, and exits
// kDbExitUsage (command.h).
#include "quellar_db.h"

#include "app/process.h"
#include "build/build_command.h"
#include "carry/carry.h"
#include "check/check.h"
#include "command.h"
#include "command_line.h"
#include "compare/compare.h"
#include "db/sys.h"
#include "db_exit.h"
#include "dump/dump.h"
#include "preview/preview.h"
#include "say.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

int dump(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
         char **argv);
int check(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv);
int preview(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
            char **argv);
int compare(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
            char **argv);
int carry(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv);

// In the order of the usage text.
const Command kCommands[] = {
    {"build", "(INPUT... | --synthetic) OUT",
     "build    writes a datasets.dat to OUT from the daily indices in each INPUT\n"
     "         (date,kp1..kp8,ap, or GFZ's daily Kp and Ap file) or from synthetic\n"
     "         ones, one record a day of 1950-2049, each day's indices as given;\n"
     "         --sample puts stand-ins on about a third of the days for the pass\n"
     "         to correct; it refuses a bad line with its number, an OUT that\n"
     "         exists unless --force is given, and always an OUT that is an INPUT,\n"
     "         reads as one, or is a symbolic link\n",
     run_build, &kBuildOptions},
    {"dump", "FILE",
     "dump     prints one CSV line per record of FILE: date, day_of_year, the\n"
     "         eight K values and A, then the 27-day A and eight K values\n",
     dump, nullptr},
    {"check", "FILE",
     "check    follows the pass's own searches over FILE without writing it and\n"
     "         reports records out of date order, days held twice, impossible\n"
     "         dates, missing days, a trailing piece, and every record the pass\n"
     "         leaves uncorrected and why; exits 0 when it finds nothing, 1 when\n"
     "         it finds something\n",
     check, nullptr},
    {"preview", "FILE",
     "preview  runs quellar's pass over FILE without writing it and prints, as\n"
     "         CSV, each record it would change: the record number, date,\n"
     "         day_of_year, the nine indices before and after; the number of\n"
     "         changes goes to standard error\n",
     preview, nullptr},
    {"compare", "INPUT... FILE",
     "compare  reads FILE without writing it and prints, as CSV, each record whose\n"
     "         own indices differ from the INPUTs' (daily indices as build reads\n"
     "         them, merged by status), with the INPUTs' status; a summary line\n"
     "         says what keeps each definitive day that differs from being right;\n"
     "         exits 0 when only days awaiting a carrier or kept off by the skip\n"
     "         rule differ, 1 otherwise\n",
     compare, nullptr},
    {"carry", "INPUT... FILE",
     "carry    writes the INPUTs' definitive values into the 27-day fields of\n"
     "         each record of FILE whose target day they hold as definitive and\n"
     "         whose 27-day values differ, so that the next quellar puts them in\n"
     "         place; prints, as CSV, each carrier written, before and after\n",
     carry, nullptr},
};

const Command *find_command(const char *name) {
    for (const Command &c : kCommands)
        if (strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

void put_usage(FILE *to) {
    const char *lead = "usage: ";
    for (const Command &c : kCommands) {
        fputs(usage_text(lead, c).c_str(), to);
        lead = "       ";
    }
    fputs("       quellar-db (--help | -h)\n"
          "       quellar-db COMMAND (--help | -h)\n"
          "       quellar-db (--version | -V)\n",
          to);
}

// Says what is wrong with the command line, followed by the usage of all.
__attribute__((format(printf, 1, 2))) int usage(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    put_usage_error(nullptr, format, ap);
    va_end(ap);
    put_usage(stderr);
    return kDbExitUsage;
}

int help() {
    put_usage(stdout);
    fputs("\n", stdout);
    for (const Command &c : kCommands)
        fputs(c.help, stdout);
    return kDbExitOk;
}

int version() {
    printf("%s %s\n", kProgramName, QUELLAR_VERSION);
    return kDbExitOk;
}

// A command of FILE, run by `body` (dump_database, check_database,
// preview_database).
int run_on_file(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
                char **argv,
                int (*body)(SysCalls &, const char *, FILE *, FILE *, const StandardStreams &)) {
    const char *path = nullptr;
    int status = parse_file_line(self, argc, argv, path);
    if (status != kGoOn)
        return status;
    return body(calls, path, stdout, stderr, streams);
}

int dump(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
         char **argv) {
    return run_on_file(self, calls, streams, argc, argv, dump_database);
}

int check(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv) {
    return run_on_file(self, calls, streams, argc, argv, check_database);
}

int preview(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
            char **argv) {
    return run_on_file(self, calls, streams, argc, argv, preview_database);
}

// A command of INPUT... FILE, run by `body` (compare_database, carry_database).
int run_on_inputs(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
                  char **argv,
                  int (*body)(SysCalls &, const std::vector<const char *> &, const char *, FILE *,
                              FILE *, const StandardStreams &)) {
    std::vector<const char *> inputs;
    const char *path = nullptr;
    int status = parse_inputs_line(self, argc, argv, inputs, path);
    if (status != kGoOn)
        return status;
    return body(calls, inputs, path, stdout, stderr, streams);
}

int compare(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
            char **argv) {
    return run_on_inputs(self, calls, streams, argc, argv, compare_database);
}

int carry(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv) {
    return run_on_inputs(self, calls, streams, argc, argv, carry_database);
}

} // namespace

int run_quellar_db(SysCalls &calls, int argc, char **argv) {
    // Before any file is opened, so that none can be taken for a standard
    // stream and have a message written into it.
    if (!open_standard_descriptors(calls, kProgramName))
        return kDbExitFailure;
    // A closed pipe or a file-size limit shows as a failed write, reported
    // like any other, instead of killing the command.
    ignore_write_signals();
    // Before anything is written to either.
    const StandardStreams streams = identify_standard_streams(calls);
    if (argc < 2)
        return usage("no command given");
    const char *word = argv[1];
    int status;
    if (const Command *c = find_command(word)) {
        // Memory that runs out is a failure like any other, never an abort.
        try {
            status = c->run(*c, calls, streams, argc - 2, argv + 2);
        } catch (const std::bad_alloc &) {
            say(stderr, "%s: %s\n", word, strerror(ENOMEM));
            status = kDbExitFailure;
        }
    } else if (is_help(word))
        status = argc == 2 ? help() : usage("--help takes nothing after it");
    else if (strcmp(word, "--version") == 0 || strcmp(word, "-V") == 0)
        status = argc == 2 ? version() : usage("--version takes nothing after it");
    else if (is_option(word))
        return usage("unknown option '%s'", word);
    else
        return usage("unknown command '%s'", word);
    // What was printed is the command's answer; if it could not be written,
    // the command must not look successful.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        say(stderr, "standard output: %s\n", strerror(errno));
        status = kDbExitFailure;
    }
    return status;
}
