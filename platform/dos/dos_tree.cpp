// Output trees: folders walked with directory descriptors and no-follow opens,
// and one listing per folder for the case-insensitive lookup.
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum Kind : uint8_t { kFile, kFolder, kLink, kOther };

// Folders whose descriptors stay open; beyond this they are opened again
// from the root when next needed.
constexpr size_t kOpenFolders = 64;

std::string Folded(const char* name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

// Lookups by a name as given, without making a string of it first.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <typename T> using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

struct Folder {
    int parent = -1;
    std::string hostName; // within the parent
    int fd = -1;
    bool listed = false;
    NameMap<Kind> names;         // host name -> kind
    NameMap<std::string> folded; // folded -> first in byte order
    NameMap<int> children;       // host name -> folder index
};

} // namespace

struct DosTree {
    std::vector<Folder> folders; // [0] is the root
    size_t openCount = 0;
    int error = 0;
    std::string rootPath;
    // The last DOS time turned into a host time: members mostly share a few,
    // and each conversion reads the time zone file again.
    uint32_t lastTime = 0xFFFFFFFFu;
    time_t lastWhen = 0;
    bool lastValid = false;
};

namespace {

// The temporary file being written, for DosTreeRemovePendingTemp: a signal
// handler can reach nothing else, so this one record lives outside the trees.
struct PendingTemp {
    volatile sig_atomic_t set = 0;
    int folderFd = -1;
    char name[32] = {};
};
PendingTemp pendingTemp;

void SetPendingTemp(int folderFd, const char* name) {
    pendingTemp.set = 0;
    pendingTemp.folderFd = folderFd;
    snprintf(pendingTemp.name, sizeof pendingTemp.name, "%s", name);
    pendingTemp.set = 1;
}

void ClearPendingTemp(const std::string& name) {
    if (pendingTemp.set && name == pendingTemp.name) pendingTemp.set = 0;
}

void Remember(Folder& f, const std::string& name, Kind kind) {
    f.names[name] = kind;
    std::string key = Folded(name.c_str());
    auto it = f.folded.find(key);
    if (it == f.folded.end() || name < it->second) f.folded[key] = name;
}

int FolderFd(DosTree& t, int index);

bool List(DosTree& t, int index) {
    int fd = FolderFd(t, index);
    if (fd < 0) return false;
    int copy = dup(fd);
    if (copy < 0) return false;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return false;
    }
    Folder& f = t.folders[size_t(index)];
    f.names.clear();
    f.folded.clear();
    rewinddir(dir);
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        Kind kind = kOther;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISREG(info.st_mode)) type = DT_REG;
                if (S_ISDIR(info.st_mode)) type = DT_DIR;
                if (S_ISLNK(info.st_mode)) type = DT_LNK;
            }
        }
        if (type == DT_REG) kind = kFile;
        if (type == DT_DIR) kind = kFolder;
        if (type == DT_LNK) kind = kLink;
        Remember(f, e->d_name, kind);
    }
    closedir(dir);
    f.listed = true;
    return true;
}

void CloseFolders(DosTree& t) {
    for (size_t i = 1; i < t.folders.size(); ++i)
        if (t.folders[i].fd >= 0) {
            close(t.folders[i].fd);
            t.folders[i].fd = -1;
        }
    t.openCount = 0;
}

// The folder's descriptor, opened again from its parent without following
// links when it was closed.
int FolderFd(DosTree& t, int index) {
    Folder& f = t.folders[size_t(index)];
    if (f.fd >= 0) return f.fd;
    if (f.parent < 0) return -1;
    if (t.openCount >= kOpenFolders) CloseFolders(t);
    int parent = FolderFd(t, f.parent);
    if (parent < 0) return -1;
    int fd = openat(parent, f.hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        t.error = errno;
        return -1;
    }
    t.folders[size_t(index)].fd = fd;
    ++t.openCount;
    return fd;
}

