// SETUP.INF: the description of everything Setup installs, read once at
// start-up into fixed tables and answered through GetSetupInfo.
#pragma once

#include <cstddef>
#include <cstdint>

// Capacities in characters, not counting the terminator.
enum : size_t {
    SI_APPNAME_MAX = 39,
    SI_DEFDIR_MAX = 65,
    SI_GROUPFILE_MAX = 13,
    SI_GROUPNAME_MAX = 29,
    SI_DISKLABEL_MAX = 49,
    SI_DIRPATH_MAX = 29,
    SI_FILETEXT_MAX = 49,
    SI_FILENAME_MAX = 13,
    SI_ITEMPROGRAM_MAX = 13,
    SI_ITEMTITLE_MAX = 29,
    SI_ITEMICON_MAX = 13,
};

// Table sizes.
enum : uint16_t { SI_MAXDISKS = 10, SI_MAXDIRS = 100, SI_MAXFILES = 200, SI_MAXITEMS = 20 };

// The file is read in one piece of at most this many bytes.
constexpr uint32_t kSetupInfReadSize = 20000;

struct DiskEntry {
    uint16_t number = 0;
    char label[SI_DISKLABEL_MAX + 1] = {};
};

struct DirEntry {
    uint16_t number = 0;
    char path[SI_DIRPATH_MAX + 1] = {};
};

struct FileEntry {
    char text[SI_FILETEXT_MAX + 1] = {};
    char name[SI_FILENAME_MAX + 1] = {};
    uint16_t dirNumber = 0;
    uint16_t diskNumber = 0;
    bool archive = false;
};

struct ItemEntry {
    char program[SI_ITEMPROGRAM_MAX + 1] = {};
    char title[SI_ITEMTITLE_MAX + 1] = {};
    char iconFile[SI_ITEMICON_MAX + 1] = {};
    uint16_t iconIndex = 0;
};

struct SetupInfo {
    char appName[SI_APPNAME_MAX + 1] = {};
    char defDir[SI_DEFDIR_MAX + 1] = {};
    uint16_t spaceNeeded = 0;
    char groupFile[SI_GROUPFILE_MAX + 1] = {};
    char groupName[SI_GROUPNAME_MAX + 1] = {};
    DiskEntry disks[SI_MAXDISKS];
    DirEntry dirs[SI_MAXDIRS];
    FileEntry files[SI_MAXFILES];
    ItemEntry items[SI_MAXITEMS];
    uint16_t diskCount = 0;
    uint16_t dirCount = 0;
    uint16_t fileCount = 0;
    uint16_t itemCount = 0;
};

// The installer's one copy, empty until SI_LOAD succeeds.
extern SetupInfo setupInfo;

// Query codes of GetSetupInfo.
enum : uint16_t {
    SI_LOAD = 0,         // buffer in: path; 0 loaded, 1 no memory, 2 cannot open
    SI_APPNAME = 1,      // out: application name
    SI_DEFDIR = 2,       // out: default directory
    SI_SPACENEEDED = 3,  // the space needed in K
    SI_DISKCOUNT = 4,    // number of disks
    SI_DISKLABEL = 5,    // index: entry; out: label
    SI_FINDDISK = 6,     // index: disk number; entry index (the last listed wins), -1
    SI_DIRCOUNT = 7,     // number of directories
    SI_DIRPATH = 8,      // index: entry; out: path
    SI_FINDDIR = 9,      // index: directory number; entry index (the last listed wins), -1
    SI_FILECOUNT = 10,   // number of files
    SI_FILETEXT = 11,    // index: entry; out: text
    SI_FILENAME = 12,    // index: entry; out: name
    SI_FILEDIR = 13,     // index: entry; out: directory path; the directory number
    SI_FILEDISK = 14,    // index: entry; out: disk label; the disk number
    SI_FILEARCHIVE = 15, // index: entry; 1 archive to extract, 0 plain copy
    SI_FINDFILE = 16,    // buffer in: name; SI_FINDDIR index of the first such file, -1
    SI_GROUPNAME = 17,   // out: group name
    SI_GROUPFILE = 18,   // out: group file
    SI_ITEMCOUNT = 19,   // number of items
    SI_ITEMPROGRAM = 20, // index: entry; out: program; SI_FINDFILE of it
    SI_ITEMTITLE = 21,   // index: entry; out: title
    SI_ITEMICON = 22,    // index: entry; out: icon file (or program); low word SI_FINDFILE
                         // of it (0xFFFF none), high word the icon index
};

// Answers the query `code` (table above) about setupInfo. Texts are copied
// zero-terminated into buffer, which has room for the capacity above. An
// index at or beyond its table's count answers -1 (an empty text where one is
// copied); codes of 23 and above do nothing and answer 0.
int32_t GetSetupInfo(uint16_t code, uint16_t index, char* buffer);

// Fills setupInfo from the whole file text (zero-terminated); shows the wait
// cursor meanwhile. Lines end at CR (the byte after it is skipped, whatever it
// is) or at a bare LF. Lines are cut at 99 characters and texts at their
// capacities; entries beyond a table's size are dropped.
void ParseSetupInf(char* text);

// The 16-bit value of the decimal digits at the start of text (wrapping);
// 0 when it does not start with a digit.
uint16_t ParseNumber(const char* text);

// Removes leading and trailing spaces and tabs in place; answers text.
char* TrimBlanks(char* text);
