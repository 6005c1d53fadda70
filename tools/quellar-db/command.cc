#include "command.h"

#include "command_line.h"
#include "db_exit.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

void put_usage_error(const Command *command, const char *format, va_list ap) {
    fputs("quellar-db: ", stderr);
    if (command != nullptr)
        fprintf(stderr, "%s: ", command->name);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
}

int command_usage(const Command &command, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    put_usage_error(&command, format, ap);
    va_end(ap);
    fputs("usage: ", stderr);
    fputs(command.usage, stderr);
    return kDbExitUsage;
}

int command_help(const Command &command) {
    printf("usage: %s\n%s", command.usage, command.help);
    return kDbExitOk;
}

int read_command_line(const Command &command, int argc, char **argv,
                      const std::vector<Option> &options,
                      const std::function<std::string(size_t, const char *)> &take,
                      std::vector<const char *> &operands) {
    std::string why;
    switch (read_line(argc, argv, options, take, operands, why)) {
    case LineRead::parsed:
        return kGoOn;
    case LineRead::help:
        return command_help(command);
    case LineRead::refused:
        break;
    }
    return command_usage(command, "%s", why.c_str());
}

// Reads the line of a command that takes no option.
static int read_operands(const Command &command, int argc, char **argv,
                         std::vector<const char *> &operands) {
    return read_command_line(
        command, argc, argv, {}, [](size_t, const char *) { return std::string(); }, operands);
}

int parse_file_line(const Command &command, int argc, char **argv, const char *&path) {
    std::vector<const char *> files;
    int status = read_operands(command, argc, argv, files);
    if (status != kGoOn)
        return status;
    if (files.empty())
        return command_usage(command, "no FILE named");
    if (files.size() > 1)
        return command_usage(command, "one FILE only; '%s' is one too many", files[1]);
    path = files[0];
    return kGoOn;
}

int parse_inputs_line(const Command &command, int argc, char **argv,
                      std::vector<const char *> &inputs, const char *&path) {
    int status = read_operands(command, argc, argv, inputs);
    if (status != kGoOn)
        return status;
    if (inputs.empty())
        return command_usage(command, "no INPUT and no FILE named");
    if (inputs.size() == 1)
        return command_usage(command, "no FILE named after INPUT '%s'", inputs[0]);
    path = inputs.back();
    inputs.pop_back();
    return kGoOn;
}
