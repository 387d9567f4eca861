// Changing the current directory; permissions and times carried over.
#include "platform/dos/dos_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

int DosChangeDir(const char* path) {
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return -1;
    return chdir(host.c_str()) == 0 ? 0 : -1;
}

bool DosGetPermissions(const char* path, unsigned& permissions) {
    permissions = 0;
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return false;
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return false;
    permissions = unsigned(info.st_mode & 07777);
    return true;
}

int DosCopyFileTime(const char* from, const char* to) {
    std::string hostFrom, hostTo;
    if (from == nullptr || to == nullptr || !DosHostPath(from, hostFrom) ||
        !DosHostPath(to, hostTo))
        return -1;
    struct stat info;
    if (stat(hostFrom.c_str(), &info) != 0) return -1;
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    return utimensat(AT_FDCWD, hostTo.c_str(), times, 0) == 0 ? 0 : -1;
}

bool DosSameFile(const char* a, const char* b) {
    std::string hostA, hostB;
    if (a == nullptr || b == nullptr || !DosHostPath(a, hostA) || !DosHostPath(b, hostB))
        return false;
    struct stat infoA, infoB;
    if (stat(hostA.c_str(), &infoA) != 0 || stat(hostB.c_str(), &infoB) != 0) return false;
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}