// The name's entry as the listing has it: exact first, else the folded match.
bool Find(Folder& f, const char* name, std::string& hostName, Kind& kind) {
    auto exact = f.names.find(std::string_view(name));
    if (exact != f.names.end()) {
        hostName = exact->first;
        kind = exact->second;
        return true;
    }
    auto folded = f.folded.find(Folded(name));
    if (folded == f.folded.end()) return false;
    hostName = folded->second;
    kind = f.names[hostName];
    return true;
}

bool Listed(DosTree& t, int index) { return t.folders[size_t(index)].listed || List(t, index); }

// One component below folder index: found, made, or refused.
int Step(DosTree& t, int index, const std::string& name, bool create, int& child) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Listed(t, index)) return DOS_TREE_FAILED;
        std::string hostName;
        Kind kind = kOther;
        if (!Find(t.folders[size_t(index)], name.c_str(), hostName, kind)) {
            if (!create) {
                t.error = ENOENT;
                return DOS_TREE_FAILED;
            }
            int fd = FolderFd(t, index);
            if (fd < 0) return DOS_TREE_FAILED;
            if (mkdirat(fd, name.c_str(), 0777) != 0) {
                t.error = errno;
                // Made by someone else since the folder was read: read it again.
                if (errno == EEXIST && attempt == 0) {
                    List(t, index);
                    continue;
                }
                return DOS_TREE_FAILED;
            }
            Remember(t.folders[size_t(index)], name, kFolder);
            hostName = name;
            kind = kFolder;
        }
        if (kind == kLink) return DOS_TREE_LINK;
        if (kind != kFolder) return DOS_TREE_NOT_FOLDER;
        auto known = t.folders[size_t(index)].children.find(hostName);
        if (known != t.folders[size_t(index)].children.end()) {
            child = known->second;
            if (FolderFd(t, child) >= 0) return DOS_TREE_OK;
        } else {
            Folder f;
            f.parent = index;
            f.hostName = hostName;
            t.folders.push_back(std::move(f));
            child = int(t.folders.size() - 1);
            t.folders[size_t(index)].children[hostName] = child;
            if (FolderFd(t, child) >= 0) return DOS_TREE_OK;
        }
        // Changed under us (a link or file put in its place, or removed).
        int error = t.error;
        if (error == ELOOP || error == ENOTDIR) {
            struct stat info;
            int parent = FolderFd(t, index);
            if (parent >= 0 && fstatat(parent, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                return S_ISLNK(info.st_mode) ? DOS_TREE_LINK : DOS_TREE_NOT_FOLDER;
        }
        if (attempt == 0) {
            t.folders[size_t(index)].children.erase(hostName);
            List(t, index);
            continue;
        }
        return DOS_TREE_FAILED;
    }
    return DOS_TREE_FAILED;
}

} // namespace

DosTree* DosTreeOpen(const char* dosFolder) {
    std::string host;
    if (dosFolder == nullptr) return nullptr;
    if (dosFolder[0] == '\0')
        host = ".";
    else if (!DosHostPath(dosFolder, host))
        return nullptr;
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DosTree* tree = new DosTree;
    Folder root;
    root.fd = fd;
    tree->folders.push_back(std::move(root));
    tree->rootPath = host;
    return tree;
}

void DosTreeClose(DosTree* tree) {
    if (tree == nullptr) return;
    CloseFolders(*tree);
    if (tree->folders[0].fd >= 0) close(tree->folders[0].fd);
    delete tree;
}

int DosTreeError(const DosTree* tree) { return tree ? tree->error : 0; }

int DosTreeFolder(DosTree* tree, const char* relative, bool create, int* folder,
                  size_t* failedLength) {
    if (tree == nullptr || relative == nullptr) return DOS_TREE_FAILED;
    tree->error = 0;
    int index = 0;
    const char* p = relative;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        if (end == p) break;
        std::string name(p, end);
        int child = -1;
        int status = (name == "." || name == "..") ? int(DOS_TREE_NOT_FOLDER)
                                                   : Step(*tree, index, name, create, child);
        if (status != DOS_TREE_OK) {
            if (failedLength) *failedLength = size_t(end - relative);
            return status;
        }
        index = child;
        p = end;
    }
    if (folder) *folder = index;
    return DOS_TREE_OK;
}

