// Runs the built programs as another process would start them.
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Forks a child with redirected streams and returns its exit status and both outputs as an
// Outcome. run_child does the forking, waiting and collecting for both ways in: run_binary hands
// it a step that execs a program, run_in_child one that runs a function in the forked copy.
// Standard error goes through a file in a temporary directory; standard output does too, unless
// the options ask for a pipe or name a file.
extern char **environ;

namespace {

// Starts a process set up as `options` say, in which `start` runs and never
// returns (it execs or exits), and waits for its end.
Outcome run_child(const RunOptions &options, const std::function<void()> &start) {
    // The directory must outlive the child, since its files are read after the wait. The child
    // leaves by exec or _exit, which skip this destructor.
    TempDir capture;
    std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    int pipe_fds[2] = {-1, -1};
    if (options.pipe_bytes >= 0 && pipe(pipe_fds) != 0)
        abort();
    // What this process holds buffered is not the child's to write.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // A pipe takes precedence over a named file. The named file is opened without O_CREAT or
        // O_TRUNC, so it must exist and is not emptied first.
        int out = pipe_fds[1] >= 0 ? pipe_fds[1]
                  : !options.out_file.empty()
                      ? open(options.out_file.c_str(), O_WRONLY)
                      : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0))
            _exit(126);
        // The child must drop its read end too, or its own copy would keep the pipe from breaking
        // once the parent stops reading.
        for (int fd : {in, out, err, pipe_fds[0]})
            if (fd > 2)
                close(fd);
        if (options.file_size_limit >= 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        // Comes after the dup2 calls, so that 0, 1 or 2 can be closed as well.
        for (int fd : options.closed)
            close(fd);
        start();
        _exit(127);
    }
    Outcome o;
    if (pipe_fds[0] >= 0) {
        // While this copy of the write end is open, read cannot report end of file.
        close(pipe_fds[1]);
        char buf[4096];
        while (o.out.size() < static_cast<size_t>(options.pipe_bytes)) {
            size_t want =
                std::min(sizeof buf, static_cast<size_t>(options.pipe_bytes) - o.out.size());
            ssize_t n = read(pipe_fds[0], buf, want);
            if (n <= 0)
                break;
            o.out.append(buf, static_cast<size_t>(n));
        }
        close(pipe_fds[0]);
    }
    // Every run must end in bounded time; one that hangs is killed and fails.
    int wstatus = 0;
    for (int waited_ms = 0;; waited_ms += 5) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid)
            break;
        // The first kill comes at 60005 ms of counted sleep; the loop then goes on until the child
        // is reaped.
        if (waited_ms > 60000)
            kill(pid, SIGKILL);
        struct timespec ts = {0, 5000000};
        nanosleep(&ts, nullptr);
    }
    // Exit 3 gives 3; death by SIGKILL, signal 9, gives 137.
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (pipe_fds[0] < 0 && options.out_file.empty())
        o.out = read_file(out_path);
    o.err = read_file(err_path);
    return o;
}

} // namespace

Outcome run_binary(const std::string &binary, const RunOptions &options) {
    std::vector<std::string> argv_s;
    if (options.unprivileged)
        argv_s = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv_s.push_back(binary);
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_s;
    for (char **e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "BCAST=", 6) != 0)
            env_s.push_back(*e);
    if (options.bcast)
        env_s.push_back("BCAST=" + *options.bcast);
    // These point into argv_s and env_s, which must not change from here on.
    std::vector<char *> argv, envp;
    for (std::string &s : argv_s)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string &s : env_s)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    return run_child(options, [&] {
        if (options.unprivileged)
            execvpe("setpriv", argv.data(), envp.data());
        else
            execve(binary.c_str(), argv.data(), envp.data());
    });
}

Outcome run_in_child(const RunOptions &options, const std::function<int()> &body) {
    return run_child(options, [&] {
        int status = body();
        // _exit does not flush stdio, so what body printed is flushed first.
        fflush(nullptr);
        _exit(status);
    });
}

std::string reachable_copy(const TempDir &dir, const std::string &binary) {
    const std::string copy = dir.file(binary.substr(binary.find_last_of('/') + 1));
    write_file(copy, read_file(binary));
    chmod(copy.c_str(), 0755);
    return copy;
}

Outcome run_quellar_binary(const RunOptions &options) {
    return run_binary(QUELLAR_BIN, options);
}
