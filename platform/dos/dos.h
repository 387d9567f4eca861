// The MS-DOS stand-in: DOS paths over the host's file system, files with DOS
// text mode, directory search, the current directory and memory blocks.
//
// Every path handed in is a DOS path: "\" and "/" both separate, a path may
// begin with a drive letter and a colon, and each existing component is found
// case-insensitively. A path that begins with "/" is a host path (drive Z:).
// Drives: Z: is "/", C: is the user's home folder, KINO_DRIVES maps others
// ("C=/srv/dos;D=/media/cdrom"); a path on an unmapped drive is not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Paths ----------------------------------------------------------------

// Turns a DOS path into a host path. Existing components are matched
// case-insensitively (exact match first, else the first match in byte order);
// the components that do not exist are kept as given, so a new file is made in
// the case given. Answers false when the drive is not mapped.
// "C:name" is relative to the host's current folder when that lies inside
// C:'s folder, else to C:'s root.
bool DosHostPath(const char* dosPath, std::string& hostPath);

// The current directory in DOS form ("C:\anims", "Z:\opt\kino", "C:\").
// When no mapped drive holds it, the host path itself ("/opt/kino").
std::string DosCurrentDir();

// The DOS form of a host path, by the same rule as DosCurrentDir (the host
// path itself when no mapped drive holds it).
std::string DosFormOfHostPath(const std::string& hostPath);

// The host folder of drive letter ('A'..'Z', either case); false when unmapped.
bool DosDriveFolder(int letter, std::string& folder);

// Re-reads KINO_DRIVES and the home folder (tests change them).
void DosResetDrives();

// ---- Files ----------------------------------------------------------------

struct DosFile;

enum { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// Opens like fopen with DOS modes: "r", "rt", "w", "wt" are text mode (CR LF
// on disk is LF in memory), "rb", "wb", "r+b" binary. "w" modes create or
// replace the file. Null when the file cannot be opened. A mode without "b"
// is text mode ("a", "r+" too); an existing file without any write bit is
// refused for writing, as DOS refuses a read-only file.
DosFile* DosOpen(const char* path, const char* mode);

// Creates (or replaces) a file for binary writing with host permission bits
// (0644 style; without the owner-write bit 0x80 the file ends up read-only).
// An existing file without any write bit is not replaced: null, as DOS
// refuses to open a read-only file for writing.
DosFile* DosCreate(const char* path, unsigned permissions);

// Bytes read or written; short counts at the end of the file or on failure.
size_t DosRead(DosFile* file, void* buffer, size_t count);
size_t DosWrite(DosFile* file, const void* buffer, size_t count);

// fgets: at most size - 1 characters up to and including a newline; null at
// the end of the file.
char* DosGets(char* buffer, int size, DosFile* file);
// fputs: 0 or more on success, -1 on failure.
int DosPuts(const char* text, DosFile* file);

// 0 on success, -1 on failure (as lseek, a position beyond the end is allowed).
int DosSeek(DosFile* file, long offset, int whence);
long DosTell(DosFile* file);

// Closes and frees; 0 on success, -1 when buffered data could not be written.
int DosClose(DosFile* file);

// ---- File system ------------------------------------------------------------

struct DosFileStatus {
    bool exists = false;
    bool isDirectory = false;
    bool writable = false; // any write permission bit set
    uint32_t size = 0;     // bytes (low 32 bits)
};

// Fills status; answers false (status.exists false) when there is no such file.
bool DosStat(const char* path, DosFileStatus& status);

// Creates one directory; 0 on success, -1 on failure (also when it exists).
int DosMakeDir(const char* path);

// Sets the modification (and access) time from a DOS date and time word,
// taken as local time. 0 on success, -1 on failure (also when a field is out
// of its range, such as month 0 or minute 60: the time is left as it was).
int DosSetFileTime(const char* path, uint16_t dosDate, uint16_t dosTime);

// Changes the host permission bits of a file. 0 on success, -1 on failure.
int DosSetPermissions(const char* path, unsigned permissions);

// Removes a file. 0 on success, -1 on failure.
int DosRemove(const char* path);

// ---- Directory search (find first / find next) ------------------------------

struct DosFindState; // opaque, owned by DosFind

struct DosFind {
    char name[256] = {}; // the host name of the current match
    uint32_t size = 0;
    DosFindState* state = nullptr;
};

// Normal files only (no directories, no names beginning with "."), DOS rules
// for "*" and "?" on the last component, matches in byte order of the host
// names. 1 when a match is in find.name, 0 when there is none (or no more).
int DosFindFirst(const char* pattern, DosFind& find);
int DosFindNext(DosFind& find);
// Frees the search; safe to call more than once.
void DosFindClose(DosFind& find);

// The DOS match of one name against one pattern component, exposed for tests.
bool DosWildcardMatch(const char* pattern, const char* name);

// ---- Memory blocks ------------------------------------------------------------

// A block of whole 16-byte units; the unit count must fit 16 bits, so a request
// above 65535 units (1 MiB - 16 bytes) fails rather than giving less. Blocks
// start on a 16-byte boundary. Null when no block can be had. A request of
// 0 bytes gets a valid block of its own.
void* AllocBlock(uint32_t byteCount);
void FreeBlock(void* block);

// Test hook: allocations fail once `calls` more calls have succeeded, or once
// `bytes` more bytes have been handed out (-1 leaves that limit off). The
// bytes count as requested; failed calls count for neither limit.
void DosFailAllocAfter(long calls, long bytes);
// Back to normal allocation.
void DosAllocNormal();
// Blocks currently handed out (for leak checks in tests).
long DosBlocksInUse();
