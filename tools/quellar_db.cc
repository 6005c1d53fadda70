// quellar-db: companion command for datasets.dat files.
//
//   quellar-db build [--from DATE] [--to DATE] [--skip MM-DD] (CSV | --synthetic) OUT
//   quellar-db dump FILE
//   quellar-db check FILE
//   quellar-db preview FILE
//
// `build` builds a sample database: one record a day from the daily indices in CSV
// (date,kp1..kp8,ap as in data/kp_ap_daily.csv), or from synthetic indices.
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
#include "check.h"
#include "db_exit.h"

#include "app/run.h"
#include "correct/calendar.h"
#include "correct/correction.h"
#include "correct/kp_scale.h"
#include "db/day_record.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "new_file.h"
#include "preview.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace record_format;

namespace {

struct Indices {
    int16_t kp[kKpCount];
    int16_t ap;
};

std::string iso_date(long days) {
    CivilDate c = civil_from_days(days);
    char text[32];
    snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d", c.year, c.month, c.day);
    return text;
}

uint32_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

// What is wrong with an option's value, or null when it is right.
const char *parse_date(const char *s, long &days) {
    long y;
    unsigned m, d;
    char tail;
    if (sscanf(s, "%ld-%u-%u%c", &y, &m, &d, &tail) != 3)
        return "not a date YYYY-MM-DD";
    if (m < 1 || m > 12 || d > 31 || !is_real_day(y, static_cast<int>(m), static_cast<int>(d)))
        return "no such day";
    days = static_cast<long>(days_from_civil(y, static_cast<int>(m), static_cast<int>(d)));
    return nullptr;
}

const char *parse_month_day(const char *s, unsigned &m, unsigned &d) {
    char tail;
    if (sscanf(s, "%u-%u%c", &m, &d, &tail) != 2)
        return "not a day MM-DD";
    // With no year, 29 February is a day: that of every leap year.
    if (m < 1 || m > 12 || d > 31 || !is_real_day(2000, static_cast<int>(m), static_cast<int>(d)))
        return "no such day";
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

bool load_csv(const char *path, std::map<long, Indices> &out) {
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(errno));
        return false;
    }
    char line[256];
    long line_no = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        ++line_no;
        if (line_no == 1 && strncmp(line, "date,", 5) == 0)
            continue;
        long y;
        unsigned m, d;
        int k[kKpCount], ap;
        if (sscanf(line, "%ld-%u-%u,%d,%d,%d,%d,%d,%d,%d,%d,%d", &y, &m, &d, &k[0], &k[1], &k[2],
                   &k[3], &k[4], &k[5], &k[6], &k[7], &ap) != 12) {
            fprintf(stderr, "quellar-db: %s:%ld: not a line of date,kp1..kp8,ap\n", path, line_no);
            fclose(f);
            return false;
        }
        Indices v;
        for (size_t i = 0; i < kKpCount; ++i)
            v.kp[i] = static_cast<int16_t>(k[i]);
        v.ap = static_cast<int16_t>(ap);
        out[static_cast<long>(days_from_civil(y, static_cast<int>(m), static_cast<int>(d)))] = v;
    }
    bool failed = ferror(f) != 0;
    int err = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(err));
        return false;
    }
    return true;
}

// Provisional indices: on about a third of the days one K value is a third
// of a unit off and the A value two units off.
Indices provisional(const Indices &definitive, long days) {
    Indices v = definitive;
    uint32_t h = mix(static_cast<uint64_t>(days) ^ 0x5eed);
    if (h % 3 == 0) {
        size_t i = (h >> 4) % kKpCount;
        v.kp[i] = static_cast<int16_t>(v.kp[i] >= 87 ? v.kp[i] - 3 : v.kp[i] + 3);
        v.ap = static_cast<int16_t>(v.ap + 2);
    }
    return v;
}

void put_indices(DayRecord &r, size_t kp_offset, size_t ap_offset, const Indices &v) {
    for (size_t i = 0; i < kKpCount; ++i)
        put_i16(r, kp_offset + 2 * i, v.kp[i]);
    put_i16(r, ap_offset, v.ap);
}

// Whether the pass's skip rule keeps the 27-day values of `source` off a
// day whose own A is `target_ap`.
bool kept_off(const DayRecord &source, int16_t target_ap) {
    DayRecord target = {};
    set_planetary_ap(target, target_ap);
    return skip_rule_holds(source, target);
}

