#include "tools/zip_lz.h"

#include <algorithm>

namespace {

constexpr size_t kRing = 16384; // larger than every window, so live links are never overwritten

inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - ZipMatchFinder::kHashBits);
}

} // namespace

void ZipMatchFinder::Start(const uint8_t* bytes, size_t count, int windowSize, int chain) {
    data = bytes;
    size = count;
    window = windowSize;
    maxChain = chain;
    head.assign(size_t(1) << kHashBits, 0);
    prev.assign(kRing, 0);
    head2.assign(65536, 0);
}

void ZipMatchFinder::Insert(size_t pos) {
    if (pos + 1 < size) head2[data[pos] | data[pos + 1] << 8] = int64_t(pos) + 1;
    if (pos + 2 >= size) return;
    uint32_t h = Hash3(data + pos);
    prev[pos % kRing] = head[h];
    head[h] = int64_t(pos) + 1;
}

int ZipMatchFinder::Find(size_t pos, int minLength, int maxLength, int& distance) const {
    size_t left = size - pos;
    if (left < size_t(minLength)) return 0;
    int limit = int(std::min<size_t>(left, size_t(maxLength)));
    const uint8_t* here = data + pos;
    int best = 0;
    if (limit >= 3) {
        int64_t cand = head[Hash3(here)] - 1;
        int chain = maxChain;
        while (cand >= 0 && int64_t(pos) - cand <= window && chain-- > 0) {
            const uint8_t* there = data + cand;
            if (there[best] == here[best] && there[0] == here[0]) {
                int n = 0;
                while (n < limit && there[n] == here[n])
                    ++n;
                if (n > best) {
                    best = n;
                    distance = int(int64_t(pos) - cand);
                    if (n == limit) break;
                }
            }
            cand = prev[size_t(cand) % kRing] - 1;
        }
    }
    if (best < 3 && minLength <= 2 && limit >= 2) {
        int64_t cand = head2[here[0] | here[1] << 8] - 1;
        if (cand >= 0 && int64_t(pos) - cand <= window) {
            best = 2;
            distance = int(int64_t(pos) - cand);
        }
    }
    return best >= minLength ? best : 0;
}

uint32_t ZipCrc32(const uint8_t* data, size_t count, uint32_t crc) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < count; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
