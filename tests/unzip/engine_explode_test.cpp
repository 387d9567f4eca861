// The implode trees: decode tables against the one-bit walk, on sound and
// damaged code length tables, and the trees of the published examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "tests/unzip/decode_support.h"
#include "unzip/decoder_io.h"

namespace {

struct Trees {
    std::unique_ptr<unzip::UnzipState> s = std::make_unique<unzip::UnzipState>();
    std::vector<uint8_t> block = std::vector<uint8_t>(unzip::kBlockSize + unzip::kSpillBytes);
    decodetest::MemoryData memory;
    unzip::TreeNode nodes[512];
    uint16_t table[1 << unzip::kLiteralTableBits];

    // The tree a compressed description in bytes gives, for entryCount values.
    void Read(const std::vector<uint8_t>& bytes, int entryCount, int tableBits) {
        memory = decodetest::MemoryData{bytes.data(), bytes.size(), 0};
        s->source = UnzipReader{&memory, uint32_t(bytes.size()), decodetest::MemoryDataRead,
                                decodetest::MemoryDataSeek};
        s->blockBuffer = block.data();
        s->unreadCount = 0;
        s->compressedLeft = int64_t(bytes.size());
        unzip::BitReader bits;
        unzip::CodeLengthTable lengths{};
        lengths.entryCount = entryCount;
        unzip::ReadCodeLengths(*s, bits, lengths);
        Build(lengths, tableBits);
    }

    void Build(unzip::CodeLengthTable lengths, int tableBits) {
        unzip::SortCodeLengths(lengths);
        unzip::BuildCodeTree(lengths, nodes);
        unzip::FillDecodeTable(nodes, table, tableBits);
    }

    // The value of the code at the start of bits (first bit in bit 0), by
    // both ways; both must take the same bits.
    unsigned Decode(uint64_t stream, int tableBits) {
        unzip::BitReader walked{stream, 64};
        unzip::BitReader looked = walked;
        unsigned byWalk = unzip::DecodeTreeSymbol(*s, walked, nodes);
        unsigned byTable = unzip::DecodeWithTable(looked, table, tableBits, nodes);
        EXPECT_EQ(byTable, byWalk);
        EXPECT_EQ(looked.held, walked.held);
        EXPECT_EQ(looked.buffer, walked.buffer);
        return byTable;
    }
};

TEST(ImplodeTrees, PublishedExamples) {
    Trees t;
    // Four times (length 6, 64 values): every value has 6 bits, the last
    // value the all-zero code.
    t.Read({3, 0xF5, 0xF5, 0xF5, 0xF5}, 64, unzip::kShortTableBits);
    EXPECT_EQ(t.Decode(0b000000, unzip::kShortTableBits), 63u);
    EXPECT_EQ(t.Decode(0b100000, unzip::kShortTableBits), 62u); // bits 0 0 0 0 0 1
    EXPECT_EQ(t.Decode(0b111111, unzip::kShortTableBits), 0u);
    // Eight values of 3 bits.
    t.Read({0, 0x72}, 8, unzip::kShortTableBits);
    EXPECT_EQ(t.Decode(0b111, unzip::kShortTableBits), 0u);
    EXPECT_EQ(t.Decode(0b000, unzip::kShortTableBits), 7u);
}

// Streams with long runs of one bit value, so that the deep ends of a tree
// are reached as well as the middle.
uint64_t SkewedStream(std::mt19937_64& rng) {
    int kind = int(rng() % 3);
    uint64_t stream = 0;
    for (int i = 0; i < 64; ++i) {
        bool one = kind == 0 ? rng() % 2 : kind == 1 ? rng() % 10 != 0 : rng() % 10 == 0;
        stream |= uint64_t(one) << i;
    }
    return stream;
}

TEST(ImplodeTrees, TablesDecodeAsTheWalkOnSoundAndDamagedTrees) {
    std::mt19937_64 rng(17);
    Trees t;
    for (int trial = 0; trial < 600; ++trial) {
        const int entryCount = trial % 2 ? 256 : 64;
        const int tableBits = trial % 2 ? unzip::kLiteralTableBits : unzip::kShortTableBits;
        unzip::CodeLengthTable lengths{};
        lengths.entryCount = entryCount;
        std::vector<int> bitLengths;
        if (trial % 3 != 2) {
            // A complete code: leaves split at random up to 16 bits deep.
            bitLengths = {0};
            while (int(bitLengths.size()) < entryCount) {
                size_t i = rng() % bitLengths.size();
                if (bitLengths[i] == 16) continue;
                int d = ++bitLengths[i];
                bitLengths.push_back(d);
            }
            std::shuffle(bitLengths.begin(), bitLengths.end(), rng);
        } else {
            // Damaged: any lengths, any number of values.
            bitLengths.resize(1 + rng() % entryCount);
            for (int& l : bitLengths)
                l = 1 + int(rng() % 16);
        }
        for (size_t v = 0; v < bitLengths.size(); ++v) {
            lengths.entries[v] = unzip::CodeLengthEntry{uint8_t(v), uint8_t(bitLengths[v])};
            lengths.maximumLength = std::max(lengths.maximumLength, bitLengths[v]);
        }
        lengths.assigned = int(bitLengths.size());
        t.Build(lengths, tableBits);
        for (int k = 0; k < 300; ++k) {
            t.Decode(SkewedStream(rng), tableBits);
            if (testing::Test::HasFailure()) FAIL() << "trial " << trial;
        }
    }
}

} // namespace
