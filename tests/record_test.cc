// The record layout and the record operations on a handle.
#include "correct/correction.h"
#include "db/block_cache.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace record_format;

TEST(DayRecordLayout, FieldsAreLittleEndianAtFixedOffsets) {
    DayRecord r = make_day(92, 3, 3, 63);
    const unsigned char date[] = {0x3F, 0x00, 0x03, 0x00, 0x03, 0x00, 0x5C, 0x00};
    EXPECT_EQ(0, memcmp(r.bytes, date, sizeof date));

    set_planetary_ap(r, 300);
    EXPECT_EQ(0x2C, r.bytes[74]);
    EXPECT_EQ(0x01, r.bytes[75]);

    r.bytes[280] = 0xFF;
    r.bytes[281] = 0xFF;
    EXPECT_EQ(-1, ap_27day(r));

    set_planetary_kp(r, 7, -2);
    EXPECT_EQ(0xFE, r.bytes[72]);
    EXPECT_EQ(0xFF, r.bytes[73]);
    EXPECT_EQ(-2, planetary_kp(r, 7));

    put_i16(r, kKp27Day + 14, INT16_MIN);
    EXPECT_EQ(INT16_MIN, kp_27day(r, 7));
    EXPECT_EQ(0x00, r.bytes[298]);
    EXPECT_EQ(0x80, r.bytes[299]);
}

TEST(DayRecordLayout, SettersTouchOnlyTheCorrectedBytes) {
    DayRecord r = make_day(90, 1, 1, 1);
    Bytes before = image(r);
    set_planetary_ap(r, 12345);
    for (size_t i = 0; i < kKpCount; ++i)
        set_planetary_kp(r, i, static_cast<int16_t>(-1 - static_cast<int>(i)));
    for (size_t at : differing_bytes(before, image(r))) {
        EXPECT_GE(at, kCorrectedBegin);
        EXPECT_LT(at, kCorrectedEnd);
    }
}

// Each case runs on a plain handle and on one that reads through a cache.
class RecordFile : public ::testing::TestWithParam<bool> {
  protected:
    TempDir dir;
    std::string path = dir.file("datasets.dat");
    std::vector<DayRecord> days = {make_day(92, 1, 1, 1), make_day(92, 1, 2, 2),
                                   make_day(92, 1, 3, 3)};
    std::unique_ptr<BlockCache> cache = std::make_unique<BlockCache>();
    DayHandle handle;

    void open_rw() {
        handle = plain_handle(sys_open(test_calls(), path.c_str(), Access::read_write), nullptr);
        ASSERT_GE(handle.fd, 0);
        if (GetParam()) {
            cache->reset(test_calls(), handle.fd, 3 * 518);
            handle.cache = cache.get();
        }
    }
    void TearDown() override {
        if (handle.fd >= 0)
            sys_close(test_calls(), handle.fd);
    }
};

INSTANTIATE_TEST_SUITE_P(PlainAndCached, RecordFile, ::testing::Bool());

TEST_P(RecordFile, ReadsThreeRecordsThenTheEnd) {
    write_file(path, cat_records(days));
    open_rw();
    DayRecord buffer;
    ssize_t n;
    for (size_t k = 0; k < 3; ++k) {
        const DayRecord *r = view_day_record(handle, static_cast<off_t>(518 * k), buffer, n);
        EXPECT_EQ(518, n) << "record " << k;
        ASSERT_NE(nullptr, r) << "record " << k;
        EXPECT_EQ(image(days[k]), image(*r)) << "record " << k;
    }
    EXPECT_EQ(nullptr, view_day_record(handle, 1554, buffer, n));
    EXPECT_EQ(0, n);
}

TEST_P(RecordFile, TrailingPieceComesBackShort) {
    write_file(path, cat_records(days) + Bytes(17, '\x1a'));
    open_rw();
    DayRecord buffer;
    ssize_t n;
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(nullptr, view_day_record(handle, 518 * k, buffer, n));
        ASSERT_EQ(518, n);
    }
    // A piece is never taken as a record.
    EXPECT_EQ(nullptr, view_day_record(handle, 1554, buffer, n));
    EXPECT_EQ(17, n);
    EXPECT_EQ(nullptr, view_day_record(handle, 1554 + 17, buffer, n));
    EXPECT_EQ(0, n);
}

