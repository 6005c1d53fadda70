// Helpers shared by the tests: fixture records and files, a fault-injecting
// system-call table, and a runner for the built binaries.
#pragma once

#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_io.h"
#include "db/sys.h"

#include <sys/types.h>

#include <cstddef>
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

// A fresh temporary directory, world-searchable, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // `name` in the directory, joined as the program joins BCAST and a name.
    std::string file(const std::string &name) const;

  private:
    std::string path_;
};

void write_file(const std::string &path, const Bytes &contents);
Bytes read_file(const std::string &path);
// The lines of `text`, without their newlines.
std::vector<std::string> lines_of(const std::string &text);
// The names in the directory `dir`, sorted, "." and ".." left out; none
// when it cannot be read.
std::vector<std::string> entries_of(const std::string &dir);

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
    // When not empty: standard output is this file, opened for writing and
    // never read back (`out` stays empty), such as /dev/full.
    std::string out_file;
};

inline RunOptions with_args(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    return o;
}

Outcome run_binary(const std::string &binary, const RunOptions &options);
// `body` run in a child process set up as `options` say (its streams,
// closed descriptors, working directory and limits; nothing else of them),
// which exits with its result.
Outcome run_in_child(const RunOptions &options, const std::function<int()> &body);
// A copy of `binary` in `dir`, mode 0755, for a run as another user, who
// may not reach the build folder: a checkout in a private directory (root's
// home) is searchable by its owner alone.
std::string reachable_copy(const TempDir &dir, const std::string &binary);
Outcome run_quellar_binary(const RunOptions &options);

// The text the run writes to standard error before anything else.
extern const char kBanner[];

// The standard output of a pass over `records` whole records that rewrites
// none: the opening text and one progress update per record.
std::string progress_text(size_t records);

// Which calls through the seam misbehave, and how. A plan watches the calls
// of one name ("open", "pread", "pwrite", "fstat", "fsync", "close",
// "stat", and for a new database "lstat", "create_unnamed", "create_named",
// "put_in_place", "sync_directory" and the steps of put_in_place and
// discard: "link_by_proc", "link_by_descriptor", "hard_link",
// "rename_file" and "unlink_file"), or every call (`any`), and counts them
// from 1. The default plan watches every call and changes none; discard
// itself is never watched, only the removal it makes.
class FaultPlan {
  public:
    static constexpr const char *any = "";

    FaultPlan() = default;
    // Counts the calls named `call` and changes none.
    static FaultPlan count(const char *call);
    // The `nth` call named `call` fails with `err`.
    static FaultPlan fail(const char *call, long nth, int err);
    // The `nth` call named `call` is interrupted by a signal (EINTR).
    static FaultPlan interrupt(const char *call, long nth);
    // The `nth` call named `call` moves half of what it was asked to.
    static FaultPlan shorten(const char *call, long nth);
    // Reads that overlap [begin, end) fail with EIO, as on a disk with a bad
    // stretch.
    static FaultPlan unreadable(off_t begin, off_t end);
    // Runs `hook` before every call, with the call's name: what another
    // process does to the file meanwhile. On Windows it also runs, as
    // "moving", inside put_in_place where a console event waits for the move
    // (NewFile::while_moving); "moving" is never counted.
    static FaultPlan meanwhile(std::function<void(const char *call)> hook);

    // The same plan, with `hook` run before every call as meanwhile's.
    FaultPlan and_meanwhile(std::function<void(const char *call)> hook) const;
    // The same fault for every watched call from the nth on.
    FaultPlan onward() const;
    // After a shortened call the next watched call fails with `err`, so
    // that a transfer stops part way.
    FaultPlan then_fail(int err) const;
    // The platform makes no file without a name, as on a file system that
    // refuses one: every create_unnamed fails with EOPNOTSUPP, uncounted.
    FaultPlan named_only() const;
    // Besides, the `nth` call named `call`, counted on its own, fails with
    // `err`: a second step failing after the first, so that a fallback can
    // be failed too.
    FaultPlan and_fail(const char *call, long nth, int err) const;
    // The errno that and_fail gives the call `name` now, which it counts;
    // 0 for none.
    int extra_failure(const char *name) const;
    bool refuses_unnamed() const { return named_only_; }

