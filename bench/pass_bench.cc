// Measures a whole correction pass against the durable floor of any such
// pass: reading the file once in 64 KiB blocks, one 18-byte pwrite of the
// nine indices of each record the pass rewrites, and one fsync (see
// floor.cc). Pass and floor run side by side as pairs of fresh processes,
// each on a fresh copy of the database synced to the disk first, with
// standard output redirected to a file; their CPU time (user + system) is
// the kernel's account of the child.
//
// For each database it prints the median ratio pass/floor over the pairs
// with its spread (lowest and highest pair), the pass's user and system
// time and CPU per record, the system calls per record (through the
// program's seam, plus its writes of standard output) and the peak memory
// of the pass. Beside the pass it times `quellar-db check` on the same
// database (which reads it without writing) and reports check/pass and the
// check's peak memory, and `quellar-db preview` (the pass with its writes
// kept in memory) as preview/pass; and `quellar-db carry` (on a fresh copy,
// as it writes) and `quellar-db compare`, each with the CSV's indices
// written as GFZ's daily file, as carry/pass and compare/pass.
//
//   quellar_bench QUELLAR QUELLAR_DB QUELLAR_FLOOR CSV WORKDIR [PAIRS [ONLY]]
//
// ONLY, when given, runs just the databases whose name contains it.
#include "app/data_path.h"
#include "app/run.h"
#include "db/sys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::string;
constexpr size_t kRecord = 518;

struct Child {
    int status;
    double user_ms, sys_ms;
    long peak_kib;
    double cpu_ms() const { return user_ms + sys_ms; }
};

// Runs argv with standard output to `out`; the bench itself stays small,
// so the child's peak memory is its own.
Child run(const std::vector<std::string> &argv, const std::string &out) {
    // A fresh output file: truncating the last run's would be charged to
    // this one.
    if (out != "/dev/null")
        remove(out.c_str());
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(null, 2);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    auto ms = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ms(ru.ru_utime), ms(ru.ru_stime),
            ru.ru_maxrss};
}

