// Byte layout of one daily record of datasets.dat.
//
// The file is a plain sequence of 518-byte records, oldest day first, with
// nothing before, between or after them; record k begins at byte 518 * k.
// Every number is a 16-bit integer stored little-endian (low byte first).
//
//   offset  size  field
//   ------  ----  ------------------------------------------------------
//        0     2  day_of_year   signed, 1 = 1 January
//        2     2  month         signed, 1..12
//        4     2  day           signed, 1..31
//        6     2  year          signed, two digits: 92 is 1992
//        8    50  (carried unchanged)
//       58    16  planetary_kp  8 x 16-bit, the day's three-hourly K values
//       74     2  planetary_ap  signed, the day's A value
//       76   204  (carried unchanged)
//      280     2  ap_27day      signed, corrected A value ("27DAY-AP")
//      282     2  (carried unchanged)
//      284    16  kp_27day      8 x 16-bit, corrected K values ("27DAY-KP")
//      300   218  (carried unchanged)
//      518        end of record
//
// A correction rewrites bytes 58..75 (planetary_kp and planetary_ap) and no
// other byte of the record. The one other range ever written is bytes
// 280..299, the 27-day fields with the two carried bytes between them, in
// one request so that a kill never leaves them half written: the values
// that `quellar-db carry` brings in, with bytes 282..283 written back as
// they were read from the file just before.
#pragma once

#include <cstddef>

namespace record_format {

constexpr size_t kRecordSize = 518;
constexpr size_t kKpCount = 8;

constexpr size_t kDayOfYear = 0;
constexpr size_t kMonth = 2;
constexpr size_t kDay = 4;
constexpr size_t kYear = 6;
constexpr size_t kPlanetaryKp = 58;
constexpr size_t kPlanetaryAp = 74;
constexpr size_t kAp27Day = 280;
constexpr size_t kKp27Day = 284;

// The bytes a correction may change: [kCorrectedBegin, kCorrectedEnd).
constexpr size_t kCorrectedBegin = kPlanetaryKp;
constexpr size_t kCorrectedEnd = kPlanetaryAp + 2;
constexpr size_t kCorrectedLength = kCorrectedEnd - kCorrectedBegin;

// The 27-day fields as one range: [kCarriedBegin, kCarriedEnd).
constexpr size_t kCarriedBegin = kAp27Day;
constexpr size_t kCarriedEnd = kKp27Day + 2 * kKpCount;
constexpr size_t kCarriedLength = kCarriedEnd - kCarriedBegin;

static_assert(kYear + 2 <= kPlanetaryKp, "date overlaps planetary_kp");
static_assert(kPlanetaryKp + 2 * kKpCount == kPlanetaryAp, "planetary_kp is 8 values");
static_assert(kCorrectedEnd == 76, "planetary_ap ends at byte 76");
static_assert(kCorrectedLength == 18, "a correction writes nine 16-bit values");
static_assert(kCorrectedBegin % 2 == 0, "each index lies at an even offset");
static_assert(kAp27Day + 4 == kKp27Day, "two carried bytes between the 27-day fields");
static_assert(kKp27Day + 2 * kKpCount == 300, "kp_27day is 8 values");
static_assert(kCarriedLength == 20, "the 27-day fields are twenty bytes with the carried two");
static_assert(kCorrectedEnd <= kCarriedBegin, "the two written ranges are apart");
static_assert(300 + 218 == kRecordSize, "record is 518 bytes");

} // namespace record_format
