// Writer of reduced member data (methods 2 to 5, compression factor 1 to 4).
// Repeats become DLE (0x90) sequences in a byte stream, a literal 0x90 is
// written as 0x90 0x00; that stream is then coded with follower sets made
// from its own statistics: for every byte value the (up to 32) bytes that
// follow it most often, when a set pays for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZipReduceStats {
    long literalDle = 0;    // 0x90 written as 0x90 0x00
    long shortRepeats = 0;  // length in the low bits of V
    long longRepeats = 0;   // length field full, an extra length byte follows
    long followerSets = 0;  // byte values that got a non-empty follower set
    long followerCodes = 0; // bytes sent as an index into a follower set
    long plainCodes = 0;    // bytes sent as 8 bits
};

// factor 1 to 4 (method = factor + 1).
std::vector<uint8_t> ZipReduce(const uint8_t* data, size_t count, int factor,
                               ZipReduceStats* stats = nullptr);
