// Stored members large enough to go from the archive to the file in whole
// runs: their bytes, and the members read after them, whatever the runs'
// alignment to the archive's blocks.
#include "tests/unzip/cases_support.h"

using namespace ziptest;

namespace {

TEST(StoredCases, LargeMembersAmongSmallOnes) {
    TempDir tmp;
    ZipArchive archive;
    const size_t sizes[] = {262143, 5, 262144, 0, 262145, 525065, 1048579, 300000, 17};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // Names of different lengths move each member's data against the
        // archive's 512-byte blocks.
        names.push_back(std::string(1 + i * 37 % 50, 'n') + std::to_string(i));
        archive.entries.push_back(ZipMakeEntry(names[i], RandomBytes(sizes[i], uint32_t(i + 1))));
    }
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_TRUE(ReadAll(tmp / ("out/" + names[i])) == RandomBytes(sizes[i], uint32_t(i + 1)))
            << names[i];
}

// A member whose sizes claim a megabyte more than the archive holds reads to
// the archive's end; the member behind it has its local header in the same
// last block, which the reader must still find as it is.
TEST(StoredCases, LargeMemberCutShortByTheArchiveEnd) {
    TempDir tmp;
    ZipArchive archive;
    // 299876 bytes put the third local header 8 bytes into the archive's
    // last 512-byte block.
    archive.entries.push_back(ZipMakeEntry("first", RandomBytes(299876, 1)));
    ZipEntry cut = ZipMakeEntry("cut", RandomBytes(700000, 2));
    cut.compressedSize = 700000 + (1u << 20);
    cut.uncompressedSize = 700000 + (1u << 20);
    archive.entries.push_back(cut);
    archive.entries.push_back(ZipMakeEntry("last", RandomBytes(10, 3)));
    std::vector<uint8_t> bytes = ZipBuildArchive(archive);
    const size_t lastHeader = 30 + 5 + 299876 + 30 + 3 + 700000;
    ASSERT_EQ(lastHeader / 512, (bytes.size() - 1) / 512);
    ASSERT_EQ(bytes[lastHeader + 2], 3);

    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_GE(r.code, 1) << r.err << r.out;
    EXPECT_NE(r.out.find("Bad CRC"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadAll(tmp / "out/first") == RandomBytes(299876, 1));
    EXPECT_TRUE(ReadAll(tmp / "out/last") == RandomBytes(10, 3)) << r.err;
    // What the archive held of the member, then the rest of the archive.
    std::vector<uint8_t> got = ReadAll(tmp / "out/cut");
    ASSERT_EQ(got.size(), bytes.size() - (30 + 5 + 299876 + 30 + 3));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 700000, RandomBytes(700000, 2).begin()));
}

} // namespace
