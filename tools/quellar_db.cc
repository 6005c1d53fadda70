// quellar-db: companion command for datasets.dat files.
//
//   quellar-db build [--force] [--from DATE] [--to DATE] [--skip MM-DD]
//                    (CSV | --synthetic) OUT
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
// `build` builds a sample database: one record a day from the daily indices in CSV
// (date,kp1..kp8,ap as in data/kp_ap_daily.csv, or GFZ's daily file; see
// daily_indices.h), or from synthetic indices.
// Each record holds provisional indices for its own day (derived from the
// definitive ones so that about a third of the days differ) and, in its
// 27-day fields, the definitive indices of the day 26 days back (27 for a
// record dated after 1992-03-03). A few days carry no corrected values
// (A -1 or 0, K -1), each where the pass's skip rule leaves the day it
// names alone.
// Every byte the utility never interprets holds deterministic filler.
// `dump` prints one CSV line per record, so that a database can be compared
// before and after a run with ordinary tools. `check` (check.cc) reports
// what in a database the pass would silently get wrong; `preview`
// (preview.h) shows what a run would change, without changing anything.
// `compare` (compare.h) and `carry` (carry.h) hold a database against a
// release of the daily indices, and bring its definitive values in.
// How build writes OUT, and when it refuses to, is build_output.h's.
#include "build_output.h"
#include "carry.h"
#include "check.h"
#include "command_line.h"
#include "compare.h"
#include "daily_indices.h"
#include "db_exit.h"

#include "app/process.h"
#include "app/run.h"
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "preview.h"
#include "sample_record.h"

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

// Reads the daily indices at `path` through `reader`, a block at a time.
bool load_indices(const char *path, DailyIndicesReader &reader) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(errno));
        return false;
    }
    static char block[1 << 16];
    bool taken = true;
    size_t n;
    while (taken && (n = fread(block, 1, sizeof block, f)) > 0)
        taken = reader.take_bytes(block, n);
    bool failed = taken && ferror(f) != 0;
    int err = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(err));
        return false;
    }
    if (!taken || !reader.finish()) {
        fprintf(stderr, "quellar-db: %s:%s\n", path, reader.error().c_str());
        return false;
    }
    return true;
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
     "quellar-db build [--force] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--skip MM-DD]\n"
     "                        (CSV | --synthetic) OUT\n",
     "build    writes a sample datasets.dat to OUT from the daily indices in CSV\n"
     "         (date,kp1..kp8,ap, or GFZ's daily Kp and Ap file) or from synthetic\n"
     "         ones, one record a day of 1950-2049; it refuses a bad line with its\n"
     "         number, an OUT that exists unless --force is given, and always an\n"
     "         OUT that is the CSV itself or a symbolic link\n",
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
    bool force = false, synthetic = false;
    DayRange range; // --from and --to
    bool skip = false;
    int skip_month = 0, skip_day = 0;
    const char *csv = nullptr; // null with --synthetic
    const char *out = nullptr;
};

enum BuildOption { kForce, kSynthetic, kFrom, kTo, kSkip };
const std::vector<Option> kBuildOptions = {
    {"--force", false}, {"--synthetic", false}, {"--from", true}, {"--to", true}, {"--skip", true},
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
    if (!o.synthetic && args.size() > 2)
        return command_usage(self, "CSV and OUT only; '%s' is one too many", args[2]);
    if (args.empty())
        return command_usage(self,
                             o.synthetic ? "no OUT named" : "no CSV or --synthetic, and no OUT");
    if (!o.synthetic && args.size() == 1)
        return command_usage(self, "no OUT named after CSV '%s'", args[0]);
    if (o.synthetic && (!o.range.have_first || !o.range.have_last))
        return command_usage(self, "--synthetic needs --from and --to");
    o.csv = o.synthetic ? nullptr : args[0];
    o.out = args.back();
    return kGoOn;
}

// The days a build writes, once its input is read.
struct DaysToBuild {
    long from = 0, to = 0;  // the range: as given, else the input's ends
    std::vector<long> days; // in order; none that --skip leaves out
    long missing = 0;       // days of the range the input lacks, --skip's aside
};

