// DOS paths over the host's file system: drive letters, both separators and
// case-insensitive lookup of each existing component.
#include "platform/dos/dos.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Drive {
    std::string folder; // as mapped; empty when the letter is not mapped
    std::string real;   // the folder with symbolic links resolved, for the cwd test
};

Drive drives[26];
bool drivesLoaded = false;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualFolded(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (FoldCase(*a) != FoldCase(*b)) return false;
    return *a == *b;
}

// "/srv/dos/" and "/srv/dos" name the same drive; "/" stays "/".
std::string TrimFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void MapDrive(int index, const std::string& folder) {
    drives[index].folder = TrimFolder(folder);
    drives[index].real.clear();
    if (drives[index].folder.empty()) return;
    char resolved[PATH_MAX];
    if (realpath(drives[index].folder.c_str(), resolved) != nullptr) drives[index].real = resolved;
}

void LoadDrives() {
    for (Drive& drive : drives)
        drive = Drive{};
    MapDrive('Z' - 'A', "/");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') MapDrive('C' - 'A', home);

    // "C=/srv/dos;D=/media/cdrom": later entries win; "D=" unmaps a letter;
    // anything that is not a letter, "=" and a folder is passed over.
    const char* list = std::getenv("KINO_DRIVES");
    if (list != nullptr) {
        std::string text = list;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(';', start);
            if (end == std::string::npos) end = text.size();
            std::string entry = text.substr(start, end - start);
            if (entry.size() >= 2 && entry[1] == '=') {
                char letter = FoldCase(entry[0]);
                if (letter >= 'a' && letter <= 'z') MapDrive(letter - 'a', entry.substr(2));
            }
            start = end + 1;
        }
    }
    drivesLoaded = true;
}

const Drive& DriveAt(int index) {
    if (!drivesLoaded) LoadDrives();
    return drives[index];
}

// The part of hostPath below folder ("" for the folder itself), or false
// when hostPath is not inside folder.
bool InsideFolder(const std::string& folder, const std::string& hostPath, std::string& rest) {
    if (folder.empty()) return false;
    if (folder == "/") {
        if (hostPath.empty() || hostPath[0] != '/') return false;
        rest = hostPath.substr(1);
        return true;
    }
    if (hostPath.compare(0, folder.size(), folder) != 0) return false;
    if (hostPath.size() == folder.size()) {
        rest.clear();
        return true;
    }
    if (hostPath[folder.size()] != '/') return false;
    rest = hostPath.substr(folder.size() + 1);
    return true;
}

// Where hostPath lies on drive index (through its folder or its resolved form).
bool OnDrive(int index, const std::string& hostPath, std::string& rest, size_t& depth) {
    const Drive& drive = DriveAt(index);
    if (InsideFolder(drive.folder, hostPath, rest)) {
        depth = drive.folder.size();
        return true;
    }
    if (!drive.real.empty() && InsideFolder(drive.real, hostPath, rest)) {
        depth = drive.real.size();
        return true;
    }
    return false;
}

std::string HostCurrentDir() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return buffer;
}

// The drive whose folder most closely contains hostPath (the first letter on
// a tie), or -1.
int DriveOf(const std::string& hostPath, std::string& rest) {
    int best = -1;
    size_t bestDepth = 0;
    for (int index = 0; index < 26; ++index) {
        std::string here;
        size_t depth = 0;
        if (OnDrive(index, hostPath, here, depth) && (best < 0 || depth > bestDepth)) {
            best = index;
            bestDepth = depth;
            rest = here;
        }
    }
    return best;
}

std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// The host name of one component inside folder: the exact name when it
// exists, else the first case-insensitive match in byte order, else empty.
std::string FindComponent(const std::string& folder, const std::string& name) {
    struct stat info;
    if (lstat(Join(folder, name).c_str(), &info) == 0) return name;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return std::string();
    std::string best;
    while (dirent* entry = readdir(dir)) {
        if (!EqualFolded(entry->d_name, name.c_str())) continue;
        if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
    }
    closedir(dir);
    return best;
}

} // namespace

void DosResetDrives() { LoadDrives(); }

bool DosHostPath(const char* dosPath, std::string& hostPath) {
    hostPath.clear();
    if (dosPath == nullptr) return false;
    const char* rest = dosPath;
    std::string base; // empty: relative to the host's current folder

    if (IsLetter(rest[0]) && rest[1] == ':') {
        int index = FoldCase(rest[0]) - 'a';
        const Drive& drive = DriveAt(index);
        if (drive.folder.empty()) return false;
        rest += 2;
        if (IsSeparator(rest[0])) {
            base = drive.folder;
        } else {
            // Each DOS drive keeps its own current directory: here, the host's
            // current folder when that lies on the drive, else its root.
            std::string cwd = HostCurrentDir(), below;
            size_t depth = 0;
            base = OnDrive(index, cwd, below, depth) ? std::string() : drive.folder;
        }
    } else if (rest[0] == '/') {
        base = "/";
    } else if (rest[0] == '\\') {
        std::string below;
        int index = DriveOf(HostCurrentDir(), below);
        if (index < 0) return false;
        base = DriveAt(index).folder;
    }

    std::vector<std::string> names;
    while (*rest != '\0') {
        while (IsSeparator(*rest))
            ++rest;
        const char* end = rest;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        if (end == rest) break;
        names.emplace_back(rest, end);
        rest = end;
    }

    // When the path exists as written, every component matches exactly and
    // no folder needs to be searched; likewise for all but the last one.
    std::string exact = base;
    for (const std::string& name : names)
        exact = Join(exact, name);
    struct stat info;
    size_t known = 0; // components known to exist as written
    if (!names.empty() && lstat(exact.c_str(), &info) == 0) {
        known = names.size();
    } else if (names.size() > 1) {
        std::string parent = base;
        for (size_t i = 0; i + 1 < names.size(); ++i)
            parent = Join(parent, names[i]);
        if (lstat(parent.c_str(), &info) == 0) known = names.size() - 1;
    }

    std::string path = base;
    bool exists = true; // once a component is missing, nothing below it exists
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (i >= known && exists && name != "." && name != "..") {
            std::string found = FindComponent(path, name);
            if (found.empty())
                exists = false;
            else
                name = found;
        }
        path = Join(path, name);
    }
    hostPath = path.empty() ? std::string(".") : path;
    return true;
}

std::string DosCurrentDir() {
    std::string cwd = HostCurrentDir(), rest;
    int index = DriveOf(cwd, rest);
    // Outside every drive the host path itself is the answer: it passes
    // through DosHostPath unchanged.
    if (index < 0) return cwd;
    std::string dos;
    dos += char('A' + index);
    dos += ":\\";
    for (char c : rest)
        dos += c == '/' ? '\\' : c;
    return dos;
}

std::string DosFormOfHostPath(const std::string& hostPath) {
    std::string rest;
    int index = DriveOf(hostPath, rest);
    if (index < 0) return hostPath;
    std::string dos;
    dos += char('A' + index);
    dos += ":\\";
    for (char c : rest)
        dos += c == '/' ? '\\' : c;
    return dos;
}

bool DosDriveFolder(int letter, std::string& folder) {
    letter = FoldCase(char(letter));
    if (letter < 'a' || letter > 'z') return false;
    folder = DriveAt(letter - 'a').folder;
    return !folder.empty();
}
