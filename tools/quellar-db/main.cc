// quellar-db: companion command for datasets.dat files.
//
//   quellar-db build [--force] [--sample] [--from DATE] [--to DATE] [--skip MM-DD]
//                    (INPUT... | --synthetic) OUT
//   quellar-db dump FILE
//   quellar-db check FILE
//   quellar-db preview FILE
//   quellar-db compare INPUT... FILE
//   quellar-db carry INPUT... FILE
//   quellar-db (--help | -h)
//   quellar-db COMMAND (--help | -h)
//   quellar-db (--version | -V)
//
// Each command reads its line with read_line (command_line.h): its options
// in any place before "--", every other word an operand, "-" included. A
// usage error names the command and shows its usage alone, and exits
// kDbExitUsage.
//
// `build` builds a database: one record a day from the daily indices of its
// inputs (date,kp1..kp8,ap as in data/kp_ap_daily.csv, or GFZ's daily file;
// see daily_indices.h), merged as daily_inputs.h says, or from synthetic
// indices. Each record holds its day's indices as its own and, in its
// 27-day fields, those of the day whose record the pass meets for it
// (sample_record.h): a definitive day's values, a preliminary day's record
// as built, the no-value markers for a day the inputs lack; so the pass
// changes nothing in it. With --sample, about a third of the days hold a
// stand-in instead, which the pass corrects, and a few days carry no
// corrected values (A -1 or 0, K -1), each where the pass's skip rule
// leaves the day it names alone.
// Every byte the utility never interprets holds deterministic filler.
// `dump` prints one CSV line per record, so that a database can be compared
// before and after a run with ordinary tools. `check` (check.cc) reports
// what in a database the pass would silently get wrong; `preview`
// (preview.h) shows what a run would change, without changing anything.
// `compare` (compare.h) and `carry` (carry.h) hold a database against a
// release of the daily indices, and bring its definitive values in.
// How build writes OUT, and when it refuses to, is build_output.h's.
#include "quellar_db.h"

#include "build/build_output.h"
#include "carry/carry.h"
#include "check/check.h"
#include "command_line.h"
#include "compare/compare.h"
#include "db_exit.h"
#include "indices/daily_inputs.h"

#include "app/process.h"
#include "app/run.h"
#include "build/sample_record.h"
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "preview/preview.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace record_format;

