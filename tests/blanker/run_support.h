// Runs build/bin/idlereel on the headless Windows driver in a sandbox of its
// own: a work folder (its current directory, with PROJECTS.ZVT), a KINO
// folder holding the stand-in player as "kinovue", an ANIM folder and a
// runtime folder for the single-instance lock.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/dos_sandbox.h"

struct IdleReelRun {
    int status = -1;        // exit status, or -1 when it had to be killed
    std::string transcript; // KINO_WIN_TRANSCRIPT
    std::string errors;     // standard error
    std::string playerLog;  // what each start of the stand-in player noted
    std::string state;      // kinovue.zvt afterwards ("(none)" without one)
};

// One line of a transcript: "@<tick> <text>".
struct TranscriptLine {
    unsigned long tick = 0;
    std::string text;
};

inline std::vector<TranscriptLine> ParseTranscript(const std::string& transcript) {
    std::vector<TranscriptLine> lines;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        TranscriptLine parsed;
        size_t space = line.find(' ');
        if (line.empty() || line[0] != '@' || space == std::string::npos) continue;
        parsed.tick = std::strtoul(line.c_str() + 1, nullptr, 10);
        parsed.text = line.substr(space + 1);
        lines.push_back(parsed);
    }
    return lines;
}

// The ticks of the lines that begin with prefix.
inline std::vector<unsigned long> TicksOf(const std::string& transcript,
                                          const std::string& prefix) {
    std::vector<unsigned long> ticks;
    for (const TranscriptLine& line : ParseTranscript(transcript))
        if (line.text.compare(0, prefix.size(), prefix) == 0) ticks.push_back(line.tick);
    return ticks;
}

// The ticks of the player starts that succeeded ("exec ... -> N", N above 32).
inline std::vector<unsigned long> LaunchTicks(const std::string& transcript) {
    std::vector<unsigned long> ticks;
    for (const TranscriptLine& line : ParseTranscript(transcript)) {
        if (line.text.compare(0, 5, "exec ") != 0) continue;
        size_t arrow = line.text.rfind(" -> ");
        if (arrow != std::string::npos && std::atoi(line.text.c_str() + arrow + 4) > 32)
            ticks.push_back(line.tick);
    }
    return ticks;
}

class IdleReelSandbox {
  public:
    DosSandbox box;
    std::string work, kino, anim, runtime;

    IdleReelSandbox() {
        work = box.Path("work");
        kino = box.Path("kino");
        anim = box.Path("anim");
        runtime = box.Path("run");
        for (const std::string& dir : {work, kino, anim, runtime})
            mkdir(dir.c_str(), 0700);
        std::string player = std::string(KINO_BIN_DIR) + "/kino_fake_player";
        if (symlink(player.c_str(), (kino + "/kinovue").c_str()) != 0) std::perror("symlink");
        Write(anim + "/demo.anm", "LPF ");
        Projects("KINO:    " + kino + "\r\nANIM:    " + anim + "\r\n");
    }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "(none)";
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Projects(const std::string& text) const { Write(work + "/PROJECTS.ZVT", text); }
    std::string StatePath() const { return work + "/kinovue.zvt"; }

    // Starts idlereel with the script; env adds NAME=value settings.
    pid_t Start(const std::string& script, const std::vector<std::string>& env,
                const std::string& tag = "run") const {
        Write(box.Path(tag + ".script"), script);
        std::vector<std::string> settings;
        for (char** e = environ; *e; e++) {
            std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                entry.rfind("KINO_WIN_", 0) == 0 || entry.rfind("FAKE_PLAYER", 0) == 0 ||
                entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
                continue;
            settings.push_back(entry);
        }
        // The settings given come first, so that they win over these defaults.
        for (const std::string& entry : env)
            settings.push_back(entry);
        const std::string defaults[] = {
            "KINO_WIN_DRIVER=headless", "KINO_WIN_SCRIPT=" + box.Path(tag + ".script"),
            "KINO_WIN_TRANSCRIPT=" + box.Path(tag + ".transcript"), "XDG_RUNTIME_DIR=" + runtime};
        for (const std::string& entry : defaults) {
            std::string name = entry.substr(0, entry.find('=') + 1);
            bool given = false;
            for (const std::string& e : env)
                given = given || e.rfind(name, 0) == 0;
            if (!given) settings.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : settings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = std::string(KINO_BIN_DIR) + "/idlereel";
        std::string errors = box.Path(tag + ".stderr");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(126);
            if (!freopen(errors.c_str(), "w", stderr)) _exit(126);
            char* argv[] = {program.data(), nullptr};
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for a started run (killing it after 60 s) and collects what it left.
    IdleReelRun Finish(pid_t pid, const std::string& tag = "run") const {
        IdleReelRun run;
        int status = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (status != -1) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.transcript = Read(box.Path(tag + ".transcript"));
        run.errors = Read(box.Path(tag + ".stderr"));
        run.playerLog = Read(work + "/player.log");
        run.state = Read(StatePath());
        return run;
    }

    IdleReelRun Run(const std::string& script, const std::vector<std::string>& env = {}) const {
        return Finish(Start(script, env));
    }
};
