// SETUP.INF: reading the file in one piece and parsing it into the tables.
#include "setup/setup_info.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/win/win.h"

SetupInfo setupInfo;

namespace {

// Lines are at most 99 characters long.
constexpr size_t kLineBuffer = 100;

enum class Section { None, Application, Disks, Dirs, Files, PmInfo };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Fold(*a) != Fold(*b)) return false;
    return *a == *b;
}

// Copies at most capacity characters and terminates: longer texts are cut.
void CopyCut(char* to, const char* from, size_t capacity) {
    size_t length = std::strlen(from);
    if (length > capacity) length = capacity;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// Takes the next comma-separated field of a line, trimmed; with `rest` the
// field is everything that is left, commas included. Answers false when the
// line has no field left.
bool TakeField(char*& cursor, char* field, size_t capacity, bool rest) {
    if (cursor == nullptr) return false;
    char* end = rest ? nullptr : std::strchr(cursor, ',');
    char piece[kLineBuffer];
    size_t length = end != nullptr ? size_t(end - cursor) : std::strlen(cursor);
    if (length >= sizeof piece) length = sizeof piece - 1;
    std::memcpy(piece, cursor, length);
    piece[length] = '\0';
    CopyCut(field, TrimBlanks(piece), capacity);
    cursor = end != nullptr ? end + 1 : nullptr;
    return true;
}

void ParseApplication(char* key, char* value) {
    SetupInfo& info = setupInfo;
    if (EqualIgnoringCase(key, "AppName")) {
        CopyCut(info.appName, value, SI_APPNAME_MAX);
    } else if (EqualIgnoringCase(key, "DefDir")) {
        CopyCut(info.defDir, value, SI_DEFDIR_MAX);
    } else if (EqualIgnoringCase(key, "SpaceNeeded")) {
        info.spaceNeeded = ParseNumber(value);
    } else if (EqualIgnoringCase(key, "DefPMGroup")) {
        char* comma = std::strchr(value, ',');
        if (comma == nullptr) {
            // Without a group file the whole value names the group.
            info.groupFile[0] = '\0';
            CopyCut(info.groupName, value, SI_GROUPNAME_MAX);
            return;
        }
        *comma = '\0';
        CopyCut(info.groupFile, TrimBlanks(value), SI_GROUPFILE_MAX);
        CopyCut(info.groupName, TrimBlanks(comma + 1), SI_GROUPNAME_MAX);
    }
}

// "key = value" lines of [Application], [Disks] and [Dirs].
void ParseKeyLine(Section section, char* line) {
    SetupInfo& info = setupInfo;
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) return; // not a "key = value" line
    *equals = '\0';
    char* key = TrimBlanks(line);
    char* value = TrimBlanks(equals + 1);
    if (section == Section::Application) {
        ParseApplication(key, value);
    } else if (section == Section::Disks) {
        if (info.diskCount >= SI_MAXDISKS) return;
        DiskEntry& disk = info.disks[info.diskCount++];
        disk.number = ParseNumber(key);
        CopyCut(disk.label, value, SI_DISKLABEL_MAX);
    } else {
        if (info.dirCount >= SI_MAXDIRS) return;
        DirEntry& dir = info.dirs[info.dirCount++];
        dir.number = ParseNumber(key);
        CopyCut(dir.path, value, SI_DIRPATH_MAX);
    }
}

void ParseFileLine(char* line) {
    SetupInfo& info = setupInfo;
    if (info.fileCount >= SI_MAXFILES) return;
    FileEntry entry;
    char number[kLineBuffer], flag[kLineBuffer];
    char* cursor = line;
    TakeField(cursor, entry.text, SI_FILETEXT_MAX, false);
    // Four fields at least: text, name, directory and disk; a missing flag
    // is a plain copy.
    if (!TakeField(cursor, entry.name, SI_FILENAME_MAX, false)) return;
    if (!TakeField(cursor, number, sizeof number - 1, false)) return;
    entry.dirNumber = ParseNumber(number);
    if (!TakeField(cursor, number, sizeof number - 1, false)) return;
    entry.diskNumber = ParseNumber(number);
    if (TakeField(cursor, flag, sizeof flag - 1, true))
        entry.archive = flag[0] == 'Y' || flag[0] == 'y';
    info.files[info.fileCount++] = entry;
}

