// What a new user meets first: names that play nothing are said and end by
// themselves, stop signals end the player as Q does, and captures stay
// bounded. Real decoders, in-process, on the headless machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "player/playlist.h"
#include "spine_support.h"
#include "tools/iff_writer.h"
#include "tools/lpf_writer.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// An LPF animation of a few distinct frames.
std::string SmallLpf(int frames) {
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> picture(64000, 0);
    for (int f = 0; f < frames; f++) {
        picture[f * 1000] = uint8_t(f + 1);
        pictures.push_back(picture);
    }
    LpfFramesOptions options;
    options.palette[3] = 200;
    return Text(LpfBuildFile(LpfAnimationFromFrames(pictures, options)));
}

// IFF files of kinds the player does not show, and empty animations.
std::string Form(const char* subType, const IffBytes& members) {
    return Text(IffGroupChunk("FORM", subType, members));
}

IffBytes Chunks(std::initializer_list<IffBytes> chunks) {
    IffBytes all;
    for (const IffBytes& chunk : chunks)
        IffAppend(all, chunk);
    return all;
}

class SpineMends : public testing::Test {
  protected:
    void SetUp() override {
        UseRealDecoders();
        DosAllocNormal();
    }
    ScratchFolder folder;
};

int Count(const std::string& log, const std::string& kind) {
    return int(LogLines(log, kind).size());
}

std::string LastMode(const std::string& log) {
    std::vector<std::string> modes = LogLines(log, "mode");
    return modes.empty() ? "" : modes.back().substr(modes.back().size() - 2);
}

TEST_F(SpineMends, NothingPlayableEndsByItselfWithALineAndStatusOne) {
    struct Case {
        const char* name;
        std::string bytes; // "" with folder / missing below
        const char* said;
    };
    IffBytes bmhd = IffChunk("BMHD", IffBmhd(320, 200, 8, 0, 0));
    const Case cases[] = {
        {"picture.pbm", Form("PBM ", Chunks({bmhd, IffChunk("BODY", IffBytes(64000, 7))})),
         "not an animation"},
        {"sound.aiff",
         Form("AIFF",
              Chunks({IffChunk("COMM", IffBytes(18, 1)), IffChunk("SSND", IffBytes(508, 2))})),
         "not an animation"},
        {"sound.8svx",
         Form("8SVX",
              Chunks({IffChunk("VHDR", IffBytes(20, 1)), IffChunk("BODY", IffBytes(400, 3))})),
         "not an animation"},
        {"empty.anim", Form("ANIM", {}), "not an animation"},
        // Frames with a header but neither picture nor delta.
        {"frames.anim", Form("ANIM", IffGroupChunk("FORM", "ILBM", bmhd)), "not an animation"},
        {"empty.anm", Text(LpfBuildFile(LpfAnimation{})), "not an animation"},
        {"nothing.anm", "", "not an animation"},
        {"notes.txt", "Nothing to see here.\n", "not an animation"},
        {"folder", "", "not an animation"},
        {"missing", "", "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        if (name == "folder")
            fs::create_directory(folder.path() + "/folder");
        else if (name != "missing")
            folder.Write(name, c.bytes);
        PcHeadlessOptions options; // a capture folder and no script
        options.captureDir = folder.path() + "/capture";
        std::string output, errors;
        EXPECT_EQ(RunKinovueWith({name}, options, &output, &errors), 1);
        EXPECT_EQ(errors, "kinovue: " + name + ": " + c.said + "\n");
        std::string log = PcHeadlessLog();
        EXPECT_EQ(Count(log, "end"), 0) << "ended by itself, not by the driver";
        EXPECT_LE(Count(log, "frame"), 3);
        EXPECT_EQ(LastMode(log), "03");
        fs::remove_all(options.captureDir);
    }
}

TEST_F(SpineMends, FailuresAreSaidAndTheOthersStillPlay) {
    folder.Write("good.anm", SmallLpf(2));
    folder.Write("notes.txt", "text\n");
    folder.Write("list", "good 30\nnotes.txt 15\nnosuch.anm\n");
    folder.Write("PROJECTS.ZVT", "ANIM:  " + folder.path() + "\n");
    PcHeadlessOptions options;
    options.script = "f=500 key q\n";
    std::string output, errors;
    EXPECT_EQ(RunKinovueWith({"-s", "missing", "notes.txt", "good.anm", "@nolist", "none/*.anm",
                              "@list", "ANIM\\NOSUCH.ANM", "*.txt"},
                             options, &output, &errors),
              1);
    EXPECT_EQ(errors, "kinovue: missing: not found\n"
                      "kinovue: notes.txt: not an animation\n"
                      "kinovue: nolist: not found\n"
                      "kinovue: none/*.anm: nothing matches\n"
                      "kinovue: notes.txt: not an animation\n"
                      "kinovue: nosuch.anm: not found\n"
                      "kinovue: ANIM\\NOSUCH.ANM: not found\n")
        << "a pattern's matches that are no animations are skipped silently";
    EXPECT_EQ(output, "");
    EXPECT_EQ(Count(PcHeadlessLog(), "frame"), 2 * 3) << "good.anm played twice";

    options.script = "f=5 key q\n";
    EXPECT_EQ(RunKinovueWith({"-s", "good.anm"}, options, &output, &errors), 0);
    EXPECT_EQ(errors, "");
}

TEST_F(SpineMends, ContinuousPlayOfNothingStops) {
    folder.Write("notes.txt", "text\n");
    folder.Write("empty.anim", Form("ANIM", {}));
    struct Case {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"-c", "notes.txt"}, 1},
        {{"-c", "-m", "empty.anim", "*.anim"}, 1},
        {{"-c"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size());
        std::string errors;
        EXPECT_EQ(RunKinovueWith(c.words, PcHeadlessOptions{}, nullptr, &errors), c.status);
        EXPECT_EQ(Count(PcHeadlessLog(), "end"), 0) << "ended by itself";
    }
}

