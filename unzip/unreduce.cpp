// Methods 2 to 5: bytes coded through follower sets, with repeat sequences
// introduced by the byte 0x90 that copy earlier output.
#include <array>

#include "unzip/decoder_io.h"

namespace unzip {

namespace {

constexpr int kFollowerRoom = 64;
constexpr uint8_t kDle = 0x90;

// B(N): bits of a follower index for a set of N followers.
constexpr std::array<uint8_t, 256> MakeIndexBits() {
    std::array<uint8_t, 256> b{};
    for (unsigned n = 1; n < 256; ++n) {
        uint8_t bits = 1;
        while ((1u << bits) < n)
            ++bits;
        b[n] = bits;
    }
    return b;
}
constexpr std::array<uint8_t, 256> kIndexBits = MakeIndexBits();

} // namespace

void LoadFollowerSets(UnzipState& s, BitReader& bits, uint8_t* counts, uint8_t* followers) {
    for (int x = 255; x >= 0; --x) {
        counts[x] = uint8_t(ReadBits(s, bits, 6));
        for (unsigned i = 0; i < counts[x]; ++i)
            followers[x * kFollowerRoom + i] = uint8_t(ReadBits(s, bits, 8));
    }
}

void ExpandReduced(UnzipState& s, int factor) {
    uint8_t* counts = s.followerCounts;
    // An index beyond a set (damaged data) reads a zero of the table.
    uint8_t* followers = reinterpret_cast<uint8_t*>(s.codeTable);
    memset(followers, 0, 256 * kFollowerRoom);
    BitReader bits = s.bits;
    LoadFollowerSets(s, bits, counts, followers);

    const unsigned lengthMask = 0x7Fu >> (factor - 1);
    const unsigned distanceShift = 8 - factor;
    const unsigned distanceMask = (1u << factor) - 1;
    const uint64_t size = s.uncompressedSize;

    OutputWindow w = OpenWindow(s);

    int state = 0;
    unsigned last = 0;
    unsigned v = 0;
    unsigned length = 0;
    while (Produced(w) < size && !s.endOfData) {
        unsigned n = counts[last];
        unsigned c;
        if (n == 0 || ReadBits(s, bits, 1))
            c = ReadBits(s, bits, 8);
        else
            c = followers[last * kFollowerRoom + ReadBits(s, bits, kIndexBits[n])];

        switch (state) {
            case 0:
                if (c == kDle)
                    state = 1;
                else
                    PutByte(s, w, uint8_t(c));
                break;
            case 1:
                if (c == 0) {
                    PutByte(s, w, kDle);
                    state = 0;
                } else {
                    v = c;
                    length = v & lengthMask;
                    state = length == lengthMask ? 2 : 3;
                }
                break;
            case 2:
                length += c;
                state = 3;
                break;
            default: {
                unsigned copyLength = length + 3;
                unsigned distance = ((v >> distanceShift) & distanceMask) * 256 + c + 1;
                // Bytes before the member's start read as 0.
                int64_t source = int64_t(Produced(w)) - int64_t(distance);
                while (source < 0 && copyLength > 0) {
                    PutByte(s, w, 0);
                    ++source;
                    --copyLength;
                }
                CopyFromWindow(s, w, unsigned(source) & (kOutputSize - 1), copyLength);
                state = 0;
                break;
            }
        }
        last = c;
    }
    CloseWindow(s, w);
    s.bits = bits;
}

} // namespace unzip
