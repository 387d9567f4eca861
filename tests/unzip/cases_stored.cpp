// Stored members large enough to go from the archive to the file in whole
// runs: their bytes, and the members read after them, whatever the runs'
// alignment to the archive's blocks.
#include "tests/unzip/cases_support.h"
#include "tests/unzip/decode_support.h"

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

// A stored member whose data ends (the reader brings no more) before its
// sizes say: the bytes that were there, and the bad CRC.
TEST(StoredCases, DataEndingBeforeItsSize) {
    for (size_t held : {size_t(0), size_t(1000), size_t(262144), size_t(700001)}) {
        std::vector<uint8_t> data = RandomBytes(held, uint32_t(held));
        decodetest::DecodeRun run = decodetest::DecodeMemberData(
            data.data(), data.size(), kZipStored, 0, held + (1u << 20), true, held + (1u << 20));
        if (held) {
            EXPECT_EQ(run.result, 1) << held; // no CRC is given
        }
        EXPECT_TRUE(run.output == data) << held;
    }
}

} // namespace
