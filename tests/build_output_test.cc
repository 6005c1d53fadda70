// build's new database through the seam, with faults in each of its calls:
// whatever fails before the new file is in place, OUT is as it was, no new
// file is left beside it, and the failure is told as "quellar-db: OUT:
// reason" with status 1; a failed sync of the directory afterwards is told
// as well, with the new file kept at OUT; a short or interrupted call
// changes nothing at all.
#include "build/build_output.h"
#include "db_exit.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds `records` at `out` with --force, as build does, through the seam
// following `plan`.
InProcessRun build_with(const FaultPlan &plan, const std::string &out,
                        const std::vector<DayRecord> &records) {
    return run_captured(plan, [&](SysCalls &calls, FILE *, FILE *err) {
        Target target;
        if (!may_write(calls, StandardStreams{}, out.c_str(), {}, true, target, err))
            return static_cast<int>(kDbExitFailure);
        size_t next = 0;
        return write_database(
            calls, out.c_str(), target,
            [&](DayRecord &r) {
                if (next == records.size())
                    return false;
                r = records[next++];
                return true;
            },
            err);
    });
}

} // namespace

TEST(BuildOutput, FaultsLeaveOutAsItWasAndNoFileBehind) {
    // Three writes: two whole batches of records and a short third.
    const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 300);
    const Bytes built = cat_records(records), old_bytes = "an old database";
    // "create" is the creation the case makes: without a name, or with one
    // where the platform makes no file without a name.
    enum Kind { fail, short_then_fail, every_one_short, interrupt };
    struct Case {
        const char *name;
        const char *call;
        Kind kind;
        long nth;
        int err; // 0: the build succeeds, with every byte
    } cases[] = {
        {"OUT cannot be looked at", "lstat", fail, 1, EACCES},
        {"the new file cannot be made", "create", fail, 1, EACCES},
        {"no space at the first write", "pwrite", fail, 1, ENOSPC},
        {"no space at the last write", "pwrite", fail, 3, ENOSPC},
        {"an I/O error in a write", "pwrite", fail, 2, EIO},
        {"a short write, then no space", "pwrite", short_then_fail, 2, ENOSPC},
        {"every write short", "pwrite", every_one_short, 1, 0},
        {"an interrupted write", "pwrite", interrupt, 2, 0},
        {"the sync fails", "fsync", fail, 1, EIO},
        {"the rename fails", "put_in_place", fail, 1, EACCES},
        {"an I/O error in the rename", "put_in_place", fail, 1, EIO},
        {"a file appears at OUT meanwhile", "put_in_place", fail, 1, EEXIST},
        {"an interrupted rename", "put_in_place", interrupt, 1, 0},
    };
    for (const Case &c : cases)
        for (bool named : {false, true})
            for (bool replacing : {false, true}) {
                std::string tag = std::string(c.name) + (named ? ", named" : ", unnamed") +
                                  (replacing ? ", replacing OUT" : ", new OUT");
                SCOPED_TRACE(tag);
                TempDir sub;
                const std::string out = sub.file("out.dat");
                if (replacing)
                    write_file(out, old_bytes);
                const std::vector<std::string> before = entries_of(sub.path());

                const char *call = strcmp(c.call, "create") != 0 ? c.call
                                   : named                       ? "create_named"
                                                                 : "create_unnamed";
                FaultPlan plan =
                    c.kind == fail              ? FaultPlan::fail(call, c.nth, c.err)
                    : c.kind == short_then_fail ? FaultPlan::shorten(call, c.nth).then_fail(c.err)
                    : c.kind == every_one_short ? FaultPlan::shorten(call, c.nth).onward()
                                                : FaultPlan::interrupt(call, c.nth);
                InProcessRun r = build_with(named ? plan.named_only() : plan, out, records);
                EXPECT_EQ("", r.out);
                if (c.err == 0) {
                    EXPECT_EQ(kDbExitOk, r.status);
                    EXPECT_EQ("", r.err);
                    EXPECT_TRUE(built == read_file(out)) << "the database differs";
                    std::vector<std::string> now = before;
                    if (!replacing)
                        now.push_back("out.dat");
                    EXPECT_EQ(now, entries_of(sub.path()));
                    continue;
                }
                EXPECT_EQ(kDbExitFailure, r.status);
                std::string reason = c.err == EEXIST
                                         ? "a file appeared there meanwhile; not replaced"
                                         : strerror(c.err);
                EXPECT_EQ("quellar-db: " + out + ": " + reason + "\n", r.err);
                EXPECT_EQ(before, entries_of(sub.path()));
                if (replacing) {
                    EXPECT_EQ(old_bytes, read_file(out));
                }
            }
}

