// The console: standard output on a terminal shows each write at once,
// redirected it is buffered; the hand-formatted texts are printf's bytes.
#include "app/console_text.h"
#include "app/process.h"
#include "app/walk.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

TEST(Console, TerminalIsUnbufferedAndAFileIsBuffered) {
    int master, slave;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    FILE *tty = fdopen(slave, "w");
    // Each stream its own buffer, which outlives it: both are closed here.
    char tty_buffer[kOutputBufferSize], file_buffer[kOutputBufferSize];
    set_output_buffering(tty, tty_buffer);
    fputs("Percent Complete :   0%...", tty);
    fputs("\b\b\b\b\b\b\b 50%...", tty);
    std::string seen;
    struct pollfd p = {master, POLLIN, 0};
    while (seen.size() < 40 && poll(&p, 1, 2000) == 1) {
        char buf[64];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ("Percent Complete :   0%...\b\b\b\b\b\b\b 50%...", seen); // no flush was asked
    fclose(tty);
    close(master);

    TempDir dir;
    FILE *file = fopen(dir.file("out").c_str(), "w");
    set_output_buffering(file, file_buffer);
    fputs("Percent Complete :   0%...", file);
    EXPECT_EQ("", read_file(dir.file("out")));
    fclose(file);
    EXPECT_EQ("Percent Complete :   0%...", read_file(dir.file("out")));
}

// The hand-formatted console texts are byte for byte what printf gives,
// for every value a record can hold.
TEST(ConsoleText, SameBytesAsPrintf) {
    auto text = [](size_t (*format)(char *, int64_t), int64_t p) {
        char buf[kConsoleTextRoom];
        return std::string(buf, format(buf, p));
    };
    auto printed = [](const char *format, auto... values) {
        char buf[kConsoleTextRoom];
        int n = snprintf(buf, sizeof buf, format, values...);
        return std::string(buf, static_cast<size_t>(n));
    };
    const int dates[] = {-32768, -5, -1, 0, 1, 9, 10, 12, 31, 92, 99, 100, 1999, 32767};
    const int64_t percents[] = {0, 1, 9, 10, 12, 66, 99, 100, 999, 1000, 12345};
    for (int64_t p : percents) {
        EXPECT_EQ(printed("\b\b\b\b\b\b\b%3lld%%...", static_cast<long long>(p)),
                  text(format_progress_update, p))
            << p;
        EXPECT_EQ(printed("Percent Complete : %3lld%%...", static_cast<long long>(p)),
                  text(format_progress_start, p))
            << p;
        for (int y : dates)
            for (int m : {0, 2, 12, -3, 100}) {
                int d = y % 40;
                char buf[kConsoleTextRoom];
                std::string line(buf, format_change_line(buf, y, m, d, p));
                std::string want =
                    printed(" Modifying Planetary A/K-Indices for %02d/%02d/%02d...\n", y, m, d) +
                    printed("Percent Complete : %3lld%%...", static_cast<long long>(p));
                EXPECT_EQ(want, line) << y << "/" << m << "/" << d << " at " << p;
            }
    }
}

// The real program on a terminal: every text goes out at once, and what
// the terminal receives is byte for byte what a redirected run writes,
// progress backspaces and change lines included.
TEST(Console, RunOnATerminalShowsTheBytesOfARedirectedRun) {
    const Bytes db = cat_records(corrected_days(1990, 1, 1, 80));
    TempDir dir;
    write_file(dir.file("datasets.dat"), db);
    RunOptions o;
    o.bcast = dir.path();
    Outcome redirected = run_quellar_binary(o);
    ASSERT_EQ(0, redirected.status) << redirected.err;
    ASSERT_NE(std::string::npos, redirected.out.find("Modifying"));
    const Bytes corrected = read_file(dir.file("datasets.dat"));
    write_file(dir.file("datasets.dat"), db);

    int master, slave;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    // Raw, so that the terminal passes each byte as the program wrote it.
    struct termios raw;
    ASSERT_EQ(0, tcgetattr(slave, &raw));
    cfmakeraw(&raw);
    ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &raw));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.file("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> env = {"BCAST=" + dir.path()};
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char bin[] = QUELLAR_BIN;
    char *argv[] = {bin, nullptr};
    pid_t pid;
    ASSERT_EQ(0, posix_spawn(&pid, bin, &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string seen;
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the program has exited and closed the terminal
        seen.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(redirected.out, seen);
    EXPECT_EQ(redirected.err, read_file(dir.file("err")));
    EXPECT_EQ(corrected, read_file(dir.file("datasets.dat")));
}
