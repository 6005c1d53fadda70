// The records build writes: one a day, from that day's definitive indices
// and those of the day whose corrected values it carries.
#pragma once

#include "daily_indices.h"
#include "db/day_record.h"

#include <cstdint>

// Deterministic filler and choices, from a number.
uint32_t mix(uint64_t x);

// The day, in days from 1970-01-01, whose definitive indices a record of
// `days` carries in its 27-day fields, by the correction's lag_days.
int64_t carried_day(int64_t days);

// The provisional indices a record of `days` holds as its own: on about a
// third of the days one Kp is a third of a unit off and Ap two units off.
Indices provisional(const Indices &definitive, int64_t days);

// The record of `days`: its date, provisional(own), and in its 27-day
// fields `corrected`, or no corrected values (Kp -1, Ap -1 or 0) when
// `corrected` is null and on a few days chosen by mix, each where the pass's
// skip rule keeps them off the provisional indices of the day they name.
// Every other byte is filler.
DayRecord make_record(int64_t days, const Indices &own, const Indices *corrected);
