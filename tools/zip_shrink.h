// Writer of shrunk member data (method 1): dynamic LZW with codes of 9 to 13
// bits. The code size grows through the control code 256 followed by 1 just
// before the first code that needs the extra bit; once the table is full it
// is pruned of its leaf strings with 256 followed by 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZipShrinkStats {
    int codeSizeIncreases = 0; // 256,1 sequences written
    int partialClears = 0;     // 256,2 sequences written
    int finalCodeSize = 9;
};

// The compressed bytes of data[0..count); stats, when given, tell which
// control codes were used.
std::vector<uint8_t> ZipShrink(const uint8_t* data, size_t count, ZipShrinkStats* stats = nullptr);
