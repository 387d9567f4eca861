// The exports of libnaphook.so under their upper-case names, as C symbols.
#include <cstddef>

#include "hook/hook.h"
#include "hook/naphook.h"

#include "platform/win/driver.h"

static_assert(sizeof(NAPHOOKEVENTMSG) == sizeof(EVENTMSG) &&
                  offsetof(NAPHOOKEVENTMSG, time) == offsetof(EVENTMSG, time),
              "the C event record must be the window system's");

extern "C" {

__attribute__((visibility("default"))) void INSTALLJRNLHOOK(uint16_t fInstall) {
    // A plain program has no window system of its own; without one no
    // journal source runs and no event would ever arrive.
    if (fInstall && WinCurrentDriver() == nullptr) {
        static char name[] = "NAPHOOK";
        static char* argv[] = {name, nullptr};
        WinStartup(1, argv, "NAPHOOK");
    }
    InstallJrnlHook(fInstall);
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
