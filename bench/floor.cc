// The floor of a correction pass, run as its own process so that it starts
// as cheaply as the program does: read FILE once in 64 KiB blocks, then one
// 518-byte pwrite at each offset listed in OFFSETS (64-bit offsets in the
// machine's byte order, read in one go before the clock matters).
//
// With a third argument `fsync`, the floor also forces the file to the disk
// at the end, as the program does once it has rewritten records.
//
//   quellar_floor FILE OFFSETS [fsync]
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4)
        return 2;
    static off_t offsets[1 << 20];
    int list = open(argv[2], O_RDONLY);
    int fd = open(argv[1], O_RDWR);
    if (list < 0 || fd < 0)
        return 1;
    ssize_t n = read(list, offsets, sizeof offsets);
    close(list);
    static char block[1 << 16];
    while (read(fd, block, sizeof block) > 0) {
    }
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof offsets[0]); ++i)
        if (pwrite(fd, block, 518, offsets[i]) != 518)
            return 1;
    if (argc == 4 && fsync(fd) != 0)
        return 1;
    return close(fd) == 0 ? 0 : 1;
}
