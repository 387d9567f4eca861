// The picture codes of one record, drawn into a 64 KiB display window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/lpf.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<std::pair<uint32_t, Bytes>>;

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }
Bytes Ramp(uint8_t first, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++)
        bytes[i] = uint8_t(first + i);
    return bytes;
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
const Bytes kEnd = {0x80, 0x00, 0x00};

struct DecodeCase {
    const char* name;
    uint16_t width;
    uint16_t height;
    Bytes codes;
    Writes writes;     // (offset, bytes) written; every other byte is untouched
    uint32_t size = 0; // > 0: the buffer holds only this many bytes
};

const std::vector<DecodeCase>& Cases() {
    static const std::vector<DecodeCase> cases = {
        {"short run", 320, 200, Join({{0x00, 5, 7}, kEnd}), {{0, Repeat(7, 5)}}},
        {"short literal", 320, 200, Join({{3, 1, 2, 3}, kEnd}), {{0, {1, 2, 3}}}},
        {"short skip", 320, 200, Join({{0x85, 1, 9}, kEnd}), {{5, {9}}}},
        {"short skip of 127", 320, 200, Join({{0xFF, 1, 9}, kEnd}), {{127, {9}}}},
        {"long skip", 320, 200, Join({{0x80, 0x00, 0x10, 1, 9}, kEnd}), {{4096, {9}}}},
        {"long skip of 4000h", 320, 200, Join({{0x80, 0x00, 0x40, 1, 9}, kEnd}), {{16384, {9}}}},
        {"long skip of 7FFFh", 320, 200, Join({{0x80, 0xFF, 0x7F, 1, 9}, kEnd}), {{32767, {9}}}},
        {"long literal", 320, 200, Join({{0x80, 0x03, 0x80, 4, 5, 6}, kEnd}), {{0, {4, 5, 6}}}},
        {"long literal of 3FFFh",
         320,
         200,
         Join({{0x80, 0xFF, 0xBF}, Ramp(0, 0x3FFF), kEnd}),
         {{0, Ramp(0, 0x3FFF)}}},
        {"long run", 320, 200, Join({{0x80, 0x02, 0xC3, 8}, kEnd}), {{0, Repeat(8, 770)}}},
        {"long run of 3FFFh",
         320,
         200,
         Join({{0x80, 0xFF, 0xFF, 8}, kEnd}),
         {{0, Repeat(8, 0x3FFF)}}},
        {"zero counts write nothing",
         320,
         200,
         Join({{0x00, 0x00, 9, 0x80, 0x00, 0x80, 0x80, 0x00, 0xC0, 9, 1, 3}, kEnd}),
         {{0, {3}}}},
        {"nothing after the end code", 320, 200, Join({{1, 4}, kEnd, {1, 5}}), {{0, {4}}}},
        {"width 320 crosses rows",
         320,
         200,
         Join({{0x80, 0x88, 0x13, 2, 1, 2}, kEnd}),
         {{5000, {1, 2}}}},
        {"160 x 100 is centred",
         160,
         100,
         Join({{0x80, 0xA0, 0x80}, Ramp(0, 160), {0x80, 0xA0, 0x80}, Ramp(100, 160), kEnd}),
         {{50 * 320 + 80, Ramp(0, 160)}, {51 * 320 + 80, Ramp(100, 160)}}},
        {"a row ending exactly",
         100,
         200,
         Join({{0, 100, 7, 1, 8}, kEnd}),
         {{110, Repeat(7, 100)}, {320 + 110, {8}}}},
        // The 50 pixels past the row end are not carried: row 1 begins 50 later.
        {"excess not carried",
         100,
         200,
         Join({{0, 150, 7, 1, 8}, kEnd}),
         {{110, Repeat(7, 150)}, {110 + 150 + 220, {8}}}},
        {"skip past the row end", 100, 200, Join({{0xFF, 1, 8}, kEnd}), {{110 + 127 + 220, {8}}}},
        {"positions wrap at 64 KiB",
         320,
         200,
         Join({{0x80, 0xFF, 0x7F, 0x80, 0xFB, 0x7F, 0x80, 0x0A, 0x80}, Ramp(0, 10), kEnd}),
         {{65530, Ramp(0, 6)}, {0, Ramp(6, 4)}}},
        {"run wraps",
         320,
         200,
         Join({{0x80, 0xFE, 0x7F, 0x80, 0xFE, 0x7F, 0, 6, 5}, kEnd}),
         {{65532, Repeat(5, 4)}, {0, Repeat(5, 2)}}},
        {"height 400 starts above the window",
         320,
         400,
         Join({{1, 9}, kEnd}),
         {{65536 - 32000, {9}}}},
        {"height 203 starts one row up", 320, 203, Join({{1, 9}, kEnd}), {{65536 - 320, {9}}}},
        {"height 201 rounds toward zero", 320, 201, Join({{1, 9}, kEnd}), {{0, {9}}}},
        // Width 640: start (65216 / 2), stride -320, so row 1 is 320 on.
        {"width 640",
         640,
         200,
         Join({{0, 200, 1, 0, 200, 2, 0, 240, 3, 1, 4}, kEnd}),
         {{32608, Join({Repeat(1, 200), Repeat(2, 200), Repeat(3, 240)})}, {32608 + 320, {4}}}},
        {"width 0 draws nothing", 0, 200, Join({{1, 9}, kEnd}), {}},
        // Buffers that end before their end code.
        {"no end code", 320, 200, {1, 9}, {{0, {9}}}, 2},
        {"literal cut off", 320, 200, {1, 9, 5, 1, 2}, {{0, {9}}}, 5},
        {"run cut off", 320, 200, {0, 5}, {}, 2},
        {"long literal cut off", 320, 200, {0x80, 0x05, 0x80, 1, 2}, {}, 5},
        {"long run cut off", 320, 200, {0x80, 0x05, 0xC0}, {}, 3},
        {"word cut off", 320, 200, {1, 9, 0x80, 0x05}, {{0, {9}}}, 4},
        {"empty buffer", 320, 200, {1, 9}, {}, 0xFFFFFFFF},
    };
    return cases;
}

TEST(LpfDecode, EveryCodeAsTheTableSays) {
    constexpr uint8_t kSentinel = 0xEE;
    for (const DecodeCase& c : Cases()) {
        Bytes expected(65536, kSentinel);
        for (const auto& [offset, bytes] : c.writes)
            for (size_t i = 0; i < bytes.size(); i++)
                expected[(offset + i) % 65536] = bytes[i];
        // The codes are copied into a buffer of exactly their size, so that a
        // read past it shows under the address sanitizer.
        uint32_t size = c.size == 0xFFFFFFFF ? 0 : (c.size ? c.size : uint32_t(c.codes.size()));
        std::vector<uint8_t> buffer(c.codes.begin(), c.codes.begin() + size);
        Bytes display(65536, kSentinel);
        EXPECT_EQ(DecodeLpfRecordBounded(buffer.data(), size, display.data(), c.width, c.height), 1)
            << c.name;
        EXPECT_TRUE(display == expected) << c.name;
        if (c.size == 0) {
            Bytes unbounded(65536, kSentinel);
            EXPECT_EQ(DecodeLpfRecord(buffer.data(), unbounded.data(), c.width, c.height), 1)
                << c.name;
            EXPECT_TRUE(unbounded == expected) << c.name << " (unbounded)";
        }
    }
}

} // namespace