// Once the new file is in place, OUT is that file: a directory that cannot
// be synced then is told, with status 1, but takes nothing back, and an
// interrupted sync is done again.
TEST(BuildOutput, AnUnsyncedDirectoryIsToldWithTheNewFileInPlace) {
    const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 10);
    const Bytes built = cat_records(records);
    struct Case {
        const char *name;
        FaultPlan plan;
        int err; // 0: the build succeeds
    } cases[] = {
        {"an I/O error", FaultPlan::fail("sync_directory", 1, EIO), EIO},
        {"no space", FaultPlan::fail("sync_directory", 1, ENOSPC), ENOSPC},
        {"interrupted", FaultPlan::interrupt("sync_directory", 1), 0},
    };
    for (const Case &c : cases)
        for (bool named : {false, true})
            for (bool replacing : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (named ? ", named" : ", unnamed") +
                             (replacing ? ", replacing OUT" : ", new OUT"));
                TempDir dir;
                const std::string out = dir.file("out.dat");
                if (replacing)
                    write_file(out, "an old database");
                InProcessRun r = build_with(named ? c.plan.named_only() : c.plan, out, records);
                EXPECT_EQ("", r.out);
                if (c.err == 0) {
                    EXPECT_EQ(kDbExitOk, r.status);
                    EXPECT_EQ("", r.err);
                } else {
                    EXPECT_EQ(kDbExitFailure, r.status);
                    EXPECT_EQ("quellar-db: " + out + ": in place, but may not be on the disk: " +
                                  strerror(c.err) + "\n",
                              r.err);
                }
                EXPECT_TRUE(built == read_file(out)) << "the database differs";
                EXPECT_EQ(std::vector<std::string>{"out.dat"}, entries_of(dir.path()));
            }
}

// The directory is synced once the new file is in place, as the last call.
TEST(BuildOutput, TheDirectoryIsSyncedAfterThePutInPlace) {
    TempDir dir;
    InProcessRun r = build_with(FaultPlan::count(FaultPlan::any), dir.file("out.dat"),
                                calendar_days(2000, 1, 1, 3));
    EXPECT_EQ(kDbExitOk, r.status);
    std::vector<std::string> calls(FaultInjection::trace().begin(), FaultInjection::trace().end());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ("sync_directory", calls.back());
    // Between them only the put in place's own steps.
    auto put = std::find(calls.begin(), calls.end(), "put_in_place");
    ASSERT_NE(calls.end(), put);
    for (auto step = put + 1; step + 1 != calls.end(); ++step)
        EXPECT_TRUE(*step == "link_by_proc" || *step == "link_by_descriptor" ||
                    *step == "hard_link" || *step == "rename_file" || *step == "unlink_file" ||
                    *step == "lstat")
            << *step;
}

// A file that another program makes at OUT while build writes is kept, for
// both kinds of new file, and the new one goes.
TEST(BuildOutput, AFileThatAppearsMeanwhileIsKept) {
    const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 10);
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        TempDir dir;
        const std::string out = dir.file("out.dat");
        FaultPlan plan = FaultPlan::meanwhile([&](const char *call) {
            if (strcmp(call, "put_in_place") == 0)
                write_file(out, "another program's");
        });
        InProcessRun r = build_with(named ? plan.named_only() : plan, out, records);
        EXPECT_EQ(kDbExitFailure, r.status);
        EXPECT_EQ("quellar-db: " + out + ": a file appeared there meanwhile; not replaced\n",
                  r.err);
        EXPECT_EQ("another program's", read_file(out));
        EXPECT_EQ(std::vector<std::string>{"out.dat"}, entries_of(dir.path()));
    }
}

#ifndef _WIN32
// A symbolic link that another program puts at OUT while build writes,
// dangling or not, is kept, and so is the file it points to: a new OUT
// refuses anything there, and a replaced OUT is looked at again just before
// the rename. The new file goes, for both kinds of new file.
TEST(BuildOutput, ASymbolicLinkThatAppearsMeanwhileIsKept) {
    const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 10);
    for (bool replacing : {false, true})
        for (bool dangling : {false, true})
            for (bool named : {false, true}) {
                SCOPED_TRACE(std::string(replacing ? "replacing OUT" : "new OUT") +
                             (dangling ? ", dangling link" : ", link to a file") +
                             (named ? ", named" : ", unnamed"));
                TempDir dir;
                const std::string out = dir.file("out.dat"), target = dir.file("target.dat");
                if (replacing)
                    write_file(out, "an old database");
                if (!dangling)
                    write_file(target, "another program's");
                FaultPlan plan = FaultPlan::meanwhile([&](const char *call) {
                    if (strcmp(call, "put_in_place") == 0) {
                        remove(out.c_str());
                        ASSERT_EQ(0, symlink("target.dat", out.c_str()));
                    }
                });
                InProcessRun r = build_with(named ? plan.named_only() : plan, out, records);
                EXPECT_EQ(kDbExitFailure, r.status);
                EXPECT_EQ("quellar-db: " + out + ": a " + (replacing ? "symbolic link" : "file") +
                              " appeared there meanwhile; not replaced\n",
                          r.err);
                struct stat st;
                ASSERT_EQ(0, lstat(out.c_str(), &st));
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
                std::vector<std::string> left = {"out.dat"};
                if (!dangling) {
                    EXPECT_EQ("another program's", read_file(target));
                    left.push_back("target.dat");
                }
                EXPECT_EQ(left, entries_of(dir.path()));
            }
}

