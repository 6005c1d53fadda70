// The durable floor of a correction pass, run as its own process so that it
// starts as cheaply as the program does: read FILE once in 64 KiB blocks,
// one 18-byte pwrite of the nine indices (bytes 58-75) of each record whose
// offset is listed in OFFSETS (64-bit offsets in the machine's byte order,
// read in one go before the clock matters), then one fsync, as the program
// forces its rewrites to the disk before it reports them.
//
//   quellar_floor FILE OFFSETS
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3)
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
    constexpr off_t kIndicesAt = 58;
    constexpr size_t kIndicesLength = 18;
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof offsets[0]); ++i)
        if (pwrite(fd, block, kIndicesLength, offsets[i] + kIndicesAt) !=
            static_cast<ssize_t>(kIndicesLength))
            return 1;
    if (fsync(fd) != 0)
        return 1;
    return close(fd) == 0 ? 0 : 1;
}