    // What the plan does to one call, for the seam that carries it out. A
    // refused call has errno set; a shortened one moves half.
    enum class Effect { none, refuse, shorten };
    bool watches(const char *call) const { return only_.empty() || only_ == call; }
    Effect effect(long nth) const;
    bool in_bad_stretch(off_t offset, size_t count) const {
        return offset < unreadable_end_ && offset + static_cast<off_t>(count) > unreadable_begin_;
    }
    void before(const char *call) const {
        if (hook_)
            hook_(call);
    }

  private:
    enum class Kind { none, fail, shorten, interrupt };
    FaultPlan(Kind kind, const char *call, long nth, int err = 0)
        : kind_(kind), nth_(nth), err_(err), only_(call) {}

    Kind kind_ = Kind::none;
    long nth_ = 0;
    bool onward_ = false;
    int err_ = 0;
    bool then_fail_ = false;
    bool named_only_ = false;
    std::string only_;
    std::function<void(const char *)> hook_;
    off_t unreadable_begin_ = 0, unreadable_end_ = 0;
    struct Extra {
        std::string call;
        long nth;
        int err;
    };
    std::vector<Extra> extras_;
    mutable std::vector<long> extra_counts_; // the calls of each name so far
};

// File calls that follow a FaultPlan on their way to the platform's own:
// the seam a test hands to the code it runs. While an object lives, its
// plan is the one every FaultInjection follows, test_calls() included, and
// its counts start afresh; once it is gone, the calls pass straight on.
class FaultInjection final : public ForwardingCalls {
  public:
    explicit FaultInjection(const FaultPlan &plan = {});
    ~FaultInjection();
    FaultInjection(const FaultInjection &) = delete;
    FaultInjection &operator=(const FaultInjection &) = delete;
    static long calls(); // calls counted so far under the current plan
    // The names of the calls counted, in order ("open", "pread", ...).
    static const std::vector<const char *> &trace();

    int open(const char *path, Access access) override;
    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override;
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override;
    int fstat(int fd, FileInfo &info) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int stat(const char *path, FileInfo &info) override;
    int lstat(const char *path, PathInfo &info) override;
    int create_unnamed(NewFile &made, int mode) override;
    int create_named(NewFile &made, int mode) override;
    int put_in_place(NewFile &made, const char *path, bool replace) override;
    int sync_directory(const char *dir) override;
    int link_by_proc(int fd, const char *path) override;
    int link_by_descriptor(int fd, const char *path) override;
    int hard_link(const char *from, const char *to) override;
    int rename_file(const char *from, const char *to) override;
    int unlink_file(const char *path) override;

  private:
    struct Passthrough {};
    explicit FaultInjection(Passthrough) : ForwardingCalls(platform_calls()), owns_plan_(false) {}
    bool owns_plan_ = true;
    friend SysCalls &test_calls();
};

// The calls the tests' handles use: the platform's, unless a FaultInjection
// lives, whose plan they then follow.
SysCalls &test_calls();

// A handle on `fd` through test_calls().
inline DayHandle plain_handle(int fd, BlockCache *cache = nullptr) {
    return DayHandle{&test_calls(), fd, cache};
}

// A cache on the heap, as the programs make it.
struct HeapCache {
    BlockCache *cache = BlockCache::make();
    ~HeapCache() { BlockCache::destroy(cache); }
    HeapCache() = default;
    HeapCache(const HeapCache &) = delete;
    HeapCache &operator=(const HeapCache &) = delete;
    BlockCache *operator->() const { return cache; }
    BlockCache &operator*() const { return *cache; }
};

// The whole run in this process on `dir`/datasets.dat, through `calls`
// (the platform's by default); standard output and error are captured.
struct InProcessRun {
    int status;
    std::string out, err;
};
// Calls `body` with two in-memory streams for its standard output and
// error; returns its result and what it wrote to each.
InProcessRun capture_output(const std::function<int(FILE *out, FILE *err)> &body);
// How the run reads the file: through the shared block cache, or one
// request per record (the reference the cached pass must match).
enum class Reads { cached, record_at_a_time };
InProcessRun run_in_process(const std::string &dir, const FaultPlan &plan = {},
                            Reads reads = Reads::cached);