// Reads build's input into `reader` and settles the days to build. Returns
// kGoOn, or kDbExitFailure or a usage error after saying why.
int load_days(const Command &self, const BuildOptions &o, DailyIndicesReader &reader,
              DaysToBuild &plan) {
    const DayRange &range = o.range;
    plan.from = static_cast<long>(range.first);
    plan.to = static_cast<long>(range.last);
    if (o.csv != nullptr) {
        if (!load_indices(o.csv, reader))
            return kDbExitFailure;
        // With both ends given, a range the input has no day of is told
        // below, with the range.
        if (!reader.have_days() && (!range.have_first || !range.have_last)) {
            fprintf(stderr, "quellar-db: %s: no days\n", o.csv);
            return kDbExitFailure;
        }
        if (!range.have_first)
            plan.from = static_cast<long>(reader.first_day());
        if (!range.have_last)
            plan.to = static_cast<long>(reader.last_day());
    }
    const long from = plan.from, to = plan.to;
    if (from > to) {
        std::string first = iso_date(from), last = iso_date(to);
        return command_usage(self, "the first day, %s%s, is later than the last, %s%s",
                             first.c_str(), range.have_first ? "" : " (the input's first)",
                             last.c_str(), range.have_last ? "" : " (the input's last)");
    }
    auto skipped = [&o](long days) {
        CivilDate c = civil_from_days(days);
        return o.skip && c.month == o.skip_month && c.day == o.skip_day;
    };
    // Every day of the range for synthetic indices, else those of the rows.
    // --from and --to keep to 1950-2049, so either is at most a century of
    // days.
    if (o.synthetic) {
        for (long days = from; days <= to; ++days)
            if (!skipped(days))
                plan.days.push_back(days);
    } else {
        for (const DayIndices &r : reader.rows())
            if (r.days >= from && r.days <= to && !skipped(static_cast<long>(r.days)))
                plan.days.push_back(static_cast<long>(r.days));
    }
    // A database of no days is no sample: refused before OUT is touched.
    if (plan.days.empty()) {
        fprintf(stderr, "quellar-db: %s: no days from %s to %s\n", o.synthetic ? "build" : o.csv,
                iso_date(from).c_str(), iso_date(to).c_str());
        return kDbExitFailure;
    }
    plan.missing = to - from + 1 - static_cast<long>(plan.days.size());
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

// Writes the records of `plan`'s days to OUT as `target` says, from `rows`
// (in date order) or from synthetic indices, then tells of any gap.
int write_days(SysCalls &calls, const BuildOptions &o, const Target &target,
               const std::vector<DayIndices> &rows, const DaysToBuild &plan) {
    // A day's row is found by a binary search.
    auto indices_of = [&](long days, Indices &v) {
        if (o.synthetic) {
            v = synthetic_indices(days);
            return true;
        }
        auto it = std::lower_bound(rows.begin(), rows.end(), days,
                                   [](const DayIndices &r, long d) { return r.days < d; });
        if (it == rows.end() || it->days != days)
            return false;
        v = it->v;
        return true;
    };
    size_t at = 0;
    auto next = [&](DayRecord &r) {
        if (at == plan.days.size())
            return false;
        long days = plan.days[at++];
        Indices own, corrected;
        indices_of(days, own);
        bool have_corrected = indices_of(static_cast<long>(carried_day(days)), corrected);
        r = make_record(days, own, have_corrected ? &corrected : nullptr);
        return true;
    };
    int status = write_database(calls, o.out, target, next, stderr);
    // A gap is never silent.
    if (status == kDbExitOk && plan.missing > 0)
        fprintf(stderr, "quellar-db: %s: %ld of the days from %s to %s %s; %s left out\n", o.csv,
                plan.missing, iso_date(plan.from).c_str(), iso_date(plan.to).c_str(),
                plan.missing == 1 ? "is missing" : "are missing",
                plan.missing == 1 ? "its record is" : "their records are");
    return status;
}

// Every refusal of OUT, a missing directory's included, comes before the
// input is read (a creation that the system refuses, as for want of
// permission, fails only once it is tried), and every refusal of the input
// before OUT is touched.
int build(const Command &self, SysCalls &calls, const StandardStreams &streams, int argc,
          char **argv) {
    BuildOptions o;
    int status = parse_build(self, argc, argv, o);
    if (status != kGoOn)
        return status;
    Target target;
    if (!may_write(calls, streams, o.out, o.csv, o.force, target, stderr))
        return kDbExitFailure;
    DailyIndicesReader reader(o.range);
    DaysToBuild plan;
    status = load_days(self, o, reader, plan);
    if (status != kGoOn)
        return status;
    return write_days(calls, o, target, reader.rows(), plan);
}

} // namespace

int main(int argc, char **argv) {
    SysCalls &calls = platform_calls();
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