// The record of `days`: `corrected` in its 27-day fields, or none, and
// `target_ap` the provisional A of the day they belong to.
DayRecord make_record(long days, const Indices &own, const Indices *corrected, int16_t target_ap) {
    DayRecord r;
    // Filler first; the bytes 10, 13 and 26 (newline, carriage return and
    // the DOS end-of-file mark) stand in every record.
    for (size_t i = 0; i < kRecordSize; ++i)
        r.bytes[i] = static_cast<unsigned char>(mix(static_cast<uint64_t>(days) * kRecordSize + i));
    r.bytes[8] = 10;
    r.bytes[9] = 13;
    r.bytes[10] = 26;
    r.bytes[kRecordSize - 1] = 26;

    CivilDate c = civil_from_days(days);
    put_i16(r, kDayOfYear, static_cast<int16_t>(ordinal_day(c.year, c.month, c.day)));
    put_i16(r, kMonth, static_cast<int16_t>(c.month));
    put_i16(r, kDay, static_cast<int16_t>(c.day));
    put_i16(r, kYear, static_cast<int16_t>(((c.year % 100) + 100) % 100));
    put_indices(r, kPlanetaryKp, kPlanetaryAp, provisional(own, days));

    Indices none;
    for (size_t i = 0; i < kKpCount; ++i)
        none.kp[i] = -1;
    uint32_t h = mix(static_cast<uint64_t>(days) ^ 0xab5e);
    none.ap = static_cast<int16_t>(h & 1 ? -1 : 0);
    put_indices(r, kKp27Day, kAp27Day, none);
    // About one day in 97 has no corrected values yet, but only where the
    // pass leaves its day alone: copied over a quiet day, the markers would
    // be a fault of the database, not a sample of one.
    bool absent = corrected == nullptr || (h % 97 == 0 && kept_off(r, target_ap));
    if (!absent)
        put_indices(r, kKp27Day, kAp27Day, *corrected);
    return r;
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
     "         (date,kp1..kp8,ap) or from synthetic ones, one record a day; it\n"
     "         refuses an OUT that exists unless --force is given, and always an\n"
     "         OUT that is the CSV itself\n"},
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

int dump(SysCalls &calls, int argc, char **argv) {
    const char *path;
    int status = kDbExitOk;
    if (!one_file("dump", argc, argv, path, status))
        return status;
    OpenedDayFile f = open_day_file(calls, path, Access::read);
    if (f.outcome != OpenedDayFile::opened) {
        fprintf(stderr, "quellar-db: %s: %s\n", path,
                f.outcome == OpenedDayFile::not_regular ? "not a regular file" : strerror(f.err));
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

int check(SysCalls &calls, int argc, char **argv) {
    const char *path;
    int status;
    if (!one_file("check", argc, argv, path, status))
        return status;
    return check_database(calls, path, stdout, stderr);
}

int preview(SysCalls &calls, int argc, char **argv) {
    const char *path;
    int status;
    if (!one_file("preview", argc, argv, path, status))
        return status;
    return preview_database(calls, path, stdout, stderr);
}

// Reports why OUT could not be created: when its directory is missing, or
// is no directory, the message names the directory.
void report_create_failure(const char *path, int err) {
    if (err == ENOENT || err == ENOTDIR) {
        std::string dir = directory_of(path);
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) {
            fprintf(stderr, "quellar-db: %s: %s\n", dir.c_str(), strerror(errno));
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            fprintf(stderr, "quellar-db: %s: %s\n", dir.c_str(), strerror(ENOTDIR));
            return;
        }
    }
    fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(err));
}

// Asks the file at `path` who it is, through the one open of a database,
// which also asks a file that is no database: false when it cannot be
// opened or asked, with errno set.
bool identify(SysCalls &calls, const char *path, FileInfo &info) {
    OpenedDayFile f = open_day_file(calls, path, Access::read);
    if (f.outcome == OpenedDayFile::opened)
        sys_close(calls, f.fd);
    info = f.info;
    errno = f.err;
    return f.outcome == OpenedDayFile::opened || f.outcome == OpenedDayFile::not_regular;
}

// Whether OUT may be written, and whether it is there to be replaced.
// Refused, with the reason, whatever `force` says, when it is the CSV
// itself (one file to the platform), when it is no regular file (a device,
// a FIFO or a directory is never replaced by a database), or when it cannot
// be asked what it is; and, without `force`, when it exists at all.
bool may_write(SysCalls &calls, const char *out_path, const char *csv_path, bool force,
               bool &exists) {
    FileInfo out_info, csv_info;
    exists = false;
    if (!identify(calls, out_path, out_info)) {
        // Not there, or its directory is not: the creation will say which.
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        fprintf(stderr, "quellar-db: %s: %s\n", out_path, strerror(errno));
        return false;
    }
    exists = true;
    if (!out_info.regular) {
        fprintf(stderr, "quellar-db: %s: not a regular file\n", out_path);
        return false;
    }
    if (csv_path != nullptr && identify(calls, csv_path, csv_info) &&
        csv_info.device == out_info.device && csv_info.inode == out_info.inode) {
        fprintf(stderr, "quellar-db: %s: is the CSV it would be built from\n", out_path);
        return false;
    }
    if (!force) {
        fprintf(stderr, "quellar-db: %s: already exists; --force replaces it\n", out_path);
        return false;
    }
    return true;
}

