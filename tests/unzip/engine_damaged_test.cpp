// Damaged compressed data: every decompressor stays inside its tables (the
// sanitizer build checks that), ends, and leaves the damage to the CRC.
#include <gtest/gtest.h>

#include "tests/unzip/engine_test_support.h"
#include "tools/zip_writer.h"

using namespace enginetest;

namespace {

// Bits in the order the engine reads them: each value's low bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0;
    BitWriter& Put(unsigned value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(1 << used);
            used = (used + 1) % 8;
        }
        return *this;
    }
    BitWriter& Repeat(unsigned value, int n, int times) {
        for (int i = 0; i < times; ++i)
            Put(value, n);
        return *this;
    }
};

struct DamagedCase {
    const char* label;
    uint16_t method;
    uint16_t flags;
    std::vector<uint8_t> data;
};

std::vector<DamagedCase> DamagedCases() {
    std::vector<DamagedCase> cases;
    // Unshrink: five code-size increases, the fifth beyond 13 bits.
    BitWriter a;
    a.Put('x', 9).Put(256, 9).Put(1, 9).Put(256, 10).Put(1, 10).Put(256, 11).Put(1, 11);
    a.Put(256, 12).Put(1, 12).Put(256, 13).Put(1, 13).Repeat(0x41, 13, 20);
    cases.push_back({"shrink: code size past 13", 1, 0, a.bytes});
    // Unshrink: the first code is a free entry, so is every one after it: the
    // string grows without end.
    BitWriter b;
    b.Put(300, 9).Repeat(300, 9, 50);
    cases.push_back({"shrink: chain that never ends", 1, 0, b.bytes});
    // Unshrink: a partial clear right away, then codes naming freed entries.
    BitWriter c;
    c.Put('a', 9).Put('b', 9).Put(257, 9).Put(256, 9).Put(2, 9).Repeat(258, 9, 30);
    cases.push_back({"shrink: codes of freed entries", 1, 0, c.bytes});
    // Unreduce: every byte value has 3 followers, and every index read is 3.
    BitWriter d;
    for (int x = 0; x < 256; ++x)
        d.Put(3, 6).Put(1, 8).Put(2, 8).Put(3, 8);
    for (int i = 0; i < 300; ++i)
        d.Put(0, 1).Put(3, 2);
    for (uint16_t method = 2; method <= 5; ++method)
        cases.push_back({"reduce: follower index beyond its set", method, 0, d.bytes});
    // Unreduce: repeat sequences reaching before the start, of every length form.
    BitWriter e;
    e.Repeat(0, 6, 256);
    for (int i = 0; i < 50; ++i)
        e.Put(0x90, 8).Put(0xFF, 8).Put(0xFF, 8).Put(0xFF, 8);
    cases.push_back({"reduce: long repeats before the start", 2, 0, e.bytes});
    // Explode: descriptions with too many values, too few, and lengths that
    // are no code (all of length 1).
    BitWriter f;
    f.Put(255, 8).Repeat(0xFF, 8, 256);                     // literal tree: 4096 values
    f.Put(0, 8).Put(0x00, 8);                               // length tree: one value
    f.Put(3, 8).Repeat(0xF0, 8, 4).Repeat(0x5A5A, 16, 300); // distance tree: 64 of length 1
    cases.push_back({"implode: malformed trees, 3 trees 8K", 6, 6, f.bytes});
    BitWriter g;
    g.Put(0, 8).Put(0, 8).Put(0, 8).Put(0, 8).Repeat(0, 8, 200); // one value each
    cases.push_back({"implode: single-value trees, 2 trees 4K", 6, 0, g.bytes});
    BitWriter h;
    h.Put(0, 8).Repeat(0xFFFF, 16, 100); // literal tree only partly described, then data ends
    cases.push_back({"implode: data ends inside the trees", 6, 4, h.bytes});
    return cases;
}

TEST(DamagedData, EndsWithABadCrcAndStaysInsideTheDestination) {
    for (const DamagedCase& c : DamagedCases()) {
        SCOPED_TRACE(c.label);
        TempDir tmp;
        fs::create_directory(tmp / "dest");
        ZipArchive archive;
        ZipEntry entry;
        entry.name = "damaged.bin";
        entry.method = c.method;
        entry.flags = c.flags;
        entry.packed = c.data;
        entry.crc = 0xDEADBEEF;
        entry.uncompressedSize = 100000;
        archive.entries.push_back(entry);
        archive.entries.push_back(ZipMakeEntry("after.txt", {'o', 'k'}));
        WriteBytes(tmp / "a.zip", ZipBuildArchive(archive));
        RunResult run = Extract(tmp / "a.zip", tmp / "dest");
        EXPECT_EQ(run.result, 1) << run.err;
        EXPECT_NE(run.out.find("damaged.bin:  Bad CRC "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("(should be deadbeef)\n"), std::string::npos) << run.out;
        auto files = FilesBelow(tmp / "dest");
        EXPECT_EQ(files["after.txt"], std::vector<uint8_t>({'o', 'k'}));
        EXPECT_LE(files["damaged.bin"].size(), 100000u + 400);
    }
}

} // namespace
