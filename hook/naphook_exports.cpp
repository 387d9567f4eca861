// The exports of libnaphook.so under their upper-case names, as C symbols.
#include <cstddef>
#include <cstdlib>

#include "hook/hook.h"
#include "hook/naphook.h"

#include "platform/win/driver.h"

static_assert(sizeof(NAPHOOKEVENTMSG) == sizeof(EVENTMSG) &&
                  offsetof(NAPHOOKEVENTMSG, time) == offsetof(EVENTMSG, time),
              "the C event record must be the window system's");

namespace {

// The window system this library started for a plain program, if any.
bool startedWindowSystem = false;

void StopWindowSystem() {
    if (!startedWindowSystem) return;
    startedWindowSystem = false;
    WinShutdown();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void INSTALLJRNLHOOK(uint16_t fInstall) {
    // A plain program has no window system of its own; without one no
    // journal source runs and no event would ever arrive. It is stopped again
    // with the removal, or at the program's exit (its recording thread must
    // not outlive the program's end).
    if (fInstall && WinCurrentDriver() == nullptr) {
        static char name[] = "NAPHOOK";
        static char* argv[] = {name, nullptr};
        startedWindowSystem = WinStartup(1, argv, "NAPHOOK") != 0;
        static bool registered = false;
        if (startedWindowSystem && !registered) registered = std::atexit(StopWindowSystem) == 0;
    }
    InstallJrnlHook(fInstall);
    if (!fInstall) StopWindowSystem();
}

__attribute__((visibility("default"))) uint32_t GETLASTEVENTTIME(void) {
    return GetLastEventTime();
}

__attribute__((visibility("default"))) intptr_t JRNLRCRDHOOKFUNC(int nCode, uint16_t wParam,
                                                                 intptr_t lpEventMsg) {
    return JrnlRcrdHookFunc(nCode, wParam, lpEventMsg);
}

__attribute__((visibility("default"))) uint32_t GETTICKCOUNT(void) { return GetTickCount(); }

} // extern "C"
