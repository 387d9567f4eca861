// A small DDE server for the tests: application and topic "TESTAPP";
// an execute whose text contains "ok" is acknowledged positively.
#include <cstring>

#include "platform/win/win.h"

namespace {

LRESULT CALLBACK ServerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DDE_INITIATE: {
            char app[64] = "", topic[64] = "";
            GlobalGetAtomName(LOWORD(DWORD(lParam)), app, sizeof app);
            GlobalGetAtomName(HIWORD(DWORD(lParam)), topic, sizeof topic);
            if (strcmp(app, "TESTAPP") == 0 && strcmp(topic, "TESTAPP") == 0)
                SendMessage(wParam, WM_DDE_ACK, hwnd,
                            MAKELPARAM(GlobalAddAtom("TESTAPP"), GlobalAddAtom("TESTAPP")));
            return 0;
        }
        case WM_DDE_POKE:
        case WM_DDE_EXECUTE: {
            HGLOBAL block = HIWORD(DWORD(lParam));
            const char* text = static_cast<const char*>(GlobalLock(block));
            WORD status = text && strstr(text, "ok") ? DDE_FACK : 0;
            GlobalUnlock(block);
            PostMessage(wParam, WM_DDE_ACK, hwnd, MAKELPARAM(status, block));
            return 0;
        }
        case WM_DDE_TERMINATE:
            PostMessage(wParam, WM_DDE_TERMINATE, hwnd, 0);
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int ServerMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    WNDCLASS wc;
    wc.lpfnWndProc = ServerProc;
    wc.hInstance = inst;
    wc.lpszClassName = "TESTSERVER";
    RegisterClass(&wc);
    CreateWindow("TESTSERVER", "Test server", WS_OVERLAPPED, 0, 0, 0, 0, 0, 0, inst, nullptr);
    MSG msg;
    // Ends by itself after a while, should a test never say goodbye.
    SetTimer(0, 0, 20000, [](HWND, UINT, UINT, DWORD) { PostQuitMessage(1); });
    while (GetMessage(&msg, 0, 0, 0))
        DispatchMessage(&msg);
    return 0;
}

} // namespace

int main(int argc, char** argv) { return WinRunProgram(argc, argv, "TestServer", ServerMain); }