void ParseItemLine(char* line) {
    SetupInfo& info = setupInfo;
    if (info.itemCount >= SI_MAXITEMS) return;
    ItemEntry entry;
    char number[kLineBuffer];
    char* cursor = line;
    TakeField(cursor, entry.program, SI_ITEMPROGRAM_MAX, false);
    if (!TakeField(cursor, entry.title, SI_ITEMTITLE_MAX, false)) return; // one field only
    if (TakeField(cursor, entry.iconFile, SI_ITEMICON_MAX, false) &&
        TakeField(cursor, number, sizeof number - 1, true))
        entry.iconIndex = ParseNumber(number);
    info.items[info.itemCount++] = entry;
}

// Answers false for "[End]".
bool ParseHeader(const char* line, Section& section) {
    static const struct {
        const char* name;
        Section section;
    } kSections[] = {
        {"[Application]", Section::Application},
        {"[Disks]", Section::Disks},
        {"[Dirs]", Section::Dirs},
        {"[Files]", Section::Files},
        {"[PM Info]", Section::PmInfo},
    };
    if (EqualIgnoringCase(line, "[End]")) return false;
    section = Section::None;
    for (const auto& known : kSections)
        if (EqualIgnoringCase(line, known.name)) section = known.section;
    return true;
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

void CopyOut(char* buffer, const char* text) {
    if (buffer != nullptr) std::strcpy(buffer, TextOrEmpty(text));
}

int32_t FindDisk(uint16_t number) {
    for (int i = int(setupInfo.diskCount) - 1; i >= 0; --i)
        if (setupInfo.disks[i].number == number) return i;
    return -1;
}

int32_t FindDir(uint16_t number) {
    for (int i = int(setupInfo.dirCount) - 1; i >= 0; --i)
        if (setupInfo.dirs[i].number == number) return i;
    return -1;
}

int32_t FindFile(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < setupInfo.fileCount; ++i)
        if (EqualIgnoringCase(setupInfo.files[i].name, name))
            return FindDir(setupInfo.files[i].dirNumber);
    return -1;
}

int32_t Load(const char* path) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSetupInfReadSize + 1);
    if (block == 0) return 1;
    DosFile* file = path != nullptr ? DosOpen(path, "rb") : nullptr;
    if (file == nullptr) {
        GlobalFree(block);
        return 2;
    }
    char* text = static_cast<char*>(GlobalLock(block));
    size_t got = text != nullptr ? DosRead(file, text, kSetupInfReadSize) : 0;
    DosClose(file);
    if (text == nullptr) {
        GlobalFree(block);
        return 1;
    }
    text[got] = '\0';
    ParseSetupInf(text);
    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
}

} // namespace

uint16_t ParseNumber(const char* text) {
    uint16_t value = 0;
    for (; text != nullptr && *text >= '0' && *text <= '9'; ++text)
        value = uint16_t(value * 10 + (*text - '0'));
    return value;
}

char* TrimBlanks(char* text) {
    char* start = text;
    while (IsBlank(*start))
        ++start;
    size_t length = std::strlen(start);
    std::memmove(text, start, length + 1);
    while (length > 0 && IsBlank(text[length - 1]))
        text[--length] = '\0';
    return text;
}

void ParseSetupInf(char* text) {
    HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
    SetupInfo& info = setupInfo;
    info.appName[0] = info.defDir[0] = info.groupFile[0] = info.groupName[0] = '\0';
    info.spaceNeeded = 0;
    info.diskCount = info.dirCount = info.fileCount = info.itemCount = 0;

    Section section = Section::None;
    char* next = text;
    while (next != nullptr && *next != '\0') {
        char* end = next;
        while (*end != '\0' && *end != '\r' && *end != '\n')
            ++end;
        char* after = nullptr;
        if (*end == '\r') {
            // The byte after a carriage return (the line feed of CR LF) is
            // skipped whatever it is; a bare line feed alone ends a line too.
            after = end[1] != '\0' ? end + 2 : end + 1;
        } else if (*end == '\n') {
            after = end + 1;
        }
        char line[kLineBuffer];
        size_t length = size_t(end - next);
        if (length >= sizeof line) length = sizeof line - 1;
        std::memcpy(line, next, length);
        line[length] = '\0';
        next = after;
        TrimBlanks(line);

        if (line[0] == '[') {
            if (!ParseHeader(line, section)) break;
        } else if (line[0] == ';' || line[0] == '\0') {
            continue;
        } else if (section == Section::Application || section == Section::Disks ||
                   section == Section::Dirs) {
            ParseKeyLine(section, line);
        } else if (section == Section::Files) {
            ParseFileLine(line);
        } else if (section == Section::PmInfo) {
            ParseItemLine(line);
        }
    }
    SetCursor(previous);
}

