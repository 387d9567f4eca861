// Directory search (find first / find next) with the DOS wildcard rules.
#include "platform/dos/dos.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct DosFindState {
    std::vector<std::string> names; // matches in byte order
    std::vector<uint32_t> sizes;
    size_t next = 0;
};

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// One part (name or extension) of a pattern against the same part of a name:
// "*" takes the rest of the part, "?" one character or the end of the part.
bool MatchPart(const char* pattern, size_t patternLength, const char* name, size_t nameLength) {
    size_t at = 0;
    for (size_t i = 0; i < patternLength; ++i) {
        char c = pattern[i];
        if (c == '*') return true;
        if (c == '?') {
            if (at < nameLength) ++at;
            continue;
        }
        if (at >= nameLength || FoldCase(c) != FoldCase(name[at])) return false;
        ++at;
    }
    return at == nameLength;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Advance(DosFind& find) {
    DosFindState* state = find.state;
    if (state == nullptr || state->next >= state->names.size()) {
        // DOS has no close call, so a finished search frees itself.
        DosFindClose(find);
        return false;
    }
    const std::string& name = state->names[state->next];
    std::memset(find.name, 0, sizeof find.name);
    std::memcpy(find.name, name.data(), std::min(name.size(), sizeof find.name - 1));
    find.size = state->sizes[state->next];
    ++state->next;
    return true;
}

} // namespace

bool DosWildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    // A lone "*" names every file, with or without an extension.
    if (std::strcmp(pattern, "*") == 0) return true;
    const char* patternDot = std::strrchr(pattern, '.');
    const char* nameDot = std::strrchr(name, '.');
    size_t patternBase = patternDot ? size_t(patternDot - pattern) : std::strlen(pattern);
    size_t nameBase = nameDot ? size_t(nameDot - name) : std::strlen(name);
    const char* patternExt = patternDot ? patternDot + 1 : "";
    const char* nameExt = nameDot ? nameDot + 1 : "";
    return MatchPart(pattern, patternBase, name, nameBase) &&
           MatchPart(patternExt, std::strlen(patternExt), nameExt, std::strlen(nameExt));
}

int DosFindFirst(const char* pattern, DosFind& find) {
    DosFindClose(find);
    find.name[0] = '\0';
    find.size = 0;
    if (pattern == nullptr) return 0;

    // The directory part ends at the last separator, or after "C:".
    size_t split = 0;
    for (size_t i = 0; pattern[i] != '\0'; ++i)
        if (IsSeparator(pattern[i]) || (i == 1 && pattern[i] == ':')) split = i + 1;
    std::string directory(pattern, split);
    const char* component = pattern + split;
    if (component[0] == '\0') return 0;

    // Without a directory part the host's current folder is searched.
    std::string host(directory.empty() ? 1 : 0, '.');
    if (!directory.empty() && !DosHostPath(directory.c_str(), host)) return 0;

    DIR* dir = opendir(host.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (DosWildcardMatch(component, entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());

    DosFindState* state = new DosFindState;
    std::string prefix = host == "/" ? host : host + "/";
    for (const std::string& name : names) {
        struct stat info;
        // Normal files only; a link counts as what it leads to.
        if (stat((prefix + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        state->names.push_back(name);
        state->sizes.push_back(uint32_t(uint64_t(info.st_size) & 0xFFFFFFFFu));
    }
    find.state = state;
    return Advance(find) ? 1 : 0;
}

int DosFindNext(DosFind& find) { return Advance(find) ? 1 : 0; }

void DosFindClose(DosFind& find) {
    delete find.state;
    find.state = nullptr;
}
