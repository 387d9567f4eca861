// The DDE client that creates the Program Manager group and its items.
#include "setup/setup_progman.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/win_ready.h"
#include "setup/setup_info.h"
#include "setup/setup_state.h"

namespace {

constexpr int kPartnerWord = 0;
constexpr UINT kAckTimer = 1;
constexpr UINT kTerminateTimer = 2;
constexpr size_t kCommandMax = 199;
constexpr size_t kPartMax = 99;
// How long a shell just started is given to open its window.
constexpr DWORD kShellStartWait = 10000;

HWND Partner(HWND hwnd) { return GetWindowWord(hwnd, kPartnerWord); }

void Initiate(HWND hwnd, LPARAM atoms) {
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, hwnd, atoms);
}

// Waits for the partner's acknowledgement of an execute, taking only that
// message: whatever else comes for this window meanwhile is put back in the
// queue afterwards, in order. 0 after the time-out, or when the partner ends
// the conversation instead of answering.
LRESULT AwaitAck(HWND hwnd) {
    HWND partner = Partner(hwnd);
    bool timed = SetTimer(hwnd, kAckTimer, kDdeAckTimeout, nullptr) != 0;
    LRESULT result = 0;
    std::vector<MSG> later;
    MSG msg;
    for (;;) {
        BOOL got = GetMessage(&msg, hwnd, WM_TIMER, WM_DDE_ACK);
        if (got == FALSE) {
            PostQuitMessage(int(msg.wParam)); // the end of the program stays due
            break;
        }
        if (got < 0) break;
        if (msg.message == WM_DDE_ACK && HWND(msg.wParam) == partner) {
            result = (LOWORD(DWORD(msg.lParam)) & DDE_FACK) != 0 ? 1 : 0;
            break;
        }
        if (msg.message == WM_TIMER && msg.wParam == kAckTimer) break;
        later.push_back(msg);
        if (msg.message == WM_DDE_TERMINATE && HWND(msg.wParam) == partner) break;
    }
    if (timed) KillTimer(hwnd, kAckTimer);
    for (const MSG& m : later)
        PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
    return result;
}

// After telling the partner goodbye: its WM_DDE_TERMINATE, or 3 seconds.
void AwaitTerminate(HWND hwnd) {
    if (SetTimer(hwnd, kTerminateTimer, kDdeTerminateWait, nullptr) == 0) return;
    MSG msg;
    for (;;) {
        BOOL got = GetMessage(&msg, hwnd, WM_TIMER, WM_DDE_TERMINATE);
        if (got == FALSE) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (got < 0 || msg.message == WM_DDE_TERMINATE) break;
        if (msg.message == WM_TIMER && msg.wParam == kTerminateTimer) break;
        // Anything else for this window in the range (a late acknowledgement)
        // is dropped: the conversation is over.
    }
    KillTimer(hwnd, kTerminateTimer);
}

BOOL Execute(HWND client, const char* command) {
    size_t length = std::strlen(command);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(length + 1));
    if (block == 0) return FALSE;
    char* text = static_cast<char*>(GlobalLock(block));
    if (text == nullptr) {
        GlobalFree(block);
        return FALSE;
    }
    std::memcpy(text, command, length + 1);
    GlobalUnlock(block);
    LRESULT result = SendMessage(client, WM_DDE_EXECUTE, 0, MAKELPARAM(0, block));
    GlobalFree(block);
    return result == 1;
}

// "%s%s%s\%s" of DestDir, a directory path and a file name; false when the
// result would not fit its text.
bool InstalledPath(char* out, int dirIndex, const char* name) {
    char dir[SI_DIRPATH_MAX + 1];
    if (GetSetupInfo(SI_DIRPATH, uint16_t(dirIndex), dir) < 0) return false;
    char full[kCommandMax + 2];
    int length = SetupFormat(full, sizeof full, "%s%s%s\\%s", setup.DestDir,
                             DirSeparator(setup.DestDir), dir, name);
    if (size_t(length) > kPartMax) return false;
    std::strcpy(out, full);
    return true;
}

// The AddItem command of item i; false when its program or icon file is not
// in [Files] or a part would not fit.
bool ItemCommand(int i, char* command) {
    char title[SI_ITEMTITLE_MAX + 1], program[SI_ITEMPROGRAM_MAX + 1], icon[SI_ITEMICON_MAX + 1];
    GetSetupInfo(SI_ITEMTITLE, uint16_t(i), title);
    int32_t programDir = GetSetupInfo(SI_ITEMPROGRAM, uint16_t(i), program);
    uint32_t iconInfo = uint32_t(GetSetupInfo(SI_ITEMICON, uint16_t(i), icon));
    WORD iconDir = LOWORD(iconInfo), iconIndex = HIWORD(iconInfo);
    if (programDir < 0 || iconDir == 0xFFFF) return false;
    char commandLine[kPartMax + 1], iconPath[kPartMax + 1];
    if (!InstalledPath(commandLine, programDir, program) || !InstalledPath(iconPath, iconDir, icon))
        return false;
    char full[kCommandMax + 100];
    int length = SetupFormat(full, sizeof full, "[AddItem(%s,%s,%s,%d)]", commandLine, title,
                             iconPath, int(iconIndex));
    if (size_t(length) > kCommandMax) return false;
    std::strcpy(command, full);
    return true;
}

} // namespace

