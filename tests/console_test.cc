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

// The hand-formatted console texts are byte for byte what printf gives.
TEST(ConsoleText, SameBytesAsPrintf) {
    auto capture = [](auto write) {
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        write(out);
        fclose(out);
        std::string s(text, size);
        free(text);
        return s;
    };
    const int dates[] = {-32768, -5, -1, 0, 1, 9, 10, 12, 31, 92, 99, 100, 1999, 32767};
    const long percents[] = {-1, 0, 1, 9, 10, 12, 66, 99, 100, 999, 1000};
    for (long p : percents) {
        std::string fast = capture([&](FILE *out) { write_progress_update(out, p); });
        std::string slow = capture([&](FILE *out) { fprintf(out, "\b\b\b\b\b\b\b%3ld%%...", p); });
        EXPECT_EQ(slow, fast) << p;
        for (int y : dates)
            for (int m : {0, 2, 12, -3, 100}) {
                int d = y % 40;
                std::string line = capture([&](FILE *out) { write_change_line(out, y, m, d, p); });
                std::string want = capture([&](FILE *out) {
                    fprintf(out, " Modifying Planetary A/K-Indices for %02d/%02d/%02d...\n", y, m,
                            d);
                    fprintf(out, "Percent Complete : %3ld%%...", p);
                });
                EXPECT_EQ(want, line) << y << "/" << m << "/" << d << " at " << p;
            }
    }
}
