// The member services on their own: CRC-32 and the bit reader's end of data.
#include <gtest/gtest.h>

#include <random>

#include "unzip/decoder_io.h"

namespace {

TEST(Crc32, SlicedFormAgreesWithTheByteTable) {
    const uint8_t check[] = "123456789";
    EXPECT_EQ(~UnzipCrc32Bytewise(0xFFFFFFFFu, check, 9), 0xCBF43926u);
    EXPECT_EQ(~UnzipCrc32(0xFFFFFFFFu, check, 9), 0xCBF43926u);
    EXPECT_EQ(~UnzipCrc32(0xFFFFFFFFu, nullptr, 0), 0u);
    std::mt19937 rng(5);
    std::vector<uint8_t> data(70000);
    for (auto& b : data)
        b = uint8_t(rng());
    for (size_t start : {0, 1, 3, 7, 15}) {
        for (size_t n : {0, 1, 15, 16, 17, 31, 100, 8192, 65536}) {
            uint32_t seed = uint32_t(rng());
            EXPECT_EQ(UnzipCrc32(seed, data.data() + start, n),
                      UnzipCrc32Bytewise(seed, data.data() + start, n))
                << start << " " << n;
        }
    }
}

// Every length up to a few folding blocks past the switch to the folded form,
// at every alignment, and long runs: the three forms give one register.
TEST(Crc32, FoldedAndSlicedFormsAgreeOnEveryLengthAndAlignment) {
    std::mt19937 rng(11);
    std::vector<uint8_t> data(200000);
    for (auto& b : data)
        b = uint8_t(rng());
    for (size_t start = 0; start < 16; ++start) {
        for (size_t n = 0; n <= 600; ++n) {
            uint32_t seed = uint32_t(rng());
            uint32_t expected = UnzipCrc32Bytewise(seed, data.data() + start, n);
            ASSERT_EQ(UnzipCrc32(seed, data.data() + start, n), expected) << start << " " << n;
            ASSERT_EQ(UnzipCrc32Sliced(seed, data.data() + start, n), expected)
                << start << " " << n;
        }
    }
    for (size_t n : {4095, 8192, 8193, 65599, 199990}) {
        uint32_t expected = UnzipCrc32Bytewise(0xFFFFFFFFu, data.data() + 7, n);
        EXPECT_EQ(UnzipCrc32(0xFFFFFFFFu, data.data() + 7, n), expected) << n;
        EXPECT_EQ(UnzipCrc32Sliced(0xFFFFFFFFu, data.data() + 7, n), expected) << n;
    }
    // All zeros and all ones: the start value's complement must still count.
    for (uint8_t fill : {0x00, 0xFF}) {
        std::vector<uint8_t> same(1000, fill);
        EXPECT_EQ(UnzipCrc32(0xFFFFFFFFu, same.data(), same.size()),
                  UnzipCrc32Bytewise(0xFFFFFFFFu, same.data(), same.size()))
            << int(fill);
    }
}

// A reader that refills its 16-bit buffer two bytes at a time: the model the
// engine's wide buffer must follow, end-of-data flag included.
struct PairReader {
    const std::vector<uint8_t>& data;
    size_t next = 0;
    uint32_t buffer = 0;
    int held = 0;
    bool endOfData = false;
    unsigned Read(int n) {
        if (held >= n) {
            unsigned v = buffer & ((1u << n) - 1);
            buffer >>= n;
            held -= n;
            return v;
        }
        // Past a short read the count is negative and the value undefined.
        int k = held > 0 ? held : 0;
        unsigned low = buffer & ((1u << k) - 1);
        buffer = 0;
        held = 0;
        for (int i = 0; i < 2 && next < data.size(); ++i) {
            buffer |= uint32_t(data[next++]) << (8 * i);
            held += 8;
        }
        if (held == 0) endOfData = true;
        int m = n - k;
        unsigned v = low | (buffer & ((1u << m) - 1)) << k;
        buffer >>= m;
        held -= m;
        return v;
    }
};

struct MemorySource {
    const std::vector<uint8_t>* data;
    size_t position = 0;
};

size_t MemoryRead(void* context, void* buffer, size_t count) {
    auto& m = *static_cast<MemorySource*>(context);
    size_t n = std::min(count, m.data->size() - std::min(m.position, m.data->size()));
    if (n) memcpy(buffer, m.data->data() + m.position, n);
    m.position += n;
    return n;
}

long MemorySeek(void* context, uint32_t offset) {
    static_cast<MemorySource*>(context)->position = offset;
    return long(offset);
}

TEST(BitReader, ValuesAndEndOfDataAsWithTwoByteRefills) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> data(rng() % 40);
        for (auto& b : data)
            b = uint8_t(rng());
        // The member may also be cut short by the archive's end.
        size_t compressedSize = data.size() + (trial % 3 == 0 ? 5 : 0);
        unzip::UnzipState s;
        uint8_t block[unzip::kBlockSize + unzip::kSpillBytes];
        MemorySource memory{&data};
        s.source = UnzipReader{&memory, uint32_t(data.size()), MemoryRead, MemorySeek};
        s.blockBuffer = block;
        s.compressedLeft = int64_t(compressedSize);
        unzip::BitReader bits;
        PairReader model{data};
        for (int step = 0; step < 80; ++step) {
            int n = 1 + int(rng() % 13);
            bool defined = model.held >= 0 && !model.endOfData;
            unsigned expected = model.Read(n);
            unsigned got = unzip::ReadBits(s, bits, n);
            ASSERT_EQ(s.endOfData, model.endOfData) << "trial " << trial << " step " << step;
            if (defined) {
                ASSERT_EQ(got, expected) << "trial " << trial << " step " << step;
            }
            if (model.endOfData) break;
        }
        EXPECT_TRUE(s.endOfData);
    }
}

} // namespace
