// quellar-db: companion command for datasets.dat files.
//
//   quellar-db build [--from DATE] [--to DATE] [--skip MM-DD] (CSV | --synthetic) OUT
//   quellar-db dump FILE
//   quellar-db check FILE
//   quellar-db preview FILE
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
// How build writes OUT, and when it refuses to, is build_output.h's.
#include "build_output.h"
#include "check.h"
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
const char *parse_date(const char *s, long &days) {
    WrittenDate d;
    if (parse_written_date(s, d) != nullptr)
        return "not a date YYYY-MM-DD";
    if (!is_held_year(d.year))
        return "not a day the database can hold (its two-digit years stand for 1950-2049)";
    if (!is_real_day(d.year, d.month, d.day))
        return "no such day";
    days = static_cast<long>(days_from_civil(d.year, d.month, d.day));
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

// Each command's usage line or lines, in the order of the usage text.
struct Command {
    const char *name;
    const char *usage;
    const char *help;
};

const Command kCommands[] = {
    {"build",
     "quellar-db build [--force] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--skip MM-DD]\n"
     "                        (CSV | --synthetic) OUT\n",
     "build    writes a sample datasets.dat to OUT from the daily indices in CSV\n"
     "         (date,kp1..kp8,ap, or GFZ's daily Kp and Ap file) or from synthetic\n"
     "         ones, one record a day of 1950-2049; it refuses a bad line with its\n"
     "         number, an OUT that exists unless --force is given, and always an\n"
     "         OUT that is the CSV itself or a symbolic link\n"},
    {"dump", "quellar-db dump FILE\n",
     "dump     prints one CSV line per record of FILE: date, day_of_year, the\n"
     "         eight K values and A, then the 27-day A and eight K values\n"},
    {"check", "quellar-db check FILE\n",
     "check    follows the pass's own searches over FILE without writing it and\n"
     "         reports records out of date order, days held twice, impossible\n"
     "         dates, missing days, a trailing piece, and every record the pass\n"
     "         leaves uncorrected and why; exits 0 when it finds nothing, 1 when\n"
     "         it finds something\n"},
    {"preview", "quellar-db preview FILE\n",
     "preview  runs quellar's pass over FILE without writing it and prints, as\n"
     "         CSV, each record it would change: the record number, date,\n"
     "         day_of_year, the nine indices before and after; the number of\n"
     "         changes goes to standard error\n"},
};

void put_usage(FILE *to) {
    const char *lead = "usage: ";
    for (const Command &c : kCommands) {
        fputs(lead, to);
        fputs(c.usage, to);
        lead = "       ";
    }
    fputs("       quellar-db (--help | -h)\n"
          "       quellar-db COMMAND (--help | -h)\n",
          to);
}

// Says what is wrong with the command line, then how it goes.
__attribute__((format(printf, 1, 2))) int usage(const char *format, ...) {
    fputs("quellar-db: ", stderr);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    put_usage(stderr);
    return kDbExitUsage;
}

int help() {
    put_usage(stdout);
    fputs("\n", stdout);
    for (const Command &c : kCommands)
        fputs(c.help, stdout);
    return kDbExitOk;
}

// One command's usage and what it does.
int command_help(const char *name) {
    for (const Command &c : kCommands) {
        if (strcmp(c.name, name) != 0)
            continue;
        printf("usage: %s\n%s", c.usage, c.help);
        break;
    }
    return kDbExitOk;
}

bool is_help(const char *arg) {
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

// Whether `arg` reads as an option: a "-" and more.
bool is_option(const char *arg) {
    return arg[0] == '-' && arg[1] != '\0';
}

// The words of a command's line: its operands, with "--" ending the
// options. Sets `status` and returns false when the line is answered
// already: help asked for (0), or an unknown option (2).
bool operands(const char *command, int argc, char **argv, std::vector<const char *> &out,
              int &status) {
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        if (options && strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (options && is_help(argv[i])) {
            status = command_help(command);
            return false;
        } else if (options && is_option(argv[i])) {
            status = usage("unknown option '%s'", argv[i]);
            return false;
        } else {
            out.push_back(argv[i]);
        }
    }
    return true;
}

// A file named on the command line: exactly one is wanted.
bool one_file(const char *command, int argc, char **argv, const char *&path, int &status) {
    std::vector<const char *> files;
    if (!operands(command, argc, argv, files, status))
        return false;
    if (files.empty()) {
        status = usage("%s: no FILE named", command);
        return false;
    }
    if (files.size() > 1) {
        status = usage("%s: one FILE only; '%s' is one too many", command, files[1]);
        return false;
    }
    path = files[0];
    return true;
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

// Whether the file `info` describes, named `path`, is one of the standard
// streams; if so, says so. A command then reads and writes nothing more.
bool own_output_refused(const StandardStreams &streams, const char *path, const FileInfo &info) {
    return report_own_output(own_output(streams, info), "quellar-db", path, stdout, stderr);
}

int dump(SysCalls &calls, const StandardStreams &streams, int argc, char **argv) {
    const char *path;
    int status = kDbExitOk;
    if (!one_file("dump", argc, argv, path, status))
        return status;
    OpenedDayFile f = open_day_file(calls, path, Access::read);
    if (f.outcome != OpenedDayFile::opened) {
        report_unopened(stderr, "quellar-db", path, f.outcome, f.err, false);
        return kDbExitFailure;
    }
    if (own_output_refused(streams, path, f.info)) {
        sys_close(calls, f.fd);
        return kDbExitFailure;
    }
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

int check(SysCalls &calls, const StandardStreams &streams, int argc, char **argv) {
    const char *path;
    int status;
    if (!one_file("check", argc, argv, path, status))
        return status;
    return check_database(calls, path, stdout, stderr, streams);
}

int preview(SysCalls &calls, const StandardStreams &streams, int argc, char **argv) {
    const char *path;
    int status;
    if (!one_file("preview", argc, argv, path, status))
        return status;
    return preview_database(calls, path, stdout, stderr, streams);
}

int build(SysCalls &calls, const StandardStreams &streams, int argc, char **argv) {
    long from = 0, to = 0;
    bool have_from = false, have_to = false, synthetic = false;
    int skip_m = 0, skip_d = 0;
    std::vector<const char *> args;
    bool skip = false, force = false, options = true;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (!options || !is_option(argv[i])) {
            args.push_back(argv[i]);
        } else if (a == "--") {
            options = false;
        } else if (is_help(argv[i])) {
            return command_help("build");
        } else if (a == "--from" || a == "--to" || a == "--skip") {
            if (i + 1 == argc)
                return usage("build: %s needs a value", a.c_str());
            const char *v = argv[++i];
            const char *wrong = a == "--from" ? parse_date(v, from)
                                : a == "--to" ? parse_date(v, to)
                                              : parse_month_day(v, skip_m, skip_d);
            if (wrong != nullptr)
                return usage("build: %s %s: %s", a.c_str(), v, wrong);
            (a == "--from" ? have_from : a == "--to" ? have_to : skip) = true;
        } else if (a == "--synthetic") {
            synthetic = true;
        } else if (a == "--force") {
            force = true;
        } else {
            return usage("unknown option '%s'", a.c_str());
        }
    }
    if (synthetic && args.size() > 1)
        return usage("build: --synthetic takes OUT alone; '%s' is one too many", args[1]);
    if (!synthetic && args.size() > 2)
        return usage("build: CSV and OUT only; '%s' is one too many", args[2]);
    if (args.empty())
        return usage(synthetic ? "build: no OUT named"
                               : "build: no CSV or --synthetic, and no OUT");
    if (!synthetic && args.size() == 1)
        return usage("build: no OUT named after CSV '%s'", args[0]);
    if (synthetic && (!have_from || !have_to))
        return usage("build: --synthetic needs --from and --to");
    const char *out_path = args.back();
    Target target;
    if (!may_write(calls, streams, out_path, synthetic ? nullptr : args[0], force, target, stderr))
        return kDbExitFailure;
    DayRange range;
    range.have_first = have_from;
    range.have_last = have_to;
    range.first = from;
    range.last = to;
    DailyIndicesReader reader(range);
    if (!synthetic) {
        if (!load_indices(args[0], reader))
            return kDbExitFailure;
        // With both ends given, a range the input has no day of is told
        // below, with the range.
        if (!reader.have_days() && (!have_from || !have_to)) {
            fprintf(stderr, "quellar-db: %s: no days\n", args[0]);
            return kDbExitFailure;
        }
        if (!have_from)
            from = static_cast<long>(reader.first_day());
        if (!have_to)
            to = static_cast<long>(reader.last_day());
    }
    if (from > to) {
        std::string first = iso_date(from), last = iso_date(to);
        return usage("build: the first day, %s%s, is later than the last, %s%s", first.c_str(),
                     have_from ? "" : " (the CSV's first)", last.c_str(),
                     have_to ? "" : " (the CSV's last)");
    }
    // The rows in date order; a day's row is found by a binary search.
    const std::vector<DayIndices> &rows = reader.rows();
    auto row_of = [&](long days) -> const Indices * {
        auto it = std::lower_bound(rows.begin(), rows.end(), days,
                                   [](const DayIndices &r, long d) { return r.days < d; });
        return it != rows.end() && it->days == days ? &it->v : nullptr;
    };
    auto skipped = [&](long days) {
        CivilDate c = civil_from_days(days);
        return skip && c.month == skip_m && c.day == skip_d;
    };
    // The days to build: every day of the range for synthetic indices,
    // else those of the rows. --from and --to keep to 1950-2049, so either
    // is at most a century of days.
    std::vector<long> days_built;
    if (synthetic) {
        for (long days = from; days <= to; ++days)
            if (!skipped(days))
                days_built.push_back(days);
    } else {
        for (const DayIndices &r : rows)
            if (r.days >= from && r.days <= to && !skipped(static_cast<long>(r.days)))
                days_built.push_back(static_cast<long>(r.days));
    }
    // A database of no days is no sample: refused before OUT is touched.
    if (days_built.empty()) {
        fprintf(stderr, "quellar-db: %s: no days from %s to %s\n",
                synthetic ? "--synthetic" : args[0], iso_date(from).c_str(), iso_date(to).c_str());
        return kDbExitFailure;
    }
    // The days of the range that the input lacks, other than those
    // --skip leaves out.
    long missing = to - from + 1 - static_cast<long>(days_built.size());
    if (skip) {
        for (int64_t y = civil_from_days(from).year; y <= civil_from_days(to).year; ++y) {
            if (!is_real_day(y, skip_m, skip_d))
                continue;
            long d = static_cast<long>(days_from_civil(y, skip_m, skip_d));
            missing -= d >= from && d <= to;
        }
    }

    size_t at = 0;
    auto next = [&](DayRecord &r) {
        if (at == days_built.size())
            return false;
        long days = days_built[at++];
        Indices own = synthetic ? synthetic_indices(days) : *row_of(days);
        long back = static_cast<long>(carried_day(days));
        Indices corrected;
        bool have_corrected = true;
        if (synthetic)
            corrected = synthetic_indices(back);
        else if (const Indices *c = row_of(back))
            corrected = *c;
        else
            have_corrected = false;
        r = make_record(days, own, have_corrected ? &corrected : nullptr);
        return true;
    };
    int status = write_database(calls, out_path, target, next, stderr);
    // A gap is never silent.
    if (status == kDbExitOk && missing > 0)
        fprintf(stderr, "quellar-db: %s: %ld of the days from %s to %s %s; %s left out\n", args[0],
                missing, iso_date(from).c_str(), iso_date(to).c_str(),
                missing == 1 ? "is missing" : "are missing",
                missing == 1 ? "its record is" : "their records are");
    return status;
}

} // namespace

int main(int argc, char **argv) {
    SysCalls &calls = platform_calls();
    // A closed pipe or a file-size limit shows as a failed write, reported
    // like any other, instead of killing the command.
    ignore_write_signals();
    // Before anything is written to either.
    const StandardStreams streams = identify_standard_streams(calls);
    int status;
    if (argc < 2)
        return usage("no command given");
    if (strcmp(argv[1], "build") == 0)
        status = build(calls, streams, argc - 2, argv + 2);
    else if (strcmp(argv[1], "dump") == 0)
        status = dump(calls, streams, argc - 2, argv + 2);
    else if (strcmp(argv[1], "check") == 0)
        status = check(calls, streams, argc - 2, argv + 2);
    else if (strcmp(argv[1], "preview") == 0)
        status = preview(calls, streams, argc - 2, argv + 2);
    else if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)
        status = argc == 2 ? help() : usage("--help takes nothing after it");
    else
        return usage("unknown command '%s'", argv[1]);
    // What was printed is the command's answer; if it could not be written,
    // the command must not look successful.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "quellar-db: standard output: %s\n", strerror(errno));
        status = kDbExitFailure;
    }
    return status;
}
