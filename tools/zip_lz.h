// Pieces the member writers share: a bit writer that packs each value's low
// bit first (the order the engine's bit reader takes them) and a hash-chain
// finder of earlier repeats inside a sliding window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZipBitWriter {
    std::vector<uint8_t> bytes;
    uint64_t pending = 0; // bits not yet stored, next bit in bit 0
    int pendingBits = 0;

    // Appends the low `count` bits of value (count 0 to 32), bit 0 first.
    void Put(uint32_t value, int count) {
        if (count == 0) return;
        pending |= uint64_t(value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)))
                   << pendingBits;
        pendingBits += count;
        while (pendingBits >= 8) {
            bytes.push_back(uint8_t(pending));
            pending >>= 8;
            pendingBits -= 8;
        }
    }
    // Pads the last byte with zero bits; the result is the finished stream.
    std::vector<uint8_t>& Finish() {
        if (pendingBits > 0) bytes.push_back(uint8_t(pending));
        pending = 0;
        pendingBits = 0;
        return bytes;
    }
};

// Finds the longest earlier copy of the bytes at a position, looking back at
// most `window` bytes. Positions must be inserted in ascending order.
struct ZipMatchFinder {
    static constexpr int kHashBits = 15;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int window = 4096;
    int maxChain = 48;          // how many earlier candidates are tried at most
    std::vector<int64_t> head;  // hash of 3 bytes -> last position + 1 (0 = none)
    std::vector<int64_t> prev;  // position modulo the ring -> earlier position + 1
    std::vector<int64_t> head2; // 2-byte prefix -> last position + 1

    void Start(const uint8_t* bytes, size_t count, int windowSize, int chain);
    // Records position pos (pos + 2 < size needed for the 3-byte hash).
    void Insert(size_t pos);
    // Longest match at pos of at least minLength (2 or more) and at most
    // maxLength bytes; answers the length (0 when none) and sets distance
    // (1 = the byte just before). Only positions already inserted count.
    int Find(size_t pos, int minLength, int maxLength, int& distance) const;
};

// CRC-32 of the ZIP format (reflected 0xEDB88320, preset and final complement
// handled here): crc = ZipCrc32(data, n) or continued with ZipCrc32(more, m, crc).
uint32_t ZipCrc32(const uint8_t* data, size_t count, uint32_t crc = 0);
