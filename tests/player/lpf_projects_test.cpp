// Project-name prefixes in the player's file, wildcard and list-file
// arguments, played end to end with real LPF files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lpf_support.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "player/playlist.h"
#include "projects/projects.h"
#include "tools/lpf_writer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Two pictures per file, a colour of its own for each file.
std::vector<Bytes> Pictures(uint8_t colour) {
    Bytes first(64000, 0), second(64000, 0);
    std::memset(&first[100 * 320], colour, 320);
    std::memset(&second[120 * 320], colour, 320);
    return {first, second};
}

std::set<std::string> CrcsOf(uint8_t colour) {
    std::set<std::string> crcs;
    for (const Bytes& picture : Pictures(colour))
        crcs.insert(Crc32Hex(picture.data(), 64000));
    return crcs;
}

class LpfProjects : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = LpfScratchPath("projects");
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/anims");
        fs::current_path(dir_);
        LpfFramesOptions options;
        options.palette = LpfRainbowPalette();
        LpfSaveFile(dir_ + "/anims/one.anm",
                    LpfBuildFile(LpfAnimationFromFrames(Pictures(1), options)));
        LpfSaveFile(dir_ + "/anims/two.anm",
                    LpfBuildFile(LpfAnimationFromFrames(Pictures(2), options)));
        std::ofstream(dir_ + "/anims/list.lst") << "ANIM:two 15 1\n";
        std::ofstream(dir_ + "/PROJECTS.ZVT") << "ANIM:    " << DosCurrentDir() << "\\anims\n";
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    // The pictures shown by one run of the player.
    static std::set<std::string> Run(std::vector<std::string> words) {
        words.insert(words.begin(), {"kinovue", "-s"});
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        PcHeadlessOptions options;
        options.script = "# nothing\n";
        PcHeadlessUse(options);
        testing::internal::CaptureStdout();
        KinovueMain(int(words.size()), argv.data());
        testing::internal::GetCapturedStdout();
        std::set<std::string> crcs;
        std::istringstream log(PcHeadlessLog());
        for (std::string line; std::getline(log, line);) {
            char crc[16] = {};
            if (std::sscanf(line.c_str(), "frame %*u %*u 13 %15s", crc) == 1) crcs.insert(crc);
        }
        PcHeadlessRelease();
        return crcs;
    }
    std::string previous_, dir_;
};

std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST_F(LpfProjects, PrefixesInFileWildcardAndListArguments) {
    std::set<std::string> none;
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> shown;
    };
    const Case cases[] = {
        {{"-o", "ANIM:one"}, CrcsOf(1)},       // ".anm" added after the resolution
        {{"-o", "anim:\\two.anm"}, CrcsOf(2)}, // any case of the name
        {{"ANIM:\\*.anm"}, Union(CrcsOf(1), CrcsOf(2))},
        {{"@ANIM:list.lst"}, CrcsOf(2)},
        {{"-o", "OTHER:one"}, none},
    };
    for (const Case& c : cases) {
        std::set<std::string> shown = Run(c.words);
        shown.erase(Crc32Hex(Bytes(64000, 0).data(), 64000)); // the black screen of a mode set
        EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(c.words);
    }
}

} // namespace
