// A temporary folder for the DOS stand-in's tests, and a guard that puts the
// current folder, HOME and KINO_DRIVES back as they were.
#pragma once

#include "platform/dos/dos.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

struct DosSandbox {
    std::string root; // the temporary folder, symbolic links resolved
    std::string savedCwd;
    std::string savedHome, savedDrives;
    bool hadHome = false, hadDrives = false;

    DosSandbox() {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) savedCwd = cwd;
        if (const char* home = std::getenv("HOME")) hadHome = true, savedHome = home;
        if (const char* drives = std::getenv("KINO_DRIVES")) hadDrives = true, savedDrives = drives;
        char pattern[] = "/tmp/kino_dos_XXXXXX";
        char* made = mkdtemp(pattern);
        char resolved[PATH_MAX];
        root = made != nullptr && realpath(made, resolved) != nullptr ? resolved : "";
    }

    ~DosSandbox() {
        if (!savedCwd.empty() && chdir(savedCwd.c_str()) != 0) std::perror("chdir");
        Restore("HOME", hadHome, savedHome);
        Restore("KINO_DRIVES", hadDrives, savedDrives);
        DosResetDrives();
        if (!root.empty()) RemoveTree(root);
    }

    static void Restore(const char* name, bool had, const std::string& value) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    static void RemoveTree(const std::string& path) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return;
        if (S_ISDIR(info.st_mode)) {
            if (DIR* dir = opendir(path.c_str())) {
                while (dirent* entry = readdir(dir)) {
                    std::string name = entry->d_name;
                    if (name != "." && name != "..") RemoveTree(path + "/" + name);
                }
                closedir(dir);
            }
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

    // HOME (drive C:) is the sandbox; KINO_DRIVES as given (null: unset).
    void Drives(const char* kinoDrives, const std::string& home) {
        setenv("HOME", home.c_str(), 1);
        if (kinoDrives != nullptr)
            setenv("KINO_DRIVES", kinoDrives, 1);
        else
            unsetenv("KINO_DRIVES");
        DosResetDrives();
    }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    void MakeDir(const std::string& relative) const { mkdir(Path(relative).c_str(), 0755); }

    void MakeFile(const std::string& relative, const std::string& content) const {
        if (FILE* f = std::fopen(Path(relative).c_str(), "wb")) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
    }

    std::string ReadFile(const std::string& hostPath) const {
        std::string content;
        if (FILE* f = std::fopen(hostPath.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                content.append(buffer, n);
            std::fclose(f);
        }
        return content;
    }
};
