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

inline Kp8 kp_all(int16_t kp) {
    return Kp8{{kp, kp, kp, kp, kp, kp, kp, kp}};
}