// Each way of putting the new file in place, failed at each of its steps
// through the seam: a failure leaves OUT as it was and no file beside it
// but one whose removal failed; a fallback that succeeds leaves the whole
// database at OUT. The unnamed file is linked at a new OUT through /proc,
// or through its descriptor should /proc have gone (ENOENT), and over an
// OUT it replaces is first linked at a temporary name and renamed; a named
// one is linked at a new OUT and its temporary name removed, or where the
// file system has no hard links (EPERM) renamed after one more look, and
// renamed over an OUT it replaces.
TEST(BuildOutput, EachWayOfPuttingInPlaceFailedAtEachStep) {
    const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 10);
    const Bytes built = cat_records(records), old_bytes = "an old database";
    struct Step {
        const char *call;
        long nth;
        int err;
    };
    struct Case {
        const char *name;
        bool named, replacing;
        std::vector<Step> steps;
        int err;           // 0: the build succeeds, with every byte
        bool left = false; // a temporary name whose removal failed is left
    } cases[] = {
        {"no link through /proc", false, false, {{"link_by_proc", 1, EIO}}, EIO},
        {"/proc gone, no link through the descriptor",
         false,
         false,
         {{"link_by_proc", 1, ENOENT}, {"link_by_descriptor", 1, EACCES}},
         EACCES},
        {"no temporary name through /proc", false, true, {{"link_by_proc", 1, EIO}}, EIO},
        {"/proc gone, no temporary name through the descriptor",
         false,
         true,
         {{"link_by_proc", 1, ENOENT}, {"link_by_descriptor", 1, EIO}},
         EIO},
        {"the rename over OUT fails", false, true, {{"rename_file", 1, EIO}}, EIO},
        {"the rename over OUT fails, and the removal",
         false,
         true,
         {{"rename_file", 1, EIO}, {"unlink_file", 1, EIO}},
         EIO,
         true},
        {"the link fails", true, false, {{"hard_link", 1, EIO}}, EIO},
        {"no hard links: renamed instead", true, false, {{"hard_link", 1, EPERM}}, 0},
        {"no hard links, and the rename fails",
         true,
         false,
         {{"hard_link", 1, EPERM}, {"rename_file", 1, EACCES}},
         EACCES},
        {"no hard links, and the last look fails: renamed",
         true,
         false,
         {{"hard_link", 1, EPERM}, {"lstat", 3, EIO}},
         0},
        {"the temporary name's removal fails", true, false, {{"unlink_file", 1, EIO}}, 0, true},
        {"the named rename over OUT fails", true, true, {{"rename_file", 1, EIO}}, EIO},
        {"the named rename over OUT fails, and the removal",
         true,
         true,
         {{"rename_file", 1, EIO}, {"unlink_file", 1, EIO}},
         EIO,
         true},
        {"the last look before the rename fails: renamed", true, true, {{"lstat", 3, EIO}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file("out.dat");
        if (c.replacing)
            write_file(out, old_bytes);
        FaultPlan plan = c.named ? FaultPlan::count(FaultPlan::any).named_only()
                                 : FaultPlan::count(FaultPlan::any);
        for (const Step &step : c.steps)
            plan = plan.and_fail(step.call, step.nth, step.err);
        InProcessRun r = build_with(plan, out, records);
        std::vector<std::string> left = entries_of(dir.path());
        size_t temps = static_cast<size_t>(
            std::count_if(left.begin(), left.end(), [](const std::string &name) {
                return name.rfind(".quellar-db-build-", 0) == 0;
            }));
        EXPECT_EQ(c.left ? 1u : 0u, temps);
        const std::vector<const char *> &made = FaultInjection::trace();
        for (const Step &step : c.steps)
            EXPECT_NE(made.end(),
                      std::find_if(made.begin(), made.end(),
                                   [&](const char *call) { return strcmp(call, step.call) == 0; }))
                << step.call << " was never called";
        bool out_there = std::find(left.begin(), left.end(), "out.dat") != left.end();
        // A temporary name left is told, with the reason its removal failed.
        std::string temp;
        for (const std::string &name : left)
            if (name.rfind(".quellar-db-build-", 0) == 0)
                temp = dir.file(name.c_str());
        if (c.err == 0) {
            EXPECT_EQ(c.left ? kDbExitFailure : kDbExitOk, r.status);
            EXPECT_EQ(c.left ? "quellar-db: " + out + ": in place, but its temporary name " + temp +
                                   " could not be removed: " + strerror(EIO) + "\n"
                             : "",
                      r.err);
            EXPECT_TRUE(built == read_file(out)) << "the database differs";
            continue;
        }
        EXPECT_EQ(kDbExitFailure, r.status);
        EXPECT_EQ("quellar-db: " + out + ": " + strerror(c.err) + "\n" +
                      (c.left ? "quellar-db: " + temp +
                                    ": the new file's temporary name could not be removed: " +
                                    strerror(EIO) + "\n"
                              : ""),
                  r.err);
        EXPECT_EQ(c.replacing, out_there);
        if (c.replacing) {
            EXPECT_EQ(old_bytes, read_file(out));
        }
    }
}

// A new file whose name cannot be removed is closed and left, and discard
// says so; an interrupted removal is made again.
TEST(BuildOutput, DiscardTellsANameItCouldNotRemove) {
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "failed");
        TempDir dir;
        FaultInjection faults(interrupted ? FaultPlan::interrupt("unlink_file", 1).named_only()
                                          : FaultPlan::fail("unlink_file", 1, EIO).named_only());
        NewFile made;
        ASSERT_LE(0, sys_create_beside(faults, dir.file("out.dat").c_str(), -1, made));
        const std::string temp = made.temp;
        errno = 0;
        EXPECT_EQ(interrupted ? 0 : -1, sys_discard(faults, made));
        if (!interrupted) {
            EXPECT_EQ(EIO, errno);
        }
        EXPECT_EQ(-1, made.fd);
        EXPECT_STREQ("", made.temp);
        EXPECT_EQ(interrupted ? std::vector<std::string>{}
                              : std::vector<std::string>{temp.substr(temp.rfind('/') + 1)},
                  entries_of(dir.path()));
    }
}

