#include "command_line.h"

#include <cstring>

bool is_help(const char *word) {
    return strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0;
}

namespace {

// Whether `word` reads as an option: a "-" and more.
bool is_option(const char *word) {
    return word[0] == '-' && word[1] != '\0';
}

} // namespace

LineRead read_line(int argc, char *const *argv, const std::vector<Option> &options,
                   const std::function<std::string(size_t which, const char *value)> &take,
                   std::vector<const char *> &operands, std::string &why) {
    bool in_options = true;
    std::vector<bool> given(options.size(), false);
    for (int i = 0; i < argc; ++i) {
        const char *word = argv[i];
        if (!in_options || !is_option(word)) {
            operands.push_back(word);
            continue;
        }
        if (strcmp(word, "--") == 0) {
            in_options = false;
            continue;
        }
        if (is_help(word))
            return LineRead::help;
        size_t which = 0;
        while (which < options.size() && strcmp(options[which].name, word) != 0)
            ++which;
        if (which == options.size()) {
            why = std::string("unknown option '") + word + "'";
            return LineRead::refused;
        }
        if (given[which]) {
            why = std::string(word) + " given twice";
            return LineRead::refused;
        }
        given[which] = true;
        const char *value = nullptr;
        if (options[which].takes_value) {
            if (i + 1 == argc) {
                why = std::string(word) + " needs a value";
                return LineRead::refused;
            }
            value = argv[++i];
        }
        why = take(which, value);
        if (!why.empty())
            return LineRead::refused;
    }
    return LineRead::parsed;
}
