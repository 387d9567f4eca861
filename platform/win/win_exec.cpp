// Programs and modules: WinExec, the single-instance lock, LoadLibrary and
// module names, the path parser of OpenFile and the free space of a drive.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/win/win_internal.h"

extern char** environ;

namespace {

WinCore& C() { return WinTheCore(); }

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool HostFileExists(const std::string& host, bool* isDir = nullptr) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return false;
    if (isDir) *isDir = S_ISDIR(st.st_mode);
    return true;
}

// Finds a DOS name (case ignored). found: host path of a regular file.
// Answers 0, or 2 (no such file) / 3 (its folder does not exist).
int FindDosFile(const std::string& dosName, std::string& found) {
    std::string host;
    if (!DosHostPath(dosName.c_str(), host)) return 3;
    bool dir = false;
    if (HostFileExists(host, &dir) && !dir) {
        found = host;
        return 0;
    }
    size_t slash = host.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        bool parentDir = false;
        if (!HostFileExists(host.substr(0, slash), &parentDir) || !parentDir) return 3;
    }
    return 2;
}

std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
}

// The program of a command: as given, with ".EXE", with ".COM"; a bare name in
// the current folder, this program's folder, then along $PATH.
int FindProgram(const std::string& name, std::string& found) {
    static const char* const suffixes[] = {"", ".EXE", ".COM"};
    bool bare = name.find_first_of("\\/:") == std::string::npos;
    int error = 2;
    std::vector<std::string> folders;
    if (bare) {
        folders.push_back("");
        if (!C().programHostPath.empty()) folders.push_back(Folder(C().programHostPath) + "/");
        if (const char* path = getenv("PATH")) {
            std::string list = path;
            size_t start = 0;
            while (start <= list.size()) {
                size_t end = list.find(':', start);
                if (end == std::string::npos) end = list.size();
                std::string dir = list.substr(start, end - start);
                if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/");
                start = end + 1;
            }
        }
    } else {
        folders.push_back("");
    }
    for (const std::string& folder : folders)
        for (const char* suffix : suffixes) {
            int r = FindDosFile(folder + name + suffix, found);
            if (r == 0) return 0;
            if (folder.empty() && !bare) error = r;
        }
    return error;
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string LockFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    bool dir = false;
    if (runtime && *runtime && HostFileExists(runtime, &dir) && dir) return runtime;
    const char* tmp = getenv("TMPDIR");
    if (tmp && *tmp && HostFileExists(tmp, &dir) && dir) return tmp;
    return "/tmp";
}

std::string ModuleName(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string base = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    size_t dot = base.find('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    if (base.compare(0, 3, "lib") == 0 && base.size() > 3) base = base.substr(3);
    return WinUpper(base);
}

} // namespace

namespace {

// A program built on this window system names its library; such a program is
// given the time to reach its message loop, as WinExec did on Windows, so
// that a DDE server started by WinExec answers the next initiate.
bool UsesWindowSystem(const std::string& host) {
    FILE* f = fopen(host.c_str(), "rb");
    if (!f) return false;
    static const char needle[] = "libkinowin.so";
    std::vector<char> buf(1 << 16);
    std::string carry;
    bool found = false;
    size_t total = 0;
    while (!found && total < (8u << 20)) {
        size_t n = fread(buf.data(), 1, buf.size(), f);
        if (n == 0) break;
        total += n;
        std::string chunk = carry + std::string(buf.data(), n);
        found = chunk.find(needle) != std::string::npos;
        carry = chunk.substr(chunk.size() > sizeof needle ? chunk.size() - sizeof needle : 0);
    }
    fclose(f);
    return found;
}

void AwaitReady(int pid) {
    for (int i = 0; i < 500; ++i) {
        if (WinRemoteIsReady(pid)) return;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Ended already: keep the exit for WinReapPrograms to see.
            for (WinStarted& s : C().started)
                if (s.pid == pid) s.ended = true;
            return;
        }
        usleep(10000);
    }
}

} // namespace

std::string WinDosFormOf(const std::string& hostPath) { return DosFormOfHostPath(hostPath); }

// ---- The single instance ------------------------------------------------------------

