// Every method the writers make, extracted by the engine: same bytes back,
// result 0; damaged data never escapes the engine's tables and is reported.
#include "tests/unzip/cases_support.h"

using namespace ziptest;

TEST(RoundTrip, EveryMethodEveryDataSet) {
    auto sets = DataSets();
    for (const auto& m : AllMethods()) {
        TempDir tmp;
        ZipArchive archive;
        for (size_t i = 0; i < sets.size(); ++i)
            archive.entries.push_back(
                ZipMakeEntry("m" + std::to_string(i) + ".bin", sets[i].bytes, m.method, m.flags));
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 0) << m.name << "\n" << r.err << r.out;
        for (size_t i = 0; i < sets.size(); ++i) {
            auto got = ReadAll(tmp / ("out/m" + std::to_string(i) + ".bin"));
            EXPECT_TRUE(got == sets[i].bytes) << m.name << " / " << sets[i].name << ": "
                                              << got.size() << " of " << sets[i].bytes.size();
        }
    }
}

// Large members: the shrink table fills and is pruned many times, the
// windows wrap many times, and the 8192-byte output buffer is refilled often.
TEST(RoundTrip, LargeMixedMembers) {
    auto data = ZipSampleData(3 << 20, 77);
    TempDir tmp;
    ZipArchive archive;
    for (const auto& m : AllMethods())
        archive.entries.push_back(
            ZipMakeEntry(std::string(m.name) + ".bin", data, m.method, m.flags));
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    for (const auto& m : AllMethods())
        EXPECT_TRUE(ReadAll(tmp / ("out/" + std::string(m.name) + ".bin")) == data) << m.name;
}

// Flag bit 3: sizes and CRC-32 only in the descriptor and the central entry.
TEST(RoundTrip, DataDescriptorMembers) {
    auto data = ZipSampleData(50000, 8);
    TempDir tmp;
    ZipArchive archive;
    for (const auto& m : AllMethods()) {
        for (bool signature : {true, false}) {
            ZipEntry e = ZipMakeEntry(std::string(m.name) + (signature ? "s" : "n"), data, m.method,
                                      m.flags);
            e.dataDescriptor = true;
            e.descriptorSignature = signature;
            archive.entries.push_back(e);
        }
    }
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    for (const auto& e : archive.entries)
        EXPECT_TRUE(ReadAll(tmp / ("out/" + e.name)) == data) << e.name;
}

// Bytes of the member data changed, or the data cut short: the member comes
// out wrong with the bad-CRC line and result 1 (or, when the change hit
// nothing that matters, right with result 0); never a crash or a write
// outside the output file.
TEST(RoundTrip, DamagedDataIsReported) {
    auto data = ZipSampleData(30000, 4);
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const auto& m : AllMethods()) {
        ZipEntry good = ZipMakeEntry("d.bin", data, m.method, m.flags);
        int reported = 0;
        for (int round = 0; round < 24; ++round) {
            ZipEntry bad = good;
            if (bad.packed.empty()) continue;
            if (round % 4 == 3) {
                bad.packed.resize(next() % bad.packed.size());
            } else {
                int flips = 1 + int(next() % 4);
                for (int k = 0; k < flips; ++k) {
                    // Mostly early, where the trees and follower sets live.
                    size_t limit =
                        round % 2 ? bad.packed.size() : std::min<size_t>(300, bad.packed.size());
                    bad.packed[next() % limit] ^= uint8_t(1 + next() % 255);
                }
            }
            bad.compressedSize = uint32_t(bad.packed.size());
            TempDir tmp;
            ZipArchive archive;
            archive.entries = {bad};
            RunResult r = WriteAndRun(tmp, archive);
            std::vector<std::string> files = Tree(tmp / "out");
            EXPECT_EQ(files, std::vector<std::string>{"d.bin"}) << m.name << " round " << round;
            if (r.code == 0) {
                EXPECT_TRUE(ReadAll(tmp / "out/d.bin") == data) << m.name << " round " << round;
            } else {
                EXPECT_EQ(r.code, 1) << m.name << " round " << round << "\n" << r.err;
                EXPECT_NE(r.out.find(" Bad CRC "), std::string::npos) << m.name;
                ++reported;
            }
        }
        EXPECT_GT(reported, 12) << m.name;
    }
}

// Short members of every method: nothing, one byte, the shortest repeats.
TEST(RoundTrip, TinyMembers) {
    const std::vector<std::vector<uint8_t>> tiny = {
        {}, {0}, {0x90}, {0x90, 0}, {1, 2}, {7, 7, 7}, {7, 7, 7, 7, 7}, Bytes("abcabcabcabc")};
    for (const auto& m : AllMethods()) {
        TempDir tmp;
        ZipArchive archive;
        for (size_t i = 0; i < tiny.size(); ++i)
            archive.entries.push_back(
                ZipMakeEntry("t" + std::to_string(i), tiny[i], m.method, m.flags));
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 0) << m.name << "\n" << r.err << r.out;
        for (size_t i = 0; i < tiny.size(); ++i)
            EXPECT_TRUE(ReadAll(tmp / ("out/t" + std::to_string(i))) == tiny[i])
                << m.name << " #" << i;
    }
}