DosTreeEntry DosTreeLookup(DosTree* tree, int folder, const char* name) {
    DosTreeEntry entry;
    if (tree == nullptr || name == nullptr || folder < 0 || size_t(folder) >= tree->folders.size())
        return entry;
    if (!Listed(*tree, folder)) return entry;
    Kind kind = kOther;
    if (!Find(tree->folders[size_t(folder)], name, entry.hostName, kind)) return entry;
    entry.exists = true;
    entry.isLink = kind == kLink;
    entry.isFolder = kind == kFolder;
    if (kind == kFile) {
        struct stat info;
        int fd = FolderFd(*tree, folder);
        if (fd >= 0 && fstatat(fd, entry.hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            entry.writable = (info.st_mode & 0222) != 0;
    }
    return entry;
}

DosFile* DosTreeCreateTemp(DosTree* tree, int folder, unsigned permissions, std::string& tempName) {
    if (tree == nullptr || folder < 0 || size_t(folder) >= tree->folders.size()) return nullptr;
    int dirFd = FolderFd(*tree, folder);
    if (dirFd < 0) return nullptr;
    static std::mt19937_64 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32] = ".kinozip-";
        uint64_t bits = random();
        for (int i = 9; i < 21; ++i, bits /= 36)
            name[i] = kLetters[bits % 36];
        // The creation applies the umask; the descriptor writes even when the
        // bits make the file read-only.
        // Pending before it exists: a signal right after the creation must
        // find it.
        SetPendingTemp(dirFd, name);
        int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode_t(permissions & 0777));
        if (fd < 0) {
            tree->error = errno;
            ClearPendingTemp(name);
            if (errno == EEXIST) continue;
            return nullptr;
        }
        tempName = name;
        return DosFileFromDescriptor(fd, false, true);
    }
    return nullptr;
}

int DosTreeCommit(DosTree* tree, int folder, const std::string& tempName, const char* hostName,
                  uint16_t dosDate, uint16_t dosTime) {
    if (tree == nullptr || hostName == nullptr || folder < 0 ||
        size_t(folder) >= tree->folders.size())
        return -1;
    int fd = FolderFd(*tree, folder);
    if (fd < 0) return -1;
    uint32_t key = uint32_t(dosDate) << 16 | dosTime;
    if (key != tree->lastTime) {
        tree->lastTime = key;
        tree->lastValid = DosTimeToHost(dosDate, dosTime, tree->lastWhen);
    }
    time_t when = tree->lastWhen;
    if (tree->lastValid) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = when;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        utimensat(fd, tempName.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (renameat(fd, tempName.c_str(), fd, hostName) != 0) {
        tree->error = errno;
        return -1;
    }
    ClearPendingTemp(tempName);
    Folder& f = tree->folders[size_t(folder)];
    auto child = f.children.find(std::string_view(hostName));
    if (child != f.children.end()) f.children.erase(child);
    Remember(f, hostName, kFile);
    return 0;
}

int DosTreeDiscard(DosTree* tree, int folder, const std::string& tempName) {
    if (tree == nullptr || folder < 0 || size_t(folder) >= tree->folders.size()) return -1;
    int fd = FolderFd(*tree, folder);
    if (fd < 0) return -1;
    int removed = unlinkat(fd, tempName.c_str(), 0);
    ClearPendingTemp(tempName);
    if (removed != 0) {
        tree->error = errno;
        return -1;
    }
    return 0;
}

void DosTreeRemovePendingTemp() {
    if (!pendingTemp.set) return;
    pendingTemp.set = 0;
    unlinkat(pendingTemp.folderFd, pendingTemp.name, 0);
}

std::string DosTreeHostPath(const DosTree* tree, int folder) {
    if (tree == nullptr || folder < 0 || size_t(folder) >= tree->folders.size()) return "";
    std::string path;
    for (int i = folder; i > 0; i = tree->folders[size_t(i)].parent)
        path = "/" + tree->folders[size_t(i)].hostName + path;
    return tree->rootPath + path;
}
