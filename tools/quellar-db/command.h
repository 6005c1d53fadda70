// One command of quellar-db as main.cc's table holds it, and what every
// command does with its line: read it (command_line.h), answer --help, and
// say what is wrong with it. Its usage and the options its help lists are
// written from its table of options, the one its line is read with.
#pragma once

#include "app/process.h"
#include "command_line.h"
#include "db/sys.h"

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct Command;
// A command's run: its line is the words after its name.
using CommandRun = int (*)(const Command &self, SysCalls &calls, const StandardStreams &streams,
                           int argc, char **argv);

// Each command: its name, its operands as its usage names them, what it
// does, its run, and its options (null when it takes none).
struct Command {
    const char *name;
    const char *operands;
    const char *help;
    CommandRun run;
    const std::vector<Option> *options;
};

// `lead` (seven columns: "usage: " or as many spaces), then `command`'s
// usage: "quellar-db NAME", its options as "[--name VALUE]" in the order
// of its table, and its operands, wrapped to 80 columns under the first
// word after the name.
std::string usage_text(const char *lead, const Command &command);

// What reading a command's line leaves to do: go on with the command, or
// end with another status.
constexpr int kGoOn = -1;

// Writes "quellar-db: ", then "NAME: " when `command` is not null, then
// the message and a newline, on standard error: the first line of a usage
// error.
__attribute__((format(printf, 2, 0))) void put_usage_error(const Command *command,
                                                           const char *format, va_list ap);

// Says what is wrong with `command`'s line, followed by its usage alone, on
// standard error. Returns kDbExitUsage.
__attribute__((format(printf, 2, 3))) int command_usage(const Command &command, const char *format,
                                                        ...);

// One command's usage, what it does and its options one a line, --help
// last, on standard output. Returns kDbExitOk.
int command_help(const Command &command);

// Reads `command`'s line with its options (see read_line). Returns kGoOn,
// or the status of the answer already given: the command's help (0) or its
// usage error (2).
int read_command_line(const Command &command, int argc, char **argv,
                      const std::function<std::string(size_t, const char *)> &take,
                      std::vector<const char *> &operands);

// The line of a command that reads one FILE and takes no option: kGoOn
// with `path` set, or the status of the answer already given.
int parse_file_line(const Command &command, int argc, char **argv, const char *&path);

// The line of a command that reads INPUT... FILE and takes no option: kGoOn
// with `inputs` and `path` set, or the status of the answer already given.
int parse_inputs_line(const Command &command, int argc, char **argv,
                      std::vector<const char *> &inputs, const char *&path);
