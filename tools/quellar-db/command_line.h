// How quellar-db reads the words of one command's line: the options it
// names in a table, in the order given, and its operands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// An option a command takes, as its table holds it: the line is read, and
// its usage and help are written, from that table alone.
struct Option {
    const char *name;  // as written: "--from"
    const char *value; // what its value is, as the usage names it
                       // ("YYYY-MM-DD"), or null when it takes none
    const char *what;  // what it does, for the help: a line's worth
    // Whether the usage names it among the operands, as an alternative to
    // some of them, rather than as an "[--name]" of its own.
    bool in_operands = false;
};

// Whether `word` asks for help: "--help" or "-h".
bool is_help(const char *word);

// Whether `word` reads as an option: a "-" and more.
bool is_option(const char *word);

// How the reading of a line ended.
enum class LineRead {
    parsed,  // every word was taken
    help,    // "--help" or "-h" came before anything was refused
    refused, // `why` says what is wrong
};

// Reads the `argc` words of `argv` in order. A word that is the name of an
// option in `options` is given to `take`, with its index there and its
// value or null; `take` returns what is wrong with it, or an empty string.
// An option's value is the next word, whatever it is, or what follows the
// first "=" of a word that starts with "--" and names the option before
// it ("--from=2000-01-01"). "--help" and "-h" ask for help and end the
// reading. "--" ends the options: every word after it is an operand. So is
// a bare "-" (a file of that name) and any word that does not start with
// "-". Any other word that starts with "-" is refused as an unknown option;
// so are an option that takes a value as the last word, as needing one,
// a value joined to an option that takes none, as taking none, and an
// option given again, as given twice. The operands go to `operands` in
// their order; nothing is taken after a refusal.
LineRead read_line(int argc, char *const *argv, const std::vector<Option> &options,
                   const std::function<std::string(size_t which, const char *value)> &take,
                   std::vector<const char *> &operands, std::string &why);
