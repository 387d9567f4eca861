#include "tools/zip_reduce.h"

#include "tools/zip_lz.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr uint8_t kDle = 0x90;
constexpr int kMaxFollowers = 32;
constexpr int kMinRepeat = 4; // length 3 at a short distance would give V = 0, the DLE escape

int IndexBits(int n) {
    int b = 1;
    while ((1 << b) < n)
        ++b;
    return b;
}

// The first layer: literals and DLE sequences as the reader's state machine
// takes them.
std::vector<uint8_t> MakeDleStream(const uint8_t* data, size_t count, int factor,
                                   ZipReduceStats& st) {
    const int lMask = 0x7F >> (factor - 1);
    const int dShift = 8 - factor;
    const int window = 256 << factor;
    const int maxLength = lMask + 255 + 3;
    std::vector<uint8_t> out;
    out.reserve(count + count / 8 + 16);
    ZipMatchFinder finder;
    finder.Start(data, count, window, 48);

    auto literal = [&](uint8_t b) {
        out.push_back(b);
        if (b == kDle) {
            out.push_back(0);
            ++st.literalDle;
        }
    };
    size_t pos = 0;
    while (pos < count) {
        int distance = 0;
        int length = finder.Find(pos, kMinRepeat, maxLength, distance);
        finder.Insert(pos);
        if (length > 0 && length < maxLength && pos + 1 < count) {
            // One step of lazy matching: a longer repeat one byte later wins.
            int laterDistance = 0;
            if (finder.Find(pos + 1, kMinRepeat, maxLength, laterDistance) > length) length = 0;
        }
        if (length == 0) {
            literal(data[pos]);
            ++pos;
            continue;
        }
        int d = distance - 1;
        int lenField = length - 3;
        out.push_back(kDle);
        if (lenField >= lMask) {
            out.push_back(uint8_t((d >> 8) << dShift | lMask));
            out.push_back(uint8_t(lenField - lMask));
            ++st.longRepeats;
        } else {
            out.push_back(uint8_t((d >> 8) << dShift | lenField));
            ++st.shortRepeats;
        }
        out.push_back(uint8_t(d & 0xFF));
        for (int k = 1; k < length; ++k)
            finder.Insert(pos + size_t(k));
        pos += size_t(length);
    }
    return out;
}

} // namespace

std::vector<uint8_t> ZipReduce(const uint8_t* data, size_t count, int factor,
                               ZipReduceStats* stats) {
    ZipReduceStats local;
    ZipReduceStats& st = stats ? *stats : local;
    st = ZipReduceStats{};
    if (factor < 1) factor = 1;
    if (factor > 4) factor = 4;
    std::vector<uint8_t> stream = MakeDleStream(data, count, factor, st);

    // Statistics of which byte follows which, the first byte following 0.
    auto freq = std::make_unique<std::array<std::array<uint32_t, 256>, 256>>();
    uint8_t last = 0;
    for (uint8_t c : stream) {
        ++(*freq)[last][c];
        last = c;
    }

    // For each byte value the set size that costs the fewest bits.
    std::array<int, 256> setSize{};
    std::array<std::array<uint8_t, kMaxFollowers>, 256> followers{};
    auto index = std::make_unique<std::array<std::array<int16_t, 256>, 256>>();
    for (int x = 0; x < 256; ++x) {
        (*index)[x].fill(-1);
        std::array<uint8_t, 256> order;
        for (int c = 0; c < 256; ++c)
            order[c] = uint8_t(c);
        const auto& f = (*freq)[x];
        std::stable_sort(order.begin(), order.end(),
                         [&](uint8_t a, uint8_t b) { return f[a] > f[b]; });
        uint64_t total = 0;
        for (int c = 0; c < 256; ++c)
            total += f[c];
        uint64_t bestCost = 8 * total; // N = 0: every byte as 8 bits
        int best = 0;
        uint64_t inSet = 0;
        for (int n = 1; n <= kMaxFollowers; ++n) {
            if (f[order[n - 1]] == 0) break;
            inSet += f[order[n - 1]];
            uint64_t cost =
                8 * uint64_t(n) + inSet * uint64_t(1 + IndexBits(n)) + (total - inSet) * 9;
            if (cost < bestCost) {
                bestCost = cost;
                best = n;
            }
        }
        setSize[x] = best;
        for (int i = 0; i < best; ++i) {
            followers[x][i] = order[i];
            (*index)[x][order[i]] = int16_t(i);
        }
        if (best > 0) ++st.followerSets;
    }

    ZipBitWriter out;
    out.bytes.reserve(stream.size() + 4096);
    for (int x = 255; x >= 0; --x) {
        out.Put(uint32_t(setSize[x]), 6);
        for (int i = 0; i < setSize[x]; ++i)
            out.Put(followers[x][i], 8);
    }
    last = 0;
    for (uint8_t c : stream) {
        int n = setSize[last];
        if (n == 0) {
            out.Put(c, 8);
            ++st.plainCodes;
        } else {
            int i = (*index)[last][c];
            if (i >= 0) {
                out.Put(0, 1);
                out.Put(uint32_t(i), IndexBits(n));
                ++st.followerCodes;
            } else {
                out.Put(1, 1);
                out.Put(c, 8);
                ++st.plainCodes;
            }
        }
        last = c;
    }
    return std::move(out.Finish());
}
