// More of the DOS stand-in for the installer: changing the current
// directory, and the host's permission bits and time stamps carried from one
// file to another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

// Makes the directory the current one. 0 on success, -1 on failure.
int DosChangeDir(const char* path);

// The host permission bits of a file (0755 style). False when it is not there.
bool DosGetPermissions(const char* path, unsigned& permissions);

// Gives `to` the modification time of `from`, to the nanosecond. 0 or -1.
int DosCopyFileTime(const char* from, const char* to);

// True when both paths name one existing file of the host (the same file
// reached by two names, or a path and itself).
bool DosSameFile(const char* a, const char* b);