// A stop signal is Q at the next poll or frame wait: the usual ending, text
// mode, the credits and the state file.
TEST_F(SpineMends, StopSignalsEndThePlayerAsQDoes) {
    folder.Write("film.anm", SmallLpf(5));
    struct Case {
        const char* during;
        std::vector<std::string> words;
        const char* script;
        int maxFrames;
    } cases[] = {
        {"a frame wait", {"-m", "film.anm"}, "f=3 signal term\n", 5},
        {"a frame wait, SIGINT", {"-m", "film.anm"}, "f=2 signal int\n", 4},
        {"a pause", {"film.anm"}, "f=2 key space\nt=100000 signal hup\n", 5},
        {"a fade", {"-m", "-d", "film.anm"}, "t=100 signal term\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.during);
        std::remove("kinovue.zvt");
        PcHeadlessOptions options;
        options.script = c.script;
        std::string output, errors;
        EXPECT_EQ(RunKinovueWith(c.words, options, &output, &errors), 0);
        EXPECT_EQ(errors, "");
        std::string log = PcHeadlessLog();
        EXPECT_EQ(Count(log, "end"), 0) << "not ended by the driver";
        EXPECT_LE(Count(log, "frame"), c.maxFrames) << log;
        EXPECT_EQ(LastMode(log), "03");
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 5) << "the credits";
        bool mouse = c.words[0] == "-m";
        EXPECT_EQ(folder.Exists("kinovue.zvt"), mouse);
        if (mouse) {
            EXPECT_EQ(folder.Read("kinovue.zvt"), "not blanking\r\n");
        }
    }
}

TEST_F(SpineMends, CapturesAreBoundedAndTheirFailuresEndTheRun) {
    folder.Write("film.anm", SmallLpf(5));
    std::string capture = folder.path() + "/capture";
    PcHeadlessOptions options;
    options.captureDir = capture;
    options.png = true;
    options.captureMax = 3;
    std::string errors;
    // Without a script the lone file plays once.
    EXPECT_EQ(RunKinovueWith({"-s", "film.anm"}, options, nullptr, &errors), 0);
    EXPECT_EQ(errors, "");
    std::string log = folder.Read("capture/frames.log");
    EXPECT_EQ(Count(log, "frame"), 6) << "five waits and the last picture";
    EXPECT_EQ(Count(log, "limit"), 1);
    EXPECT_NE(log.find("\nlimit 3 pictures\n"), std::string::npos);
    EXPECT_TRUE(folder.Exists("capture/000003.png"));
    EXPECT_FALSE(folder.Exists("capture/000004.png"));
    EXPECT_EQ(Count(log, "end"), 0);

    // A picture that cannot be written (here a folder is in its way).
    fs::remove_all(capture);
    fs::create_directories(capture + "/000002.png");
    options.captureMax = 10000;
    EXPECT_EQ(RunKinovueWith({"-s", "film.anm"}, options, nullptr, &errors), 1);
    EXPECT_EQ(errors, "kinovue: cannot write " + capture + "/000002.png\n");
    log = folder.Read("capture/frames.log");
    EXPECT_NE(log.find("\nend error\n"), std::string::npos) << log;
    EXPECT_LE(Count(log, "frame"), 4) << "the record being read, and the last picture";

    // A full disk: every write of the log fails.
    fs::remove_all(capture);
    fs::create_directories(capture);
    fs::create_symlink("/dev/full", capture + "/frames.log");
    options.png = false;
    EXPECT_EQ(RunKinovueWith({"-s", "film.anm"}, options, nullptr, &errors), 1);
    EXPECT_EQ(errors, "kinovue: cannot write " + capture + "/frames.log\n");
}

} // namespace
