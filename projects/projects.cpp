// Placeholder until project names land: every path resolves to itself.
#include "projects/projects.h"

#include <cstring>

ProjectEntry* ProjectList = nullptr;

void LoadProjects() {}
void FreeProjects() {}
void UpperCase(char* text) {
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}
int16_t ResolveProjectPath(const char* path, char* result, size_t resultSize) {
    if (resultSize == 0) return 0;
    std::strncpy(result, path, resultSize - 1);
    result[resultSize - 1] = 0;
    return 0;
}