HINSTANCE WinPreviousInstance(LPCSTR programName) {
    if (!C().running) return 0;
    if (C().previousAsked) return C().previous;
    C().previousAsked = true;
    std::string name = WinUpper(programName ? programName : C().programName);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    std::string path =
        LockFolder() + "/kino-win-" + std::to_string(getuid()) + "-" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0; // nothing to tell by: take it as the only instance
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        C().lockFd = fd;
        return 0;
    }
    close(fd);
    C().previous = WinNewHandle(WIN_OBJ_PREVIOUS);
    return C().previous;
}

// ---- Programs -----------------------------------------------------------------------

UINT WinExec(LPCSTR cmdLine, UINT nShow) {
    if (!C().running) return 0;
    std::vector<std::string> words = SplitWords(cmdLine ? cmdLine : "");
    UINT result = 0;
    std::string host;
    if (!words.empty()) {
        int error = FindProgram(words[0], host);
        if (error) {
            result = UINT(error);
        } else if (access(host.c_str(), X_OK) != 0) {
            result = 11;
        } else {
            std::vector<std::string> env;
            std::string childScript, childTranscript;
            for (char** e = environ; e && *e; ++e) {
                std::string entry = *e;
                auto is = [&](const char* key) {
                    size_t n = strlen(key);
                    return entry.compare(0, n, key) == 0 && entry.size() > n && entry[n] == '=';
                };
                // A started program does not follow this program's script.
                if (is("KINO_WIN_SCRIPT") || is("KINO_WIN_TRANSCRIPT") || is("KINO_WIN_SHOW"))
                    continue;
                if (is("KINO_WIN_CHILD_SCRIPT")) {
                    childScript = entry.substr(strlen("KINO_WIN_CHILD_SCRIPT="));
                    continue;
                }
                if (is("KINO_WIN_CHILD_TRANSCRIPT")) {
                    childTranscript = entry.substr(strlen("KINO_WIN_CHILD_TRANSCRIPT="));
                    continue;
                }
                env.push_back(entry);
            }
            if (!childScript.empty()) env.push_back("KINO_WIN_SCRIPT=" + childScript);
            // Without a script of its own a started program lives on the real
            // clock, so that a server's timers run as a person would see them.
            if (childScript.empty() && !getenv("KINO_WIN_CLOCK"))
                env.push_back("KINO_WIN_CLOCK=real");
            if (!childTranscript.empty()) env.push_back("KINO_WIN_TRANSCRIPT=" + childTranscript);
            env.push_back("KINO_WIN_SHOW=" + std::to_string(nShow));
            std::vector<char*> argv, envp;
            argv.push_back(host.data());
            for (size_t i = 1; i < words.size(); ++i)
                argv.push_back(words[i].data());
            argv.push_back(nullptr);
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            // The handle comes first: a program started without one would run
            // unwatched while the caller is told it failed.
            UINT h = WinNewHandle(WIN_OBJ_INSTANCE);
            pid_t pid = 0;
            int r = h ? posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), envp.data())
                      : ENOMEM;
            if (r != 0) {
                if (h) WinFreeHandle(h);
                result = (r == ENOEXEC || r == EACCES) ? 11 : 8;
            } else {
                WinStarted s;
                s.handle = h;
                s.pid = pid;
                C().started.push_back(s);
                result = h;
                if (UsesWindowSystem(host)) AwaitReady(pid);
            }
        }
    }
    if (C().driver->programStarted)
        C().driver->programStarted(cmdLine ? cmdLine : "", host.c_str(), result);
    return result;
}

void WinReapPrograms() {
    for (WinStarted& s : C().started) {
        if (s.ended) continue;
        int status = 0;
        pid_t r = waitpid(s.pid, &status, WNOHANG);
        if (r == s.pid || (r < 0 && errno == ECHILD)) {
            s.ended = true;
            if (C().driver->note) {
                char line[96];
                snprintf(line, sizeof line, "ended %u", unsigned(s.handle));
                C().driver->note(line);
            }
        }
    }
    // An ended program's handle goes back, so that starts never use them all up;
    // asked about later, it counts as ended.
    auto& started = C().started;
    for (const WinStarted& s : started)
        if (s.ended) WinFreeHandle(WORD(s.handle));
    started.erase(
        std::remove_if(started.begin(), started.end(), [](const WinStarted& s) { return s.ended; }),
        started.end());
}

