// Measures a whole correction pass against the floor of any such pass:
// reading the file once in 64 KiB blocks plus one 518-byte pwrite at each
// offset the pass rewrites. Pass and floor each run as a fresh process on a
// fresh copy of the database, and their CPU time (user + system) is taken
// from the kernel's account of the child. For each database it reports the
// median ratio pass/floor over several runs, the system calls per record
// (through the program's own seam, plus its writes of standard output),
// and the peak memory of the pass. The column "+fsync" is the ratio to the
// floor followed by an fsync, which the program makes once it has
// rewritten records so that they are on the disk before it says so.
// Beside the pass it times `quellar-db check` on the same database, which
// reads it and follows the pass's searches without writing, and reports
// check/pass.
//
//   quellar_bench QUELLAR QUELLAR_DB QUELLAR_FLOOR CSV WORKDIR [RUNS]
#include "app/run.h"
#include "db/sys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Child {
    int status;
    double cpu_ms;
    long peak_kib;
};

// Runs argv with standard output to `out`; the bench itself stays small,
// so the child's peak memory is its own.
Child run(const std::vector<std::string> &argv, const std::string &out) {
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
    double ms = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-3;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ms, ru.ru_maxrss};
}

// A fresh copy, on the disk before it is used: a database at rest is, and
// writing back a copy just made would be charged to whichever run comes
// next.
void copy_file(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    char buf[1 << 16];
    size_t n;
    while (in != nullptr && out != nullptr && (n = fread(buf, 1, sizeof buf, in)) > 0)
        fwrite(buf, 1, n, out);
    if (in != nullptr)
        fclose(in);
    if (out != nullptr) {
        fflush(out);
        fsync(fileno(out));
        fclose(out);
    }
}

// Offsets of the records that differ between two files of the same length.
std::vector<off_t> rewritten_offsets(const std::string &a, const std::string &b) {
    std::vector<off_t> at;
    FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
    char ra[518], rb[518];
    for (off_t off = 0; fread(ra, 1, 518, fa) == 518 && fread(rb, 1, 518, fb) == 518; off += 518)
        if (memcmp(ra, rb, 518) != 0)
            at.push_back(off);
    fclose(fa);
    fclose(fb);
    return at;
}

