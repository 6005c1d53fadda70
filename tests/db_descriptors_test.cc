// quellar-db started without a standard descriptor, its main run through
// the tests' seam in a process of its own: every command opens /dev/null in
// the closed one's place before it opens any file, so that nothing it
// writes to a standard stream while a file of its own is open can land in
// that file, and it reports its errors as it does with all three open.
#include "quellar_db.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the hook below writes through the closed descriptor's stream while
// the command's file is open, as a message of the command's would go.
const char kMessage[] = "quellar-db: a message while the file is open\n";

// The status of a run in which a standard descriptor was not /dev/null
// while the command's file was open.
constexpr int kStoodIn = 100;

// A command, the error it is made to report once its file is open, and a
// call on that file while it is open.
struct Command {
    const char *name;
    std::vector<std::string> args; // after the program's name
    FaultPlan fault;
    const char *while_open;
    std::string file; // the file whose bytes must stay as the run with all three open leaves them
};

// Runs `c` as quellar-db's main does, in a child started without
// descriptor `closed` (-1: with all three). At each `while_open` call the
// closed descriptor is asked what it is and kMessage is written through it:
// by its stream for standard output and error, by the descriptor itself for
// standard input.
Outcome run_without(const Command &c, int closed) {
    RunOptions o;
    if (closed >= 0)
        o.closed = {closed};
    return run_in_child(o, [&] {
        bool stood_in = false;
        FaultPlan plan = c.fault.and_meanwhile([&](const char *call) {
            if (closed < 0 || strcmp(call, c.while_open) != 0)
                return;
            struct stat st;
            stood_in |= fstat(closed, &st) != 0 || !S_ISCHR(st.st_mode);
            if (closed == 0) {
                ssize_t n = write(0, kMessage, sizeof kMessage - 1);
                (void)n;
            } else {
                fputs(kMessage, closed == 1 ? stdout : stderr);
                fflush(closed == 1 ? stdout : stderr);
            }
        });
        std::vector<std::string> words = {"quellar-db"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        FaultInjection faults(plan);
        int status = run_quellar_db(faults, static_cast<int>(words.size()), argv.data());
        return stood_in ? kStoodIn : status;
    });
}

} // namespace

// Each command with each of descriptors 0, 1 and 2 closed: the error it
// reports after its file is open (a read that fails; for build, a directory
// that cannot be synced once OUT is in place) reaches the streams that are
// open as with all three open, nothing reaches the command's file, and the
// closed descriptor is /dev/null while the file is open.
TEST(QuellarDbDescriptors, AClosedStandardDescriptorIsNeverAFileOfTheCommand) {
    TempDir dir;
    const std::string db = dir.file("datasets.dat"), out = dir.file("out.dat");
    const Bytes db_bytes = cat_records(corrected_days(1990, 1, 1, 40));
    const FaultPlan unreadable = FaultPlan::fail("pread", 1, EIO).onward();
    const Command commands[] = {
        {"dump", {"dump", db}, unreadable, "pread", db},
        {"check", {"check", db}, unreadable, "pread", db},
        {"preview", {"preview", db}, unreadable, "pread", db},
        {"build",
         {"build", "--synthetic", "--from", "1990-01-01", "--to", "1990-02-01", out},
         FaultPlan::fail("sync_directory", 1, EIO),
         "fsync",
         out},
    };
    for (const Command &c : commands) {
        write_file(db, db_bytes);
        remove(out.c_str());
        const Outcome all_open = run_without(c, -1);
        const Bytes file_after = read_file(c.file);
        const std::vector<std::string> entries = entries_of(dir.path());
        ASSERT_EQ(1, all_open.status) << c.name;
        ASSERT_NE("", all_open.err) << c.name;
        for (int closed = 0; closed < 3; ++closed) {
            SCOPED_TRACE(std::string(c.name) + ", descriptor " + std::to_string(closed) +
                         " closed");
            write_file(db, db_bytes);
            remove(out.c_str());
            const Outcome r = run_without(c, closed);
            EXPECT_EQ(all_open.status, r.status);
            EXPECT_EQ(closed == 1 ? "" : all_open.out, r.out);
            EXPECT_EQ(closed == 2 ? "" : all_open.err, r.err);
            const Bytes now = read_file(c.file);
            EXPECT_EQ(std::string::npos, now.find(kMessage)) << "the message is in the file";
            EXPECT_TRUE(file_after == now) << "the file differs";
            EXPECT_EQ(entries, entries_of(dir.path()));
        }
    }
}

// The same of the built program, with input that makes each command report
// something once its file is open (a trailing piece; for build, a day its
// CSV lacks): with a descriptor closed, the streams that are open get what
// they get with all three open, and the files are as that run leaves them.
TEST(QuellarDbDescriptors, TheProgramWithAClosedStandardDescriptor) {
    TempDir dir;
    const std::string db = dir.file("datasets.dat"), csv = dir.file("in.csv");
    const std::string out = dir.file("out.dat");
    const Bytes db_bytes = cat_records(corrected_days(1990, 1, 1, 40)) + "piece";
    const Bytes csv_bytes = "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap\n"
                            "1990-01-01,3,7,10,13,17,20,23,27,7\n"
                            "1990-01-03,0,3,3,7,7,10,10,13,3\n";
    const std::vector<std::string> lines[] = {
        {"dump", db}, {"check", db}, {"preview", db}, {"build", csv, out}};
    for (const std::vector<std::string> &args : lines) {
        auto run = [&](int closed) {
            write_file(db, db_bytes);
            write_file(csv, csv_bytes);
            remove(out.c_str());
            RunOptions o = with_args(args);
            if (closed >= 0)
                o.closed = {closed};
            return run_binary(QUELLAR_DB_BIN, o);
        };
        const Outcome all_open = run(-1);
        const Bytes db_after = read_file(db), out_after = read_file(out);
        ASSERT_NE(std::string::npos,
                  (all_open.out + all_open.err)
                      .find(args[0] == "build" ? "missing" : "not a whole record"))
            << args[0];
        for (int closed = 0; closed < 3; ++closed) {
            SCOPED_TRACE(args[0] + ", descriptor " + std::to_string(closed) + " closed");
            const Outcome r = run(closed);
            EXPECT_EQ(all_open.status, r.status);
            EXPECT_EQ(closed == 1 ? "" : all_open.out, r.out);
            EXPECT_EQ(closed == 2 ? "" : all_open.err, r.err);
            EXPECT_TRUE(db_after == read_file(db)) << "the database differs";
            EXPECT_TRUE(csv_bytes == read_file(csv)) << "the CSV differs";
            EXPECT_TRUE(out_after == read_file(out)) << "OUT differs";
        }
    }
}
