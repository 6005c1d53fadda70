// How a command's line is read: each word in its place, whatever the
// options' table holds.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// A null second field marks an option that takes no value. --value is the beginning of --value2,
// so a reader that matched only part of a name would confuse them, and -v stands for the short
// names, which accept no joined value.
const std::vector<Option> kOptions = {
    {"--flag", nullptr, ""}, {"--value", "V", ""}, {"-v", "V", ""}, {"--value2", "V", ""}};

// What a reading gave, as one line of text: each option taken as
// "name=value" (or "name"), each operand as itself, then how it ended.
std::string read(std::vector<std::string> words, const char *refused_value = "bad") {
    // `words` is taken by value because argv needs writable characters; the pointers stay good
    // until this function returns. There is no program name in front and no null pointer at the
    // end, so the first word is already read as an argument and argc alone bounds the reading.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    std::string taken;
    // The option is noted before its value is judged, so a refused value still shows: "--value=bad
    // refused: refused". A null value prints the bare name and an empty one prints "--value=",
    // which keeps the two apart. A non-empty return is the refusal and becomes `why`.
    auto take = [&](size_t which, const char *value) {
        taken += std::string(kOptions[which].name) + (value ? std::string("=") + value : "") + " ";
        return value != nullptr && strcmp(value, refused_value) == 0 ? std::string("refused")
                                                                     : std::string();
    };
    std::vector<const char *> operands;
    std::string why;
    LineRead how =
        read_line(static_cast<int>(argv.size()), argv.data(), kOptions, take, operands, why);
    // Operands are added after the options, wherever they stood on the line. The text therefore
    // shows the order within each group but not between them: a --flag b reads as "--flag [a]
    // [b]".
    for (const char *o : operands)
        taken += std::string("[") + o + "] ";
    // Options and operands read before a stop stay in the text in all three endings, so a case
    // also pins how far the reading got, as in "[a] help".
    switch (how) {
    case LineRead::parsed:
        return taken + "parsed";
    case LineRead::help:
        return taken + "help";
    case LineRead::refused:
        break;
    }
    return taken + "refused: " + why;
}

} // namespace

TEST(CommandLine, WordsAreReadInOrder) {
    struct Case {
        const char *name;
        std::vector<std::string> words;
        // Reading stops at the first word that settles the matter: --help before --bogus gives
        // help, the other way round a refusal. An option given twice is refused before it is taken
        // again, so it appears once. After the first --, even another -- is an operand.
        std::string read;
    } cases[] = {
        {"nothing", {}, "parsed"},
        {"operands in order", {"a", "b"}, "[a] [b] parsed"},
        {"options anywhere",
         {"a", "--flag", "b", "--value", "x"},
         "--flag --value=x [a] [b] parsed"},
        {"a value is the next word, whatever it is",
         {"--value", "--flag", "-v", "-"},
         "--value=--flag -v=- parsed"},
        {"an option given twice",
         {"--flag", "a", "--flag"},
         "--flag [a] refused: --flag given twice"},
        {"an option with a value given twice",
         {"--value", "x", "--value", "x"},
         "--value=x refused: --value given twice"},
        {"a bare dash is an operand", {"-", "--flag"}, "--flag [-] parsed"},
        {"-- ends the options",
         {"--flag", "--", "--flag", "-h", "--"},
         "--flag [--flag] [-h] [--] parsed"},
        {"help", {"a", "--help", "--bogus"}, "[a] help"},
        {"-h", {"-h"}, "help"},
        {"an unknown option", {"--bogus", "--help"}, "refused: unknown option '--bogus'"},
        {"a short one", {"-x"}, "refused: unknown option '-x'"},
        {"no prefix of a name", {"--fla"}, "refused: unknown option '--fla'"},
        {"a value joined to a name", {"--value=x", "a"}, "--value=x [a] parsed"},
        {"only the first = joins", {"--value==x=y"}, "--value==x=y parsed"},
        {"an empty value joined", {"--value="}, "--value= parsed"},
        {"a joined value is the whole value", {"--value=x", "--flag"}, "--value=x --flag parsed"},
        {"no prefix of a name joined", {"--valu=x"}, "refused: unknown option '--valu=x'"},
        {"no longer name joined", {"--value2=x"}, "--value2=x parsed"},
        {"a value joined to a flag", {"--flag=x"}, "refused: --flag takes no value"},
        {"an empty value joined to a flag", {"--flag="}, "refused: --flag takes no value"},
        {"a value joined to --help", {"--help=x"}, "refused: --help takes no value"},
        {"a joined value given twice",
         {"--value=x", "--value", "y"},
         "--value=x refused: --value given twice"},
        {"no value joined to a short name", {"-v=x"}, "refused: unknown option '-v=x'"},
        {"-- with = is no end of options", {"--=x"}, "refused: unknown option '--=x'"},
        {"after --, a joined word is an operand", {"--", "--value=x"}, "[--value=x] parsed"},
        {"no short options run together", {"-vx"}, "refused: unknown option '-vx'"},
        {"a value missing", {"a", "--value"}, "[a] refused: --value needs a value"},
        {"a value refused stops the reading",
         {"--value", "bad", "--flag", "--help"},
         "--value=bad refused: refused"},
        {"a joined value refused stops the reading",
         {"--value=bad", "--help"},
         "--value=bad refused: refused"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.read, read(c.words)) << c.name;
}
