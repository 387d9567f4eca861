// The method writers on their own and against 7-Zip, which extracts shrunk,
// imploded, stored and deflated members (not reduced ones).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/zip_test_support.h"
#include "tools/zip_implode.h"
#include "tools/zip_lz.h"
#include "tools/zip_reduce.h"
#include "tools/zip_shrink.h"

using namespace ziptest;

TEST(ZipCrc32, KnownValues) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ZipCrc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(ZipCrc32(digits, 0), 0u);
    EXPECT_EQ(ZipCrc32(digits + 4, 5, ZipCrc32(digits, 4)), 0xCBF43926u);
}

TEST(ZipBitWriter, LowBitFirst) {
    ZipBitWriter w;
    w.Put(1, 1);
    w.Put(0, 1);
    w.Put(0x3F, 6); // fills the first byte: 1 0 111111 -> 0xFD
    w.Put(0x1234, 13);
    auto& bytes = w.Finish();
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0xFD);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
}

// The codes the reader builds from bit lengths, in the order bits are read.
TEST(ZipImplodeCodes, AsTheReaderDecodesThem) {
    auto order = [](uint32_t code, int len) {
        std::string s;
        for (int i = 0; i < len; ++i)
            s += (code >> i & 1) ? '1' : '0';
        return s;
    };
    auto all6 = ZipImplodeCodes(std::vector<int>(64, 6));
    EXPECT_EQ(order(all6[63], 6), "000000");
    EXPECT_EQ(order(all6[62], 6), "000001");
    EXPECT_EQ(order(all6[0], 6), "111111");
    auto all3 = ZipImplodeCodes(std::vector<int>(8, 3));
    EXPECT_EQ(order(all3[0], 3), "111");
    EXPECT_EQ(order(all3[7], 3), "000");
    // Mixed lengths: a prefix-free code in which shorter codes never begin a
    // longer one.
    std::vector<int> mixed = {1, 2, 3, 4, 5, 6, 7, 8, 8};
    auto codes = ZipImplodeCodes(mixed);
    for (size_t a = 0; a < mixed.size(); ++a) {
        for (size_t b = 0; b < mixed.size(); ++b) {
            if (a == b || mixed[a] > mixed[b]) continue;
            EXPECT_NE(order(codes[a], mixed[a]), order(codes[b], mixed[b]).substr(0, mixed[a]))
                << a << " prefixes " << b;
        }
    }
}

TEST(ZipImplodeTreeDescription, RunsOfSixteen) {
    auto d = ZipImplodeTreeDescription(std::vector<int>(64, 6));
    EXPECT_EQ(d, (std::vector<uint8_t>{0x03, 0xF5, 0xF5, 0xF5, 0xF5}));
    auto mixed = ZipImplodeTreeDescription({1, 2, 2, 2, 16});
    EXPECT_EQ(mixed, (std::vector<uint8_t>{0x02, 0x00, 0x21, 0x0F}));
}

