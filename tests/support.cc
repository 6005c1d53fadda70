/*
 * Builds day records and files for tests, makes system calls fail on a plan, and runs the program
 * in-process with its output captured. A FaultPlan says which call is disturbed and how;
 * constructing a FaultInjection copies it into statics, and an intercepted call then asks effect()
 * what to do before going to the platform's real calls. Because plan and counters are shared
 * statics, one FaultInjection with a plan may live at a time; the counters outlast it, so a test
 * can read them after the run. The calendar part produces consecutive days that become records,
 * and the last functions repeat a run with one call after another disturbed.
 */
#include "support.h"
#include "app/data_path.h"
#include "app/run.h"
#include "db/record_format.h"
#include "db/sys.h"

#include "platform.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

using namespace record_format;

DayRecord make_day(int y, int m, int d, int doy, Kp8 kp, int ap, Kp8 kp27, int ap27) {
    DayRecord r;
    // The filler is laid down first and the real fields overwrite it, so a stray write elsewhere
    // shows up as a changed byte. For day 1, bytes 0 and 1 are 13 and 20.
    for (size_t i = 0; i < kRecordSize; ++i)
        r.bytes[i] = static_cast<unsigned char>((i * 7 + static_cast<size_t>(doy) * 13) & 0xFF);
    r.bytes[8] = 10;
    r.bytes[100] = 13;
    r.bytes[400] = 26;
    put_i16(r, kDayOfYear, static_cast<int16_t>(doy));
    put_i16(r, kMonth, static_cast<int16_t>(m));
    put_i16(r, kDay, static_cast<int16_t>(d));
    put_i16(r, kYear, static_cast<int16_t>(y));
    for (size_t i = 0; i < kKpCount; ++i)
        set_planetary_kp(r, i, kp.v[i]);
    set_planetary_ap(r, static_cast<int16_t>(ap));
    return with_27day(r, kp27, ap27);
}

Bytes image(const DayRecord &r) {
    return Bytes(reinterpret_cast<const char *>(r.bytes), sizeof r.bytes);
}

Bytes cat_records(const std::vector<DayRecord> &records) {
    Bytes all;
    for (const DayRecord &r : records)
        all += image(r);
    return all;
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
    remove_tree(path_);
}

std::string TempDir::file(const std::string &name) const {
    return path_ + kExpectedSeparator + name;
}

