// The player as a separate process, as a user starts it: stop signals while
// it waits on the real clock, and files with nothing to play on the SDL
// driver under Xvfb, which must end by themselves or on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spine_support.h"
#include "tools/iff_writer.h"
#include "tools/lpf_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
    int status = -1;    // exit status, or 128 + signal
    std::string errors; // standard error
    double seconds = 0; // until it ended
};

// Runs the player with the environment given added, sends SIGTERM after
// signalAfter seconds if it is still running, and kills it after 20.
Outcome RunPlayer(const std::vector<std::string>& words, const std::vector<std::string>& env,
                  double signalAfter) {
    Outcome outcome;
    std::string errorsPath = fs::current_path().string() + "/stderr.txt";
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        dup2(err, 2);
        dup2(null, 1);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<std::string> storage = {std::string(KINO_BIN_DIR) + "/kinovue"};
        storage.insert(storage.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : storage)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    bool signalled = false;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!signalled && elapsed >= signalAfter) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        if (elapsed > 20) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errorsPath);
    std::stringstream text;
    text << in.rdbuf();
    outcome.errors = text.str();
    return outcome;
}

std::string SmallLpf(int frames) {
    std::vector<std::vector<uint8_t>> pictures(size_t(frames), std::vector<uint8_t>(64000, 0));
    for (int f = 0; f < frames; f++)
        pictures[size_t(f)][size_t(f) * 900] = uint8_t(f + 1);
    std::vector<uint8_t> bytes = LpfBuildFile(LpfAnimationFromFrames(pictures, {}));
    return std::string(bytes.begin(), bytes.end());
}

const std::vector<std::string> kQuiet = {"ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"};

std::vector<std::string> With(std::vector<std::string> env, const std::vector<std::string>& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// A frame wait of a second on the real clock: SIGTERM ends it within a
// slice of the wait, as Q would end the player.
TEST(SpineProcess, SigtermEndsARealClockFrameWait) {
    ScratchFolder folder;
    folder.Write("film.anm", SmallLpf(3));
    Outcome run = RunPlayer({"-m", "-f1", "film.anm"},
                            With(kQuiet, {"KINOVUE_DRIVER=headless", "KINOVUE_CLOCK=real"}), 1.5);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_LT(run.seconds, 2.5) << "the lone file would loop until stopped";
    EXPECT_EQ(folder.Read("kinovue.zvt"), "not blanking\r\n");
}

// An Xvfb server of its own for the test, on a free display number.
class Xvfb {
  public:
    Xvfb() {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number and a newline once it
        // accepts connections.
        std::string number;
        pollfd ready = {fds[0], POLLIN, 0};
        while (poll(&ready, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

std::string Form(const char* subType, const IffBytes& members) {
    IffBytes bytes = IffGroupChunk("FORM", subType, members);
    return std::string(bytes.begin(), bytes.end());
}

TEST(SpineProcess, NothingPlayableEndsOnTheSdlDriver) {
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ScratchFolder folder;
    IffBytes bmhd = IffChunk("BMHD", IffBmhd(320, 200, 8, 0, 0));
    IffBytes pbm = bmhd;
    IffAppend(pbm, IffChunk("BODY", IffBytes(64000, 7)));
    struct Case {
        const char* name;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"picture.pbm", Form("PBM ", pbm), "not an animation"},
        {"sound.aiff", Form("AIFF", IffChunk("COMM", IffBytes(18, 1))), "not an animation"},
        {"sound.8svx", Form("8SVX", IffChunk("VHDR", IffBytes(20, 1))), "not an animation"},
        {"empty.anim", Form("ANIM", {}), "not an animation"},
        {"nothing.anm", "", "not an animation"},
        {"notes.txt", "text\n", "not an animation"},
        {"folder", "", "not an animation"},
        {"missing", "", "not found"},
    };
    std::vector<std::string> env =
        With(kQuiet, {"DISPLAY=" + server.display(), "KINOVUE_DRIVER=sdl", "KINOVUE_WINDOWED=1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        if (name == "folder")
            fs::create_directory("folder");
        else if (name != "missing")
            folder.Write(name, c.bytes);
        for (bool continuous : {false, true}) {
            std::vector<std::string> words = {name};
            if (continuous) words.insert(words.begin(), "-c");
            Outcome run = RunPlayer(words, env, 3.0);
            EXPECT_EQ(run.status, 1) << run.errors;
            EXPECT_NE(run.errors.find("kinovue: " + name + ": " + c.said + "\n"), std::string::npos)
                << run.errors;
            EXPECT_LT(run.seconds, 10);
        }
    }
    // A lone animation loops until stopped: SIGTERM stops it as Q would.
    folder.Write("film.anm", SmallLpf(3));
    for (const char* rate : {"-f15", "-f1"}) {
        Outcome run = RunPlayer({"-m", rate, "film.anm"}, env, 2.0);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_LT(run.seconds, 4.0) << rate;
        EXPECT_GT(run.seconds, 1.9) << "played until the signal, not stopped by the window opening";
        EXPECT_EQ(folder.Read("kinovue.zvt"), "not blanking\r\n");
        std::remove("kinovue.zvt");
    }
}

} // namespace
