// quellar-db's build and check run as its main runs them, in a process of
// their own, with every call through the seam made to fail, come back
// short or be interrupted, in turn, as the pass's own sweep does. build
// leaves OUT as it was or complete, and no file beside it unless the call
// that would have removed it failed; check never says "nothing found"
// after a call failed.
#include "quellar_db.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The names in a trace written one a line; `names` keeps them, `calls`
// points into it, as the sweeps take a trace.
struct Trace {
    std::vector<std::string> names;
    std::vector<const char *> calls;
};

Trace read_trace(const std::string &path) {
    Trace t;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);)
        t.names.push_back(line);
    for (const std::string &name : t.names)
        t.calls.push_back(name.c_str());
    return t;
}

// What a command leaves in `dir`: the bytes of `name` there, or a mark
// that it is absent, and the names in the directory.
Bytes what_is_left(const TempDir &dir, const std::string &name) {
    Bytes left;
    std::vector<std::string> names = entries_of(dir.path());
    bool there = false;
    for (const std::string &n : names) {
        there |= n == name;
        left += n + "\n";
    }
    return left + "--\n" + (there ? read_file(dir.file(name)) : "(absent)");
}

// quellar-db `args` run as its main runs them, through the seam following
// `plan`, in a child process; its calls are written to `trace_path`, and
// `file` holds what it left in `dir` of `name`.
RanOnFile run_db(const std::vector<std::string> &args, const FaultPlan &plan,
                 const std::string &trace_path, const TempDir &dir, const std::string &name) {
    Outcome o = run_in_child(RunOptions{}, [&] {
        std::vector<std::string> words = {"quellar-db"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int status;
        {
            FaultInjection faults(plan);
            status = run_quellar_db(faults, static_cast<int>(words.size()), argv.data());
        }
        std::ofstream trace(trace_path);
        for (const char *call : FaultInjection::trace())
            trace << call << "\n";
        return status;
    });
    RanOnFile r;
    r.status = o.status;
    r.out = o.out;
    r.err = o.err;
    r.file = what_is_left(dir, name);
    return r;
}

// Whether the call of a run that failed (as `failed` says) and whose calls
// were `trace` failed a removal: the nth, or with onward any after it.
bool a_removal_failed(const FailedCall &failed, const Trace &trace) {
    for (size_t i = failed.n - 1; i < trace.names.size(); ++i) {
        if (trace.names[i] == "unlink_file")
            return true;
        if (!failed.onward)
            break;
    }
    return false;
}

size_t temporary_names(const Bytes &left) {
    size_t count = 0;
    for (size_t at = 0; (at = left.find(".quellar-db-build-", at)) != Bytes::npos; ++at)
        ++count;
    return count;
}

std::vector<int> transfer_errors(const std::string &name) {
    return name == "pwrite" ? std::vector<int>{EIO, ENOSPC} : std::vector<int>{EIO};
}

} // namespace

TEST(DbFaultsLong, BuildLeavesOutOldOrCompleteAndNothingBehind) {
    for (bool named : {false, true})
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") +
                         (replacing ? ", replacing OUT" : ", new OUT"));
            TempDir work, dir;
            const std::string trace_path = work.file("trace"), out = dir.file("out.dat");
            const std::vector<std::string> args = {"build",      "--force", "--synthetic", "--from",
                                                   "1990-01-01", "--to",    "1990-09-30",  out};
            const Bytes old_bytes = "an old database";
            auto run = [&](const FaultPlan &plan) {
                for (const std::string &name : entries_of(dir.path()))
                    remove(dir.file(name).c_str());
                if (replacing)
                    write_file(out, old_bytes);
                const Bytes before = what_is_left(dir, "out.dat");
                RanOnFile r =
                    run_db(args, named ? plan.named_only() : plan, trace_path, dir, "out.dat");
                r.out += "\n(before)\n" + before; // the old state, for the checks
                return r;
            };
            const RanOnFile clean = run(FaultPlan());
            ASSERT_EQ(0, clean.status) << clean.err;
            const Trace trace = read_trace(trace_path);
            const Bytes complete = clean.file,
                        old_state = clean.out.substr(clean.out.find("\n(before)\n") + 10);
            ASSERT_NE(complete, old_state);

            long failures =
                sweep_failing_calls(trace.calls, transfer_errors, [&](const FailedCall &failed) {
                    RanOnFile r = run(failed.plan());
                    const Trace made = read_trace(trace_path);
                    const bool leftover_allowed = a_removal_failed(failed, made);
                    size_t temps = temporary_names(r.file);
                    EXPECT_LE(temps, leftover_allowed ? 1u : 0u) << r.file;
                    Bytes left = r.file;
                    if (temps == 1) {
                        // The name that could not be removed, left out of the
                        // comparison.
                        size_t at = left.find(".quellar-db-build-");
                        left.erase(at, left.find('\n', at) + 1 - at);
                    }
                    if (r.status == 0) {
                        EXPECT_EQ(complete, left) << "a build told as done is not complete";
                        return;
                    }
                    EXPECT_EQ(1, r.status);
                    EXPECT_EQ(0u, r.err.find("quellar-db: ")) << r.err;
                    EXPECT_TRUE(left == old_state || left == complete) << left.substr(0, 200);
                    // A complete OUT with a failure: its entry may not be on
                    // the disk, or a second name of it is left, and told.
                    if (left == complete) {
                        EXPECT_TRUE(r.err.find("in place, but may not be on the disk") !=
                                        std::string::npos ||
                                    (temps == 1 && r.err.find("in place, but its temporary name") !=
                                                       std::string::npos))
                            << r.err;
                    }
                    if (temps == 1) {
                        EXPECT_NE(std::string::npos, r.err.find("could not be removed")) << r.err;
                    }
                });
            EXPECT_GT(failures, 0);
            expect_short_and_interrupted_calls_change_nothing(clean, trace.calls, run);
        }
}

TEST(DbFaultsLong, CheckNeverFindsNothingAfterAFailedCall) {
    TempDir work, dir;
    const std::string trace_path = work.file("trace"), db = dir.file("datasets.dat");
    // Three blocks of the cache, the last one short, each day's 27-day
    // values those of its target.
    std::vector<DayRecord> days = calendar_days(1991, 11, 1, 600);
    write_file(db, cat_records(days));
    auto run = [&](const FaultPlan &plan) {
        return run_db({"check", db}, plan, trace_path, dir, "datasets.dat");
    };
    const RanOnFile clean = run(FaultPlan());
    ASSERT_EQ(0, clean.status) << clean.err;
    ASSERT_NE(std::string::npos, clean.out.find("nothing found")) << clean.out;
    const Trace trace = read_trace(trace_path);
    long recovered = 0;
    sweep_failing_calls(trace.calls, transfer_errors, [&](const FailedCall &failed) {
        RanOnFile r = run(failed.plan());
        EXPECT_EQ(clean.file, r.file) << "check changed the file";
        if (r.err.empty() && r.status == 0) {
            // Read again and found whole: the clean run exactly.
            EXPECT_EQ(clean.out, r.out);
            ++recovered;
            return;
        }
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string::npos, r.out.find("nothing found")) << r.out;
        EXPECT_EQ(0u, r.err.find("quellar-db: " + db + ": ")) << r.err;
    });
    expect_short_and_interrupted_calls_change_nothing(clean, trace.calls, run);
    printf("check: %zu calls, %ld failures recovered\n", trace.calls.size(), recovered);
}
