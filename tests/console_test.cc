// The console: standard output on a terminal shows each write at once,
// redirected it is buffered; the hand-formatted texts are printf's bytes.
#include "app/run.h"
#include "support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(Console, TerminalIsUnbufferedAndAFileIsBuffered) {
    int master, slave;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    FILE *tty = fdopen(slave, "w");
    set_output_buffering(tty);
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
    set_output_buffering(file);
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
