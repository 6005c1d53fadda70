/*
 * Turns the arguments of a build into a BuildOptions and hands it to build_database, then passes
 * its exit status back. Parsing comes first and in full: options go through a callback that stores
 * each value or returns a message, and what remains is split into INPUTs and OUT. A command line
 * that fails here ends the run before a file is opened. Whether the first day is later than the
 * last is settled in build_database, since an end not given comes from the inputs.
 */
#include "build/build_command.h"

#include "build/build.h"
#include "command.h"
#include "command_line.h"
#include "correct/calendar.h"
#include "indices/daily_indices.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What is wrong with a --from or --to value, or null when it is right.
const char *parse_date(const char *s, int64_t &days) {
    WrittenDate d;
    if (parse_written_date(s, d) != nullptr)
        return "not a date YYYY-MM-DD";
    // Static, so that the pointer returned from it stays valid after the call.
    static const std::string outside =
        "not a day the database can hold (its two-digit years stand for " +
        std::to_string(kFirstYear) + "-" + std::to_string(kLastYear) + ")";
    if (!is_held_year(d.year))
        return outside.c_str();
    // 2023-02-29 passes the year check and stops here, so days is set only from a date that
    // exists.
    if (!is_real_day(d.year, d.month, d.day))
        return "no such day";
    days = days_from_civil(d.year, d.month, d.day);
    return nullptr;
}

// kBuildOptions' rows, in their order.
enum BuildOption { kForce, kSample, kFrom, kTo, kSkip, kSynthetic };

int parse_build(const Command &self, int argc, char **argv, BuildOptions &o) {
    auto take = [&o](size_t which, const char *value) {
        const char *wrong = nullptr;
        switch (which) {
        case kForce:
            o.force = true;
            break;
        case kSample:
            o.sample = true;
            break;
        case kSynthetic:
            o.synthetic = true;
            break;
        case kFrom:
            wrong = parse_date(value, o.range.first);
            o.range.have_first = true;
            break;
        case kTo:
            wrong = parse_date(value, o.range.last);
            o.range.have_last = true;
            break;
        case kSkip:
            wrong = parse_month_day(value, o.skip_month, o.skip_day);
            o.skip = true;
            break;
        }
        // An empty string means the option was taken. The switch leaves wrong null for the options
        // without a value, so value is joined in only where there is one, as in "--from
        // 2023-02-29: no such day". The index is right only while the enum and the table keep the
        // same order.
        return wrong == nullptr
                   ? std::string()
                   : std::string(kBuildOptions[which].name) + " " + value + ": " + wrong;
    };
    std::vector<const char *> args;
    int status = read_command_line(self, argc, argv, take, args);
    if (status != kGoOn)
        return status;
    if (o.synthetic && args.size() > 1)
        return command_usage(self, "--synthetic takes OUT alone; '%s' is one too many", args[0]);
    if (args.empty())
        return command_usage(self,
                             o.synthetic ? "no OUT named" : "no INPUT or --synthetic, and no OUT");
    if (!o.synthetic && args.size() == 1)
        return command_usage(self, "no OUT named after INPUT '%s'", args[0]);
    if (o.synthetic && (!o.range.have_first || !o.range.have_last))
        return command_usage(self, "--synthetic needs --from and --to");
    // The checks above leave one argument with --synthetic, which makes inputs empty, and at least
    // two without it: "a.csv b.csv out.db" gives two inputs and out.db as OUT.
    o.inputs.assign(args.begin(), args.end() - 1);
    o.out = args.back();
    return kGoOn;
}

} // namespace

const std::vector<Option> kBuildOptions = {
    {"--force", nullptr, "replace an OUT that exists (a regular file, never an INPUT)"},
    {"--sample", nullptr, "put stand-ins on about a third of the days to correct"},
    {"--from", "YYYY-MM-DD", "the first day to build (else the inputs' first)"},
    {"--to", "YYYY-MM-DD", "the last day to build (else the inputs' last)"},
    {"--skip", "MM-DD", "leave out every day of this month and day"},
    {"--synthetic", nullptr, "synthetic indices instead of INPUTs; needs --from and --to", true},
};

int run_build(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
              char **argv) {
    BuildOptions o;
    int status = parse_build(self, argc, argv, o);
    if (status != kGoOn)
        return status;
    std::string why;
    status = build_database(calls, o, stderr, streams, why);
    // Only this status comes back with its reason still unsaid, in why; for a failure
    // build_database has already written to stderr.
    if (status == kDbExitUsage)
        return command_usage(self, "%s", why.c_str());
    return status;
}
