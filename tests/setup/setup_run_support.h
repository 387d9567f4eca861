// Runs the installer as a user would, headless: a program file in a disk
// folder, DOS drives mapped to temporary folders, a script answering the
// dialogs, and the transcript of what was shown.
#pragma once

#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

struct SetupRun {
    int status = -1; // exit status, -1 when it did not end normally
    std::string transcript;
    // The lines of the transcript without their "@time " prefix.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(transcript);
        std::string line;
        while (std::getline(in, line)) {
            size_t space = line.find(' ');
            lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
        }
        return lines;
    }
    bool Has(const std::string& text) const { return transcript.find(text) != std::string::npos; }
    // The message boxes shown, as their texts, in order.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& line : Lines())
            if (line.rfind("messagebox \"", 0) == 0)
                boxes.push_back(line.substr(12, line.find("\" caption") - 12));
        return boxes;
    }
    // The meter's texts ("done/total"), in order.
    std::vector<std::string> Meter() const {
        std::vector<std::string> texts;
        for (const std::string& line : Lines()) {
            if (line.rfind("text 0x", 0) != 0) continue;
            size_t quote = line.find('"');
            std::string value = line.substr(quote + 1, line.size() - quote - 2);
            if (value.find('/') != std::string::npos &&
                value.find_first_not_of("0123456789/") == std::string::npos)
                texts.push_back(value);
        }
        return texts;
    }
};

struct SetupWorld {
    fs::path root;

    SetupWorld() {
        std::string pattern = (fs::temp_directory_path() / "kino_setup_run_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root = fs::canonical(pattern);
        for (const char* sub : {"home", "run", "dest"})
            fs::create_directories(root / sub);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~SetupWorld() {
        std::error_code ignored;
        for (auto& entry : fs::recursive_directory_iterator(root, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    static void Write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A disk folder holding the installer and its library, as a first disk does.
    fs::path MakeInstallerDisk(const std::string& name, bool withShell = true) const {
        fs::path disk = root / name;
        fs::create_directories(disk);
        fs::copy_file(fs::path(KINO_BIN_DIR) / "setup", disk / "SETUP.EXE");
        fs::copy_file(fs::path(KINO_BIN_DIR) / "METER.DLL", disk / "METER.DLL");
        // The programs find the window system's libraries in their own folder.
        for (const char* lib : {"libkinowin.so", "libkinoqt.so"})
            fs::copy_file(fs::path(KINO_BIN_DIR) / lib, disk / lib);
        if (withShell) fs::copy_file(fs::path(KINO_BIN_DIR) / "progman", disk / "PROGMAN.EXE");
        return disk;
    }

    // The environment every program of a run sees: this world's folders.
    std::vector<std::string> BaseEnvironment() const {
        return {
            "HOME=" + (root / "home").string(),
            "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "XDG_DATA_HOME=" + (root / "home/data").string(),
            "XDG_CONFIG_HOME=" + (root / "home/config").string(),
            "PATH=/usr/bin:/bin",
            "KINO_WIN_DRIVER=headless",
        };
    }

    // Starts a program in the background (no script: the real clock); its pid.
    pid_t Start(const fs::path& program, const std::vector<std::string>& environment) const {
        std::vector<std::string> env = BaseEnvironment();
        env.push_back("KINO_WIN_CLOCK=real");
        env.insert(env.end(), environment.begin(), environment.end());
        return Spawn({program.string()}, env);
    }

    // Waits up to seconds for a program Start made to end, then kills it.
    // True when it ended by itself.
    static bool Reap(pid_t pid, int seconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }

    pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
                const fs::path& folder = {}) const {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir((folder.empty() ? root : folder).c_str()) != 0) _exit(126);
            std::vector<char*> argv, envp;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            // The engine's diagnostics are not the installer's output.
            if (FILE* devnull = std::freopen("/dev/null", "w", stderr)) (void)devnull;
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    // Runs program with the script lines; drives as KINO_DRIVES; more
    // environment as NAME=value. prefix runs it through another command
    // (such as unshare) when not empty; folder is its current directory
    // (this world's root when empty).
    SetupRun Run(const fs::path& program, const std::vector<std::string>& script,
                 const std::string& drives, const std::vector<std::string>& environment = {},
                 const std::vector<std::string>& prefix = {}, const fs::path& folder = {}) const {
        static int runs = 0;
        std::string tag = std::to_string(++runs);
        fs::path scriptFile = root / ("script" + tag), transcriptFile = root / ("transcript" + tag);
        std::string text;
        for (const std::string& line : script)
            text += line + "\n";
        Write(scriptFile, text);
        std::vector<std::string> env = BaseEnvironment();
        env.push_back("KINO_WIN_SCRIPT=" + scriptFile.string());
        env.push_back("KINO_WIN_TRANSCRIPT=" + transcriptFile.string());
        env.push_back("KINO_DRIVES=" + drives);
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<std::string> args = prefix;
        args.push_back(program.string());
        pid_t pid = Spawn(args, env, folder.empty() ? root : folder);
        SetupRun run;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        run.transcript = Read(transcriptFile);
        return run;
    }
};