int32_t GetSetupInfo(uint16_t code, uint16_t index, char* buffer) {
    const SetupInfo& info = setupInfo;
    // Entry codes check their index so that a wrong one reads no other memory.
    auto bad = [&](uint16_t count) {
        if (index < count) return false;
        if (buffer != nullptr) buffer[0] = '\0';
        return true;
    };
    switch (code) {
        case SI_LOAD:
            return Load(buffer);
        case SI_APPNAME:
            CopyOut(buffer, info.appName);
            return 0;
        case SI_DEFDIR:
            CopyOut(buffer, info.defDir);
            return 0;
        case SI_SPACENEEDED:
            return info.spaceNeeded;
        case SI_DISKCOUNT:
            return info.diskCount;
        case SI_DISKLABEL:
            if (bad(info.diskCount)) return -1;
            CopyOut(buffer, info.disks[index].label);
            return 0;
        case SI_FINDDISK:
            return FindDisk(index);
        case SI_DIRCOUNT:
            return info.dirCount;
        case SI_DIRPATH:
            if (bad(info.dirCount)) return -1;
            CopyOut(buffer, info.dirs[index].path);
            return 0;
        case SI_FINDDIR:
            return FindDir(index);
        case SI_FILECOUNT:
            return info.fileCount;
        case SI_FILETEXT:
            if (bad(info.fileCount)) return -1;
            CopyOut(buffer, info.files[index].text);
            return 0;
        case SI_FILENAME:
            if (bad(info.fileCount)) return -1;
            CopyOut(buffer, info.files[index].name);
            return 0;
        case SI_FILEDIR: {
            if (bad(info.fileCount)) return -1;
            int32_t dir = FindDir(info.files[index].dirNumber);
            // An unlisted directory copies an empty path; callers check SI_FINDDIR.
            CopyOut(buffer, dir >= 0 ? info.dirs[dir].path : "");
            return info.files[index].dirNumber;
        }
        case SI_FILEDISK: {
            if (bad(info.fileCount)) return -1;
            int32_t disk = FindDisk(info.files[index].diskNumber);
            CopyOut(buffer, disk >= 0 ? info.disks[disk].label : "");
            return info.files[index].diskNumber;
        }
        case SI_FILEARCHIVE:
            if (bad(info.fileCount)) return 0;
            return info.files[index].archive ? 1 : 0;
        case SI_FINDFILE:
            return FindFile(buffer);
        case SI_GROUPNAME:
            CopyOut(buffer, info.groupName);
            return 0;
        case SI_GROUPFILE:
            CopyOut(buffer, info.groupFile);
            return 0;
        case SI_ITEMCOUNT:
            return info.itemCount;
        case SI_ITEMPROGRAM:
            if (bad(info.itemCount)) return -1;
            CopyOut(buffer, info.items[index].program);
            return FindFile(info.items[index].program);
        case SI_ITEMTITLE:
            if (bad(info.itemCount)) return -1;
            CopyOut(buffer, info.items[index].title);
            return 0;
        case SI_ITEMICON: {
            if (bad(info.itemCount)) return -1;
            const ItemEntry& item = info.items[index];
            const char* name = item.iconFile[0] != '\0' ? item.iconFile : item.program;
            CopyOut(buffer, name);
            uint32_t dir = uint32_t(FindFile(name)) & 0xFFFFu;
            return int32_t(uint32_t(item.iconIndex) << 16 | dir);
        }
        default:
            return 0;
    }
}
