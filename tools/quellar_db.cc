// quellar-db: companion command for datasets.dat files.
//
//   quellar-db build [--from DATE] [--to DATE] [--skip MM-DD] (CSV | --synthetic) OUT
//   quellar-db dump FILE
//   quellar-db preview FILE
//
// `build` builds a sample database: one record a day from the daily indices in CSV
// (date,kp1..kp8,ap as in data/kp_ap_daily.csv), or from synthetic indices.
// Each record holds provisional indices for its own day (derived from the
// definitive ones so that about a third of the days differ) and, in its
// 27-day fields, the definitive indices of the day 26 days back (27 for days
// after 1992-03-03). A few days carry no corrected values (A -1 or 0, K -1).
// Every byte the utility never interprets holds deterministic filler.
// `dump` prints one CSV line per record, so that a database can be compared
// before and after a run with ordinary tools. `preview` shows what a run
// would change, without changing anything (preview.h).
#include "db/day_record.h"
#include "preview.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace record_format;

namespace {

struct Indices {
    int16_t kp[kKpCount];
    int16_t ap;
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3u : 9u)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, long &y, unsigned &m, unsigned &d) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

uint32_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

bool parse_date(const char *s, long &days) {
    long y;
    unsigned m, d;
    char tail;
    if (sscanf(s, "%ld-%u-%u%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    days = days_from_civil(y, m, d);
    return true;
}

// Synthetic but plausible indices: K in thirds (tenths of a unit), A near
// the mean of the K values' equivalent amplitudes.
Indices synthetic_indices(long days) {
    static const int16_t steps[] = {0, 3, 7, 10, 13, 17, 20, 23, 27, 30, 33, 37, 40, 43, 47, 50};
    static const int16_t amplitude[] = {0, 2, 3, 4, 5, 6, 7, 9, 12, 15, 18, 22, 27, 32, 39, 48};
    Indices v;
    int sum = 0;
    for (size_t i = 0; i < kKpCount; ++i) {
        uint32_t h = mix(static_cast<uint64_t>(days) * 8 + i);
        size_t k = (h % 10) + (h % 7 == 0 ? (h >> 8) % 6 : 0);
        v.kp[i] = steps[k];
        sum += amplitude[k];
    }
    v.ap = static_cast<int16_t>(sum / 8);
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
        out[days_from_civil(y, m, d)] = v;
    }
    fclose(f);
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

DayRecord make_record(long days, const Indices &own, const Indices *corrected) {
    DayRecord r;
    // Filler first; the bytes 10, 13 and 26 (newline, carriage return and
    // the DOS end-of-file mark) stand in every record.
    for (size_t i = 0; i < kRecordSize; ++i)
        r.bytes[i] = static_cast<unsigned char>(mix(static_cast<uint64_t>(days) * kRecordSize + i));
    r.bytes[8] = 10;
    r.bytes[9] = 13;
    r.bytes[10] = 26;
    r.bytes[kRecordSize - 1] = 26;

    long y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    long doy = days - days_from_civil(y, 1, 1) + 1;
    put_i16(r, kDayOfYear, static_cast<int16_t>(doy));
    put_i16(r, kMonth, static_cast<int16_t>(m));
    put_i16(r, kDay, static_cast<int16_t>(d));
    put_i16(r, kYear, static_cast<int16_t>(((y % 100) + 100) % 100));
    put_indices(r, kPlanetaryKp, kPlanetaryAp, provisional(own, days));

    Indices none;
    for (size_t i = 0; i < kKpCount; ++i)
        none.kp[i] = -1;
    uint32_t h = mix(static_cast<uint64_t>(days) ^ 0xab5e);
    none.ap = static_cast<int16_t>(h & 1 ? -1 : 0);
    bool absent = corrected == nullptr || h % 97 == 0;
    put_indices(r, kKp27Day, kAp27Day, absent ? none : *corrected);
    return r;
}

const char kUsage[] =
    "usage: quellar-db build [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--skip MM-DD]\n"
    "                        (CSV | --synthetic) OUT\n"
    "       quellar-db dump FILE\n"
    "       quellar-db preview FILE\n"
    "       quellar-db --help\n";

int usage() {
    fputs(kUsage, stderr);
    return 2;
}

int help() {
    fputs(kUsage, stdout);
    fputs("\n"
          "build  writes a sample datasets.dat to OUT from the daily indices in CSV\n"
          "       (date,kp1..kp8,ap) or from synthetic ones, one record a day\n"
          "dump   prints one CSV line per record of FILE: date, day_of_year, the\n"
          "       eight K values and A, then the 27-day A and eight K values\n"
          "preview runs quellar's pass over FILE without writing it and prints, for\n"
          "       each record it would change, the record number, date, day_of_year,\n"
          "       the nine indices before and after, then the number of changes\n",
          stdout);
    return 0;
}

int dump(int argc, char **argv) {
    if (argc != 1)
        return usage();
    const char *path = argv[0];
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(errno));
        return 1;
    }
    printf("date,day_of_year");
    for (int i = 1; i <= 8; ++i)
        printf(",kp%d", i);
    printf(",ap,ap_27day");
    for (int i = 1; i <= 8; ++i)
        printf(",kp27_%d", i);
    printf("\n");
    DayRecord r;
    size_t n;
    while ((n = fread(r.bytes, 1, sizeof r.bytes, f)) == sizeof r.bytes) {
        printf("%02d/%02d/%02d,%d", year(r), month(r), day(r), day_of_year(r));
        for (size_t i = 0; i < kKpCount; ++i)
            printf(",%d", planetary_kp(r, i));
        printf(",%d,%d", planetary_ap(r), ap_27day(r));
        for (size_t i = 0; i < kKpCount; ++i)
            printf(",%d", kp_27day(r, i));
        printf("\n");
    }
    int status = 0;
    if (ferror(f)) {
        fprintf(stderr, "quellar-db: %s: %s\n", path, strerror(errno));
        status = 1;
    } else if (n > 0) {
        fprintf(stderr, "quellar-db: %s: last %zu bytes are not a whole record; not shown\n", path,
                n);
    }
    fclose(f);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "quellar-db: standard output: %s\n", strerror(errno));
        status = 1;
    }
    return status;
}