// The run as quellar's main makes it, given the path, calls and reads.
int run_quellar_on(const char *path, SysCalls &calls, Reads reads, FILE *out, FILE *err);

// `body` run with the seam following `plan`, its two streams captured.
InProcessRun run_captured(const FaultPlan &plan,
                          const std::function<int(SysCalls &calls, FILE *out, FILE *err)> &body);

// A run in this process, and the file it left.
struct RanOnFile : InProcessRun {
    Bytes file;
};

// One call of a clean run made to fail: the `n`th of the run's calls, named
// `name`, failing with `err`, once or from there on for good.
struct FailedCall {
    size_t n;
    std::string name;
    int err;
    bool onward;
    FaultPlan plan() const;
    std::string tag() const; // "call 3 (pread, Input/output error, onward)"
};

// Each call of a clean run (its trace, in order) made to fail, in turn, with
// each of the errors `errors` gives for its name, once and then for good:
// `each` runs the code under test with the failure's plan and checks what
// it did. Returns the failures made.
long sweep_failing_calls(const std::vector<const char *> &calls,
                         const std::function<std::vector<int>(const std::string &name)> &errors,
                         const std::function<void(const FailedCall &)> &each);

// Each call of a clean run made short, then interrupted, in turn, and then
// every transfer short at once: `run` with each plan prints, reports and
// leaves exactly what the clean run does. The clean run's trace is the
// calls' order: call `run` with no plan first. Returns the runs made.
long expect_short_and_interrupted_calls_change_nothing(
    const RanOnFile &clean, std::vector<const char *> calls,
    const std::function<RanOnFile(const FaultPlan &)> &run);

// ---- the tests' calendar ----
// The proleptic Gregorian calendar, reckoned from month lengths alone so
// that no test leans on the builder it checks; a test checks it against the
// C library's timegm.

struct CivilDay {
    int year, month, day; // full year, 1..12, 1..31
    int day_of_year;      // 1..366
};

// `count` consecutive days from year-month-day.
std::vector<CivilDay> calendar(int year, int month, int day, size_t count);

// Days from 1970-01-01 to year-month-day, negative before it.
long day_number(int year, int month, int day);

// Records of `count` consecutive days from year-month-day, with two-digit
// years and no indices set.
std::vector<DayRecord> calendar_days(int year, int month, int day, size_t count);

// Sets the 27-day fields, the corrected values a record carries for its
// target day.
DayRecord with_27day(DayRecord r, const Kp8 &kp27, int ap27);

// calendar_days whose 27-day values differ from the indices of most of
// their targets, so that a pass rewrites most records; `first` numbers the
// first day in the pattern of values, so that a continuation follows on.
std::vector<DayRecord> corrected_days(int year, int month, int day, size_t count, size_t first = 0);

// A file of three blocks of the block cache (the last read short) over
// 1990, whose first block holds the year out of order: days 1-50 and
// 52-126 of corrected_days, then day 51; after a gap, days 140-365. Day 126,
// the year's largest in that block, is not its last. The searches for days
// 114-126, named by days 140-152 and started at day 100 (the last target
// met before the gap), meet them in the first block: one record at a time,
// and so through the cache too, 311 records are rewritten.
std::vector<DayRecord> year_out_of_order_in_a_block();

// ---- GFZ's daily file, as the tests write it ----

// A Kp in tenths as GFZ writes it: 23 is 2.333, 27 is 2.667.
std::string gfz_kp(int tenths);

// One day line of GFZ's daily file, 158 columns, each field right-aligned
// in its columns and the fields parted by blanks: the date (YYYY MM DD) in
// 1-10, the days since 1932 in 12-16, their midday in 18-24, the Bartels
// rotation and day in 26-29 and 31-32, the eight Kp in 34-39, 41-46, ...
// 83-88, the eight ap in 90-93, ... 125-128, Ap in 131-134, SN in 136-138,
// F10.7 observed and adjusted in 140-147 and 149-156, and D in 158 (0
// preliminary, 1 or 2 definitive).
std::string gfz_line(const std::string &date, const std::vector<std::string> &kp,
                     const std::string &ap, char definitive = '2');

// The 40 '#' lines before the day lines.
std::string gfz_header();