Bytes read_all(const std::string &path) {
    Bytes s;
    FILE *f = fopen(path.c_str(), "rb");
    char buf[1 << 16];
    size_t n;
    while (f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    if (f != nullptr)
        fclose(f);
    return s;
}

// Writes `bytes` to `path` and forces them to the disk: a database at rest
// is there, and writing back a copy just made would be charged to whichever
// run comes next.
void write_synced(const std::string &path, const Bytes &bytes) {
    remove(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; fd >= 0 && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A fresh copy of `from`, synced, made a block at a time so that the bench
// never holds a database in memory: a child forked from a large process
// would count the parent's pages in its peak memory.
void copy_synced(const std::string &from, const std::string &to) {
    remove(to.c_str());
    int in = open(from.c_str(), O_RDONLY);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static char buf[1 << 16];
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, static_cast<size_t>(n)) != n)
            break;
    if (out >= 0) {
        fsync(out);
        close(out);
    }
    if (in >= 0)
        close(in);
}

// Offsets of the records that differ between two files of the same length.
std::vector<off_t> rewritten_offsets(const std::string &a, const std::string &b) {
    std::vector<off_t> at;
    FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
    char ra[kRecord], rb[kRecord];
    for (off_t off = 0;
         fread(ra, 1, kRecord, fa) == kRecord && fread(rb, 1, kRecord, fb) == kRecord;
         off += static_cast<off_t>(kRecord))
        if (memcmp(ra, rb, kRecord) != 0)
            at.push_back(off);
    fclose(fa);
    fclose(fb);
    return at;
}

// Counts the calls through the seam for one in-process pass.
class CountingCalls final : public ForwardingCalls {
  public:
    CountingCalls() : ForwardingCalls(platform_calls()) {}
    long calls = 0;
    int open(const char *p, Access a) override { return ++calls, target().open(p, a); }
    ssize_t pread(int fd, void *b, size_t n, off_t o) override {
        return ++calls, target().pread(fd, b, n, o);
    }
    ssize_t pwrite(int fd, const void *b, size_t n, off_t o) override {
        return ++calls, target().pwrite(fd, b, n, o);
    }
    int fstat(int fd, FileInfo &info) override { return ++calls, target().fstat(fd, info); }
    int fsync(int fd) override { return ++calls, target().fsync(fd); }
    int close(int fd) override { return ++calls, target().close(fd); }
    int stat(const char *p, FileInfo &info) override { return ++calls, target().stat(p, info); }
};

long out_writes;
ssize_t count_write(void *cookie, const char *buf, size_t n) {
    ++out_writes;
    return write(*static_cast<int *>(cookie), buf, n);
}

// System calls of one pass in a child process: the seam's and the writes
// of a redirected standard output (buffered as the binary buffers it).
long count_calls(const std::string &work) {
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        static int out_fd;
        out_fd = open((work + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        cookie_io_functions_t io = {nullptr, count_write, nullptr, nullptr};
        FILE *out = fopencookie(&out_fd, "w", io);
        static char buffer[1 << 16];
        setvbuf(out, buffer, _IOFBF, sizeof buffer);
        FILE *err = fopen("/dev/null", "w");
        CountingCalls counting;
        char path_buffer[kPathBufferSize];
        PassInputs in;
        in.path = make_data_path(work.c_str(), kDataFileName, path_buffer);
        in.calls = &counting;
        in.cache = BlockCache::make();
        in.console = {out, false};
        run_quellar(in, err);
        fclose(out);
        long calls = counting.calls + out_writes;
        ssize_t ignored = write(pipefd[1], &calls, sizeof calls);
        (void)ignored;
        _exit(0);
    }
    long calls = -1;
    close(pipefd[1]);
    if (read(pipefd[0], &calls, sizeof calls) != sizeof calls)
        calls = -1;
    close(pipefd[0]);
    waitpid(pid, nullptr, 0);
    return calls;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void put16(Bytes &db, size_t at, int v) {
    db[at] = static_cast<char>(v & 0xFF);
    db[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// ---- databases derived from the built ones ----

// Every record carries the date of the first: no search ever meets or
// passes its day, so each runs to the end of the file.
// `unit` over and over, cut at `records` records.
Bytes repeated_to(const Bytes &unit, size_t records) {
    Bytes db;
    while (db.size() < records * kRecord)
        db += unit.substr(0, std::min(unit.size(), records * kRecord - db.size()));
    return db;
}

Bytes one_date(const Bytes &real, size_t records) {
    Bytes db = repeated_to(real, records);
    for (size_t at = kRecord; at < db.size(); at += kRecord)
        db.replace(at, 8, real, 0, 8);
    return db;
}

// Real records followed by zeroed ones, as in a file with preallocated
// space.
Bytes zero_tail(const Bytes &real, size_t records) {
    Bytes db = real;
    db.resize(records * kRecord, '\0');
    return db;
}

Bytes repeated(const Bytes &real, int times) {
    Bytes db;
    for (int i = 0; i < times; ++i)
        db += real;
    return db;
}

// In date order, the worst found: the real file without its 31 Decembers,
// and each record of 26 January, whose day 365 is missing and never passed,
// repeated 100 times, so that thousands of searches run on to the end of
// the file through every block that holds a day 365 of another year.
Bytes worst_in_order(const Bytes &nodec31) {
    Bytes db;
    for (size_t at = 0; at + kRecord <= nodec31.size(); at += kRecord) {
        const unsigned char *r = reinterpret_cast<const unsigned char *>(nodec31.data() + at);
        int month = r[2] | r[3] << 8, day = r[4] | r[5] << 8;
        int copies = month == 1 && day == 26 ? 100 : 1;
        for (int c = 0; c < copies; ++c)
            db.append(nodec31, at, kRecord);
    }
    return db;
}

// Out of date order, the worst found: sources that all name day 365 of 90,
// which no record holds, between fillers of day 365 of years that lie
// before 90, in no order. No record meets or passes the day, the fillers'
// years defeat any per-block summary, and every search reads on from the
// start to the end of the file: quadratic by the search rule.
Bytes worst_at_all(const Bytes &real, size_t records) {
    Bytes db = real.substr(0, records * kRecord);
    unsigned seed = 12345;
    for (size_t k = 0; k < records; ++k) {
        size_t at = k * kRecord;
        if (k % 2 == 0) { // 91/01/26, day 26: names day 365 of 90
            put16(db, at, 26), put16(db, at + 2, 1), put16(db, at + 4, 26), put16(db, at + 6, 91);
        } else {
            seed = seed * 1103515245 + 12345;
            put16(db, at, 365), put16(db, at + 2, 12), put16(db, at + 4, 31);
            put16(db, at + 6, 41 + static_cast<int>((seed >> 16) % 49));
        }
    }
    return db;
}

// The CSV of daily indices at `csv` written as GFZ's daily file: its day
// lines of 158 columns, each field right-aligned in its columns, the date in
// 1-10, the eight Kp (x.000, x.333 or x.667) in 34-39, 41-46, ... 83-88, the
// Ap in 131-134 and D in 158, every day definitive; the fields the programs
// do not read hold fillers, since the reader checks every one.
void write_gfz_form(const std::string &csv, const std::string &to) {
    FILE *in = fopen(csv.c_str(), "rb"), *out = fopen(to.c_str(), "wb");
    char line[256];
    while (in != nullptr && out != nullptr && fgets(line, sizeof line, in) != nullptr) {
        int y, m, d, kp[8], ap;
        if (sscanf(line, "%d-%d-%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &y, &m, &d, &kp[0], &kp[1], &kp[2],
                   &kp[3], &kp[4], &kp[5], &kp[6], &kp[7], &ap) != 12)
            continue;
        std::string day(158, ' ');
        auto put = [&](size_t last, const std::string &text) {
            day.replace(last - text.size(), text.size(), text);
        };
        char text[32];
        snprintf(text, sizeof text, "%04d %02d %02d", y, m, d);
        put(10, text);
        put(32, "33262 33262.5 2598 16");
        put(156, "120    150.3    148.1");
        for (size_t i = 0; i < 8; ++i) {
            put(93 + 5 * i, "12");
            snprintf(text, sizeof text, "%d.%s", kp[i] / 10,
                     kp[i] % 10 == 0   ? "000"
                     : kp[i] % 10 == 3 ? "333"
                                       : "667");
            put(39 + 7 * i, text);
        }
        put(134, std::to_string(ap));
        day[157] = '2';
        fprintf(out, "%s\n", day.c_str());
    }
    if (in != nullptr)
        fclose(in);
    if (out != nullptr)
        fclose(out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        fputs("usage: quellar_bench QUELLAR QUELLAR_DB QUELLAR_FLOOR CSV WORKDIR [PAIRS [ONLY]]\n",
              stderr);
        return 2;
    }
    std::string quellar = argv[1], builder = argv[2], floor_bin = argv[3], csv = argv[4],
                work = argv[5];
    int pairs = argc > 6 ? atoi(argv[6]) : 11;
    std::string only = argc > 7 ? argv[7] : "";
    std::string db = work + "/datasets.dat", out = work + "/out.txt";
    std::string offsets_file = work + "/offsets.bin", source = work + "/source.dat";

    auto build_to = [&](std::vector<std::string> args, const std::string &path) {
        // A bench run may find the last one's databases in its directory.
        // Each a sample: stand-ins on a third of the days give the pass
        // its work.
        args.insert(args.begin(), {builder, "build", "--force", "--sample"});
        args.push_back(path);
        if (run(args, "/dev/null").status != 0) {
            fprintf(stderr, "quellar_bench: could not build a database\n");
            exit(1);
        }
    };
    auto built = [&](std::vector<std::string> args) {
        std::string path = work + "/built.dat";
        build_to(args, path);
        Bytes b = read_all(path);
        remove(path.c_str());
        return b;
    };
    // The bench keeps no database in memory while it runs the programs.
    const std::string real_path = work + "/real.dat", nodec31_path = work + "/nodec31.dat";
    build_to({csv}, real_path);
    build_to({"--skip", "12-31", csv}, nodec31_path);
    auto real = [&] { return read_all(real_path); };
    const std::string gfz = work + "/release.txt";
    write_gfz_form(csv, gfz);
    struct stat real_st;
    stat(real_path.c_str(), &real_st);
    const size_t n = static_cast<size_t>(real_st.st_size) / kRecord;

    struct Database {
        const char *name;
        std::function<Bytes()> make;
        int pairs = 0; // 0: as many as asked; the slowest file takes fewer
    } databases[] = {
        {"real 1957-2025", real},
        {"century 1950-2049",
         [&] {
             return built({"--synthetic", "--from", "1950-01-01", "--to", "2049-12-31"});
         }},
        {"real, no 31 December", [&] { return read_all(nodec31_path); }},
        // Build keeps to the century that two-digit years name; longer
        // synthetic files repeat it, as their two-digit years would.
        {"century x5 (95 MB)",
         [&] {
             return repeated_to(
                 built({"--synthetic", "--from", "1950-01-01", "--to", "2049-12-31"}), 183352);
         }},
        {"real x4", [&] { return repeated(real(), 4); }},
        {"real x16", [&] { return repeated(real(), 16); }},
        {"one date, as real", [&] { return one_date(real(), n); }},
        {"one date, as real x16", [&] { return one_date(real(), 16 * n); }},
        {"real + zeros, x16", [&] { return zero_tail(real(), 16 * n); }},
        {"synthetic, as real x16",
         [&] {
             return repeated_to(
                 built({"--synthetic", "--from", "1950-01-01", "--to", "2049-12-31"}), 16 * n);
         }},
        {"worst in date order", [&] { return worst_in_order(read_all(nodec31_path)); }},
        {"worst out of order", [&] { return worst_at_all(real(), n); }, 3},
    };
    setenv("BCAST", work.c_str(), 1);
    printf("%-22s %8s %7s %6s %8s %8s %6s %13s %7s %7s %7s %9s %7s %9s %7s %7s %7s %9s\n",
           "database", "records", "changes", "MB", "pass ms", "floor ms", "ratio", "(low-high)",
           "user %", "ns/rec", "calls", "peak KiB", "check", "check KiB", "preview", "carry",
           "compare", "cmp KiB");
    for (const Database &d : databases) {
        if (!only.empty() && strstr(d.name, only.c_str()) == nullptr)
            continue;
        // Made in a child of its own: the bench never grows, so a child it
        // forks later counts only its own memory.
        pid_t maker = fork();
        if (maker == 0) {
            write_synced(source, d.make());
            _exit(0);
        }
        waitpid(maker, nullptr, 0);
        struct stat st;
        if (stat(source.c_str(), &st) != 0) {
            fprintf(stderr, "quellar_bench: could not make %s\n", d.name);
            return 1;
        }
        size_t bytes = static_cast<size_t>(st.st_size);
        // One pass to learn which records it rewrites.
        copy_synced(source, db);
        if (run({quellar}, out).status != 0) {
            fprintf(stderr, "quellar_bench: the pass failed on %s\n", d.name);
            return 1;
        }
        std::vector<off_t> offsets = rewritten_offsets(source, db);
        FILE *f = fopen(offsets_file.c_str(), "wb");
        fwrite(offsets.data(), sizeof(off_t), offsets.size(), f);
        fclose(f);

        std::vector<double> pass, floor, ratio, user, check_ratio, preview_ratio, carry_ratio,
            compare_ratio;
        long peak = 0, check_peak = 0, compare_peak = 0;
        for (int r = 0; r < (d.pairs > 0 ? std::min(d.pairs, pairs) : pairs); ++r) {
            copy_synced(source, db);
            Child p = run({quellar}, out);
            copy_synced(source, db);
            Child fl = run({floor_bin, db, offsets_file}, "/dev/null");
            if (p.status != 0 || fl.status != 0) {
                fprintf(stderr, "quellar_bench: a run failed on %s\n", d.name);
                return 1;
            }
            Child checked = run({builder, "check", source}, work + "/check.txt");
            check_ratio.push_back(checked.cpu_ms() / p.cpu_ms());
            check_peak = std::max(check_peak, checked.peak_kib);
            Child previewed = run({builder, "preview", source}, work + "/preview.csv");
            preview_ratio.push_back(previewed.cpu_ms() / p.cpu_ms());
            copy_synced(source, db);
            Child carried = run({builder, "carry", gfz, db}, work + "/carry.csv");
            carry_ratio.push_back(carried.cpu_ms() / p.cpu_ms());
            Child compared = run({builder, "compare", gfz, source}, work + "/compare.csv");
            compare_ratio.push_back(compared.cpu_ms() / p.cpu_ms());
            compare_peak = std::max(compare_peak, compared.peak_kib);
            // compare finds days that differ with status 1; anything else
            // is a run that did not do its work.
            if (carried.status != 0 || compared.status > 1) {
                fprintf(stderr, "quellar_bench: carry or compare failed on %s\n", d.name);
                return 1;
            }
            pass.push_back(p.cpu_ms());
            floor.push_back(fl.cpu_ms());
            ratio.push_back(p.cpu_ms() / fl.cpu_ms());
            user.push_back(p.user_ms / p.cpu_ms());
            peak = std::max(peak, p.peak_kib);
        }
        copy_synced(source, db);
        long calls = count_calls(work);
        size_t records = bytes / kRecord;
        double records_d = static_cast<double>(records);
        char spread[32];
        snprintf(spread, sizeof spread, "(%.2f-%.2f)",
                 *std::min_element(ratio.begin(), ratio.end()),
                 *std::max_element(ratio.begin(), ratio.end()));
        printf("%-22s %8zu %7zu %6.1f %8.2f %8.2f %6.2f %13s %6.0f%% %7.1f %7.3f %9ld %7.2f %9ld "
               "%7.2f %7.2f %7.2f %9ld\n",
               d.name, records, offsets.size(), static_cast<double>(bytes) / 1e6, median(pass),
               median(floor), median(ratio), spread, 100 * median(user),
               median(pass) * 1e6 / records_d, static_cast<double>(calls) / records_d, peak,
               median(check_ratio), check_peak, median(preview_ratio), median(carry_ratio),
               median(compare_ratio), compare_peak);
        fflush(stdout);
    }
    remove(db.c_str());
    remove(source.c_str());
    remove(real_path.c_str());
    remove(nodec31_path.c_str());
    remove(offsets_file.c_str());
    remove(gfz.c_str());
    return 0;
}
