// One daily record of datasets.dat.
//
// A DayRecord is the record's 518-byte image exactly as stored. Fields are
// read and written through the accessors below, by explicit little-endian
// byte code, so the layout is the same on every host whatever its byte order
// or alignment. Bytes the accessors do not name are carried unchanged.
#pragma once

#include "db/record_format.h"

#include <cstddef>
#include <cstdint>

struct DayRecord {
    unsigned char bytes[record_format::kRecordSize];
};
static_assert(sizeof(DayRecord) == record_format::kRecordSize, "DayRecord is the bare image");

inline int16_t get_i16(const DayRecord &r, size_t offset) {
    unsigned v = static_cast<unsigned>(r.bytes[offset]) | static_cast<unsigned>(r.bytes[offset + 1])
                                                              << 8;
    return static_cast<int16_t>(v >= 0x8000 ? static_cast<int>(v) - 0x10000 : static_cast<int>(v));
}

inline void put_i16(DayRecord &r, size_t offset, int16_t value) {
    unsigned v = static_cast<uint16_t>(value);
    r.bytes[offset] = static_cast<unsigned char>(v & 0xFF);
    r.bytes[offset + 1] = static_cast<unsigned char>(v >> 8);
}

inline int16_t day_of_year(const DayRecord &r) {
    return get_i16(r, record_format::kDayOfYear);
}
inline int16_t month(const DayRecord &r) {
    return get_i16(r, record_format::kMonth);
}
inline int16_t day(const DayRecord &r) {
    return get_i16(r, record_format::kDay);
}
inline int16_t year(const DayRecord &r) {
    return get_i16(r, record_format::kYear);
}
inline int16_t planetary_ap(const DayRecord &r) {
    return get_i16(r, record_format::kPlanetaryAp);
}
inline int16_t ap_27day(const DayRecord &r) {
    return get_i16(r, record_format::kAp27Day);
}

// Element i (0..7) of planetary_kp and of kp_27day.
inline int16_t planetary_kp(const DayRecord &r, size_t i) {
    return get_i16(r, record_format::kPlanetaryKp + 2 * i);
}
inline int16_t kp_27day(const DayRecord &r, size_t i) {
    return get_i16(r, record_format::kKp27Day + 2 * i);
}

inline void set_planetary_ap(DayRecord &r, int16_t v) {
    put_i16(r, record_format::kPlanetaryAp, v);
}
inline void set_planetary_kp(DayRecord &r, size_t i, int16_t v) {
    put_i16(r, record_format::kPlanetaryKp + 2 * i, v);
}
