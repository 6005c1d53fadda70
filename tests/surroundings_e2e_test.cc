// The built binary in hostile surroundings: every combination of closed
// standard descriptors, a reader that closes its pipe, a file-size limit.
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace record_format;

namespace {

struct Fixture {
    const char *name;
    Bytes db;
    long file_size_limit; // RLIMIT_FSIZE, or -1
};

Outcome run_binary_over(const TempDir &dir, const Bytes &db, RunOptions o) {
    write_file(dir.file("datasets.dat"), db);
    o.bcast = dir.path();
    return run_quellar_binary(o);
}

} // namespace

TEST(SurroundingsEndToEndLong, EveryCombinationOfClosedDescriptors) {
    const Fixture fixtures[] = {
        {"trailing piece", cat_records(corrected_days(1990, 1, 1, 60)) + Bytes(11, '\x1a'), -1},
        // Rewrites past the limit fail with EFBIG: an I/O error mid-pass.
        {"write past a file-size limit", cat_records(corrected_days(1990, 1, 1, 600)), 100000},
    };
    for (const Fixture &f : fixtures) {
        TempDir dir;
        RunOptions base;
        base.file_size_limit = f.file_size_limit;
        Outcome open_all = run_binary_over(dir, f.db, base);
        const Bytes expected_file = read_file(dir.file("datasets.dat"));
        ASSERT_NE(std::string::npos, open_all.err.find("quellar: ")) << f.name;
        for (int mask = 1; mask < 8; ++mask) {
            SCOPED_TRACE(std::string(f.name) + ", closed:" + (mask & 1 ? " 0" : "") +
                         (mask & 2 ? " 1" : "") + (mask & 4 ? " 2" : ""));
            RunOptions o = base;
            for (int fd = 0; fd < 3; ++fd)
                if (mask & 1 << fd)
                    o.closed.push_back(fd);
            Outcome r = run_binary_over(dir, f.db, o);
            EXPECT_EQ(open_all.status, r.status);
            EXPECT_EQ(mask & 2 ? "" : open_all.out, r.out);
            EXPECT_EQ(mask & 4 ? "" : open_all.err, r.err);
            ASSERT_EQ(expected_file, read_file(dir.file("datasets.dat")));
        }
    }
}

TEST(SurroundingsEndToEndLong, SignalsThatWouldCutAPassInHalf) {
    TempDir dir;
    const std::string db = dir.file("sample.dat");
    ASSERT_EQ(0,
              run_binary(QUELLAR_DB_BIN, with_args({"build", "--sample", QUELLAR_CSV, db})).status);
    const Bytes sample = read_file(db);
    Outcome whole = run_binary_over(dir, sample, {});
    ASSERT_EQ(0, whole.status);
    const Bytes corrected = read_file(dir.file("datasets.dat"));

    // A reader that takes 100 bytes and goes away: the pass goes on to the
    // end and forces its records to the disk, then reports the pipe.
    RunOptions head;
    head.pipe_bytes = 100;
    Outcome piped = run_binary_over(dir, sample, head);
    EXPECT_EQ(1, piped.status);
    EXPECT_EQ(whole.out.substr(0, 100), piped.out);
    EXPECT_EQ(kBanner + std::string("quellar: standard output: Broken pipe\n"), piped.err);
    EXPECT_EQ(corrected, read_file(dir.file("datasets.dat")));

    // A file-size limit below the file: the rewrites beyond it fail like
    // any failed write, and the run stops there with status 1.
    RunOptions limited;
    limited.file_size_limit = 1 << 20;
    Outcome capped = run_binary_over(dir, sample, limited);
    EXPECT_EQ(1, capped.status);
    EXPECT_NE(std::string::npos, capped.err.find(": File too large\n")) << capped.err;
    EXPECT_NE(std::string::npos, capped.out.find(" Stopped by an error - made "));
    const Bytes after = read_file(dir.file("datasets.dat"));
    EXPECT_TRUE(only_corrected_fields_differ(sample, after));
    EXPECT_EQ(corrected.substr(0, 1 << 20), after.substr(0, 1 << 20));
}
