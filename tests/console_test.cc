// Standard output on a terminal shows each write at once; redirected, it
// is buffered.
#include "app/run.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
