// Helpers shared by the tests: fixture records and files, a fault-injecting
// system-call table, and a runner for the built binaries.
#pragma once

#include "app/run.h"
#include "db/day_record.h"
#include "db/sys.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::string;

struct Kp8 {
    int16_t v[8];
};

// A record with every byte filled with a pattern that includes 10, 13 and
// 26, and the given date and indices.
DayRecord make_day(int y, int m, int d, int doy, Kp8 kp = {}, int ap = 0, Kp8 kp27 = {},
                   int ap27 = 0);
Bytes image(const DayRecord &r);

// The nine indices of `r`, bytes 58..75, as a rewrite writes them.
inline const unsigned char (&indices_of(const DayRecord &r))[record_format::kCorrectedLength] {
    return *reinterpret_cast<const unsigned char(*)[record_format::kCorrectedLength]>(
        r.bytes + record_format::kCorrectedBegin);
}
Bytes cat_records(const std::vector<DayRecord> &records);

// A fresh directory under /tmp, world-searchable, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string &path, const Bytes &contents);
Bytes read_file(const std::string &path);

// Offsets of the bytes where two images differ.
std::vector<size_t> differing_bytes(const Bytes &a, const Bytes &b);

// Every byte that differs lies in bytes 58..75 of a whole record.
bool only_corrected_fields_differ(const Bytes &before, const Bytes &after);

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal
};

struct RunOptions {
    std::string cwd;
    std::optional<std::string> bcast; // unset when empty optional
    std::vector<std::string> args;
    bool unprivileged = false; // run as uid/gid 65534 through setpriv
    std::vector<int> closed;   // standard descriptors the program starts without
    long file_size_limit = -1; // RLIMIT_FSIZE in bytes, when not negative
    // When not negative: standard output is a pipe whose reader takes this
    // many bytes and then closes it; `out` holds what it took.
    long pipe_bytes = -1;
};

inline RunOptions with_args(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    return o;
}

Outcome run_binary(const std::string &binary, const RunOptions &options);
Outcome run_quellar_binary(const RunOptions &options);

// The text the run writes to standard error before anything else.
extern const char kBanner[];

// The standard output of a pass over `records` whole records that rewrites
// none: the opening text and one progress update per record.
std::string progress_text(size_t records);

// A system-call table that makes chosen calls misbehave. Calls are counted
// from 1 across all entries of the table (or of the one entry named in
// `only`).
struct FaultPlan {
    enum Kind { none, fail, short_transfer, interrupt };
    Kind kind = none;
    long call = 0;       // the call to hit
    bool onward = false; // hit every call from `call` on, not only that one
    int err = EIO;       // errno of a failure
    std::string
        only; // "" for every call, else "open", "pread", "pwrite", "fstat", "fsync", "close"
    // Runs before every call of the table, with the call's name: what
    // another process does to the file meanwhile.
    std::function<void(const char *call)> before = nullptr;
    // Reads that overlap [unreadable_begin, unreadable_end) fail with EIO,
    // as on a disk with a bad stretch.
    off_t unreadable_begin = 0, unreadable_end = 0;
    // With short_transfer: the next matching call after the shortened one
    // fails with `err`, so a transfer stops part way.
    bool then_fail = false;
};

class FaultInjection {
  public:
    explicit FaultInjection(const FaultPlan &plan);
    ~FaultInjection();
    static long calls(); // calls counted so far under the current plan
    // The names of the calls counted, in order ("open", "pread", ...).
    static const std::vector<const char *> &trace();
};

// The whole run in this process, with BCAST naming `dir` and the seam
// following `plan`; standard output and error are captured.
struct InProcessRun {
    int status;
    std::string out, err;
};
// Calls `body` with two in-memory streams for its standard output and
// error; returns its result and what it wrote to each.
InProcessRun capture_output(const std::function<int(FILE *out, FILE *err)> &body);
InProcessRun run_in_process(const std::string &dir, const FaultPlan &plan = {},
                            Reads reads = Reads::cached);

// Consecutive calendar days from y-m-d whose 27-day values differ from the
// indices of most of their targets, so that a pass rewrites most records;
// `first` numbers the first day, so that runs of days can be continued.
std::vector<DayRecord> corrected_days(int y, int m, int d, size_t count, size_t first = 0);

// `body` run with the seam following `plan`, its two streams captured.
InProcessRun run_captured(const FaultPlan &plan,
                          const std::function<int(FILE *out, FILE *err)> &body);

// `count` records of consecutive real calendar days from the given date,
// with two-digit years and no indices set.
std::vector<DayRecord> calendar_days(int year, int month, int day, size_t count);
