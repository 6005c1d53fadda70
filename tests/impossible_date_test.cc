// A record whose own date cannot be (a zeroed record, say) names no day, so
// it cannot make the forward-only search jump years ahead and leave every
// day between uncorrected; the run says it met such records.
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

using namespace record_format;

namespace {

// One run's result: what the program reported, paired with the database bytes it left behind, so
// that messages and records can be checked against each other.
struct Pass {
    Outcome outcome;
    Bytes file;
};

// Writes `db` afresh before running, so a second call in the same directory starts from its own
// bytes and not from what the first run left. The file is read back before the next call
// overwrites it.
Pass run_on(const TempDir &dir, const Bytes &db) {
    write_file(dir.file("datasets.dat"), db);
    RunOptions o;
    o.bcast = dir.path();
    Pass p;
    p.outcome = run_quellar_binary(o);
    p.file = read_file(dir.file("datasets.dat"));
    return p;
}

// `k` counts from 0, so record 530 starts at 530 * kRecordSize.
Bytes record_at(const Bytes &file, size_t k) {
    return file.substr(k * kRecordSize, kRecordSize);
}

bool announces(const std::string &out, const char *date) {
    return out.find(std::string(" Modifying Planetary A/K-Indices for ") + date + "...") !=
           std::string::npos;
}

// Takes the last " Made " in the output and parses the number after its six characters; output
// without one counts as 0.
long changes_reported(const std::string &out) {
    size_t at = out.rfind(" Made ");
    return at == std::string::npos ? 0 : std::stol(out.substr(at + 6));
}

} // namespace

TEST(ImpossibleDates, AZeroedRecordCostsOnlyItsOwnTwoDays) {
    TempDir dir;
    const std::string built = dir.file("built.dat");
    ASSERT_EQ(0, run_binary(QUELLAR_DB_BIN, with_args({"build", "--sample", "--from", "1990-01-01",
                                                       "--to", "2019-12-31", QUELLAR_CSV, built}))
                     .status);
    const Bytes intact = read_file(built);
    // 1991-06-15 is record 530; its 27-day values belong to 1991-05-20,
    // record 504.
    const size_t zeroed = 530, its_target = 504;
    Bytes damaged = intact;
    // The replacement has the same length, so every later record keeps its offset.
    damaged.replace(zeroed * kRecordSize, kRecordSize, Bytes(kRecordSize, '\0'));

    Pass whole = run_on(dir, intact);
    Pass hurt = run_on(dir, damaged);
    ASSERT_EQ(0, whole.outcome.status);
    EXPECT_EQ(0, hurt.outcome.status);
    EXPECT_EQ(kBanner + ("quellar: " + dir.file("datasets.dat") +
                         ": warning: 1 record has an impossible date and names no day; it is "
                         "record 530 at byte 274540\n"),
              hurt.outcome.err);

    // Each bool adds 0 or 1, so `lost` counts only those of the two days that the intact run
    // really announced.
    long lost = announces(whole.outcome.out, "91/06/15") + announces(whole.outcome.out, "91/05/20");
    EXPECT_EQ(changes_reported(whole.outcome.out) - lost, changes_reported(hurt.outcome.out));
    EXPECT_FALSE(announces(hurt.outcome.out, "91/05/20"));
    // The equality above would also hold if both runs stopped early; this floor rules that out.
    EXPECT_GT(changes_reported(hurt.outcome.out), 3000); // years are not lost
    for (size_t k = 0; k < intact.size() / kRecordSize; ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        if (k == zeroed) {
            EXPECT_EQ(Bytes(kRecordSize, '\0'), record_at(hurt.file, k));
        } else if (k == its_target) {
            // The values for this day stood in the zeroed record, so it keeps its bytes from
            // before the run.
            EXPECT_EQ(record_at(intact, k), record_at(hurt.file, k));
        } else {
            // Compared with the intact run's result, not its input, since these records must still
            // be corrected; the first mismatch ends the test.
            ASSERT_EQ(record_at(whole.file, k), record_at(hurt.file, k));
        }
    }
}