ATOM RegisterDdeClientClass(HINSTANCE instance) {
    WNDCLASS wc;
    wc.style = 0;
    wc.lpfnWndProc = DDECLIENTWNDPROC;
    wc.cbWndExtra = sizeof(WORD);
    wc.hInstance = instance;
    wc.lpszClassName = "DDEClient";
    return RegisterClass(&wc);
}

LRESULT CALLBACK DDECLIENTWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            LRESULT created = DefWindowProc(hwnd, msg, wParam, lParam);
            if (!created) return created;
            const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            LPARAM atoms = LPARAM(reinterpret_cast<uintptr_t>(cs->lpCreateParams));
            Initiate(hwnd, atoms);
            if (Partner(hwnd) != 0) return created;
            char application[100];
            GlobalGetAtomName(LOWORD(DWORD(atoms)), application, sizeof application);
            // A shell started now may need a moment before its window can answer.
            if (WinExec(application, SW_RESTORE) > 32)
                WinWaitForWindow(application, kShellStartWait);
            Initiate(hwnd, atoms);
            return created;
        }
        case WM_DDE_ACK:
            if (Partner(hwnd) == 0)
                SetWindowWord(hwnd, kPartnerWord, wParam);
            else if (HWND(wParam) != Partner(hwnd))
                PostMessage(HWND(wParam), WM_DDE_TERMINATE, hwnd, 0);
            return 0;
        case WM_DDE_EXECUTE: {
            HWND partner = Partner(hwnd);
            if (partner == 0) return 0;
            if (!PostMessage(partner, WM_DDE_EXECUTE, hwnd, lParam)) return 0;
            return AwaitAck(hwnd);
        }
        case WM_DDE_DATA:
            if (HWND(wParam) != Partner(hwnd)) {
                if (HIWORD(DWORD(lParam)) != 0) GlobalFree(HIWORD(DWORD(lParam)));
                GlobalDeleteAtom(LOWORD(DWORD(lParam)));
            }
            return 0;
        case WM_DDE_TERMINATE:
            if (Partner(hwnd) != 0) {
                PostMessage(Partner(hwnd), WM_DDE_TERMINATE, hwnd, 0);
                SetWindowWord(hwnd, kPartnerWord, 0);
            }
            return 0;
        case WM_DESTROY:
            if (Partner(hwnd) != 0) {
                PostMessage(Partner(hwnd), WM_DDE_TERMINATE, hwnd, 0);
                SetWindowWord(hwnd, kPartnerWord, 0);
                AwaitTerminate(hwnd);
            }
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

BOOL CreateProgmanGroup(HINSTANCE instance) {
    ATOM application = GlobalAddAtom("PROGMAN");
    ATOM topic = GlobalAddAtom("PROGMAN");
    void* atoms = reinterpret_cast<void*>(uintptr_t(MAKELONG(application, topic)));
    HWND client = CreateWindow("DDEClient", "", 0, 0, 0, 0, 0, 0, 0, instance, atoms);
    GlobalDeleteAtom(application);
    GlobalDeleteAtom(topic);
    if (client == 0) return FALSE;

    HWND progman = FindWindow("PROGMAN", nullptr);
    if (progman != 0) {
        ShowWindow(progman, SW_RESTORE);
        EnableWindow(progman, FALSE);
    }

    char name[SI_GROUPNAME_MAX + 1], file[SI_GROUPFILE_MAX + 1], command[kCommandMax + 1];
    GetSetupInfo(SI_GROUPNAME, 0, name);
    GetSetupInfo(SI_GROUPFILE, 0, file);
    SetupFormat(command, sizeof command, "[CreateGroup(%s%s%s)]", name, file[0] != '\0' ? "," : "",
                file);
    BOOL acknowledged = Execute(client, command);
    int items = GetSetupInfo(SI_ITEMCOUNT, 0, nullptr);
    for (int i = 0; i < items && acknowledged; ++i)
        acknowledged = ItemCommand(i, command) && Execute(client, command);

    DestroyWindow(client);
    if (progman != 0) EnableWindow(progman, TRUE);
    return acknowledged;
}
