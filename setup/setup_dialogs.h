// The installer's resources and its three dialogs: destination (1), insert
// disk (2) and status (3), with the progress meter of the status dialog.
#pragma once

#include "platform/win/win.h"

// Dialog resources and control ids.
enum : UINT {
    IDD_WELCOME = 1,
    IDD_INSERTDISK = 2,
    IDD_STATUS = 3,
    IDC_METER = 100,
    IDC_DESTDIR = 101,
    IDC_DISKLABEL = 102,
    IDC_STATUSSTEP = 103,
    IDC_STATUSITEM = 104,
    IDC_SOURCEDIR = 105,
};
// Icon resources: 10 the program's, 11 the insert-disk dialog's.
enum : UINT { IDI_SETUP = 10, IDI_DISK = 11 };

// The progress meter's messages (lParam 0; results ignored).
inline constexpr UINT METER_SETTOTAL = WM_USER + 0;
inline constexpr UINT METER_SETDONE = WM_USER + 2;

// Registers the string table 1000-1012, the three dialog templates and the
// two icons for the instance. FALSE when any of them cannot be registered.
BOOL SetupAddResources(HINSTANCE hInstance);

// The destination dialog: ends with 1 (DestDir holds the fully qualified
// directory) or 2 (Cancel). A text the path parser rejects keeps it open.
BOOL CALLBACK WELCOMEDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// The status dialog, modeless; its Cancel button (2) is the cancel flag:
// enabled while the installation goes on, disabled once cancelling is confirmed.
BOOL CALLBACK STATUSDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// The insert-disk dialog: lParam points at the disk's label. Ends with 1
// (SourceDir holds the text typed) or 2 (Cancel).
BOOL CALLBACK INSERTDISKDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
