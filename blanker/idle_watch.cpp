// IdleReel's idle test, command line and state file, over the DOS stand-in.
#include "blanker/idle_watch.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "projects/projects.h"

bool IdleTimeExceeded(uint32_t now, uint32_t lastEventTime, uint16_t idleMinutes) {
    uint32_t elapsed = now - lastEventTime;
    uint32_t limit = uint32_t(idleMinutes) * 60000u;
    return elapsed > limit;
}

bool BuildPlayerCommand(char* command, size_t size) {
    if (size == 0) return false;
    command[0] = 0;
    char program[kPlayerCommandSize];
    char pattern[kPlayerCommandSize];
    ResolveProjectPath("KINO:\\KINOVUE -s -m -c -d ", program, sizeof program);
    ResolveProjectPath("ANIM:\\*.*", pattern, sizeof pattern);
    // A text too long for its buffer comes back empty: never start a
    // shortened command.
    if (program[0] == 0 || pattern[0] == 0) return false;
    size_t programLength = std::strlen(program);
    size_t patternLength = std::strlen(pattern);
    if (programLength + patternLength + 1 > size) return false;
    std::memcpy(command, program, programLength);
    std::memcpy(command + programLength, pattern, patternLength + 1);
    return true;
}

int ReadStateFileFirstChar() {
    DosFile* file = DosOpen(kStateFileName, "rt");
    if (file == nullptr) return -1;
    unsigned char first = 0;
    size_t got = DosRead(file, &first, 1);
    DosClose(file);
    return got == 1 ? int(first) : -1;
}

bool WriteStateFile(const char* line) {
    DosFile* file = DosOpen(kStateFileName, "wt");
    if (file == nullptr) return false;
    bool written = DosPuts(line, file) >= 0;
    return DosClose(file) == 0 && written;
}

bool SaveStateFile(StateFileCopy& copy) {
    copy = StateFileCopy{};
    DosFileStatus status;
    if (!DosStat(kStateFileName, status)) {
        copy.saved = true;
        return true;
    }
    if (status.isDirectory) return false;
    DosFile* file = DosOpen(kStateFileName, "rb");
    if (file == nullptr) return false;
    copy.existed = true;
    char buffer[4096];
    size_t got;
    while ((got = DosRead(file, buffer, sizeof buffer)) > 0)
        copy.bytes.append(buffer, got);
    DosClose(file);
    copy.saved = copy.bytes.size() == status.size;
    return copy.saved;
}

bool RestoreStateFile(const StateFileCopy& copy) {
    if (!copy.saved) return false;
    if (!copy.existed) return DosRemove(kStateFileName) == 0;
    DosFile* file = DosOpen(kStateFileName, "wb");
    if (file == nullptr) return false;
    bool written = DosWrite(file, copy.bytes.data(), copy.bytes.size()) == copy.bytes.size();
    return DosClose(file) == 0 && written;
}
