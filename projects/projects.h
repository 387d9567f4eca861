// Project names: PROJECTS.ZVT maps a name such as "ANIM:" to the directory
// where that project was installed, and paths may begin with such a name.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProjectEntry {
    ProjectEntry* next;
    char* name;      // field 1 as read, colon included
    char* directory; // field 2 as read
};

extern ProjectEntry* ProjectList;

// Builds ProjectList from the current directory's PROJECTS.ZVT (reverse file
// order); a list loaded before is freed first.
void LoadProjects();
void FreeProjects();
// 1 when a project name was replaced, else 0 and result holds a copy of path.
// resultSize is the size of the caller's buffer (80 in the player).
int16_t ResolveProjectPath(const char* path, char* result, size_t resultSize);
void UpperCase(char* text);
