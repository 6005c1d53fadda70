// What the tests of quellar-db check share: its binary run by an
// unprivileged user on a read-only fixture, whose bytes must stay as they
// were, and the beginning of its finding lines.
#pragma once

#include "correct/kp_scale.h"
#include "db/day_record.h"
#include "db/record_format.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The beginning of a finding line about record `k`.
inline std::string at(size_t k, const std::string &date, int doy) {
    return "record " + std::to_string(k) + " at offset " + std::to_string(518 * k) + ", " + date +
           " day " + std::to_string(doy) + ": ";
}

struct Files {
    TempDir dir;
    std::string binary = dir.file("quellar-db");
    Files() {
        // A copy that an unprivileged user may run, so that check runs
        // without the right to write any fixture.
        write_file(binary, read_file(QUELLAR_DB_BIN));
        chmod(binary.c_str(), 0755);
    }
};

inline Outcome check_as_nobody(const Files &f, const std::string &path) {
    RunOptions o;
    o.args = {"check", path};
    o.unprivileged = true;
    return run_binary(f.binary, o);
}

// check run by an unprivileged user on a read-only file of `contents`,
// which must stay as it was.
inline Outcome check_contents(const Files &f, const Bytes &contents) {
    std::string path = f.dir.file("d.dat");
    remove(path.c_str());
    write_file(path, contents);
    chmod(path.c_str(), 0444);
    Outcome r = check_as_nobody(f, path);
    EXPECT_EQ(contents, read_file(path));
    return r;
}

// A file and what check says of it, on standard output, with its status.
struct CheckCase {
    const char *name;
    Bytes contents;
    std::string out;
    int status;
};

inline void expect_checked(const Files &f, const CheckCase &c) {
    SCOPED_TRACE(c.name);
    Outcome r = check_contents(f, c.contents);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.status, r.status);
}

// A database built by quellar-db build from `args`.
inline Bytes built(const TempDir &dir, std::vector<std::string> args) {
    std::string path = dir.file("built.dat");
    remove(path.c_str());
    args.insert(args.begin(), "build");
    args.push_back(path);
    Outcome r = run_binary(QUELLAR_DB_BIN, with_args(args));
    EXPECT_EQ(0, r.status) << r.err;
    return read_file(path);
}

// `db` with every record's own indices that are not one day's indices in
// tenths put on the scale: each Kp to its nearest step and the Ap to the
// mean of the ap they stand for, kept on the side of 3 that the stored Ap
// is on, which the pass's skip rule looks at, by moving a Kp a step at a
// time; the no-value markers as they are. The stand-ins that build writes
// may be off the scale, which check names: the tests of check's other
// findings in built databases keep them out of the way.
inline Bytes own_indices_on_the_scale(Bytes db) {
    using record_format::kKpCount;
    using record_format::kRecordSize;
    // The steps of the scale in tenths, 0o to 9o.
    std::vector<int16_t> steps;
    for (int16_t k = 0; k <= 90; ++k)
        if (is_kp_on_scale(k))
            steps.push_back(k);
    for (size_t at = 0; at + kRecordSize <= db.size(); at += kRecordSize) {
        DayRecord r;
        memcpy(r.bytes, &db[at], kRecordSize);
        int16_t kp[kKpCount];
        for (size_t i = 0; i < kKpCount; ++i)
            kp[i] = planetary_kp(r, i);
        const int ap = planetary_ap(r);
        if (are_no_value_markers(kp, ap) || judge_indices(kp, ap).kind == IndexVerdict::indices)
            continue;
        size_t step[kKpCount];
        for (size_t i = 0; i < kKpCount; ++i) {
            step[i] = 0;
            for (size_t s = 0; s < steps.size(); ++s)
                if (abs(steps[s] - kp[i]) < abs(steps[step[i]] - kp[i]))
                    step[i] = s;
        }
        for (;;) {
            for (size_t i = 0; i < kKpCount; ++i)
                kp[i] = steps[step[i]];
            const bool above = daily_ap(kp) > 3;
            if (above == (ap > 3))
                break;
            size_t *moved = above ? std::max_element(step, step + kKpCount)
                                  : std::min_element(step, step + kKpCount);
            *moved = above ? *moved - 1 : *moved + 1;
        }
        for (size_t i = 0; i < kKpCount; ++i)
            set_planetary_kp(r, i, kp[i]);
        set_planetary_ap(r, static_cast<int16_t>(daily_ap(kp)));
        memcpy(&db[at], r.bytes, kRecordSize);
    }
    return db;
}

inline Kp8 kp_all(int16_t kp) {
    return Kp8{{kp, kp, kp, kp, kp, kp, kp, kp}};
}
