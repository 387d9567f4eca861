// The destination tree and the copying of the files.
#include "setup/setup_copy.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_dir.h"
#include "setup/setup_dialogs.h"
#include "setup/setup_info.h"
#include "setup/setup_state.h"
#include "unzip/unzip.h"

namespace {

constexpr DWORD kCopyBlock = 65535;
// A source or destination file path holds at most 79 characters.
constexpr size_t kFilePathMax = 79;
// Room for any path built from the parts (65 + 1 + 29 + 1 + 13) before its check.
constexpr size_t kPathBuffer = 128;

int ShowStatusMessage(HWND status, UINT id, UINT type, const char* text = nullptr) {
    return ShowMessage(setup.hInstance, status, id, kSetupCaption, type, text);
}

// Enters dir, or makes it (one level) and then enters it.
bool EnterOrMake(const char* dir) {
    if (DosChangeDir(dir) == 0) return true;
    if (DosMakeDir(dir) != 0) return false;
    DosChangeDir(dir);
    return true;
}

void Meter(HWND status, UINT msg, int value) {
    SendDlgItemMessage(status, IDC_METER, msg, WPARAM(value), 0);
}

// "%s%s%s\%s" of a root directory, a relative directory and a name, or
// "%s%s%s" without a name; false when the result exceeds capacity.
bool BuildPath(char* out, const char* root, const char* dir, const char* name, size_t capacity) {
    int length =
        name != nullptr
            ? SetupFormat(out, kPathBuffer, "%s%s%s\\%s", root, DirSeparator(root), dir, name)
            : SetupFormat(out, kPathBuffer, "%s%s%s", root, DirSeparator(root), dir);
    return size_t(length) <= capacity && size_t(length) < kPathBuffer - 1;
}

} // namespace

BOOL PumpAndCheckCancel(HWND status) {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return !IsWindowEnabled(GetDlgItem(status, IDCANCEL));
}

BOOL CreateDestinationTree(HWND status) {
    SetDlgItemText(status, IDC_STATUSSTEP, "Creating destination directory tree...");
    int count = GetSetupInfo(SI_DIRCOUNT, 0, nullptr);
    Meter(status, METER_SETDONE, 0);
    Meter(status, METER_SETTOTAL, count + 1);

    SetDlgItemText(status, IDC_STATUSITEM, setup.DestDir);
    if (!EnterOrMake(setup.DestDir)) {
        ShowStatusMessage(status, IDS_NODIR, MB_OK | MB_ICONINFORMATION, setup.DestDir);
        return FALSE;
    }
    Meter(status, METER_SETDONE, 1);

    for (int i = 0; i < count; ++i) {
        if (PumpAndCheckCancel(status)) return FALSE;
        char relative[SI_DIRPATH_MAX + 1], path[kPathBuffer];
        GetSetupInfo(SI_DIRPATH, uint16_t(i), relative);
        bool fits = BuildPath(path, setup.DestDir, relative, nullptr, kSetupDirMax);
        SetDlgItemText(status, IDC_STATUSITEM, path);
        // A directory path longer than a directory may be is one that cannot be made.
        if (!fits || !EnterOrMake(path)) {
            ShowStatusMessage(status, IDS_NODIR, MB_OK | MB_ICONINFORMATION, path);
            return FALSE;
        }
        Meter(status, METER_SETDONE, i + 2);
    }
    return TRUE;
}

