// The installer's entry: METER.DLL, SETUP.INF, the destination loop, copying,
// the project registration, the Program Manager group and the closing message.
#include "setup/setup_main.h"

#include <cstring>

#include "platform/dos/dos_dir.h"
#include "setup/setup_copy.h"
#include "setup/setup_dialogs.h"
#include "setup/setup_info.h"
#include "setup/setup_progman.h"
#include "setup/setup_projects.h"
#include "setup/setup_state.h"

namespace {

constexpr UINT kTaskBox = MB_OK | MB_ICONINFORMATION | MB_TASKMODAL;

// Free K of the destination's drive, or false when the drive gives no figure.
bool FreeKilobytes(DWORD& freeK) {
    DISKFREE free;
    unsigned drive = unsigned((unsigned char)setup.DestDir[0]) - 64u;
    if (WinGetDiskFree(drive, &free) != 0) return false;
    DWORD bytes =
        DWORD(free.availClusters) * DWORD(free.sectorsPerCluster) * DWORD(free.bytesPerSector);
    freeK = bytes >> 10;
    return true;
}

// METER.DLL is usable when it loaded and registered its class.
bool MeterLoaded(HINSTANCE meter) {
    WNDCLASS wc;
    return meter >= 32 && GetClassInfo(meter, "meter", &wc);
}

} // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
    if (hPrevInstance != 0) return 0;
    if (!RegisterDdeClientClass(hInstance)) return 0;
    setup = SetupState{};
    setup.hInstance = hInstance;
    SetupAddResources(hInstance);

    // A name cut to fit SourceDir would end in a parent folder, whose files
    // are not this disk's: such a program finds no library of its own.
    char program[260];
    bool fits = GetModuleFileName(hInstance, program, sizeof program) <= int(kSetupDirMax);
    if (fits) std::strcpy(setup.SourceDir, program);
    if (char* slash = std::strrchr(setup.SourceDir, '\\')) slash[1] = '\0';

    char path[kSetupDirMax + 16];
    SetupFormat(path, sizeof path, "%sMETER.DLL", setup.SourceDir);
    HINSTANCE meter = fits ? LoadLibrary(path) : HINSTANCE(2);
    if (!MeterLoaded(meter)) {
        if (meter >= 32) FreeLibrary(meter);
        ShowMessage(setup.hInstance, 0, IDS_NOMETER, kSetupCaption, kTaskBox);
        return 0;
    }

    SetupFormat(path, sizeof path, "%s%sSETUP.INF", setup.SourceDir, DirSeparator(setup.SourceDir));
    int32_t loaded = GetSetupInfo(SI_LOAD, 0, path);
    if (loaded != 0) {
        if (loaded == 1)
            ShowMessage(setup.hInstance, 0, IDS_NOMEMORY, kSetupCaption, kTaskBox);
        else
            ShowMessage(setup.hInstance, 0, IDS_NOSETUPINF, kSetupCaption, kTaskBox, path);
        FreeLibrary(meter);
        return 0;
    }
    DWORD needed = DWORD(GetSetupInfo(SI_SPACENEEDED, 0, nullptr));

    HWND status = CreateDialog(hInstance, MAKEINTRESOURCE(IDD_STATUS), 0, STATUSDLGPROC);
    for (;;) {
        if (DialogBox(hInstance, MAKEINTRESOURCE(IDD_WELCOME), 0, WELCOMEDLGPROC) != 1) {
            DestroyWindow(status);
            FreeLibrary(meter);
            return 0;
        }
        DWORD freeK = 0;
        if (FreeKilobytes(freeK) && freeK < needed) {
            ShowMessage(setup.hInstance, 0, IDS_NOSPACE, kSetupCaption, kTaskBox,
                        int(setup.DestDir[0]), LONG(freeK), LONG(needed));
            continue;
        }
        ShowWindow(status, SW_SHOW);
        UpdateWindow(status);
        BOOL made = CreateDestinationTree(status);
        ShowWindow(status, SW_HIDE);
        if (made) break;
    }

    DosChangeDir(setup.DestDir);
    ShowWindow(status, SW_SHOW);
    UpdateWindow(status);
    BOOL installed = CopyFiles(status);
    if (installed) installed = RegisterProjects(setup.SourceDir, setup.DestDir);
    ShowWindow(status, SW_HIDE);
    DestroyWindow(status);
    FreeLibrary(meter);

    if (!installed) {
        ShowMessage(setup.hInstance, 0, IDS_FAILED, kSetupCaption, kTaskBox);
        return 0;
    }
    ShowMessage(setup.hInstance, 0, CreateProgmanGroup(hInstance) ? IDS_SUCCESS : IDS_NOPROGMAN,
                kSetupCaption, kTaskBox);
    return 0;
}
