// Unshrink copies strings from where they last came out; on any data, sound
// or damaged, that must give exactly what walking the prefix chains gives.
#include <gtest/gtest.h>

#include <random>

#include "tests/unzip/decode_support.h"
#include "tests/unzip/engine_test_support.h"
#include "tools/zip_writer.h"
#include "unzip/unzip_state.h"

using namespace enginetest;

namespace {

std::vector<uint8_t> ExtractShrunk(const std::vector<uint8_t>& packed, bool copies) {
    decodetest::DecodeRun run =
        decodetest::DecodeMemberData(packed.data(), packed.size(), kZipShrunk, 0, 0, copies);
    EXPECT_GE(run.result, 0);
    return run.output;
}

TEST(Unshrink, StringCopiesGiveWhatTheChainsGive) {
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> streams;
    // Sound data of several kinds and sizes, so that the table fills, is
    // pruned and strings fall out of the window.
    for (size_t size : {1, 100, 5000, 70000, 300000}) {
        std::vector<uint8_t> data = ZipSampleData(size, uint32_t(size));
        streams.push_back(ZipPack(data.data(), data.size(), kZipShrunk));
        std::vector<uint8_t> runs(size);
        for (size_t i = 0; i < size; ++i)
            runs[i] = uint8_t((i / 700) % 3);
        streams.push_back(ZipPack(runs.data(), runs.size(), kZipShrunk));
    }
    // The same streams with bits flipped, and plain noise.
    size_t sound = streams.size();
    for (size_t i = 0; i < sound; ++i) {
        for (int k = 0; k < 3; ++k) {
            std::vector<uint8_t> damaged = streams[i];
            for (int f = 0; f < 1 + k * 4 && !damaged.empty(); ++f)
                damaged[rng() % damaged.size()] ^= uint8_t(1 << (rng() % 8));
            streams.push_back(damaged);
        }
    }
    // Streams that name only entries in use (or the one about to be
    // defined), with partial clears every few codes: clears while entries
    // above the next free code are in use, whose prefixes are then freed.
    for (int k = 0; k < 60; ++k) {
        std::vector<uint8_t> bytes;
        int used = 0;
        auto put = [&](unsigned value) {
            for (int i = 0; i < 9; ++i, ++used) {
                if (used % 8 == 0) bytes.push_back(0);
                if ((value >> i) & 1) bytes.back() |= uint8_t(1 << (used % 8));
            }
        };
        std::vector<int> prefix(512, -1); // -1 free; the table as the reader keeps it
        unsigned nextFree = 257;
        unsigned old = 'a' + rng() % 4;
        put(old);
        for (int c = 0; c < 3000; ++c) {
            if (rng() % (k % 2 ? 3 : 8) == 0) {
                put(256);
                put(2);
                std::vector<bool> child(512, false);
                for (unsigned e = 257; e < nextFree; ++e)
                    if (prefix[e] >= 0 && unsigned(prefix[e]) < nextFree) child[prefix[e]] = true;
                for (unsigned e = 257; e < nextFree; ++e)
                    if (!child[e]) prefix[e] = -1;
                nextFree = 257;
                while (nextFree < 511 && prefix[nextFree] >= 0)
                    ++nextFree;
                continue;
            }
            std::vector<unsigned> choices = {'a', 'b', 'c', 'd', nextFree};
            for (unsigned e = 257; e < 511; ++e)
                if (prefix[e] >= 0) choices.push_back(e);
            unsigned code = choices[rng() % choices.size()];
            if (code >= 511) code = 'a';
            put(code);
            if (nextFree < 511) {
                prefix[nextFree] = int(old);
                do
                    ++nextFree;
                while (nextFree < 511 && prefix[nextFree] >= 0);
            }
            old = code;
            if (nextFree >= 511) break; // stay with 9-bit codes
        }
        streams.push_back(bytes);
    }
    for (int k = 0; k < 20; ++k) {
        std::vector<uint8_t> noise(rng() % 20000);
        for (auto& b : noise)
            b = uint8_t(rng());
        streams.push_back(noise);
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> copied = ExtractShrunk(streams[i], true);
        std::vector<uint8_t> walked = ExtractShrunk(streams[i], false);
        EXPECT_EQ(copied.size(), walked.size());
        EXPECT_TRUE(copied == walked);
    }
}

} // namespace