TEST_P(RecordFile, RewriteOfThirdRecordChangesOnlyItsIndices) {
    Bytes before = cat_records(days);
    write_file(path, before);
    open_rw();
    DayRecord buffer;
    ssize_t n;
    const DayRecord *viewed = view_day_record(handle, 1036, buffer, n);
    ASSERT_NE(nullptr, viewed);
    DayRecord r = *viewed;
    set_planetary_ap(r, 99);
    set_planetary_kp(r, 0, 33);
    EXPECT_EQ(18, write_day_indices(handle, 1036, indices_of(r)));
    // A later read delivers the rewritten record, cached or not.
    viewed = view_day_record(handle, 1036, buffer, n);
    ASSERT_NE(nullptr, viewed);
    EXPECT_EQ(image(r), image(*viewed));
    Bytes after = read_file(path);
    ASSERT_EQ(before.size(), after.size());
    for (size_t at : differing_bytes(before, after)) {
        EXPECT_GE(at, 1094u);
        EXPECT_LE(at, 1111u);
    }
    EXPECT_FALSE(differing_bytes(before, after).empty());
}

// Records across block boundaries and far past the cache's few blocks come
// back whole and in order, and a rewrite through one handle is what the
// other handle on the same cache reads.
TEST_P(RecordFile, ManyBlocksAndTwoHandles) {
    std::vector<DayRecord> many =
        calendar_days(1960, 1, 1, BlockCache::kBlockRecords * (BlockCache::kSlots + 3) + 5);
    write_file(path, cat_records(many));
    open_rw();
    DayHandle other =
        plain_handle(sys_open(test_calls(), path.c_str(), Access::read_write), handle.cache);
    DayRecord buffer;
    ssize_t n;
    for (size_t k = 0; k < many.size(); ++k) {
        const DayRecord *r = view_day_record(handle, static_cast<off_t>(518 * k), buffer, n);
        ASSERT_NE(nullptr, r) << k;
        ASSERT_EQ(image(many[k]), image(*r)) << k;
        if (k % 50 == 0) {
            // rewrite a record behind the reader, then one ahead of it
            for (size_t at : {k / 2, std::min(many.size() - 1, k + 200)}) {
                DayRecord changed = many[at];
                set_planetary_ap(changed, static_cast<int16_t>(k));
                ASSERT_EQ(18, write_day_indices(other, static_cast<off_t>(518 * at),
                                                indices_of(changed)));
                many[at] = changed;
            }
        }
    }
    EXPECT_EQ(nullptr, view_day_record(handle, static_cast<off_t>(518 * many.size()), buffer, n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(cat_records(many), read_file(path));
    sys_close(test_calls(), other.fd);
}

// The seam completes what the system delivers piecemeal and retries what a
// signal interrupted, at the end of the file as anywhere; a real failure
// comes back as -1 with its errno.
TEST_P(RecordFile, SeamCompletesShortAndInterruptedTransfers) {
    const off_t end = static_cast<off_t>(days.size() * kRecordSize);
    struct Case {
        const char *name;
        FaultPlan plan;
        off_t read_at;
        ssize_t read_result, write_result;
        int err;
        // Through a cache a block read that fails is made again record by
        // record, so a read that fails once is not a failed record.
        ssize_t cached_read_result = 0;
        int cached_err = -1;
    } cases[] = {
        {"short read", FaultPlan::shorten("pread", 1).onward(), 0, 518, 18, 0},
        {"interrupted read", FaultPlan::interrupt("pread", 1), 0, 518, 18, 0},
        {"interrupted read at the end", FaultPlan::interrupt("pread", 1), end, 0, 18, 0},
        {"short write", FaultPlan::shorten("pwrite", 1).onward(), 0, 518, 18, 0},
        {"interrupted write", FaultPlan::interrupt("pwrite", 1), 0, 518, 18, 0},
        {"failed read", FaultPlan::fail("pread", 1, EIO), 0, -1, 18, EIO, 518, 0},
        {"read failing for good", FaultPlan::fail("pread", 1, EIO).onward(), 0, -1, 18, EIO},
        {"failed write", FaultPlan::fail("pwrite", 1, ENOSPC), 0, 518, -1, ENOSPC},
        {"write fails after a short piece", FaultPlan::shorten("pwrite", 1).then_fail(ENOSPC), 0,
         518, -1, ENOSPC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, cat_records(days));
        TearDown();
        open_rw();
        DayRecord buffer, r = days[1];
        ssize_t got_read, got_write;
        int err = 0;
        {
            // Both the cache's reads and the handle's calls go through the plan.
            FaultInjection faults(c.plan);
            handle.calls = &faults;
            if (handle.cache != nullptr)
                handle.cache->reset(faults, handle.fd, 3 * 518);
            errno = 0;
            const DayRecord *viewed = view_day_record(handle, c.read_at, buffer, got_read);
            if (got_read < 0)
                err = errno;
            if (viewed != nullptr)
                r = *viewed; // before the write patches the cache
            got_write = write_day_indices(handle, 0, indices_of(days[1]));
            if (got_write < 0)
                err = errno;
        }
        bool cached = GetParam() && c.cached_read_result != 0;
        EXPECT_EQ(cached ? c.cached_read_result : c.read_result, got_read);
        EXPECT_EQ(c.write_result, got_write);
        EXPECT_EQ(cached ? c.cached_err : c.err, err);
        if (got_read == 518) {
            EXPECT_EQ(image(days[static_cast<size_t>(c.read_at) / kRecordSize]), image(r));
        }
        if (got_write == 18) {
            EXPECT_EQ(image(days[1]).substr(58, 18), read_file(path).substr(58, 18));
        }
    }
}

TEST(Seam, WriteThatMakesNoProgressIsAFailure) {
    // Every write moves nothing; nothing else is called.
    struct Stuck final : SysCalls {
        int open(const char *, Access) override { return -1; }
        ssize_t pread(int, void *, size_t, off_t) override { return -1; }
        ssize_t pwrite(int, const void *, size_t, off_t) override { return 0; }
        int fstat(int, FileInfo &) override { return -1; }
        int fsync(int) override { return -1; }
        int close(int) override { return -1; }
    } stuck;
    DayRecord r = make_day(1, 1, 1, 1);
    errno = 0;
    DayHandle h{&stuck, 1, nullptr};
    EXPECT_EQ(-1, write_day_indices(h, 0, indices_of(r)));
    EXPECT_EQ(EIO, errno);
}

TEST(Seam, InterruptedCloseIsNotRetried) {
    TempDir dir;
    write_file(dir.file("f"), "x");
    int fd = sys_open(test_calls(), dir.file("f").c_str(), Access::read);
    FaultInjection faults(FaultPlan::interrupt("close", 1));
    EXPECT_EQ(0, sys_close(faults, fd));
    EXPECT_EQ(1, FaultInjection::calls());
}

// A record viewed with hold stays valid while other reads go through every
// other slot of the cache many times over.
TEST(BlockCacheTest, HeldViewSurvivesOtherReads) {
    TempDir dir;
    std::vector<DayRecord> many =
        calendar_days(1960, 1, 1, BlockCache::kBlockRecords * (BlockCache::kSlots + 4));
    write_file(dir.file("d"), cat_records(many));
    auto cache = std::make_unique<BlockCache>();
    int fd = sys_open(test_calls(), dir.file("d").c_str(), Access::read);
    cache->reset(test_calls(), fd, static_cast<off_t>(518 * many.size()));
    DayHandle reader = plain_handle(fd, cache.get()), other = plain_handle(fd, cache.get());
    DayRecord buffer, scratch;
    for (size_t k = 0; k < many.size(); k += 37) {
        ssize_t n;
        const DayRecord *held = view_day_record(reader, static_cast<off_t>(518 * k), buffer, n,
                                                BlockCache::kPin | BlockCache::kPastEndSeen);
        ASSERT_EQ(518, n);
        for (size_t j = 0; j < many.size(); j += BlockCache::kBlockRecords / 2)
            ASSERT_NE(nullptr, view_day_record(other, static_cast<off_t>(518 * j), scratch, n));
        ASSERT_EQ(image(many[k]), image(*held)) << "record " << k;
    }
    sys_close(test_calls(), fd);
}

// Once every block has been read, a search from any offset passes straight
// to the first block that can meet or pass its day, and from the last,
// short block it goes on only where its summary leaves off.
TEST(BlockCacheTest, SkipGoesToTheFirstBlockThatCanStopTheSearch) {
    TempDir dir;
    // 1990-01-01 on, without 31 December 1991, over 11 blocks and a piece
    // of a twelfth: block k holds records 126k .. 126k+125.
    std::vector<DayRecord> days;
    for (const DayRecord &r : calendar_days(1990, 1, 1, 1400))
        if (!(year(r) == 91 && day_of_year(r) == 365))
            days.push_back(r);
    write_file(dir.file("d"), cat_records(days));
    auto cache = std::make_unique<BlockCache>();
    int fd = sys_open(test_calls(), dir.file("d").c_str(), Access::read);
    cache->reset(test_calls(), fd, static_cast<off_t>(518 * days.size()));
    DayRecord buffer;
    ssize_t n;
    for (size_t k = 0; k < days.size(); ++k)
        ASSERT_NE(nullptr, cache->view(static_cast<off_t>(518 * k), buffer, n));
    const off_t block = static_cast<off_t>(BlockCache::kBlockBytes);
    const off_t end = static_cast<off_t>(518 * days.size());
    struct Case {
        const char *name;
        off_t from;
        int16_t day, year;
        off_t to;
    } cases[] = {
        // Day 200 of 91 is record 564, in block 4.
        {"a day four blocks on", 0, 200, 91, 4 * block},
        {"from inside the block that holds it", 4 * block + 518, 200, 91, 4 * block + 518},
        // Day 125 of 90 is the largest day of block 0.
        {"the largest day of a block", 0, 125, 90, 0},
        // 31 December 1990 ends block 2's year 90: the tree must not pass
        // over a subtree whose largest day is the one sought.
        {"the largest day of a later block", 0, 365, 90, 2 * block},
        // Day 365 of 91 is missing: the blocks between hold smaller days,
        // and the first to pass it holds 92/366, record 1094, in block 8.
        {"a missing day", 0, 365, 91, 8 * block},
        // No record is day 366 of 90 or greater: only the last block,
        // known up to its last whole record, is left.
        {"a day that nothing meets or passes", 0, 366, 90, end},
        // Day 365 of 92 is there (30 December of a leap year), in block 8.
        {"day 365 of a leap year", 0, 365, 92, 8 * block},
    };
    for (const Case &c : cases) {
        TargetDay target = {c.day, c.year};
        EXPECT_EQ(c.to, cache->skip_to_candidate(c.from, search_stop_rule(target))) << c.name;
    }
    sys_close(test_calls(), fd);
}

// A cache laid out for a file of more than 32,768 blocks summarises two
// blocks or more in a leaf. Such a length is only claimed here: the cache
// is reset for it and reads the real, short file. A pass through it meets
// and misses exactly what a pass reading one record at a time does, and
// its summaries still let a search pass over blocks.
TEST(BlockCacheTest, LeavesOfSeveralBlocksSearchAsOneRecordAtATime) {
    TempDir dir;
    // Without any 31 December, so that searches for it run on to the next
    // leap year's and the summaries matter.
    std::vector<DayRecord> days;
    for (const DayRecord &r : calendar_days(1950, 1, 1, 40 * BlockCache::kBlockRecords + 60))
        if (!(month(r) == 12 && day(r) == 31))
            days.push_back(r);
    write_file(dir.file("d"), cat_records(days));
    const off_t length = static_cast<off_t>(518 * days.size());
    const off_t block = static_cast<off_t>(BlockCache::kBlockBytes);
    // A leaf of 2 blocks holds two years at most, and so can be passed
    // over; one of 16 holds more, which only the search itself can tell.
    const struct {
        off_t claimed;
        bool passes_over;
    } layouts[] = {{length, true}, {40000 * block, true}, {300000 * block, false}};
    for (const auto &layout : layouts) {
        off_t claimed = layout.claimed;
        SCOPED_TRACE("laid out for " + std::to_string(claimed / block) + " blocks");
        HeapCache cache;
        int fd = sys_open(test_calls(), dir.file("d").c_str(), Access::read);
        ASSERT_GE(fd, 0);
        cache->reset(test_calls(), fd, claimed);
        DayHandle reader = plain_handle(fd, cache.cache), searcher = plain_handle(fd, cache.cache);
        DayHandle plain = plain_handle(fd);
        CorrectionPass cached_pass, plain_pass;
        cached_pass.writer = &searcher;
        plain_pass.writer = &plain;
        DayRecord buffer;
        for (size_t k = 0; k < days.size(); ++k) {
            ssize_t n;
            const DayRecord *source =
                view_day_record(reader, static_cast<off_t>(518 * k), buffer, n,
                                BlockCache::kPin | BlockCache::kPastEndSeen);
            ASSERT_NE(nullptr, source) << k;
            TargetSearch a = find_target(cached_pass, *source);
            TargetSearch b = find_target(plain_pass, *source);
            ASSERT_EQ(b.kind, a.kind) << "record " << k;
            ASSERT_EQ(b.met_offset, a.met_offset) << "record " << k;
        }
        // Every leaf is known now but the last: a search from the start for
        // the last day passes over all of them where a leaf can tell.
        const DayRecord &last = days.back();
        TargetDay target = {day_of_year(last), year(last)};
        off_t skipped = cache->skip_to_candidate(0, search_stop_rule(target));
        if (layout.passes_over) {
            EXPECT_GT(skipped, 30 * block);
        } else {
            EXPECT_EQ(0, skipped);
        }
        EXPECT_LE(skipped, length - static_cast<off_t>(518));
        sys_close(test_calls(), fd);
    }
}
