// A temporary folder for the installer's tests, the window system started
// headless around each test, and small file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/win/win.h"

struct SetupSandbox {
    std::string root;
    std::filesystem::path previous;
    std::string savedHome;

    // script: lines for the headless driver (its clock is then virtual).
    explicit SetupSandbox(const std::string& script = "") {
        previous = std::filesystem::current_path();
        if (const char* home = std::getenv("HOME")) savedHome = home;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kino_setup_XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) root = std::filesystem::canonical(made).string();
        setenv("KINO_WIN_DRIVER", "headless", 1);
        unsetenv("KINO_WIN_SCRIPT");
        if (!script.empty()) {
            WriteFile("headless.script", script);
            setenv("KINO_WIN_SCRIPT", Path("headless.script").c_str(), 1);
        }
        unsetenv("KINO_WIN_TRANSCRIPT");
        static char name[] = "setup_tests";
        static char* argv[] = {name, nullptr};
        WinStartup(1, argv, "SetupTests");
    }

    ~SetupSandbox() {
        WinShutdown();
        unsetenv("KINO_WIN_SCRIPT");
        WinGlobalFailAfter(-1);
        std::filesystem::current_path(previous);
        if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
        unsetenv("KINO_DRIVES");
        DosResetDrives();
        std::error_code ignored;
        if (!root.empty()) {
            // Read-only files and folders made by a test must not stay behind.
            for (auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(root, ignored);
        }
    }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    void WriteFile(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::ofstream(Path(relative), std::ios::binary) << content;
    }

    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(Path(relative));
    }
};

inline bool SetupFailGlobalAlloc() {
    WinGlobalFailAfter(0);
    return true;
}
inline void SetupGlobalAllocNormal() { WinGlobalFailAfter(-1); }
