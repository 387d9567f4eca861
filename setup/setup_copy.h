// The two long steps of the installer: the destination tree and the copying
// (or unpacking) of every file entry, with progress in the status dialog.
#pragma once

#include "platform/win/win.h"

// Result codes of CopyOneFile.
enum : int {
    COPY_OK = 0,
    COPY_NOMEMORY = 1, // no memory for the copy buffer
    COPY_NOSOURCE = 2, // the source file cannot be opened
    COPY_NODEST = 3,   // the destination file cannot be created or written in full
};

// Makes DestDir and every [Dirs] directory (one level each, in table order),
// entering each; the last one handled stays the current directory. FALSE
// after message 1004 for a directory that cannot be made, or when the user
// cancelled.
BOOL CreateDestinationTree(HWND status);

// Installs every [Files] entry: plain files through CopyOneFile, archives
// through UnzipArchive, with the insert-disk dialog for a missing source and
// Retry/Cancel boxes for failures. FALSE when the user cancelled.
BOOL CopyFiles(HWND status);

// Copies source to destination in 65535-byte blocks; the destination gets the
// source's time stamp and execute bits. A destination left short by a failed
// write is removed; a destination that is the source itself is left as it is
// (copied). Answers one of the codes above.
int CopyOneFile(const char* source, const char* destination);

// Takes and dispatches every pending message; TRUE when the status dialog's
// Cancel button has been disabled (the user confirmed cancelling).
BOOL PumpAndCheckCancel(HWND status);
