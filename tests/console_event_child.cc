// Windows: a build that a console event interrupts before one call through
// the seam, for console_event_test.cc, which starts it and judges what it
// leaves.
//
//   console_event_child OUT EVENT CALL [appear]
//
// Writes 1,000 days to OUT (replacing a file there). With "appear", a file
// appears at OUT just before CALL, which no build replaces. EVENT is the event's
// number (0 Ctrl-C, 1 Ctrl-Break, 2 the console closed); it arrives as the
// system sends one, on a thread started at the system's CtrlRoutine, just
// before CALL (a call's name, or "moving": inside put_in_place, where the
// event must wait for the move). The event then has a second to act before
// the build goes on. The event is to end the process; should it not, the
// build waits ten seconds for it and exits 3, or 4 if the build failed, or
// 2 on a usage error.
#include "build/build_output.h"
#include "db_exit.h"
#include "support.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

LPTHREAD_START_ROUTINE ctrl_routine() {
    for (const char *module : {"kernelbase.dll", "kernel32.dll"}) {
        HMODULE h = GetModuleHandleA(module);
        FARPROC routine = h == nullptr ? nullptr : GetProcAddress(h, "CtrlRoutine");
        if (routine != nullptr)
            return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    LPTHREAD_START_ROUTINE routine = ctrl_routine();
    bool appear = argc == 5 && strcmp(argv[4], "appear") == 0;
    if ((argc != 4 && !appear) || routine == nullptr)
        return 2;
    const char *out = argv[1];
    uintptr_t event = strtoul(argv[2], nullptr, 10);
    const char *moment = argv[3];

    HANDLE thread = nullptr;
    FaultInjection calls(FaultPlan::meanwhile([&](const char *call) {
        if (thread != nullptr || strcmp(call, moment) != 0)
            return;
        if (appear)
            write_file(out, "a file that appeared");
        thread = CreateThread(nullptr, 0, routine, reinterpret_cast<void *>(event), 0, nullptr);
        if (thread != nullptr)
            WaitForSingleObject(thread, 1000);
    }));
    const std::vector<DayRecord> records = calendar_days(2000, 1, 1, 1000);
    size_t next = 0;
    Target target;
    target.exists = GetFileAttributesA(out) != INVALID_FILE_ATTRIBUTES;
    int status = write_database(
        calls, out, target,
        [&](DayRecord &r) {
            if (next == records.size())
                return false;
            r = records[next++];
            return true;
        },
        stderr);
    if (thread != nullptr)
        WaitForSingleObject(thread, 10000);
    return status == kDbExitOk ? 3 : 4;
}