namespace {

std::string iso_date(long days) {
    CivilDate c = civil_from_days(days);
    char text[32];
    snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d", c.year, c.month, c.day);
    return text;
}

// What is wrong with a --from or --to value, or null when it is right.
const char *parse_date(const char *s, int64_t &days) {
    WrittenDate d;
    if (parse_written_date(s, d) != nullptr)
        return "not a date YYYY-MM-DD";
    static const std::string outside =
        "not a day the database can hold (its two-digit years stand for " +
        std::to_string(kFirstYear) + "-" + std::to_string(kLastYear) + ")";
    if (!is_held_year(d.year))
        return outside.c_str();
    if (!is_real_day(d.year, d.month, d.day))
        return "no such day";
    days = days_from_civil(d.year, d.month, d.day);
    return nullptr;
}

// Synthetic but plausible indices: K in thirds (tenths of a unit), mostly
// quiet, and A the rounded mean of the ap the K stand for.
Indices synthetic_indices(long days) {
    static const int16_t steps[] = {0, 3, 7, 10, 13, 17, 20, 23, 27, 30, 33, 37, 40, 43, 47, 50};
    Indices v;
    for (size_t i = 0; i < kKpCount; ++i) {
        uint32_t h = mix(static_cast<uint64_t>(days) * 8 + i);
        size_t k = (h % 10) + (h % 7 == 0 ? (h >> 8) % 6 : 0);
        v.kp[i] = steps[k];
    }
    v.ap = static_cast<int16_t>(daily_ap(v.kp));
    return v;
}

struct Command;
// A command's run: its line is the words after its name.
using CommandRun = int (*)(const Command &self, SysCalls &calls, const StandardStreams &streams,
                           int argc, char **argv);

// Each command: its name, its usage line or lines, what it does, and its run.
struct Command {
    const char *name;
    const char *usage;
    const char *help;
    CommandRun run;
};

int build(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv);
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
    {"build",
     "quellar-db build [--force] [--sample] [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
     "                        [--skip MM-DD] (INPUT... | --synthetic) OUT\n",
     "build    writes a datasets.dat to OUT from the daily indices in each INPUT\n"
     "         (date,kp1..kp8,ap, or GFZ's daily Kp and Ap file) or from synthetic\n"
     "         ones, one record a day of 1950-2049, each day's indices as given;\n"
     "         --sample puts stand-ins on about a third of the days for the pass\n"
     "         to correct; it refuses a bad line with its number, an OUT that\n"
     "         exists unless --force is given, and always an OUT that is an INPUT,\n"
     "         reads as one, or is a symbolic link\n",
     build},
    {"dump", "quellar-db dump FILE\n",
     "dump     prints one CSV line per record of FILE: date, day_of_year, the\n"
     "         eight K values and A, then the 27-day A and eight K values\n",
     dump},
    {"check", "quellar-db check FILE\n",
     "check    follows the pass's own searches over FILE without writing it and\n"
     "         reports records out of date order, days held twice, impossible\n"
     "         dates, missing days, a trailing piece, and every record the pass\n"
     "         leaves uncorrected and why; exits 0 when it finds nothing, 1 when\n"
     "         it finds something\n",
     check},
    {"preview", "quellar-db preview FILE\n",
     "preview  runs quellar's pass over FILE without writing it and prints, as\n"
     "         CSV, each record it would change: the record number, date,\n"
     "         day_of_year, the nine indices before and after; the number of\n"
     "         changes goes to standard error\n",
     preview},
    {"compare", "quellar-db compare INPUT... FILE\n",
     "compare  reads FILE without writing it and prints, as CSV, each record whose\n"
     "         own indices differ from the INPUTs' (daily indices as build reads\n"
     "         them, merged by status), with the INPUTs' status; a summary line\n"
     "         says what keeps each definitive day that differs from being right;\n"
     "         exits 0 when only days awaiting a carrier or kept off by the skip\n"
     "         rule differ, 1 otherwise\n",
     compare},
    {"carry", "quellar-db carry INPUT... FILE\n",
     "carry    writes the INPUTs' definitive values into the 27-day fields of\n"
     "         each record of FILE whose target day they hold as definitive and\n"
     "         whose 27-day values differ, so that the next quellar puts them in\n"
     "         place; prints, as CSV, each carrier written, before and after\n",
     carry},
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
        fputs(lead, to);
        fputs(c.usage, to);
        lead = "       ";
    }
    fputs("       quellar-db (--help | -h)\n"
          "       quellar-db COMMAND (--help | -h)\n"
          "       quellar-db (--version | -V)\n",
          to);
}

// Says what is wrong with the command line: after the command's name and
// followed by that command's usage when `command` is not null, else
// followed by the usage of all.
__attribute__((format(printf, 2, 0))) int vusage(const Command *command, const char *format,
                                                 va_list ap) {
    fputs("quellar-db: ", stderr);
    if (command != nullptr)
        fprintf(stderr, "%s: ", command->name);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    if (command != nullptr) {
        fputs("usage: ", stderr);
        fputs(command->usage, stderr);
    } else {
        put_usage(stderr);
    }
    return kDbExitUsage;
}

__attribute__((format(printf, 1, 2))) int usage(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int status = vusage(nullptr, format, ap);
    va_end(ap);
    return status;
}

__attribute__((format(printf, 2, 3))) int command_usage(const Command &command, const char *format,
                                                        ...) {
    va_list ap;
    va_start(ap, format);
    int status = vusage(&command, format, ap);
    va_end(ap);
    return status;
}

int help() {
    put_usage(stdout);
    fputs("\n", stdout);
    for (const Command &c : kCommands)
        fputs(c.help, stdout);
    return kDbExitOk;
}

// One command's usage and what it does.
int command_help(const Command &command) {
    printf("usage: %s\n%s", command.usage, command.help);
    return kDbExitOk;
}

int version() {
    printf("quellar-db %s\n", QUELLAR_VERSION);
    return kDbExitOk;
}

// What reading a command's line leaves to do: go on with the command, or
// end with another status.
constexpr int kGoOn = -1;

// Reads `command`'s line (see read_line). Returns kGoOn, or the status of
// the answer already given: the command's help (0) or its usage error (2).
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

// The line of a command that reads one FILE and takes no option.
struct FileOptions {
    const char *path = nullptr;
};