BOOL WinProgramEnded(UINT started) {
    WinReapPrograms();
    for (const WinStarted& s : C().started)
        if (s.handle == started) return s.ended ? TRUE : FALSE;
    return TRUE;
}

int WinProgramProcessId(UINT started) {
    WinReapPrograms();
    for (const WinStarted& s : C().started)
        if (s.handle == started && !s.ended) return s.pid;
    return 0;
}

int WinStartedProcessIds(int* pids, int max) {
    WinReapPrograms();
    int count = 0;
    for (const WinStarted& s : C().started) {
        if (s.ended) continue;
        if (pids && count < max) pids[count] = s.pid;
        ++count;
    }
    return count;
}

// ---- Modules ------------------------------------------------------------------------

typedef int (*LibMainProc)(HINSTANCE, WORD, WORD, LPSTR);
typedef int (*WepProc)(int);

HINSTANCE LoadLibrary(LPCSTR fileName) {
    if (!C().running || !fileName || !*fileName) return 2;
    std::string host;
    int error = FindDosFile(fileName, host);
    if (error) {
        std::string withDll = std::string(fileName) + ".DLL";
        if (FindDosFile(withDll, host) != 0) return HINSTANCE(error);
    }
    char real[PATH_MAX];
    if (realpath(host.c_str(), real)) host = real;
    for (auto& [h, rec] : C().instances)
        if (rec.library && rec.hostPath == host) {
            rec.loads++;
            return h;
        }
    void* lib = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 11;
    HINSTANCE inst = WinNewHandle(WIN_OBJ_INSTANCE);
    if (!inst) {
        dlclose(lib);
        return 8;
    }
    WinInstance& rec = C().instances[inst];
    rec.name = ModuleName(host);
    rec.hostPath = host;
    rec.fileName = WinDosFormOf(host);
    rec.library = lib;
    rec.loads = 1;
    auto entry = reinterpret_cast<LibMainProc>(dlsym(lib, "LibMain"));
    if (entry) {
        char empty[1] = {0};
        if (entry(inst, 0, 0, empty) == 0) {
            rec.loads = 0;
            for (auto it = C().classes.begin(); it != C().classes.end();)
                it = it->second.wc.hInstance == inst ? C().classes.erase(it) : std::next(it);
            dlclose(lib);
            C().instances.erase(inst);
            WinFreeHandle(inst);
            return 20;
        }
    }
    return inst;
}

void FreeLibrary(HINSTANCE hModule) {
    auto it = C().instances.find(hModule);
    if (it == C().instances.end() || !it->second.library) return;
    if (--it->second.loads > 0) return;
    void* lib = it->second.library;
    if (auto wep = reinterpret_cast<WepProc>(dlsym(lib, "WEP"))) wep(0);
    // Windows of the module's classes go before its code does.
    std::vector<HWND> doomed;
    for (HWND h : C().order) {
        WinWindow* w = WinFind(h);
        if (!w) continue;
        auto cls = C().classes.find(WinUpper(w->className));
        if (cls != C().classes.end() && cls->second.wc.hInstance == hModule) doomed.push_back(h);
    }
    for (HWND h : doomed)
        DestroyWindow(h);
    for (auto c = C().classes.begin(); c != C().classes.end();)
        c = c->second.wc.hInstance == hModule && !c->second.system ? C().classes.erase(c)
                                                                   : std::next(c);
    WinRemoveHooksOf(it->second.hostPath);
    C().instances.erase(it);
    WinFreeHandle(hModule);
    dlclose(lib);
}

void WinFreeAllModules() {
    std::vector<HINSTANCE> modules;
    for (auto& [h, rec] : C().instances)
        if (rec.library) modules.push_back(h);
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        auto rec = C().instances.find(*it);
        if (rec == C().instances.end()) continue;
        rec->second.loads = 1;
        FreeLibrary(*it);
    }
}

FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR name) {
    auto it = C().instances.find(hModule);
    if (it == C().instances.end() || !it->second.library || !name) return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(it->second.library, name));
}

