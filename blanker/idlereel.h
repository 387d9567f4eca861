// IdleReel: sits minimised, records every keyboard and mouse event through
// the journal hook, and after IdleMinutes idle minutes starts the player
// hidden on every file of the ANIM project; the player's line in the state
// file tells it when to watch again.
#pragma once

#include "platform/win/win.h"

// System-menu commands: the low four bits of a command id do not count.
inline constexpr UINT IDM_PREFERENCES = 272;
inline constexpr UINT IDM_ABOUT = 288;
// Controls of the dialogs.
inline constexpr int IDC_MINUTES = 100;
inline constexpr int IDC_VERSIONDATE = 200;
// The one-second timer of the pop-up window.
inline constexpr UINT kTimerId = 1;
inline constexpr UINT kTimerPeriod = 1000;

// The program's state, all single instances.
struct IdleReelState {
    UINT IdleMinutes = 5;  // idle minutes before the player starts (16 bits)
    bool Blanking = false; // the player runs and has not reported its end
    HINSTANCE hInstance = 0;
    HWND hwndMain = 0;
    HWND hwndPopup = 0;
    UINT player = 0; // what WinExec answered for the running player
    // "blanking" is in the state file, so an "n" there is the player's own;
    // otherwise only the player's end tells.
    bool stateWritten = false;
};
extern IdleReelState idleReel;

// The program entry (WinRunProgram calls it): answers 0.
int IdleReelWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The window procedures: the main window's and the pop-up window's, whose
// timer does all the watching.
LRESULT APPWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT POPUPWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The dialog procedures and the dialogs' resources. PREFPROC ends with the
// new minutes (1 to 65535) or -1 for Cancel; ABOUTPROC with 1 or 2.
BOOL PREFPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ABOUTPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the dialog templates "Preferences" and "About" and the icons
// "IdleReel" and "ICON_1" for the instance; FALSE when one is refused.
BOOL AddIdleReelResources(HINSTANCE hInstance);

// The build date ("Dec 20 2026") and time ("13:45:07").
extern const char kBuildDate[];
extern const char kBuildTime[];
