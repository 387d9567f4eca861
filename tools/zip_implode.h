// Writer of imploded member data (method 6). A sliding dictionary of 4 KB or
// 8 KB; match lengths, the high part of distances and (with three trees) the
// literals are coded with prefix codes whose bit lengths come from the data's
// own statistics, limited to 16 bits. Each tree is sent first as runs of
// equal bit lengths, and the codes are those the reader builds from the
// lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The general purpose flag bits that select the variant.
constexpr uint16_t kZipImplode8K = 0x0002;
constexpr uint16_t kZipImplode3Trees = 0x0004;

struct ZipImplodeStats {
    long literals = 0;
    long matches = 0;
    long longMatches = 0;             // length code 63 with an extra length byte
    int maxCodeLength[3] = {0, 0, 0}; // literal, length, distance tree
};

// flags: kZipImplode8K and/or kZipImplode3Trees, as they go into the headers.
std::vector<uint8_t> ZipImplode(const uint8_t* data, size_t count, uint16_t flags,
                                ZipImplodeStats* stats = nullptr);

// Bit lengths (1 to maxLength) for every one of `count` symbols of the given
// frequencies that form a complete prefix code; symbols of frequency 0 get a
// code too, as the format gives every value one.
std::vector<int> ZipCodeLengths(const std::vector<uint32_t>& freq, int maxLength);

// The code of every value as the reader decodes it from these bit lengths:
// code[v] holds the bits in the order read (first bit in bit 0).
std::vector<uint32_t> ZipImplodeCodes(const std::vector<int>& lengths);

// The compressed description of one tree: runs of equal bit lengths in value
// order, one byte per run of at most 16, preceded by the count of bytes - 1.
std::vector<uint8_t> ZipImplodeTreeDescription(const std::vector<int>& lengths);