HINSTANCE GetModuleHandle(LPCSTR moduleName) {
    if (!moduleName) return C().programInstance;
    std::string want = ModuleName(moduleName);
    for (auto& [h, rec] : C().instances)
        if (rec.loads > 0 && rec.name == want) return h;
    return 0;
}

int GetModuleFileName(HINSTANCE hModule, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    buffer[0] = 0;
    auto it = C().instances.find(hModule ? hModule : C().programInstance);
    if (it == C().instances.end()) return 0;
    const std::string& name = it->second.fileName;
    size_t n = std::min(name.size(), size_t(maxCount - 1));
    memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return int(n);
}

// ---- OpenFile's parser --------------------------------------------------------------

int OpenFile(LPCSTR fileName, OFSTRUCT* of, UINT style) {
    if (!of) return HFILE_ERROR;
    *of = OFSTRUCT{};
    auto fail = [&](UINT code) {
        of->nErrCode = code;
        return HFILE_ERROR;
    };
    if (!fileName || !*fileName) return fail(2);
    std::string name = fileName;
    if (name.size() > 127) return fail(123);
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A colon only ends a drive letter.
        bool driveColon = i == 1 && isalpha(static_cast<unsigned char>(name[0]));
        if (c < 0x20 || strchr("\"*?<>|", c) || (c == ':' && !driveColon)) return fail(123);
    }
    std::string current = DosCurrentDir();
    char drive = 0;
    std::string rest = name;
    if (name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0]))) {
        drive = char(toupper(static_cast<unsigned char>(name[0])));
        rest = name.substr(2);
    }
    bool currentOnDrive = current.size() >= 2 && current[1] == ':';
    char currentDrive =
        currentOnDrive ? char(toupper(static_cast<unsigned char>(current[0]))) : 'Z';
    if (!drive) drive = currentDrive;
    std::vector<std::string> parts;
    auto push = [&](const std::string& path) {
        size_t i = 0;
        while (i <= path.size()) {
            size_t j = i;
            while (j < path.size() && !IsSep(path[j]))
                ++j;
            std::string part = path.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            i = j + 1;
        }
    };
    if (rest.empty() || !IsSep(rest[0])) {
        // Relative: from the drive's current directory (the root of another drive).
        if (drive == currentDrive) {
            push(currentOnDrive ? current.substr(2) : current);
        }
    }
    push(rest);
    std::string full;
    full += drive;
    full += ":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) full += '\\';
        full += parts[i];
    }
    full = WinUpper(full);
    if (full.size() > 127) return fail(123);
    snprintf(of->szPathName, sizeof of->szPathName, "%s", full.c_str());
    std::string folder;
    of->fFixedDisk = DosDriveFolder(drive, folder) ? 1 : 0;
    if (style & OF_EXIST) {
        DosFileStatus st;
        if (!DosStat(full.c_str(), st)) return fail(2);
        return 0;
    }
    if (style & OF_PARSE) return 0;
    return fail(5); // opening files goes through platform/dos here
}

// ---- Free space -----------------------------------------------------------------------

unsigned WinGetDiskFree(unsigned drive, DISKFREE* free) {
    if (!free) return 15;
    *free = DISKFREE{};
    char letter = 0;
    if (drive == 0) {
        std::string current = DosCurrentDir();
        letter = current.size() >= 2 && current[1] == ':' ? current[0] : 'Z';
    } else if (drive <= 26) {
        letter = char('A' + drive - 1);
    } else {
        return 15;
    }
    std::string folder;
    if (!DosDriveFolder(letter, folder)) return 15;
    struct statvfs vfs;
    if (statvfs(folder.c_str(), &vfs) != 0) return 15;
    const unsigned long long clusterBytes = 32768;
    unsigned long long avail = (unsigned long long)vfs.f_bavail * vfs.f_frsize / clusterBytes;
    unsigned long long total = (unsigned long long)vfs.f_blocks * vfs.f_frsize / clusterBytes;
    free->availClusters = unsigned(std::min(avail, 65534ull));
    free->totalClusters = unsigned(std::min(total, 65534ull));
    free->sectorsPerCluster = 64;
    free->bytesPerSector = 512;
    return 0;
}