std::vector<std::string> entries_of(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened looks the same to the caller as an empty one.
    if (d == nullptr)
        return names;
    for (dirent *e; (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order, so the names are sorted to make them comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const std::string &path, const Bytes &contents) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened puts nothing into the stream, so the result is then an empty
    // string.
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::vector<size_t> differing_bytes(const Bytes &a, const Bytes &b) {
    std::vector<size_t> at;
    // Positions past the end of the shorter input count as differing: sizes 3 and 5 always report
    // 3 and 4.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            at.push_back(i);
    return at;
}

// Compared a stretch at a time, so that a check after every step of a
// long test stays cheap.
bool only_corrected_fields_differ(const Bytes &before, const Bytes &after) {
    if (before.size() != after.size())
        return false;
    // Integer division cuts off a partial last record. With records of 518 bytes, 1100 bytes give
    // 1036 here, and the 64 left over must match exactly.
    size_t whole = before.size() / kRecordSize * kRecordSize;
    // Within a record, only the bytes from kCorrectedBegin up to but not including kCorrectedEnd
    // may differ.
    for (size_t at = 0; at < whole; at += kRecordSize)
        if (before.compare(at, kCorrectedBegin, after, at, kCorrectedBegin) != 0 ||
            before.compare(at + kCorrectedEnd, kRecordSize - kCorrectedEnd, after,
                           at + kCorrectedEnd, kRecordSize - kCorrectedEnd) != 0)
            return false;
    return before.compare(whole, std::string::npos, after, whole, std::string::npos) == 0;
}

const char kBanner[] =
    "QUELLAR 1.00 - written by the quellar developers, free to use and share\n"
    "               Updates all of the Planetary A/K-indices based on the corrected\n"
    "               26-27 day values (\"27DAY-AP\" & \"27DAY-KP\" VELM acronyms).\n\n";

std::string progress_text(size_t records) {
    std::string s = "Percent Complete :   0%...";
    // Seven backspaces take back the seven characters of the previous field: three for the number,
    // then the percent sign and three dots. With 40 records, the first step prints 100 / 40 = 2.
    // Zero records leave just the opening text.
    for (size_t k = 1; k <= records; ++k) {
        char field[16];
        snprintf(field, sizeof field, "%3zu%%...", k * 100 / records);
        s += "\b\b\b\b\b\b\b";
        s += field;
    }
    return s;
}

// ---- fault injection ----

FaultPlan FaultPlan::count(const char *call) {
    return FaultPlan(Kind::none, call, 0);
}

FaultPlan FaultPlan::fail(const char *call, long nth, int err) {
    return FaultPlan(Kind::fail, call, nth, err);
}

FaultPlan FaultPlan::interrupt(const char *call, long nth) {
    return FaultPlan(Kind::interrupt, call, nth);
}

FaultPlan FaultPlan::shorten(const char *call, long nth) {
    return FaultPlan(Kind::shorten, call, nth);
}

FaultPlan FaultPlan::unreadable(off_t begin, off_t end) {
    FaultPlan p;
    p.unreadable_begin_ = begin;
    p.unreadable_end_ = end;
    return p;
}

FaultPlan FaultPlan::meanwhile(std::function<void(const char *)> hook) {
    return FaultPlan().and_meanwhile(std::move(hook));
}

FaultPlan FaultPlan::and_meanwhile(std::function<void(const char *)> hook) const {
    // The modifiers work on a copy and return it, so they can be chained and the plan they start
    // from stays as it was.
    FaultPlan p = *this;
    p.hook_ = std::move(hook);
    return p;
}

FaultPlan FaultPlan::onward() const {
    FaultPlan p = *this;
    p.onward_ = true;
    return p;
}

FaultPlan FaultPlan::then_fail(int err) const {
    FaultPlan p = *this;
    p.then_fail_ = true;
    p.err_ = err;
    return p;
}

FaultPlan FaultPlan::named_only() const {
    FaultPlan p = *this;
    p.named_only_ = true;
    return p;
}

FaultPlan FaultPlan::and_fail(const char *call, long nth, int err) const {
    FaultPlan p = *this;
    p.extras_.push_back({call, nth, err});
    p.extra_counts_.push_back(0);
    return p;
}

int FaultPlan::extra_failure(const char *name) const {
    // An extra advances its own count only when its call matches. A hit returns at once, so extras
    // later in the list do not count that call.
    for (size_t i = 0; i < extras_.size(); ++i)
        if (extras_[i].call == name && ++extra_counts_[i] == extras_[i].nth)
            return extras_[i].err;
    return 0;
}

FaultPlan::Effect FaultPlan::effect(long nth) const {
    // Tested before onward_, so the follow-up failure wins over a repeated effect. With
    // shorten("pwrite", 2).then_fail(EIO), call 2 transfers half and call 3 fails with EIO. errno
    // is set here, so a wrapper that is told to refuse need only return -1.
    if (then_fail_ && nth == nth_ + 1) {
        errno = err_;
        return Effect::refuse;
    }
    bool hit = onward_ ? nth >= nth_ : nth == nth_;
    if (!hit)
        return Effect::none;
    switch (kind_) {
    case Kind::none:
        return Effect::none;
    case Kind::shorten:
        return Effect::shorten;
    case Kind::fail:
        errno = err_;
        return Effect::refuse;
    case Kind::interrupt:
        errno = EINTR;
        return Effect::refuse;
    }
    return Effect::none;
}

static FaultPlan plan;
static bool planned = false; // a FaultInjection lives
// Counts the watched calls since the last FaultInjection was constructed. Its destructor leaves
// this and the names alone.
static long counted;
static std::vector<const char *> counted_names;

using Effect = FaultPlan::Effect;

// Counts the call when the plan watches it, and asks the plan what it does.
static Effect effect(const char *name) {
    if (!planned)
        return Effect::none;
    // The hook runs before each call, watched or not, and before the call can be refused.
    plan.before(name);
    Effect e = Effect::none;
    if (plan.watches(name)) {
        ++counted;
        counted_names.push_back(name);
        e = plan.effect(counted);
    }
    // Asked even when the main plan has already refused, so that the extras' counts stay in step.
    // If both fail the call, this errno is the one the caller sees.
    if (int err = plan.extra_failure(name)) {
        errno = err;
        return Effect::refuse;
    }
    return e;
}

static SysCalls &real() {
    return platform_calls();
}

FaultInjection::FaultInjection(const FaultPlan &p) : ForwardingCalls(real()) {
    plan = p;
    planned = true;
    counted = 0;
    counted_names.clear();
}

FaultInjection::~FaultInjection() {
    // An object that does not own the plan must not clear one that another object has set.
    if (!owns_plan_)
        return;
    plan = FaultPlan();
    planned = false;
}

SysCalls &test_calls() {
    // Its methods consult the same statics, so calls made through this object while a plan is
    // active are counted and disturbed as well.
    static FaultInjection calls{FaultInjection::Passthrough{}};
    return calls;
}

int FaultInjection::open(const char *path, Access access) {
    return effect("open") == Effect::refuse ? -1 : real().open(path, access);
}

ssize_t FaultInjection::pread(int fd, void *buf, size_t n, off_t offset) {
    Effect e = effect("pread");
    // Comes after effect(), so a read in the bad stretch is still counted, and its EIO replaces
    // whatever the plan chose.
    if (plan.in_bad_stretch(offset, n)) {
        errno = EIO;
        return -1;
    }
    switch (e) {
    case Effect::refuse:
        return -1;
    case Effect::shorten:
        // A request of 518 bytes becomes 259. One byte is passed on whole, because half of it
        // would be zero, which a reader takes for end of file.
        return real().pread(fd, buf, n > 1 ? n / 2 : n, offset);
    case Effect::none:
        break;
    }
    return real().pread(fd, buf, n, offset);
}

ssize_t FaultInjection::pwrite(int fd, const void *buf, size_t n, off_t offset) {
    switch (effect("pwrite")) {
    case Effect::refuse:
        return -1;
    case Effect::shorten:
        // Half of the bytes really reach the file, so the caller has to go on from the returned
        // count.
        return real().pwrite(fd, buf, n > 1 ? n / 2 : n, offset);
    case Effect::none:
        break;
    }
    return real().pwrite(fd, buf, n, offset);
}

int FaultInjection::fstat(int fd, FileInfo &info) {
    return effect("fstat") == Effect::refuse ? -1 : real().fstat(fd, info);
}

int FaultInjection::fsync(int fd) {
    return effect("fsync") == Effect::refuse ? -1 : real().fsync(fd);
}

// A failed or interrupted close still releases the descriptor, as Linux does.
int FaultInjection::close(int fd) {
    if (effect("close") == Effect::refuse) {
        // The real close may change errno, and the caller must see the planned error.
        int saved_errno = errno;
        real().close(fd);
        errno = saved_errno;
        return -1;
    }
    return real().close(fd);
}

int FaultInjection::stat(const char *path, FileInfo &info) {
    return effect("stat") == Effect::refuse ? -1 : real().stat(path, info);
}

int FaultInjection::lstat(const char *path, PathInfo &info) {
    return effect("lstat") == Effect::refuse ? -1 : real().lstat(path, info);
}

int FaultInjection::create_unnamed(NewFile &made, int mode) {
    // Returns before effect(), so this refusal is neither counted nor announced to the hook.
    if (planned && plan.refuses_unnamed()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return effect("create_unnamed") == Effect::refuse ? -1 : real().create_unnamed(made, mode);
}

int FaultInjection::create_named(NewFile &made, int mode) {
    return effect("create_named") == Effect::refuse ? -1 : real().create_named(made, mode);
}

// A refused put_in_place leaves the new file where it was, as a failed
// rename does, for discard to remove.
int FaultInjection::put_in_place(NewFile &made, const char *path, bool replace) {
    if (effect("put_in_place") == Effect::refuse)
        return -1;
    // Lets a test's hook act in the middle of the move. "moving" goes straight to the hook, so it
    // appears in no count or trace. The plan is looked up when the callback runs, not now.
    made.while_moving = [] {
        if (planned)
            plan.before("moving");
    };
    return real().put_in_place(made, path, replace);
}

int FaultInjection::sync_directory(const char *dir) {
    return effect("sync_directory") == Effect::refuse ? -1 : real().sync_directory(dir);
}

int FaultInjection::link_by_proc(int fd, const char *path) {
    return effect("link_by_proc") == Effect::refuse ? -1 : real().link_by_proc(fd, path);
}

int FaultInjection::link_by_descriptor(int fd, const char *path) {
    return effect("link_by_descriptor") == Effect::refuse ? -1
                                                          : real().link_by_descriptor(fd, path);
}

int FaultInjection::hard_link(const char *from, const char *to) {
    return effect("hard_link") == Effect::refuse ? -1 : real().hard_link(from, to);
}

int FaultInjection::rename_file(const char *from, const char *to) {
    return effect("rename_file") == Effect::refuse ? -1 : real().rename_file(from, to);
}

int FaultInjection::unlink_file(const char *path) {
    return effect("unlink_file") == Effect::refuse ? -1 : real().unlink_file(path);
}

long FaultInjection::calls() {
    return counted;
}

const std::vector<const char *> &FaultInjection::trace() {
    return counted_names;
}

InProcessRun capture_output(const std::function<int(FILE *out, FILE *err)> &body) {
    CapturedStream out, err;
    InProcessRun r;
    r.status = body(out.file(), err.file());
    // Taken only after body has returned, when nothing more will be written to either stream.
    r.out = out.take();
    r.err = err.take();
    return r;
}

InProcessRun run_captured(const FaultPlan &faults_to_inject,
                          const std::function<int(SysCalls &calls, FILE *out, FILE *err)> &body) {
    return capture_output([&](FILE *out, FILE *err) {
        // Lives just as long as body, so the plan is cleared before the captured output is
        // collected.
        FaultInjection faults(faults_to_inject);
        return body(faults, out, err);
    });
}

int run_quellar_on(const char *path, SysCalls &calls, Reads reads, FILE *out, FILE *err) {
    HeapCache cache;
    PassInputs in;
    in.path = path;
    in.calls = &calls;
    // A null cache selects reading one record at a time. The cache object is made either way and
    // must outlive the run.
    in.cache = reads == Reads::cached ? cache.cache : nullptr;
    in.console = {out, false};
    return run_quellar(in, err);
}

InProcessRun run_in_process(const std::string &dir, const FaultPlan &faults_to_inject,
                            Reads reads) {
    // Stays in this frame until the run is over, since path may point into it.
    char buffer[kPathBufferSize];
    const char *path = make_data_path(dir.c_str(), kDataFileName, buffer);
    return run_captured(faults_to_inject, [&](SysCalls &calls, FILE *out, FILE *err) {
        return run_quellar_on(path, calls, reads, out, err);
    });
}

// ---- the tests' calendar ----

static bool leap(int y) {
    // 1992 and 2000 are leap years, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

static int month_length(int y, int m) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lengths[m - 1] + (m == 2 && leap(y));
}

static int day_of_year_of(int y, int m, int d) {
    // For 2 March 1992 this adds 31 and 29 to 2, giving 62.
    int doy = d;
    for (int mm = 1; mm < m; ++mm)
        doy += month_length(y, mm);
    return doy;
}

long day_number(int y, int m, int d) {
    // Days counted from 1970/01/01, which is 0. At most one of the two loops runs: 1971/01/01
    // gives 365, and 1969/12/31 gives 364 - 365 = -1.
    long n = day_of_year_of(y, m, d) - 1;
    for (int yy = 1970; yy < y; ++yy)
        n += 365 + leap(yy);
    for (int yy = y; yy < 1970; ++yy)
        n -= 365 + leap(yy);
    return n;
}

std::vector<CivilDay> calendar(int y, int m, int d, size_t count) {
    std::vector<CivilDay> out;
    CivilDay c = {y, m, d, day_of_year_of(y, m, d)};
    while (out.size() < count) {
        out.push_back(c);
        // Raised before the carry is worked out, so a new year has to set it back to 1: after
        // 1992/12/31 it is briefly 367.
        ++c.day_of_year;
        if (++c.day > month_length(c.year, c.month)) {
            c.day = 1;
            if (++c.month > 12) {
                c.month = 1;
                ++c.year;
                c.day_of_year = 1;
            }
        }
    }
    return out;
}

std::vector<DayRecord> calendar_days(int y, int m, int d, size_t count) {
    std::vector<DayRecord> out;
    for (const CivilDay &c : calendar(y, m, d, count))
        out.push_back(make_day(c.year % 100, c.month, c.day, c.day_of_year));
    return out;
}

DayRecord with_27day(DayRecord r, const Kp8 &kp27, int ap27) {
    for (size_t i = 0; i < kKpCount; ++i)
        put_i16(r, kKp27Day + 2 * i, kp27.v[i]);
    put_i16(r, kAp27Day, static_cast<int16_t>(ap27));
    return r;
}

std::vector<DayRecord> corrected_days(int y, int m, int d, size_t count, size_t first) {
    std::vector<DayRecord> days = calendar_days(y, m, d, count);
    for (size_t j = 0; j < days.size(); ++j) {
        // Counting from first lets a later stretch continue the pattern of an earlier one. For k =
        // 7 the K values are 2, 5, 8 and so on up to 23, and the A value is 8; for k = 9 the A
        // value is 0.
        size_t k = first + j;
        Kp8 kp27;
        for (size_t i = 0; i < kKpCount; ++i)
            kp27.v[i] = static_cast<int16_t>(3 * i + k % 5);
        days[j] = with_27day(days[j], kp27, k % 9 == 0 ? 0 : static_cast<int>(1 + k % 40));
    }
    return days;
}

std::vector<DayRecord> year_out_of_order_in_a_block() {
    const std::vector<DayRecord> year = corrected_days(1990, 1, 1, 365);
    // The order is days 1-50, 52-126, 51, then 140-365, which makes 50 + 75 + 1 + 226 = 352
    // records. Day 51 lands at index 125, the last place in the first block of 126, after larger
    // days of its year.
    std::vector<DayRecord> days(year.begin(), year.begin() + 50);
    days.insert(days.end(), year.begin() + 51, year.begin() + 126);
    days.push_back(year[50]);
    days.insert(days.end(), year.begin() + 139, year.end());
    return days;
}

std::string gfz_kp(int tenths) {
    // Indexed by the last digit, which must be 0, 3 or 7: 20 gives 2.000, 23 gives 2.333 and 27
    // gives 2.667.
    static const char *thirds[] = {"000", "", "", "333", "", "", "", "667"};
    return std::to_string(tenths / 10) + "." + thirds[tenths % 10];
}

std::string gfz_line(const std::string &date, const std::vector<std::string> &kp,
                     const std::string &ap, char definitive) {
    std::string line(158, ' ');
    // Right-aligns text so that it ends in column last, counting from 1. The replaced stretch has
    // the length of the text, so the line stays 158 long; text must not be longer than last.
    auto put = [&](size_t last, const std::string &text) {
        line.replace(last - text.size(), text.size(), text);
    };
    put(10, date);
    put(32, "33262 33262.5 2598 16"); // days since 1932, their midday, Bartels
    // kp must hold at least eight values. They end in columns 39, 46 and so on up to 88.
    for (size_t i = 0; i < 8; ++i) {
        put(39 + 7 * i, kp[i]);
        put(93 + 5 * i, "12");
    }
    put(134, ap);
    put(156, "120    150.3    148.1");
    line[157] = definitive;
    return line + "\n";
}

std::string gfz_header() {
    std::string h;
    for (int i = 0; i < 40; ++i)
        h += "# header line " + std::to_string(i + 1) + "\n";
    return h;
}

FaultPlan FailedCall::plan() const {
    // n counts calls of every name from 1, so it matches a position in the trace of an undisturbed
    // run.
    FaultPlan p = FaultPlan::fail(FaultPlan::any, static_cast<long>(n), err);
    return onward ? p.onward() : p;
}

std::string FailedCall::tag() const {
    return "call " + std::to_string(n) + " (" + name + ", " + strerror(err) +
           (onward ? ", onward)" : ")");
}

long sweep_failing_calls(const std::vector<const char *> &calls,
                         const std::function<std::vector<int>(const std::string &name)> &errors,
                         const std::function<void(const FailedCall &)> &each) {
    long made = 0;
    // Two calls with three errors each make 12 runs, as each error is tried once and then onward.
    // calls is a reference: it must not be the live trace, which every new FaultInjection clears.
    for (size_t n = 1; n <= calls.size(); ++n)
        for (int err : errors(calls[n - 1]))
            for (bool onward : {false, true}) {
                FailedCall failed{n, calls[n - 1], err, onward};
                SCOPED_TRACE(failed.tag());
                each(failed);
                ++made;
            }
    return made;
}

long expect_short_and_interrupted_calls_change_nothing(
    const RanOnFile &clean, std::vector<const char *> calls,
    const std::function<RanOnFile(const FaultPlan &)> &run) {
    long injected = 0;
    for (size_t n = 1; n <= calls.size(); ++n)
        for (bool interrupt : {false, true}) {
            SCOPED_TRACE("call " + std::to_string(n) + " (" + calls[n - 1] +
                         (interrupt ? ", EINTR)" : ", short)"));
            long nth = static_cast<long>(n);
            // Shortening affects only pread and pwrite; other calls go through unchanged.
            RanOnFile r = run(interrupt ? FaultPlan::interrupt(FaultPlan::any, nth)
                                        : FaultPlan::shorten(FaultPlan::any, nth));
            ++injected;
            EXPECT_EQ(clean.status, r.status);
            EXPECT_EQ(clean.out, r.out);
            EXPECT_EQ(clean.err, r.err);
            EXPECT_EQ(clean.file, r.file);
            // One changed file ends the sweep early, and the count then covers only the runs made
            // so far.
            if (clean.file != r.file)
                return injected;
        }
    // Every transfer short at once: each comes back in halves until done.
    RanOnFile halves = run(FaultPlan::shorten(FaultPlan::any, 1).onward());
    EXPECT_EQ(clean.out, halves.out);
    EXPECT_EQ(clean.file, halves.file);
    // A full sweep of n calls returns 2n + 1.
    return injected + 1;
}
