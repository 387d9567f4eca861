// The installer's shared state, the rule for joining directories and
// relative paths, and its message boxes.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/win/win.h"

// Capacity of SourceDir and DestDir in characters, not counting the terminator.
constexpr size_t kSetupDirMax = 65;

struct SetupState {
    HINSTANCE hInstance = 0;
    // Where files are read from: the program's directory, ending with a
    // backslash, until the insert-disk dialog replaces it.
    char SourceDir[kSetupDirMax + 1] = {};
    // The fully qualified destination ("C:\SAMPLE", "C:\" for a root).
    char DestDir[kSetupDirMax + 1] = {};
};

extern SetupState setup;

// Ids of the message texts (string resources) and the caption of every box.
enum : UINT {
    IDS_NOMETER = 1000,
    IDS_NOMEMORY = 1001,
    IDS_NOSETUPINF = 1002,
    IDS_NOSPACE = 1003,
    IDS_NODIR = 1004,
    IDS_CANCEL = 1005,
    IDS_FAILED = 1006,
    IDS_SUCCESS = 1009,
    IDS_NOPROGMAN = 1010,
    IDS_COPYFAILED = 1011,
    IDS_NODESTFILE = 1012,
};
extern const char kSetupCaption[]; // "Install"

// "" when dir ends with a backslash, "\\" otherwise.
const char* DirSeparator(const char* dir);

// wvsprintf into out of size bytes, always terminated; longer results are
// cut. Answers the number of characters written.
int SetupFormatV(char* out, size_t size, const char* format, va_list args);
int SetupFormat(char* out, size_t size, const char* format, ...);

// Loads string resource id (at most 198 characters), formats it with the
// arguments (at most 199 characters) and shows it with MessageBox(owner, text,
// caption, type). Answers the MessageBox result (IDOK, IDYES, IDNO, IDRETRY,
// IDCANCEL). The type is a full unsigned: the last fixed argument before the
// variable ones must not be one that is widened when passed.
int ShowMessage(HINSTANCE instance, HWND owner, UINT id, const char* caption, unsigned type, ...);
