#include "tools/zip_shrink.h"

#include "tools/zip_lz.h"

#include <memory>

namespace {

constexpr int kTableSize = 8192; // codes 0 to 8191
constexpr int kFirstFree = 257;  // 256 is the control code
constexpr int kControl = 256;

// The table the decoder rebuilds, mirrored step by step: the writer adds each
// entry exactly when the reader will, so that pruning frees the same slots.
struct ShrinkTable {
    std::unique_ptr<uint16_t[]> child{new uint16_t[size_t(kTableSize) * 256]()}; // 0 = none
    int16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint16_t children[kTableSize]; // number of entries whose prefix is this code
    bool used[kTableSize];
    int nextFree = kFirstFree;

    ShrinkTable() {
        for (int c = 0; c < kTableSize; ++c) {
            prefix[c] = c < 256 ? 0 : -1;
            suffix[c] = uint8_t(c);
            children[c] = 0;
            used[c] = c < 256;
        }
    }

    void AdvanceFree(int from) {
        nextFree = from;
        while (nextFree < kTableSize && used[nextFree])
            ++nextFree;
    }

    void Add(int prefixCode, uint8_t byte) {
        if (nextFree >= kTableSize) return;
        int c = nextFree;
        prefix[c] = int16_t(prefixCode);
        suffix[c] = byte;
        used[c] = true;
        child[size_t(prefixCode) * 256 + byte] = uint16_t(c);
        ++children[prefixCode];
        AdvanceFree(c + 1);
    }

    // Frees every entry below the next free code that is no entry's prefix.
    void PruneLeaves() {
        int end = nextFree;
        for (int c = kFirstFree; c < end; ++c) {
            if (children[c] != 0) continue;
            int p = prefix[c];
            child[size_t(p) * 256 + suffix[c]] = 0;
            used[c] = false;
            prefix[c] = -1;
        }
        // Counts fall only after the sweep: a parent whose children were all
        // leaves was still somebody's prefix when the sweep looked at it.
        for (int c = 0; c < kTableSize; ++c)
            children[c] = 0;
        for (int c = kFirstFree; c < kTableSize; ++c)
            if (used[c]) ++children[prefix[c]];
        AdvanceFree(kFirstFree);
    }
};

} // namespace

std::vector<uint8_t> ZipShrink(const uint8_t* data, size_t count, ZipShrinkStats* stats) {
    ZipShrinkStats local;
    ZipShrinkStats& st = stats ? *stats : local;
    st = ZipShrinkStats{};
    ZipBitWriter out;
    if (count == 0) return std::move(out.Finish());

    auto table = std::make_unique<ShrinkTable>();
    int codeSize = 9;
    // The first code is the first byte alone.
    out.Put(data[0], codeSize);
    int oldCode = data[0];
    size_t pos = 1;
    while (pos < count) {
        // The entry the reader makes when it reads the next code: the last
        // string followed by the first byte of the next one.
        uint8_t nextByte = data[pos];
        if (table->nextFree >= kTableSize) {
            // Prune only when the last code stays in the table (a literal or
            // a string with children): the new entry then never points at a
            // freed slot.
            if (oldCode < 256 || table->children[oldCode] != 0) {
                out.Put(kControl, codeSize);
                out.Put(2, codeSize);
                table->PruneLeaves();
                ++st.partialClears;
            }
        }
        table->Add(oldCode, nextByte);

        int code = nextByte;
        ++pos;
        while (pos < count) {
            uint16_t next = table->child[size_t(code) * 256 + data[pos]];
            if (next == 0) break;
            code = next;
            ++pos;
        }
        while (code >= (1 << codeSize)) {
            out.Put(kControl, codeSize);
            out.Put(1, codeSize);
            ++codeSize;
            ++st.codeSizeIncreases;
        }
        out.Put(uint32_t(code), codeSize);
        oldCode = code;
    }
    st.finalCodeSize = codeSize;
    return std::move(out.Finish());
}