int parse_file_line(const Command &command, int argc, char **argv, FileOptions &o) {
    std::vector<const char *> files;
    int status = read_command_line(
        command, argc, argv, {}, [](size_t, const char *) { return std::string(); }, files);
    if (status != kGoOn)
        return status;
    if (files.empty())
        return command_usage(command, "no FILE named");
    if (files.size() > 1)
        return command_usage(command, "one FILE only; '%s' is one too many", files[1]);
    o.path = files[0];
    return kGoOn;
}

void print_record(const DayRecord &r) {
    printf("%02d/%02d/%02d,%d", year(r), month(r), day(r), day_of_year(r));
    for (size_t i = 0; i < kKpCount; ++i)
        printf(",%d", planetary_kp(r, i));
    printf(",%d,%d", planetary_ap(r), ap_27day(r));
    for (size_t i = 0; i < kKpCount; ++i)
        printf(",%d", kp_27day(r, i));
    printf("\n");
}

int dump(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
         char **argv) {
    FileOptions o;
    int status = parse_file_line(self, argc, argv, o);
    if (status != kGoOn)
        return status;
    status = kDbExitOk;
    const char *path = o.path;
    OpenedDayFile f;
    if (!open_to_read(calls, streams, "quellar-db", path, stdout, stderr, f))
        return kDbExitFailure;
    // A block of records at a time; the first read comes before the
    // header, so that a file that cannot be read gets its error and no
    // header.
    static DayRecord block[BlockCache::kBlockRecords];
    off_t at = 0;
    ssize_t n = sys_pread_full(calls, f.fd, block, sizeof block, at);
    if (n >= 0) {
        printf("date,day_of_year");
        for (int i = 1; i <= 8; ++i)
            printf(",kp%d", i);
        printf(",ap,ap_27day");
        for (int i = 1; i <= 8; ++i)
            printf(",kp27_%d", i);
        printf("\n");
    }
    size_t piece = 0;
    while (n > 0) {
        size_t whole = static_cast<size_t>(n) / kRecordSize;
        for (size_t i = 0; i < whole; ++i)
            print_record(block[i]);
        piece = static_cast<size_t>(n) % kRecordSize;
        // Nothing more can be shown once standard output fails; main
        // reports it.
        if (static_cast<size_t>(n) < sizeof block || ferror(stdout))
            break;
        at += n;
        n = sys_pread_full(calls, f.fd, block, sizeof block, at);
    }
    if (n < 0) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(errno));
        status = kDbExitFailure;
    } else if (piece > 0) {
        fprintf(stderr, "quellar-db: %s: last %zu %s not a whole record; not shown\n", path, piece,
                piece == 1 ? "byte is" : "bytes are");
    }
    sys_close(calls, f.fd);
    return status;
}

int check(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv) {
    FileOptions o;
    int status = parse_file_line(self, argc, argv, o);
    if (status != kGoOn)
        return status;
    return check_database(calls, o.path, stdout, stderr, streams);
}

int preview(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
            char **argv) {
    FileOptions o;
    int status = parse_file_line(self, argc, argv, o);
    if (status != kGoOn)
        return status;
    return preview_database(calls, o.path, stdout, stderr, streams);
}

