// quellar-db build: a database of one record a day, from the daily indices
// of its inputs (date,kp1..kp8,ap as in data/kp_ap_daily.csv, or GFZ's
// daily file; see indices/daily_indices.h), merged as
// indices/daily_inputs.h says, or from synthetic indices.
//
// Each record holds its day's indices as its own and, in its 27-day
// fields, those of the day whose record the pass meets for it
// (sample_record.h): a definitive day's values, a preliminary day's record
// as built, the no-value markers for a day the inputs lack; so the pass
// changes nothing in it. With `sample`, about a third of the days hold a
// stand-in instead, which the pass corrects, and a few days carry no
// corrected values (A -1 or 0, K -1), each where the pass's skip rule
// leaves the day it names alone. Every byte the utility never interprets
// holds deterministic filler. How OUT is written, and when it is refused,
// is build_output.h's.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "db_exit.h"
#include "indices/daily_indices.h"

#include <cstdio>
#include <string>
#include <vector>

// What a build is asked for: its options and its files.
struct BuildOptions {
    bool force = false, synthetic = false, sample = false;
    DayRange range; // --from and --to
    bool skip = false;
    int skip_month = 0, skip_day = 0;
    std::vector<const char *> inputs; // none with `synthetic`
    const char *out = nullptr;
};

// Builds the database `options` ask for: every refusal of OUT, a missing
// directory's included, comes before the inputs are read (a creation that
// the system refuses, as for want of permission, fails only once it is
// tried), and every refusal of an input before OUT is touched. Each day of
// the range that an input gives without all its indices is told on `err`,
// and so is a gap. Returns kDbExitOk, or kDbExitFailure after saying why
// on `err` as "quellar-db: PATH: reason", or kDbExitUsage with `why`
// saying what is wrong with the range (its first day after its last),
// which is then the caller's to say.
int build_database(SysCalls &calls, const BuildOptions &options, FILE *err,
                   const StandardStreams &streams, std::string &why);
