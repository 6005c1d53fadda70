// The records build writes: one a day, from that day's indices and those of
// the day whose record the pass meets for it.
#pragma once

#include "db/day_record.h"
#include "indices/daily_indices.h"

#include <cstdint>

// Deterministic filler and choices, from a number.
uint32_t mix(uint64_t x);

// The day, in days from 1970-01-01, whose record the pass meets for a
// record of `days`: its target by target_date, the two-digit year read as
// the pass reads it (so a record of 1950-01-01..26 names a day of 2049-12).
// The record of 1992-03-03 names no day; its day is the one lag_days gives.
int64_t carried_day(int64_t days);

// The stand-in a sample holds instead of the indices of `days`: on about a
// third of the days one Kp is a step along the scale off (down from 9o, up
// from any other) and Ap the mean of the ap of the eight, rounded as
// daily_ap rounds; on the others the indices themselves.
Indices stand_in(const Indices &indices, int64_t days);

// Whether a sample's record of `days` carries no corrected values, as about
// one day in 97 does: only where the pass's skip rule keeps the markers off
// the day they name, whose own Ap is `target_ap`.
bool sample_lacks_values(int64_t days, int16_t target_ap);

// The record of `days`: its date, `own` as its own indices, and in its
// 27-day fields `carried`, or the no-value markers (Kp -1, Ap -1 or 0)
// when `carried` is null. Every other byte is filler.
DayRecord make_record(int64_t days, const Indices &own, const Indices *carried);

// The record build writes for `day`, where `met` is the row of its
// carried_day, or null when the inputs lack that day. Its own indices are
// the day's, or in a `sample` their stand-in. Its 27-day fields carry what
// the pass will meet: a definitive day's values; a preliminary day's own
// indices as built, so that the pass leaves it until its definitive values
// come; the no-value markers for a day the inputs lack, whose record the
// pass never meets, and on a sample's days that lack values.
DayRecord build_record(const DayIndices &day, const DayIndices *met, bool sample);
