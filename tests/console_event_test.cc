// Windows: a console event (Ctrl-C, Ctrl-Break, the console closed) that
// comes while build writes its new file or puts it in place ends the build
// promptly, with the status of an interrupted program, and leaves no
// temporary file: OUT is as it was when the event came before the move, and
// complete when the move was under way or done. Each build runs in a child,
// console_event_child.exe, which the event ends.
#include "support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string child_program() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, n);
    return path.substr(0, path.find_last_of('\\') + 1) + "console_event_child.exe";
}

struct Ended {
    bool started = false;
    bool hung = false;
    DWORD status = 0;
};

// Runs the child with `args`, waiting 15 s at most: a child still running
// then is ended and said to have hung.
Ended run_child(const std::string &args) {
    std::string command = "\"" + child_program() + "\" " + args;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    Ended ended;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
        return ended;
    ended.started = true;
    CloseHandle(child.hThread);
    ended.hung = WaitForSingleObject(child.hProcess, 15000) == WAIT_TIMEOUT;
    if (ended.hung) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    GetExitCodeProcess(child.hProcess, &ended.status);
    CloseHandle(child.hProcess);
    return ended;
}

// The names in `dir` once the system has removed what the child's end
// removes, which may take it a moment.
std::vector<std::string> entries_left(const std::string &dir, size_t expected) {
    std::vector<std::string> left = entries_of(dir);
    for (int i = 0; i < 100 && left.size() > expected; ++i) {
        Sleep(50);
        left = entries_of(dir);
    }
    return left;
}

} // namespace

TEST(ConsoleEvents, EndTheBuildLeavingNoFileAndOutAsItWasOrComplete) {
    const Bytes complete = cat_records(calendar_days(2000, 1, 1, 1000));
    const Bytes old_bytes = "an old database", appeared = "a file that appeared";
    enum Out { old_out, complete_out, appeared_out };
    struct Case {
        const char *moment; // the call the event comes just before
        bool replacing;     // OUT is there to be replaced
        bool appear;        // a file appears at OUT just before the event
        Out out;
    } cases[] = {
        {"fsync", true, false, old_out},
        {"put_in_place", true, false, old_out},
        {"moving", true, false, complete_out},
        {"moving", false, false, complete_out},
        // The move is refused: the event removes the file it leaves.
        {"moving", false, true, appeared_out},
        {"sync_directory", true, false, complete_out},
    };
    const char *events[] = {"Ctrl-C", "Ctrl-Break", "the console closed"};
    for (const Case &c : cases)
        for (int event = 0; event < 3; ++event) {
            SCOPED_TRACE(std::string(events[event]) + " before " + c.moment +
                         (c.replacing ? ", replacing OUT" : ", new OUT") +
                         (c.appear ? ", a file appearing at OUT" : ""));
            TempDir dir;
            const std::string out = dir.file("out.dat");
            if (c.replacing)
                write_file(out, old_bytes);
            Ended ended = run_child("\"" + out + "\" " + std::to_string(event) + " " + c.moment +
                                    (c.appear ? " appear" : ""));
            ASSERT_TRUE(ended.started) << child_program();
            EXPECT_FALSE(ended.hung);
            EXPECT_EQ(static_cast<DWORD>(STATUS_CONTROL_C_EXIT), ended.status);
            EXPECT_EQ(std::vector<std::string>{"out.dat"}, entries_left(dir.path(), 1));
            const Bytes left = read_file(out);
            const Bytes &want = c.out == old_out        ? old_bytes
                                : c.out == complete_out ? complete
                                                        : appeared;
            EXPECT_TRUE(left == want) << left.size() << " bytes, not " << want.size();
        }
}
