// IdleReel's entry, its two windows and the watch that its timer runs.
#include "blanker/idlereel.h"

#include <cstdio>

#include "blanker/idle_watch.h"
#include "hook/hook.h"
#include "projects/projects.h"

IdleReelState idleReel;

namespace {

// Procedure instances are plain casts here; through void(*)() the compiler
// accepts the change of signature.
FARPROC ProcInstance(DLGPROC proc, HINSTANCE hInstance) {
    return MakeProcInstance(reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(proc)),
                            hInstance);
}

DLGPROC AsDialogProc(FARPROC proc) {
    return reinterpret_cast<DLGPROC>(reinterpret_cast<void (*)()>(proc));
}

void RunPreferences(HWND hwnd) {
    FARPROC proc = ProcInstance(PREFPROC, idleReel.hInstance);
    int result = DialogBoxParam(idleReel.hInstance, "Preferences", hwnd, AsDialogProc(proc),
                                LPARAM(idleReel.IdleMinutes));
    FreeProcInstance(proc);
    if (result != -1) idleReel.IdleMinutes = UINT(result);
}

void RunAbout(HWND hwnd) {
    FARPROC proc = ProcInstance(ABOUTPROC, idleReel.hInstance);
    DialogBox(idleReel.hInstance, "About", hwnd, AsDialogProc(proc));
    FreeProcInstance(proc);
}

// Starts the player and enters the blanking state. "blanking" goes into the
// state file before the start, so that a player that ends at once cannot
// have its own line overwritten; a start that fails puts the file back.
void LaunchPlayer() {
    char command[kPlayerCommandSize];
    if (!BuildPlayerCommand(command, sizeof command)) return;
    StateFileCopy before;
    bool saved = SaveStateFile(before);
    bool written = saved && WriteStateFile("blanking\n");
    UINT started = WinExec(command, SW_HIDE);
    if (started <= 32) {
        if (written) RestoreStateFile(before);
        return;
    }
    // A file that could not be copied first is written as before.
    if (!saved) written = WriteStateFile("blanking\n");
    idleReel.Blanking = true;
    idleReel.player = started;
    idleReel.stateWritten = written;
}

// One tick while the player runs: its line in the state file, or its end
// without one (killed, crashed), ends the blanking state. An "n" left in a
// file that could not be written over is not the player's.
void CheckPlayer() {
    bool ended = WinProgramEnded(idleReel.player);
    bool reported = idleReel.stateWritten && ReadStateFileFirstChar() == 'n';
    if (!reported && !ended) return;
    SetLastEventTime(GetTickCount());
    idleReel.Blanking = false;
    idleReel.player = 0;
}

void Tick() {
    if (idleReel.Blanking) {
        CheckPlayer();
        return;
    }
    // A film playing full screen, or a program that asked for no screen
    // saver: no start, and the idle time counts from when that ends.
    if (WinScreenSaveHeldOff()) {
        SetLastEventTime(GetTickCount());
        return;
    }
    if (!IdleTimeExceeded(GetTickCount(), GetLastEventTime(), WORD(idleReel.IdleMinutes))) return;
    LaunchPlayer();
}

} // namespace

LRESULT APPWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            HMENU menu = GetSystemMenu(hwnd, FALSE);
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenu(menu, MF_STRING, IDM_PREFERENCES, "&Preferences...");
            AppendMenu(menu, MF_STRING, IDM_ABOUT, "A&bout...");
            DrawMenuBar(hwnd);
            InstallJrnlHook(TRUE);
            return 0;
        }
        case WM_QUERYOPEN:
            return 0; // the window always stays minimised
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == IDM_PREFERENCES) {
                RunPreferences(hwnd);
                return 0;
            }
            if ((wParam & 0xFFF0) == IDM_ABOUT) {
                RunAbout(hwnd);
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_DESTROY:
            InstallJrnlHook(FALSE);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT POPUPWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER) return DefWindowProc(hwnd, message, wParam, lParam);
    Tick();
    return 0;
}

int IdleReelWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    (void)lpCmdLine;
    (void)nCmdShow;
    idleReel = IdleReelState{};
    idleReel.hInstance = hInstance;
    LoadProjects();
    if (hPrevInstance != 0 || !AddIdleReelResources(hInstance)) {
        FreeProjects();
        return 0;
    }

    WNDCLASS mainClass;
    mainClass.lpfnWndProc = APPWNDPROC;
    mainClass.hInstance = hInstance;
    mainClass.hIcon = LoadIcon(hInstance, "IdleReel");
    mainClass.lpszClassName = "IdleReel";
    WNDCLASS popupClass = mainClass;
    popupClass.lpfnWndProc = POPUPWNDPROC;
    popupClass.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    popupClass.lpszClassName = "ScrnBlnkPopup";
    if (!RegisterClass(&mainClass) || !RegisterClass(&popupClass)) {
        FreeProjects();
        return 0;
    }

    idleReel.hwndMain =
        CreateWindow("IdleReel", "IdleReel", WS_OVERLAPPED | WS_MINIMIZE | WS_CAPTION | WS_SYSMENU,
                     0, 0, 0, 0, 0, 0, hInstance, nullptr);
    if (idleReel.hwndMain == 0) {
        FreeProjects();
        return 0;
    }
    ShowWindow(idleReel.hwndMain, SW_SHOWMINIMIZED);
    UpdateWindow(idleReel.hwndMain);
    if (!WinJournalAvailable())
        std::fprintf(stderr, "IdleReel: no keyboard or mouse events can be recorded here (no X "
                             "display), so the player starts after the idle minutes whatever "
                             "you do\n");

    idleReel.hwndPopup =
        CreateWindow("ScrnBlnkPopup", "", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN), 0, 0, hInstance, nullptr);
    if (idleReel.hwndPopup == 0) {
        DestroyWindow(idleReel.hwndMain);
        FreeProjects();
        return 0;
    }
    if (SetTimer(idleReel.hwndPopup, kTimerId, kTimerPeriod, nullptr) == 0) {
        MessageBox(idleReel.hwndMain, "Not enough timers!", "IdleReel", MB_OK);
        DestroyWindow(idleReel.hwndPopup);
        DestroyWindow(idleReel.hwndMain);
        FreeProjects();
        return 0;
    }

    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }

    KillTimer(idleReel.hwndPopup, kTimerId);
    DestroyWindow(idleReel.hwndPopup);
    FreeProjects();
    return 0;
}
