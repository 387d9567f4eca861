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

// A file for reading over size bytes in memory, which must stay valid until
// it is closed: reads, seeks, DosGets and text mode (text true) behave as for
// a file on disk holding those bytes; writes fail. Lets tests and fuzzers feed
// bytes to the code that takes a DosFile, without a temporary file. Null
// only for null bytes with a size above 0.
DosFile* DosOpenMemory(const void* bytes, size_t size, bool text = false);

// Closes and frees; 0 on success, -1 when buffered data could not be written.
int DosClose(DosFile* file);

// ---- File system ------------------------------------------------------------

struct DosFileStatus {
    bool exists = false;
    bool isDirectory = false;
    bool writable = false; // any write permission bit set
    uint32_t size = 0;     // bytes (low 32 bits)
    uint64_t fullSize = 0; // bytes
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

// ---- Output trees -------------------------------------------------------------
//
// A destination folder that an extraction writes below, never through a
// symbolic link: each folder is opened from its parent with a no-follow open,
// and each folder's names are read once per tree and kept up to date by the
// tree's own creations, so the case-insensitive lookup costs no system call
// per file. Relative paths use "/" between components.

struct DosTree;

enum DosTreeStatus {
    DOS_TREE_OK = 0,
    DOS_TREE_LINK = 1,       // a symbolic link stands where a folder was to be
    DOS_TREE_NOT_FOLDER = 2, // something other than a folder stands there
    DOS_TREE_FAILED = 3,     // the system refused; DosTreeError says why
};

// What stands under a name in a folder of the tree.
struct DosTreeEntry {
    bool exists = false;
    bool isLink = false;
    bool isFolder = false;
    bool writable = true; // any write permission bit (regular files only)
    std::string hostName; // the name as it is on disk (exact match first)
};

// Opens the folder named by a DOS path (links in the folder's own path are
// the caller's choice and are followed). Null when it is not an openable folder.
DosTree* DosTreeOpen(const char* dosFolder);
void DosTreeClose(DosTree* tree);

// errno of the last failed call of the tree (0 when none).
int DosTreeError(const DosTree* tree);

// Finds, and with create makes, each folder of relative (case-insensitively,
// exact name first). Answers DOS_TREE_OK with *folder set to a handle for the
// other calls, or a status with *failedLength the length of the prefix of
// relative (up to the end of the failing component) that failed.
int DosTreeFolder(DosTree* tree, const char* relative, bool create, int* folder,
                  size_t* failedLength);

// What stands under name in the folder: exact match first, else the first
// case-insensitive match in byte order.
DosTreeEntry DosTreeLookup(DosTree* tree, int folder, const char* name);

// Creates a new hidden temporary file in the folder (exclusively, never
// through a link) with the permission bits masked by the umask; the returned
// file writes even when the bits make it read-only. Null on failure.
DosFile* DosTreeCreateTemp(DosTree* tree, int folder, unsigned permissions, std::string& tempName);

// Gives the closed temporary file a DOS date and time (a time out of range is
// skipped) and renames it onto hostName in the same folder, replacing a file
// or a link standing there. 0 or -1 (DosTreeError).
int DosTreeCommit(DosTree* tree, int folder, const std::string& tempName, const char* hostName,
                  uint16_t dosDate, uint16_t dosTime);

// Removes a temporary file. 0 or -1.
int DosTreeDiscard(DosTree* tree, int folder, const std::string& tempName);

// Removes the temporary file being written, if any (neither committed nor
// discarded yet). Safe to call from a signal handler; for programs that end
// on a signal without leaving a partial member behind.
void DosTreeRemovePendingTemp();

// The host path of a folder handle, for messages.
std::string DosTreeHostPath(const DosTree* tree, int folder);

// ---- Environment ---------------------------------------------------------

// The value of an environment variable, as DOS programs read their
// environment block; null when it is not set.
const char* DosGetEnv(const char* name);