int build(int argc, char **argv) {
    long from = 0, to = 0;
    bool have_from = false, have_to = false, synthetic = false;
    unsigned skip_m = 0, skip_d = 0;
    std::vector<const char *> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--from" || a == "--to" || a == "--skip") && i + 1 < argc) {
            const char *v = argv[++i];
            bool ok = a == "--from" ? (have_from = parse_date(v, from))
                      : a == "--to" ? (have_to = parse_date(v, to))
                                    : sscanf(v, "%u-%u", &skip_m, &skip_d) == 2;
            if (!ok) {
                fprintf(stderr, "quellar-db: %s: bad value '%s'\n", a.c_str(), v);
                return 2;
            }
        } else if (a == "--synthetic") {
            synthetic = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != (synthetic ? 1u : 2u))
        return usage();
    std::map<long, Indices> data;
    if (!synthetic) {
        if (!load_csv(args[0], data))
            return 1;
        if (data.empty()) {
            fprintf(stderr, "quellar-db: %s: no days\n", args[0]);
            return 1;
        }
        if (!have_from)
            from = data.begin()->first;
        if (!have_to)
            to = data.rbegin()->first;
    } else if (!have_from || !have_to) {
        fputs("quellar-db: --synthetic needs --from and --to\n", stderr);
        return 2;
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

    const char *out_path = args.back();
    FILE *out = fopen(out_path, "wb");
    if (out == nullptr) {
        fprintf(stderr, "quellar-db: %s: %s\n", out_path, strerror(errno));
        return 1;
    }
    const long cutover = days_from_civil(1992, 3, 3);
    for (long days = from; days <= to; ++days) {
        long y;
        unsigned m, d;
        civil_from_days(days, y, m, d);
        if (m == skip_m && d == skip_d)
            continue;
        Indices own, corrected;
        if (!indices_of(days, own))
            continue; // a day the source lacks is missing from the file too
        long back = days - (days > cutover ? 27 : 26);
        bool have_corrected = indices_of(back, corrected);
        DayRecord r = make_record(days, own, have_corrected ? &corrected : nullptr);
        fwrite(r.bytes, 1, sizeof r.bytes, out);
    }
    if (ferror(out) | fclose(out)) {
        fprintf(stderr, "quellar-db: %s: %s\n", out_path, strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "build") == 0)
        return build(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "dump") == 0)
        return dump(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "preview") == 0)
        return argc == 3 ? preview_database(argv[2], stdout, stderr) : usage();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
        return help();
    return usage();
}
