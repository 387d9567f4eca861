// build/bin/progman: the Program Manager stand-in. A top-level window of the
// class "PROGMAN" that serves DDE conversations of application and topic
// "PROGMAN" and carries out CreateGroup and AddItem on the desktop's menu.
// It ends when its last conversation has ended, or after a minute without any.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/win/shell/shell_menu.h"
#include "platform/win/win.h"

namespace {

constexpr UINT kIdleTimer = 1;
constexpr UINT kIdleTime = 60000;

struct ProgmanState {
    std::set<HWND> clients;   // partners of the conversations now open
    std::string currentGroup; // the group CreateGroup made last
    bool talkedToAnyone = false;
};

ProgmanState progman;

bool IsProgmanAtom(ATOM atom) {
    if (atom == 0) return true; // any application or topic
    char name[64];
    return GlobalGetAtomName(atom, name, sizeof name) > 0 && lstrcmpi(name, "PROGMAN") == 0;
}

// Runs the commands of one execute; true when every one was carried out.
bool RunCommands(const std::string& text) {
    std::vector<ShellCommand> commands;
    if (!ShellParseCommands(text, commands)) return false;
    ShellPaths paths = ShellUserPaths();
    for (const ShellCommand& command : commands) {
        const std::vector<std::string>& a = command.arguments;
        if (lstrcmpi(command.name.c_str(), "CreateGroup") == 0) {
            if (a.empty() || a[0].empty() || !ShellCreateGroup(paths, a[0])) return false;
            progman.currentGroup = a[0];
        } else if (lstrcmpi(command.name.c_str(), "ShowGroup") == 0) {
            if (a.empty() || a[0].empty()) return false;
            progman.currentGroup = a[0];
        } else if (lstrcmpi(command.name.c_str(), "AddItem") == 0) {
            if (a.empty() || a[0].empty() || progman.currentGroup.empty()) return false;
            ShellItem item;
            item.commandLine = a[0];
            if (a.size() > 1) item.title = a[1];
            if (a.size() > 2) item.iconPath = a[2];
            if (a.size() > 3) item.iconIndex = std::atoi(a[3].c_str());
            if (!ShellAddItem(paths, progman.currentGroup, item)) return false;
        } else {
            return false; // a command this stand-in does not carry out
        }
    }
    return true;
}

void EndConversation(HWND hwnd, HWND client) {
    progman.clients.erase(client);
    if (progman.clients.empty() && progman.talkedToAnyone) DestroyWindow(hwnd);
}

LRESULT CALLBACK ProgmanWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DDE_INITIATE: {
            ATOM application = LOWORD(DWORD(lParam)), topic = HIWORD(DWORD(lParam));
            if (HWND(wParam) == hwnd || !IsProgmanAtom(application) || !IsProgmanAtom(topic))
                return 0;
            progman.clients.insert(HWND(wParam));
            progman.talkedToAnyone = true;
            SendMessage(HWND(wParam), WM_DDE_ACK, hwnd,
                        MAKELPARAM(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
            return 0;
        }
        case WM_DDE_EXECUTE: {
            HGLOBAL commands = HIWORD(DWORD(lParam));
            const char* text = static_cast<const char*>(GlobalLock(commands));
            bool done = text != nullptr && RunCommands(text);
            if (text != nullptr) GlobalUnlock(commands);
            PostMessage(HWND(wParam), WM_DDE_ACK, hwnd, MAKELPARAM(done ? DDE_FACK : 0, commands));
            return 0;
        }
        case WM_DDE_TERMINATE:
            PostMessage(HWND(wParam), WM_DDE_TERMINATE, hwnd, 0);
            EndConversation(hwnd, HWND(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kIdleTimer && !progman.talkedToAnyone) DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int ProgmanMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
    if (hPrevInstance != 0) return 0; // the desktop has its Program Manager already
    WNDCLASS wc;
    wc.lpfnWndProc = ProgmanWndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = "PROGMAN";
    if (!RegisterClass(&wc)) return 1;
    HWND hwnd = CreateWindow("PROGMAN", "Program Manager", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 320, 200, 0, 0, hInstance, nullptr);
    if (hwnd == 0) return 1;
    SetTimer(hwnd, kIdleTimer, kIdleTime, nullptr);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return WinRunProgram(argc, argv, "PROGMAN", ProgmanMain); }
