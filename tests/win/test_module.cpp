// A module for LoadLibrary tests: its entry registers a class, its exit
// leaves an atom behind to show that it ran.
#include "platform/win/win.h"

namespace {

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) return 77;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ProbeHook(int code, WPARAM, LPARAM) {
    GlobalAddAtom("probe-hook-ran");
    return code;
}

} // namespace

extern "C" int LibMain(HINSTANCE hModule, WORD, WORD, LPSTR) {
#ifdef PROBE_REFUSES
    (void)hModule;
    (void)ProbeProc;
    (void)ProbeHook;
    return 0;
#else
    WNDCLASS wc;
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = hModule;
    wc.lpszClassName = "probe";
    // Left installed on purpose: unloading must take it out of the chain.
    SetWindowsHook(WH_JOURNALRECORD, ProbeHook);
    return RegisterClass(&wc) ? 1 : 0;
#endif
}

extern "C" int WEP(int) {
    GlobalAddAtom("probe-wep-ran");
    return 1;
}
