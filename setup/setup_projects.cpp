// Project registration: PROJECTS.ZVT of the destination from the one on the
// distribution disk.
#include "setup/setup_projects.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "setup/setup_state.h"

namespace {

// The reader of the file takes lines in pieces of 79 characters.
constexpr int kLinePiece = 80;
constexpr size_t kLineMax = 79;

void ProjectsFileName(char* out, size_t size, const char* dir) {
    SetupFormat(out, size, "%s%sprojects.zvt", dir, DirSeparator(dir));
}

// One source line into its destination form; false when it is malformed.
bool ConvertLine(const char* line, const char* destinationDir, char* out, size_t size) {
    char name[kLinePiece], directory[kLinePiece];
    if (std::sscanf(line, "%79s %79s", name, directory) != 2) return false;
    const char* first = std::strchr(directory, '\\');
    if (first == nullptr) return false;
    const char* second = std::strchr(first + 1, '\\');
    int length;
    if (second == nullptr)
        length = SetupFormat(out, size, "%s    %s\n", name, destinationDir);
    else
        length = SetupFormat(out, size, "%s    %s%s%s\n", name, destinationDir,
                             DirSeparator(destinationDir), second + 1);
    // A line the programs would read in two pieces is no use to them.
    return length >= 1 && size_t(length - 1) <= kLineMax && out[length - 1] == '\n';
}

} // namespace

int RegisterProjects(const char* sourceDir, const char* destinationDir) {
    char destinationName[kLinePiece + 16], sourceName[kLinePiece + 16];
    ProjectsFileName(destinationName, sizeof destinationName, destinationDir);
    if (DosFile* existing = DosOpen(destinationName, "r")) {
        DosClose(existing);
        return 1;
    }
    DosFile* destination = DosOpen(destinationName, "w");
    if (destination == nullptr) return 0;
    ProjectsFileName(sourceName, sizeof sourceName, sourceDir);
    DosFile* source = DosOpen(sourceName, "r");
    if (source == nullptr) {
        DosClose(destination);
        DosRemove(destinationName);
        return 0;
    }

    int result = 1;
    char line[kLinePiece];
    while (DosGets(line, kLinePiece, source) != nullptr) {
        size_t length = std::strlen(line);
        // A piece without its line end is a line longer than 79 characters
        // (or the last line of the file, which needs none).
        bool whole = length > 0 && line[length - 1] == '\n';
        if (!whole && length >= kLineMax) {
            char tail[kLinePiece];
            if (DosGets(tail, kLinePiece, source) != nullptr && std::strcmp(tail, "\n") != 0) {
                result = 0;
                break;
            }
        }
        char converted[2 * kLinePiece];
        if (!ConvertLine(line, destinationDir, converted, sizeof converted) ||
            DosPuts(converted, destination) < 0) {
            result = 0;
            break;
        }
    }
    DosClose(source);
    if (DosClose(destination) != 0) result = 0;
    // A half-written file would be kept as "existing" by the next run, which
    // would then report success with projects missing.
    if (result == 0) DosRemove(destinationName);
    return result;
}
