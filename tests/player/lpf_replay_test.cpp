// The fuzz target's seed files, and any input that ever broke the decoder
// (fuzz/crashers/lpf_fuzz/), replayed as the fuzz target plays them: each
// ends with an answer of 0 or 1 and gives back every block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lpf_support.h"

namespace fs = std::filesystem;

TEST(LpfReplay, SeedsAndCrashersEndCleanly) {
    int replayed = 0;
    for (const char* folder : {"/fuzz/corpus/lpf_fuzz", "/fuzz/crashers/lpf_fuzz"}) {
        fs::path dir = std::string(KINO_SOURCE_DIR) + folder;
        if (!fs::is_directory(dir)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            LpfRunOptions options;
            options.fades = int(bytes.size() & 1);
            options.script = "f=16 key q\n";
            LpfRunResult run = RunLpf(bytes, options);
            EXPECT_TRUE(run.answer == 0 || run.answer == 1) << entry.path();
            EXPECT_EQ(run.blocksLeft, 0) << entry.path();
            replayed++;
        }
    }
    EXPECT_GE(replayed, 5);
}