// A directory whose sync the system refuses, as procfs refuses every
// sync, is a failure of the platform's sync_directory, which build then
// tells; only a directory that cannot be opened is passed over.
TEST(BuildOutput, ADirectoryTheSystemCannotSyncIsAFailure) {
    struct stat st;
    if (stat("/proc/self", &st) != 0)
        GTEST_SKIP() << "needs /proc, a directory that cannot be synced";
    errno = 0;
    EXPECT_EQ(-1, platform_calls().sync_directory("/proc"));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(0, platform_calls().sync_directory("/no/such/directory"));
}

// A new OUT gets the permission bits any new file gets, 0666 less the
// umask, for both kinds of new file.
TEST(BuildOutput, ANewOutHasTheModeOfAnyNewFile) {
    const mode_t saved = umask(0);
    for (mode_t mask : {0000u, 0022u, 0027u, 0077u})
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + ", umask 0" +
                         std::to_string(mask >> 6 & 7) + std::to_string(mask >> 3 & 7) +
                         std::to_string(mask & 7));
            TempDir dir;
            const std::string out = dir.file("out.dat");
            umask(mask);
            InProcessRun r = build_with(named ? FaultPlan().named_only() : FaultPlan(), out,
                                        calendar_days(2000, 1, 1, 3));
            umask(0);
            EXPECT_EQ(kDbExitOk, r.status) << r.err;
            struct stat st;
            ASSERT_EQ(0, stat(out.c_str(), &st));
            EXPECT_EQ(0666u & ~mask, st.st_mode & 07777u) << std::oct << (st.st_mode & 07777u);
        }
    umask(saved);
}
#endif

// The directory a new file is made in, as the platform splits a path: the
// root for a file in the root, the working directory for a bare name.
TEST(BuildOutput, TheDirectoryOfOut) {
    const struct {
        const char *path, *dir;
    } cases[] = {
        {"/x.dat", "/"}, {"x.dat", "."}, {"/a/x.dat", "/a"}, {"a/b/x.dat", "a/b"}, {"a/x", "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char dir[NewFile::kMaxPath];
        ASSERT_TRUE(directory_of(c.path, dir));
        EXPECT_STREQ(c.dir, dir);
    }
}