// Very skewed statistics still give complete codes within 16 bits.
TEST(ZipCodeLengths, LimitedAndComplete) {
    std::vector<uint32_t> fib(256, 0);
    uint32_t a = 1, b = 1;
    for (int i = 0; i < 40; ++i) {
        fib[i] = a;
        uint32_t c = a + b;
        a = b;
        b = c;
    }
    for (const auto& freq : {fib, std::vector<uint32_t>(64, 0), std::vector<uint32_t>(64, 5)}) {
        auto len = ZipCodeLengths(freq, 16);
        double kraft = 0;
        for (int l : len) {
            EXPECT_GE(l, 1);
            EXPECT_LE(l, 16);
            kraft += 1.0 / double(1u << l);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
}

TEST(ZipShrink, ControlCodes) {
    ZipShrinkStats st;
    auto big = ZipSampleData(600000, 3);
    ZipShrink(big.data(), big.size(), &st);
    EXPECT_EQ(st.codeSizeIncreases, 4);
    EXPECT_EQ(st.finalCodeSize, 13);
    EXPECT_GT(st.partialClears, 2);
    auto small = std::vector<uint8_t>(100, 'z');
    ZipShrink(small.data(), small.size(), &st);
    EXPECT_EQ(st.codeSizeIncreases, 0);
    EXPECT_EQ(st.partialClears, 0);
    EXPECT_TRUE(ZipShrink(nullptr, 0).empty());
}

TEST(ZipReduce, EveryFormOfRepeatAndFollowers) {
    auto data = ZipSampleData(200000, 9);
    for (int factor = 1; factor <= 4; ++factor) {
        ZipReduceStats st;
        auto packed = ZipReduce(data.data(), data.size(), factor, &st);
        EXPECT_GT(st.literalDle, 0) << factor;
        EXPECT_GT(st.shortRepeats, 0) << factor;
        EXPECT_GT(st.longRepeats, 0) << factor;
        EXPECT_GT(st.followerSets, 10) << factor;
        EXPECT_GT(st.followerCodes, 0) << factor;
        EXPECT_LT(packed.size(), data.size() * 3 / 4) << factor;
    }
    // In random bytes only the escape 0x90 0x00 makes a follower set pay.
    auto noise = RandomBytes(5000, 2);
    ZipReduceStats st;
    auto packed = ZipReduce(noise.data(), noise.size(), 2, &st);
    EXPECT_LE(st.followerSets, 4);
    EXPECT_GE(packed.size(), noise.size());
}

TEST(ZipImplode, LongMatchesAndLengthLimit) {
    std::vector<uint8_t> run(5000, 'q');
    for (uint16_t flags : {0, 2, 4, 6}) {
        ZipImplodeStats st;
        ZipImplode(run.data(), run.size(), uint16_t(flags), &st);
        EXPECT_GT(st.longMatches, 0) << flags;
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(st.maxCodeLength[i], 16);
    }
}

// 7-Zip extracts every shrunk and imploded member the writers make, and the
// stored and deflated ones, to the same bytes.
TEST(ZipWritersAgainst7Zip, SameBytes) {
    if (!Have7Zip()) GTEST_SKIP() << "7zz is not installed";
    auto sets = DataSets();
    std::vector<MethodCase> methods;
    for (const auto& m : AllMethods())
        if (m.method != 2 && m.method != 3 && m.method != 4 && m.method != 5) methods.push_back(m);
    methods.push_back({"deflate", kZipDeflated, 0});
    TempDir tmp;
    for (const auto& m : methods) {
        ZipArchive archive;
        for (size_t i = 0; i < sets.size(); ++i) {
            std::string name = "m" + std::to_string(i) + ".bin";
            archive.entries.push_back(ZipMakeEntry(name, sets[i].bytes, m.method, m.flags));
        }
        std::string zip = tmp / (std::string(m.name) + ".zip");
        ASSERT_TRUE(ZipWriteFile(zip, ZipBuildArchive(archive)));
        std::string out = tmp / m.name;
        EXPECT_EQ(SevenZipExtract(zip, out), 0) << m.name << ": see " << out << ".log";
        for (size_t i = 0; i < sets.size(); ++i) {
            auto got = ReadAll(out + "/m" + std::to_string(i) + ".bin");
            EXPECT_TRUE(got == sets[i].bytes)
                << m.name << " / " << sets[i].name << ": " << got.size() << " bytes, expected "
                << sets[i].bytes.size();
        }
    }
}

// The archive writer's special fields are still a valid archive to 7-Zip:
// data descriptors with and without signature, extra fields, comments.
TEST(ZipWriterAgainst7Zip, DescriptorsExtrasComments) {
    if (!Have7Zip()) GTEST_SKIP() << "7zz is not installed";
    TempDir tmp;
    ZipArchive archive;
    auto text = RepoSources(20000);
    ZipEntry a = ZipMakeEntry("desc.txt", text, kZipShrunk);
    a.dataDescriptor = true;
    // 7-Zip refuses every imploded member with a data descriptor (the engine
    // tests try those); here the descriptors follow other methods.
    ZipEntry b = ZipMakeEntry("nosig.txt", text, kZipStored);
    b.dataDescriptor = true;
    b.descriptorSignature = false;
    ZipEntry c = ZipMakeEntry("extra.txt", text, kZipStored);
    c.localExtra = {0x99, 0x99, 4, 0, 1, 2, 3, 4};
    c.centralExtra = {0x98, 0x98, 0, 0};
    c.comment = "a file comment";
    c.hostSystem = kZipHostUnix;
    c.externalAttributes = 0100644u << 16;
    archive.entries = {a, b, c};
    archive.comment = "archive comment";
    std::string zip = tmp / "special.zip";
    ASSERT_TRUE(ZipWriteFile(zip, ZipBuildArchive(archive)));
    std::string out = tmp / "special";
    EXPECT_EQ(SevenZipExtract(zip, out), 0);
    for (const char* name : {"desc.txt", "nosig.txt", "extra.txt"})
        EXPECT_TRUE(ReadAll(out + "/" + name) == text) << name;
}