// The line of a command that reads INPUT... FILE and takes no option.
int parse_inputs_line(const Command &command, int argc, char **argv,
                      std::vector<const char *> &inputs, const char *&path) {
    int status = read_command_line(
        command, argc, argv, {}, [](size_t, const char *) { return std::string(); }, inputs);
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

// build's line: its options and its files.
struct BuildOptions {
    bool force = false, synthetic = false, sample = false;
    DayRange range; // --from and --to
    bool skip = false;
    int skip_month = 0, skip_day = 0;
    std::vector<const char *> inputs; // none with --synthetic
    const char *out = nullptr;
};

enum BuildOption { kForce, kSynthetic, kSample, kFrom, kTo, kSkip };
const std::vector<Option> kBuildOptions = {
    {"--force", false}, {"--synthetic", false}, {"--sample", false},
    {"--from", true},   {"--to", true},         {"--skip", true},
};

int parse_build(const Command &self, int argc, char **argv, BuildOptions &o) {
    auto take = [&o](size_t which, const char *value) {
        const char *wrong = nullptr;
        switch (which) {
        case kForce:
            o.force = true;
            break;
        case kSynthetic:
            o.synthetic = true;
            break;
        case kSample:
            o.sample = true;
            break;
        case kFrom:
            wrong = parse_date(value, o.range.first);
            o.range.have_first = true;
            break;
        case kTo:
            wrong = parse_date(value, o.range.last);
            o.range.have_last = true;
            break;
        default:
            wrong = parse_month_day(value, o.skip_month, o.skip_day);
            o.skip = true;
            break;
        }
        return wrong == nullptr
                   ? std::string()
                   : std::string(kBuildOptions[which].name) + " " + value + ": " + wrong;
    };
    std::vector<const char *> args;
    int status = read_command_line(self, argc, argv, kBuildOptions, take, args);
    if (status != kGoOn)
        return status;
    if (o.synthetic && args.size() > 1)
        return command_usage(self, "--synthetic takes OUT alone; '%s' is one too many", args[1]);
    if (args.empty())
        return command_usage(self,
                             o.synthetic ? "no OUT named" : "no INPUT or --synthetic, and no OUT");
    if (!o.synthetic && args.size() == 1)
        return command_usage(self, "no OUT named after INPUT '%s'", args[0]);
    if (o.synthetic && (!o.range.have_first || !o.range.have_last))
        return command_usage(self, "--synthetic needs --from and --to");
    o.inputs.assign(args.begin(), args.end() - 1);
    o.out = args.back();
    return kGoOn;
}

// The days a build writes, once its inputs are read.
struct DaysToBuild {
    long from = 0, to = 0;       // the range: as given, else the inputs' ends
    long count = 0;              // the days to write; none that --skip leaves out
    long missing = 0;            // days of the range the inputs lack, --skip's aside
    const char *label = "build"; // what the messages of the days name
};

bool skipped(const BuildOptions &o, long days) {
    CivilDate c = civil_from_days(days);
    return o.skip && c.month == o.skip_month && c.day == o.skip_day;
}

// Whether build writes a record of `days`: in the range and not skipped.
bool is_built(const BuildOptions &o, const DaysToBuild &plan, long days) {
    return days >= plan.from && days <= plan.to && !skipped(o, days);
}

// Reads build's inputs into `inputs` and settles the days to build. Returns
// kGoOn, or kDbExitFailure or a usage error after saying why.
int load_days(const Command &self, const BuildOptions &o, DailyInputs &inputs, DaysToBuild &plan) {
    const DayRange &range = o.range;
    plan.from = static_cast<long>(range.first);
    plan.to = static_cast<long>(range.last);
    if (o.inputs.size() == 1)
        plan.label = o.inputs[0];
    if (!o.synthetic) {
        std::string error;
        if (!read_daily_inputs(o.inputs, range, ReaderOptions{}, inputs, error)) {
            fprintf(stderr, "quellar-db: %s\n", error.c_str());
            return kDbExitFailure;
        }
        // With both ends given, a range the inputs have no day of is told
        // below, with the range.
        if (!inputs.have_days && (!range.have_first || !range.have_last)) {
            fprintf(stderr, "quellar-db: %s: no days\n", plan.label);
            return kDbExitFailure;
        }
        if (!range.have_first)
            plan.from = static_cast<long>(inputs.first_day);
        if (!range.have_last)
            plan.to = static_cast<long>(inputs.last_day);
    }
    const long from = plan.from, to = plan.to;
    if (from > to) {
        std::string first = iso_date(from), last = iso_date(to);
        // An end taken from the inputs says so.
        const std::string whose = o.inputs.size() == 1 ? " (the input's " : " (the inputs' ";
        const std::string first_end = range.have_first ? "" : whose + "first)";
        const std::string last_end = range.have_last ? "" : whose + "last)";
        return command_usage(self, "the first day, %s%s, is later than the last, %s%s",
                             first.c_str(), first_end.c_str(), last.c_str(), last_end.c_str());
    }
    // Every day of the range for synthetic indices, else those of the rows.
    // --from and --to keep to 1950-2049, so either is at most a century of
    // days.
    if (o.synthetic) {
        for (long days = from; days <= to; ++days)
            plan.count += !skipped(o, days);
    } else {
        for (const InputDay &r : inputs.days)
            plan.count += is_built(o, plan, static_cast<long>(r.days));
    }
    // A database of no days is no sample: refused before OUT is touched.
    if (plan.count == 0) {
        fprintf(stderr, "quellar-db: %s: no days from %s to %s\n", plan.label,
                iso_date(from).c_str(), iso_date(to).c_str());
        return kDbExitFailure;
    }
    plan.missing = to - from + 1 - plan.count;
    if (o.skip) {
        for (int64_t y = civil_from_days(from).year; y <= civil_from_days(to).year; ++y) {
            if (!is_real_day(y, o.skip_month, o.skip_day))
                continue;
            long d = static_cast<long>(days_from_civil(y, o.skip_month, o.skip_day));
            plan.missing -= d >= from && d <= to;
        }
    }
    return kGoOn;
}

// The row of a day: the inputs', found by a binary search, or a synthetic
// one, definitive, for every day of the years held.
const InputDay *find_day(const BuildOptions &o, const std::vector<InputDay> &rows, long days,
                         InputDay &synthetic) {
    if (o.synthetic) {
        synthetic = {days, synthetic_indices(days), true};
        return &synthetic;
    }
    auto it = std::lower_bound(rows.begin(), rows.end(), days,
                               [](const InputDay &r, long d) { return r.days < d; });
    return it == rows.end() || it->days != days ? nullptr : &*it;
}

// Writes the records of `plan`'s days to OUT as `target` says, then tells
// of any gap.
int write_days(SysCalls &calls, const BuildOptions &o, const Target &target,
               const DailyInputs &inputs, const DaysToBuild &plan) {
    size_t at = 0;
    long next_day = plan.from;
    // The next day to write: the next of the range, or of the rows.
    auto next_built = [&](InputDay &synthetic) -> const InputDay * {
        if (o.synthetic) {
            while (next_day <= plan.to && skipped(o, next_day))
                ++next_day;
            return next_day > plan.to ? nullptr : find_day(o, inputs.days, next_day++, synthetic);
        }
        while (at < inputs.days.size() &&
               !is_built(o, plan, static_cast<long>(inputs.days[at].days)))
            ++at;
        return at == inputs.days.size() ? nullptr : &inputs.days[at++];
    };
    auto next = [&](DayRecord &r) {
        InputDay synthetic, met_synthetic;
        const InputDay *day = next_built(synthetic);
        if (day == nullptr)
            return false;
        const InputDay *met =
            find_day(o, inputs.days, static_cast<long>(carried_day(day->days)), met_synthetic);
        r = build_record(*day, met, o.sample);
        return true;
    };
    int status = write_database(calls, o.out, target, next, stderr);
    // A gap is never silent.
    if (status == kDbExitOk && plan.missing > 0)
        fprintf(stderr, "quellar-db: %s: %ld of the days from %s to %s %s; %s left out\n",
                plan.label, plan.missing, iso_date(plan.from).c_str(), iso_date(plan.to).c_str(),
                plan.missing == 1 ? "is missing" : "are missing",
                plan.missing == 1 ? "its record is" : "their records are");
    return status;
}

// Every refusal of OUT, a missing directory's included, comes before the
// inputs are read (a creation that the system refuses, as for want of
// permission, fails only once it is tried), and every refusal of an input
// before OUT is touched.
int build(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv) {
    BuildOptions o;
    int status = parse_build(self, argc, argv, o);
    if (status != kGoOn)
        return status;
    Target target;
    if (!may_write(calls, streams, o.out, o.inputs, o.force, target, stderr))
        return kDbExitFailure;
    DailyInputs inputs;
    DaysToBuild plan;
    status = load_days(self, o, inputs, plan);
    if (status != kGoOn)
        return status;
    // Each day of the range that an input gives without all its indices.
    for (const DailyInputs::Note &n : inputs.notes)
        if (n.days >= plan.from && n.days <= plan.to)
            fprintf(stderr, "quellar-db: %s\n", n.text.c_str());
    return write_days(calls, o, target, inputs, plan);
}

} // namespace

int run_quellar_db(SysCalls &calls, int argc, char **argv) {
    // Before any file is opened, so that none can be taken for a standard
    // stream and have a message written into it.
    if (!open_standard_descriptors(calls, "quellar-db"))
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
            fprintf(stderr, "quellar-db: %s: %s\n", word, strerror(ENOMEM));
            status = kDbExitFailure;
        }
    } else if (is_help(word))
        status = argc == 2 ? help() : usage("--help takes nothing after it");
    else if (strcmp(word, "--version") == 0 || strcmp(word, "-V") == 0)
        status = argc == 2 ? version() : usage("--version takes nothing after it");
    else
        return usage("unknown command '%s'", word);
    // What was printed is the command's answer; if it could not be written,
    // the command must not look successful.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "quellar-db: standard output: %s\n", strerror(errno));
        status = kDbExitFailure;
    }
    return status;
}
