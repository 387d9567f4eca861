// Project names: the project-names file PROJECTS.ZVT and the resolution of
// project-name prefixes in paths. Built twice: with PROJECTS_USE_BLOCKS the
// list lives in AllocBlock blocks (the player), otherwise on the heap.
#include "projects/projects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"

ProjectEntry* ProjectList = nullptr;

namespace {

// A line is read in pieces of at most 79 characters.
constexpr int kLinePiece = 80;
constexpr size_t kWordBuffer = 80;

void* ProjectAlloc(size_t bytes) {
#if PROJECTS_USE_BLOCKS
    return AllocBlock(uint32_t(bytes));
#else
    return std::malloc(bytes);
#endif
}

void ProjectFree(void* block) {
    if (block == nullptr) return;
#if PROJECTS_USE_BLOCKS
    FreeBlock(block);
#else
    std::free(block);
#endif
}

char* CopyText(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(ProjectAlloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

void UpperCase(char* text) {
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

void FreeProjects() {
    while (ProjectList != nullptr) {
        ProjectEntry* entry = ProjectList;
        ProjectList = entry->next;
        ProjectFree(entry->name);
        ProjectFree(entry->directory);
        ProjectFree(entry);
    }
}

void LoadProjects() {
    if (ProjectList != nullptr) FreeProjects();

    // A drive root is reported with its backslash ("C:\"): no second one.
    std::string fileName = DosCurrentDir();
    if (fileName.empty() || fileName.back() != '\\') fileName += '\\';
    fileName += "PROJECTS.ZVT";
    DosFile* file = DosOpen(fileName.c_str(), "r");
    if (file == nullptr) return;

    char line[kLinePiece];
    while (DosGets(line, kLinePiece, file) != nullptr) {
        char name[kWordBuffer];
        char directory[kWordBuffer];
        if (std::sscanf(line, "%79s %79s", name, directory) != 2) continue;
        ProjectEntry* entry = static_cast<ProjectEntry*>(ProjectAlloc(sizeof(ProjectEntry)));
        if (entry == nullptr) break;
        entry->next = nullptr;
        entry->name = CopyText(name);
        entry->directory = entry->name != nullptr ? CopyText(directory) : nullptr;
        if (entry->directory == nullptr) {
            // The partly built entry is given back; the list keeps what it has.
            ProjectFree(entry->name);
            ProjectFree(entry);
            break;
        }
        entry->next = ProjectList;
        ProjectList = entry;
    }
    DosClose(file);
}

namespace {

// Copies text into the caller's buffer when it fits whole.
bool CopyWhole(char* result, size_t resultSize, const char* text) {
    size_t length = std::strlen(text);
    if (length + 1 > resultSize) return false;
    std::memcpy(result, text, length + 1);
    return true;
}

} // namespace

int16_t ResolveProjectPath(const char* path, char* result, size_t resultSize) {
    if (resultSize == 0) return 0;
    // A path too long for the buffer is not cut (a shortened name could open
    // some other file): the result is then empty.
    if (!CopyWhole(result, resultSize, path)) result[0] = 0;
    if (ProjectList == nullptr) return 0;
    const char* colon = std::strchr(path, ':');
    if (colon == nullptr) return 0;

    // Names are read as words of at most 79 characters: a longer key matches none.
    size_t keyLength = size_t(colon - path) + 1;
    if (keyLength >= kWordBuffer) return 0;
    char key[kWordBuffer];
    std::memcpy(key, path, keyLength);
    key[keyLength] = 0;
    UpperCase(key);
    const char* rest = colon + 1;
    for (ProjectEntry* entry = ProjectList; entry != nullptr; entry = entry->next) {
        char name[kWordBuffer];
        if (std::strlen(entry->name) >= kWordBuffer) continue;
        std::strcpy(name, entry->name);
        UpperCase(name);
        if (std::strcmp(name, key) != 0) continue;
        // "/" separates like "\", so it needs no backslash before it either.
        bool joinDirectly = rest[0] == 0 || rest[0] == '\\' || rest[0] == '/';
        size_t directoryLength = std::strlen(entry->directory);
        size_t length = directoryLength + (joinDirectly ? 0 : 1) + std::strlen(rest);
        // A resolved path that does not fit leaves the path unchanged and
        // answers 0, as when no project matches.
        if (length + 1 > resultSize) return 0;
        std::snprintf(result, resultSize, joinDirectly ? "%s%s" : "%s\\%s", entry->directory, rest);
        return 1;
    }
    return 0;
}
