// build's new database stopped by a signal in the middle of its writing, in
// a child process: a named temporary file (where the file system makes no
// unnamed one) is removed by every signal that ends the process and can be
// caught, and only a KILL leaves it; an unnamed one leaves nothing, KILL
// included. A signal that was ignored stays ignored.
#include "build/build_output.h"
#include "check/check.h"
#include "support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds records at `out` in a child, which sends itself `sig` once it has
// written a batch of them; `ignored` has it ignore the signal from the
// start, as under nohup. Returns the child's wait status.
int build_stopped_by(int sig, bool named, bool ignored, const std::string &out) {
    pid_t pid = fork();
    if (pid == 0) {
        // QUIT's and XCPU's default leaves a core file; none is wanted.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        if (ignored)
            signal(sig, SIG_IGN);
        const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 1000);
        FaultInjection calls(named ? FaultPlan().named_only() : FaultPlan());
        Target target;
        size_t next = 0;
        int status = write_database(
            calls, out.c_str(), target,
            [&](DayRecord &r) {
                if (next == records.size())
                    return false;
                if (next == 500)
                    raise(sig);
                r = records[next++];
                return true;
            },
            stderr);
        _exit(status);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return status;
}

} // namespace

TEST(BuildSignals, NothingLeftButWhatAKillLeavesOfANamedFile) {
    const int signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGKILL};
    for (bool named : {false, true})
        for (int sig : signals) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (named ? ", named" : ", unnamed"));
            TempDir dir;
            int status = build_stopped_by(sig, named, false, dir.file("out.dat"));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            std::vector<std::string> left = entries_of(dir.path());
            if (named && sig == SIGKILL) {
                // The one leftover the manual names, by its pattern.
                ASSERT_EQ(1u, left.size());
                EXPECT_EQ(0u, left[0].rfind(".quellar-db-build-", 0)) << left[0];
                EXPECT_EQ(24u, left[0].size()) << left[0];
            } else {
                EXPECT_EQ(std::vector<std::string>{}, left);
            }
        }
}

TEST(BuildSignals, AnIgnoredSignalStaysIgnored) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        TempDir dir;
        int status = build_stopped_by(SIGHUP, named, true, dir.file("out.dat"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDbExitOk) << status;
        EXPECT_EQ(std::vector<std::string>{"out.dat"}, entries_of(dir.path()));
        EXPECT_EQ(1000u * 518, read_file(dir.file("out.dat")).size());
    }
}
