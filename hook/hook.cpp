// The journal hook module (NAPHOOK, and IdleReel's copy).
#include "hook/hook.h"

#include <atomic>

HookData hookData;

namespace {

// The hook runs on the journal thread; the clients read on theirs.
void StoreLastEventTime(DWORD time) {
    std::atomic_ref<DWORD>(hookData.dwLastEventTime).store(time, std::memory_order_relaxed);
}

} // namespace

extern "C" int LibMain(HINSTANCE hModule, WORD wDataSeg, WORD cbHeapSize, LPSTR lpCmdLine) {
    (void)wDataSeg;
    (void)lpCmdLine;
    hookData.hInstance = hModule;
    if (cbHeapSize != 0) UnlockSegment(UINT(-1));
    return 1;
}

extern "C" int WEP(int nSystemExit) {
    (void)nSystemExit;
    return 1;
}

void InstallJrnlHook(BOOL fInstall) {
    if (fInstall) {
        if (!hookData.installed) {
            hookData.fnNextJrnlRcrdHookFunc = SetWindowsHook(WH_JOURNALRECORD, JrnlRcrdHookFunc);
            hookData.installed = true;
        }
        StoreLastEventTime(GetTickCount());
    } else {
        UnhookWindowsHook(WH_JOURNALRECORD, JrnlRcrdHookFunc);
        hookData.installed = false;
        hookData.fnNextJrnlRcrdHookFunc = nullptr;
        StoreLastEventTime(0);
    }
}

DWORD GetLastEventTime() {
    return std::atomic_ref<DWORD>(hookData.dwLastEventTime).load(std::memory_order_relaxed);
}

LRESULT JrnlRcrdHookFunc(int nCode, WPARAM wParam, LPARAM lpEventMsg) {
    bool fCallDefProc = false;
    LRESULT dwResult = 0;
    if (nCode == HC_ACTION) StoreLastEventTime(reinterpret_cast<const EVENTMSG*>(lpEventMsg)->time);
    fCallDefProc = true;
    if (nCode < 0 || (fCallDefProc && hookData.fnNextJrnlRcrdHookFunc != nullptr))
        dwResult = DefHookProc(nCode, wParam, lpEventMsg, &hookData.fnNextJrnlRcrdHookFunc);
    return dwResult;
}