// Counts the calls through the seam for one in-process pass.
long seam_calls;
int c_open(const char *p, int f) {
    return ++seam_calls, posix_sys_calls.open(p, f);
}
ssize_t c_pread(int fd, void *b, size_t n, off_t o) {
    return ++seam_calls, posix_sys_calls.pread(fd, b, n, o);
}
ssize_t c_pwrite(int fd, const void *b, size_t n, off_t o) {
    return ++seam_calls, posix_sys_calls.pwrite(fd, b, n, o);
}
off_t c_lseek(int fd, off_t o, int w) {
    return ++seam_calls, posix_sys_calls.lseek(fd, o, w);
}
int c_fstat(int fd, struct stat *st) {
    return ++seam_calls, posix_sys_calls.fstat(fd, st);
}
int c_fsync(int fd) {
    return ++seam_calls, posix_sys_calls.fsync(fd);
}
int c_close(int fd) {
    return ++seam_calls, posix_sys_calls.close(fd);
}
const SysCalls counting_calls = {c_open, c_pread, c_pwrite, c_lseek, c_fstat, c_fsync, c_close};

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
        setenv("BCAST", work.c_str(), 1);
        static int out_fd;
        out_fd = open((work + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        cookie_io_functions_t io = {nullptr, count_write, nullptr, nullptr};
        FILE *out = fopencookie(&out_fd, "w", io);
        setvbuf(out, nullptr, _IOFBF, 1 << 16);
        FILE *err = fopen("/dev/null", "w");
        sys_calls = &counting_calls;
        run_quellar(out, err);
        fclose(out);
        long calls = seam_calls + out_writes;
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

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        fputs("usage: quellar_bench QUELLAR QUELLAR_DB QUELLAR_FLOOR CSV WORKDIR [RUNS]\n", stderr);
        return 2;
    }
    std::string quellar = argv[1], builder = argv[2], floor_bin = argv[3], csv = argv[4],
                work = argv[5];
    int runs = argc > 6 ? atoi(argv[6]) : 9;
    std::string db = work + "/datasets.dat", out = work + "/out.txt";
    std::string after = work + "/after.dat", offsets_file = work + "/offsets.txt";
    std::string check_out = work + "/check.txt";
    struct Database {
        const char *name;
        std::vector<std::string> build;
    } databases[] = {
        {"real 1957-2025", {builder, "build", csv, work + "/real.dat"}},
        {"century 1950-2049",
         {builder, "build", "--synthetic", "--from", "1950-01-01", "--to", "2049-12-31",
          work + "/century.dat"}},
        {"real, no 31 December", {builder, "build", "--skip", "12-31", csv, work + "/nodec31.dat"}},
        {"synthetic 1950-2451",
         {builder, "build", "--synthetic", "--from", "1950-01-01", "--to", "2451-12-31",
          work + "/large.dat"}},
    };
    setenv("BCAST", work.c_str(), 1);
    printf("%-22s %8s %8s %6s %8s %9s %9s %9s %9s %10s %9s %11s %10s\n", "database", "records",
           "changes", "MB", "pass ms", "floor ms", "pass/flr", "+fsync", "calls/rec", "peak KiB",
           "check ms", "check/pass", "check KiB");
    for (const Database &d : databases) {
        const std::string &source = d.build.back();
        if (run(d.build, "/dev/null").status != 0) {
            fprintf(stderr, "quellar_bench: could not build %s\n", d.name);
            return 1;
        }
        // One pass to learn which records it rewrites.
        copy_file(source, db);
        if (run({quellar}, out).status != 0) {
            fprintf(stderr, "quellar_bench: the pass failed on %s\n", d.name);
            return 1;
        }
        copy_file(db, after);
        std::vector<off_t> offsets = rewritten_offsets(source, after);
        FILE *f = fopen(offsets_file.c_str(), "wb");
        fwrite(offsets.data(), sizeof(off_t), offsets.size(), f);
        fclose(f);

        std::vector<double> pass, floor, ratio, synced_ratio, check, check_ratio;
        long peak = 0, check_peak = 0;
        for (int r = 0; r < runs; ++r) {
            copy_file(source, db);
            Child p = run({quellar}, out);
            copy_file(source, db);
            Child fl = run({floor_bin, db, offsets_file}, "/dev/null");
            copy_file(source, db);
            Child synced = run({floor_bin, db, offsets_file, "fsync"}, "/dev/null");
            Child checked = run({builder, "check", source}, check_out);
            pass.push_back(p.cpu_ms);
            floor.push_back(fl.cpu_ms);
            ratio.push_back(p.cpu_ms / fl.cpu_ms);
            synced_ratio.push_back(p.cpu_ms / synced.cpu_ms);
            peak = std::max(peak, p.peak_kib);
            check.push_back(checked.cpu_ms);
            check_ratio.push_back(checked.cpu_ms / p.cpu_ms);
            check_peak = std::max(check_peak, checked.peak_kib);
        }
        copy_file(source, db);
        long calls = count_calls(work);
        FILE *s = fopen(source.c_str(), "rb");
        fseek(s, 0, SEEK_END);
        long bytes = ftell(s);
        fclose(s);
        long records = bytes / 518;
        printf("%-22s %8ld %8zu %6.1f %8.2f %9.2f %9.2f %9.2f %9.3f %10ld %9.2f %11.2f %10ld\n",
               d.name, records, offsets.size(), static_cast<double>(bytes) / 1e6, median(pass),
               median(floor), median(ratio), median(synced_ratio),
               static_cast<double>(calls) / static_cast<double>(records), peak, median(check),
               median(check_ratio), check_peak);
        fflush(stdout);
        remove(source.c_str());
    }
    remove(db.c_str());
    remove(after.c_str());
    return 0;
}
