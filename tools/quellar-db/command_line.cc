/*
 * Walks the words once, keeping two pieces of state: whether options are still open, and which
 * table entries were already given. Each option is checked against its entry before `take` sees
 * it, so `take` judges only the value. Operands and options handed over before a refusal stay
 * handed over.
 */
#include "command_line.h"

#include <cstring>

bool is_help(const char *word) {
    return strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0;
}

bool is_option(const char *word) {
    return word[0] == '-' && word[1] != '\0';
}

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
        // A long option may carry its value after "=".
        const char *joined = strncmp(word, "--", 2) == 0 ? strchr(word, '=') : nullptr;
        // "--from=a=b" gives the name "--from" and the value "a=b". A word with a single dash is
        // never split, so "-h=1" is looked up whole and does not ask for help.
        const std::string name = joined != nullptr ? std::string(word, joined) : std::string(word);
        if (is_help(name.c_str())) {
            if (joined == nullptr)
                return LineRead::help;
            why = name + " takes no value";
            return LineRead::refused;
        }
        size_t which = 0;
        while (which < options.size() && name != options[which].name)
            ++which;
        if (which == options.size()) {
            why = std::string("unknown option '") + word + "'";
            return LineRead::refused;
        }
        // Marked by table index, so "--from X" and "--from=X" count as the same option.
        if (given[which]) {
            why = name + " given twice";
            return LineRead::refused;
        }
        given[which] = true;
        const char *value = nullptr;
        if (options[which].value == nullptr) {
            if (joined != nullptr) {
                why = name + " takes no value";
                return LineRead::refused;
            }
        } else if (joined != nullptr) {
            // "--from=" passes an empty string, so `take` gets null only for an option that has no
            // value.
            value = joined + 1;
        } else if (i + 1 == argc) {
            why = name + " needs a value";
            return LineRead::refused;
        } else {
            // Stepping `i` keeps the loop from reading the value as a word of its own, even when
            // it is "--" or "--help".
            value = argv[++i];
        }
        why = take(which, value);
        if (!why.empty())
            return LineRead::refused;
    }
    return LineRead::parsed;
}