BOOL CopyFiles(HWND status) {
    HRSRC found = FindResource(setup.hInstance, MAKEINTRESOURCE(IDD_INSERTDISK), RT_DIALOG);
    HGLOBAL resource = found != 0 ? LoadResource(setup.hInstance, found) : 0;
    const DLGTEMPLATE* insertDisk =
        resource != 0 ? static_cast<const DLGTEMPLATE*>(LockResource(resource)) : nullptr;

    SetDlgItemText(status, IDC_STATUSSTEP, "Copying files...");
    int count = GetSetupInfo(SI_FILECOUNT, 0, nullptr);
    Meter(status, METER_SETDONE, 0);
    Meter(status, METER_SETTOTAL, count);

    BOOL completed = TRUE;
    for (int i = 0; i < count && completed; ++i) {
        char text[SI_FILETEXT_MAX + 1], name[SI_FILENAME_MAX + 1];
        char dir[SI_DIRPATH_MAX + 1], label[SI_DISKLABEL_MAX + 1];
        GetSetupInfo(SI_FILETEXT, uint16_t(i), text);
        GetSetupInfo(SI_FILENAME, uint16_t(i), name);
        int dirNumber = GetSetupInfo(SI_FILEDIR, uint16_t(i), dir);
        GetSetupInfo(SI_FILEDISK, uint16_t(i), label);
        bool archive = GetSetupInfo(SI_FILEARCHIVE, uint16_t(i), nullptr) == 1;
        // An entry whose directory is not listed has no place to go: it fails
        // like a damaged archive rather than landing somewhere else.
        bool placed = GetSetupInfo(SI_FINDDIR, uint16_t(dirNumber), nullptr) >= 0;

        SetDlgItemText(status, IDC_STATUSITEM, text);
        char destination[kPathBuffer], source[kPathBuffer];
        bool destinationFits =
            archive ? BuildPath(destination, setup.DestDir, dir, nullptr, kFilePathMax)
                    : BuildPath(destination, setup.DestDir, dir, name, kFilePathMax);

        for (;;) {
            if (PumpAndCheckCancel(status)) {
                completed = FALSE;
                break;
            }
            bool sourceFits = BuildPath(source, setup.SourceDir, dir, name, kFilePathMax);
            int answer;
            if (!placed) {
                answer =
                    ShowStatusMessage(status, IDS_COPYFAILED, MB_RETRYCANCEL | MB_ICONINFORMATION);
            } else if (archive) {
                if (sourceFits && destinationFits && UnzipArchive(source, destination) == 0) break;
                answer =
                    ShowStatusMessage(status, IDS_COPYFAILED, MB_RETRYCANCEL | MB_ICONINFORMATION);
            } else {
                int result = !sourceFits        ? COPY_NOSOURCE
                             : !destinationFits ? COPY_NODEST
                                                : CopyOneFile(source, destination);
                if (result == COPY_OK) break;
                if (result == COPY_NOMEMORY)
                    answer = ShowStatusMessage(status, IDS_COPYFAILED,
                                               MB_RETRYCANCEL | MB_ICONINFORMATION);
                else if (result == COPY_NOSOURCE)
                    answer = insertDisk != nullptr
                                 ? DialogBoxIndirectParam(setup.hInstance, insertDisk, status,
                                                          INSERTDISKDLGPROC,
                                                          reinterpret_cast<LPARAM>(label))
                                 : IDCANCEL;
                else
                    answer = ShowStatusMessage(status, IDS_NODESTFILE,
                                               MB_RETRYCANCEL | MB_ICONINFORMATION);
            }
            // A box or dialog that could not be shown at all counts as Cancel
            // and then Yes, so that nothing can retry for ever unseen.
            if (answer <= 0) answer = IDCANCEL;
            if (answer == IDCANCEL &&
                ShowStatusMessage(status, IDS_CANCEL, MB_YESNO | MB_ICONQUESTION) != IDNO) {
                completed = FALSE;
                break;
            }
        }
        if (completed) Meter(status, METER_SETDONE, i + 1);
    }

    if (resource != 0) {
        UnlockResource(resource);
        FreeResource(resource);
    }
    return completed;
}

int CopyOneFile(const char* source, const char* destination) {
    DosFile* in = DosOpen(source, "rb");
    if (in == nullptr) return COPY_NOSOURCE;
    // Installing into the disk's own folder: the file is already in place,
    // and creating the destination would empty the source.
    if (DosSameFile(source, destination)) {
        DosClose(in);
        return COPY_OK;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kCopyBlock);
    char* buffer = block != 0 ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (buffer == nullptr) {
        if (block != 0) GlobalFree(block);
        DosClose(in);
        return COPY_NOMEMORY;
    }
    // Installed programs must stay runnable: the execute bits come along.
    unsigned sourceBits = 0;
    DosGetPermissions(source, sourceBits);
    DosFile* out = DosCreate(destination, 0666 | (sourceBits & 0111));
    if (out == nullptr) {
        GlobalUnlock(block);
        GlobalFree(block);
        DosClose(in);
        return COPY_NODEST;
    }
    bool complete = true;
    size_t got;
    do {
        got = DosRead(in, buffer, kCopyBlock);
        if (got > 0 && DosWrite(out, buffer, got) != got) complete = false;
    } while (complete && got == kCopyBlock);
    if (DosClose(out) != 0) complete = false;
    GlobalUnlock(block);
    GlobalFree(block);
    DosClose(in);
    // A short file under the complete file's name would pass for an installed one.
    if (!complete) {
        DosRemove(destination);
        return COPY_NODEST;
    }
    DosCopyFileTime(source, destination);
    return COPY_OK;
}
