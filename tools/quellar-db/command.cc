/*
 * Builds usage and help text from a Command's option table, and turns a command line into file
 * paths or an exit status. Parsing runs through read_command_line, which answers a help request on
 * stdout and a refused line on stderr, and returns kGoOn only for a line that parsed. The parse
 * functions then check the number of operands and pass on any other status unchanged. A caller
 * must therefore see kGoOn before it uses the path, which is set only then.
 */
#include "command.h"

#include "command_line.h"
#include "db_exit.h"
#include "say.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The widest a line of usage or help is.
constexpr size_t kLineWidth = 80;

// An option as the usage and the help write it: "--from YYYY-MM-DD".
std::string option_form(const Option &option) {
    return option.value == nullptr ? option.name : std::string(option.name) + " " + option.value;
}

} // namespace

std::string usage_text(const char *lead, const Command &command) {
    const std::string head = std::string(lead) + "quellar-db " + command.name;
    std::vector<std::string> parts;
    if (command.options != nullptr)
        for (const Option &o : *command.options)
            if (!o.in_operands)
                parts.push_back("[" + option_form(o) + "]");
    // The operands are one part, so they are never broken across lines. Options marked in_operands
    // were left out above, but command_help still lists them.
    parts.push_back(command.operands);
    std::string text = head;
    size_t line_start = 0;
    for (const std::string &part : parts) {
        const size_t width = text.size() - line_start;
        // A part goes to a new line if it would pass column 80: at width 70, a part of 9 fits
        // exactly and one of 10 does not. The first test keeps a part too wide for any line from
        // leaving an empty line before it.
        if (width > head.size() && width + 1 + part.size() > kLineWidth) {
            text += "\n";
            line_start = text.size();
            text += std::string(head.size(), ' ');
        }
        text += " " + part;
    }
    return text + "\n";
}

void put_usage_error(const Command *command, const char *format, va_list ap) {
    if (command != nullptr)
        say(stderr, "%s: ", command->name);
    else
        say(stderr, "%s", "");
    // This uses up ap; the caller that started it must end it and not read from it again.
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
}

int command_usage(const Command &command, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    put_usage_error(&command, format, ap);
    va_end(ap);
    fputs(usage_text("usage: ", command).c_str(), stderr);
    return kDbExitUsage;
}

int command_help(const Command &command) {
    std::vector<std::pair<std::string, const char *>> rows;
    if (command.options != nullptr)
        for (const Option &o : *command.options)
            rows.emplace_back(option_form(o), o.what);
    rows.emplace_back("-h, --help", "print this help");
    // The widest form sets where the descriptions begin, two spaces after it. If that is "--from
    // YYYY-MM-DD", 17 wide, "-h, --help" with its 10 gets 9 spaces.
    size_t column = 0;
    for (const auto &row : rows)
        column = std::max(column, row.first.size());
    std::string text = usage_text("usage: ", command) + "\n" + command.help + "\noptions:\n";
    for (const auto &row : rows)
        text +=
            "  " + row.first + std::string(column - row.first.size() + 2, ' ') + row.second + "\n";
    fputs(text.c_str(), stdout);
    return kDbExitOk;
}

int read_command_line(const Command &command, int argc, char **argv,
                      const std::function<std::string(size_t, const char *)> &take,
                      std::vector<const char *> &operands) {
    static const std::vector<Option> none;
    std::string why;
    switch (read_line(argc, argv, command.options != nullptr ? *command.options : none, take,
                      operands, why)) {
    case LineRead::parsed:
        return kGoOn;
    case LineRead::help:
        return command_help(command);
    case LineRead::refused:
        break;
    }
    // The reason goes through "%s" because a percent sign in it must not be read as a format.
    return command_usage(command, "%s", why.c_str());
}

// Reads the line of a command that takes no option.
static int read_operands(const Command &command, int argc, char **argv,
                         std::vector<const char *> &operands) {
    return read_command_line(
        command, argc, argv, [](size_t, const char *) { return std::string(); }, operands);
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
    // A single operand is taken as an INPUT, so the message says that FILE is what is lacking.
    if (inputs.size() == 1)
        return command_usage(command, "no FILE named after INPUT '%s'", inputs[0]);
    // The last operand is the FILE: "a b c" leaves a and b as inputs and c as the path. It has to
    // be read before pop_back removes it.
    path = inputs.back();
    inputs.pop_back();
    return kGoOn;
}
