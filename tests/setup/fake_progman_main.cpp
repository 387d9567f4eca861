// A Program Manager for the installer's tests: answers every initiate for
// "PROGMAN", notes each execute and terminate in FAKE_PROGMAN_LOG, and
// acknowledges executes positively (ack), negatively (nack) or never
// (silent, which also leaves the final terminate unanswered). It ends on a
// terminate or after 60 seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/win.h"

namespace {

struct FakeServerState {
    std::string mode = "ack";
    FILE* logFile = nullptr;
};

FakeServerState server;

void Note(const std::string& line) {
    if (server.logFile == nullptr) return;
    std::fprintf(server.logFile, "%s\n", line.c_str());
    std::fflush(server.logFile);
}

LRESULT CALLBACK ServerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DDE_INITIATE: {
            char app[64] = "", topic[64] = "";
            GlobalGetAtomName(LOWORD(DWORD(lParam)), app, sizeof app);
            GlobalGetAtomName(HIWORD(DWORD(lParam)), topic, sizeof topic);
            if (lstrcmpi(app, "PROGMAN") != 0 || lstrcmpi(topic, "PROGMAN") != 0) return 0;
            Note("initiate");
            SendMessage(HWND(wParam), WM_DDE_ACK, hwnd,
                        MAKELPARAM(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
            return 0;
        }
        case WM_DDE_EXECUTE: {
            HGLOBAL block = HIWORD(DWORD(lParam));
            const char* text = static_cast<const char*>(GlobalLock(block));
            Note(std::string("execute ") + (text != nullptr ? text : "?"));
            if (text != nullptr) GlobalUnlock(block);
            if (server.mode != "silent")
                PostMessage(HWND(wParam), WM_DDE_ACK, hwnd,
                            MAKELPARAM(server.mode == "ack" ? DDE_FACK : 0, block));
            return 0;
        }
        case WM_DDE_TERMINATE:
            Note("terminate");
            if (server.mode != "silent") PostMessage(HWND(wParam), WM_DDE_TERMINATE, hwnd, 0);
            DestroyWindow(hwnd);
            return 0;
        case WM_TIMER:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int ServerMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (const char* m = std::getenv("FAKE_PROGMAN_MODE")) server.mode = m;
    if (const char* path = std::getenv("FAKE_PROGMAN_LOG")) server.logFile = std::fopen(path, "a");
    WNDCLASS wc;
    wc.lpfnWndProc = ServerProc;
    wc.hInstance = instance;
    wc.lpszClassName = "PROGMAN";
    RegisterClass(&wc);
    HWND hwnd = CreateWindow("PROGMAN", "Program Manager", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0,
                             instance, nullptr);
    SetTimer(hwnd, 1, 60000, nullptr);
    Note("ready");
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    if (server.logFile != nullptr) std::fclose(server.logFile);
    return 0;
}

} // namespace

int main(int argc, char** argv) { return WinRunProgram(argc, argv, "FakeProgman", ServerMain); }