int build(SysCalls &calls, int argc, char **argv) {
    long from = 0, to = 0;
    bool have_from = false, have_to = false, synthetic = false;
    unsigned skip_m = 0, skip_d = 0;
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
    bool exists = false;
    if (!may_write(calls, out_path, synthetic ? nullptr : args[0], force, exists))
        return kDbExitFailure;
    std::map<long, Indices> data;
    if (!synthetic) {
        if (!load_csv(args[0], data))
            return kDbExitFailure;
        if (data.empty()) {
            fprintf(stderr, "quellar-db: %s: no days\n", args[0]);
            return kDbExitFailure;
        }
        if (!have_from)
            from = data.begin()->first;
        if (!have_to)
            to = data.rbegin()->first;
    }
    if (from > to) {
        std::string first = iso_date(from), last = iso_date(to);
        return usage("build: the first day, %s%s, is later than the last, %s%s", first.c_str(),
                     have_from ? "" : " (the CSV's first)", last.c_str(),
                     have_to ? "" : " (the CSV's last)");
    }
    auto indices_of = [&](long days, Indices &v) {
        if (synthetic) {
            v = synthetic_indices(days);
            return true;
        }
        auto it = data.find(days);
        if (it == data.end())
            return false;
        v = it->second;
        return true;
    };

    auto skipped = [&](long days) {
        CivilDate c = civil_from_days(days);
        return skip && static_cast<unsigned>(c.month) == skip_m &&
               static_cast<unsigned>(c.day) == skip_d;
    };
    // A database of no days is no sample: refused before OUT is touched.
    // (--skip leaves out one day a year, so the synthetic loop ends soon.)
    bool any = false;
    if (synthetic) {
        for (long days = from; days <= to && !any; ++days)
            any = !skipped(days);
    } else {
        for (auto it = data.lower_bound(from); it != data.end() && it->first <= to && !any; ++it)
            any = !skipped(it->first);
    }
    if (!any) {
        fprintf(stderr, "quellar-db: %s: no days from %s to %s\n",
                synthetic ? "--synthetic" : args[0], iso_date(from).c_str(), iso_date(to).c_str());
        return kDbExitFailure;
    }

    NewFile made;
    if (!create_beside(out_path, made)) {
        report_create_failure(out_path, errno);
        return kDbExitFailure;
    }
    FILE *out = made.stream;
    const long cutover = static_cast<long>(days_from_civil(1992, 3, 3));
    for (long days = from; days <= to; ++days) {
        if (skipped(days))
            continue;
        Indices own, corrected;
        if (!indices_of(days, own))
            continue; // a day the source lacks is missing from the file too
        long back = days - (days > cutover ? 27 : 26);
        bool have_corrected = indices_of(back, corrected);
        int16_t target_ap = have_corrected ? provisional(corrected, back).ap : 0;
        DayRecord r = make_record(days, own, have_corrected ? &corrected : nullptr, target_ap);
        if (fwrite(r.bytes, 1, sizeof r.bytes, out) != sizeof r.bytes)
            break;
    }
    // Only a file found there and --force may be replaced: one that
    // appeared meanwhile is not.
    if (!put_in_place(out_path, made, exists)) {
        if (errno == EEXIST)
            fprintf(stderr, "quellar-db: %s: already exists; --force replaces it\n", out_path);
        else
            fprintf(stderr, "quellar-db: %s: %s\n", out_path, strerror(errno));
        return kDbExitFailure;
    }
    return kDbExitOk;
}

} // namespace

int main(int argc, char **argv) {
    SysCalls &calls = platform_calls();
    // A closed pipe or a file-size limit shows as a failed write, reported
    // like any other, instead of killing the command.
    ignore_write_signals();
    int status;
    if (argc < 2)
        return usage("no command given");
    if (strcmp(argv[1], "build") == 0)
        status = build(calls, argc - 2, argv + 2);
    else if (strcmp(argv[1], "dump") == 0)
        status = dump(calls, argc - 2, argv + 2);
    else if (strcmp(argv[1], "check") == 0)
        status = check(calls, argc - 2, argv + 2);
    else if (strcmp(argv[1], "preview") == 0)
        status = preview(calls, argc - 2, argv + 2);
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
