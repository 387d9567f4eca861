// Method 6: a sliding dictionary of 4 or 8 KB whose literals, lengths and
// distances are coded with Shannon-Fano trees sent at the start of the data.
#include "unzip/unzip_state.h"

namespace unzip {

namespace {

constexpr int kLongestCode = 16;

// Walks the tree one bit at a time. Trees from damaged descriptions are
// still finite: every inner node names children made before it.
inline unsigned DecodeTreeSymbol(UnzipState& s, BitReader& bits, const TreeNode* nodes) {
    unsigned n = 0;
    if (bits.held >= kLongestCode) {
        uint64_t buffer = bits.buffer;
        int used = 0;
        while (nodes[n].first != 0 && used < kLongestCode) {
            n = nodes[n].first + unsigned(buffer & 1);
            buffer >>= 1;
            ++used;
        }
        bits.buffer = buffer;
        bits.held -= used;
        return nodes[n].second;
    }
    for (int steps = 0; nodes[n].first != 0 && steps < kLongestCode; ++steps)
        n = nodes[n].first + ReadBits(s, bits, 1);
    return nodes[n].second;
}

} // namespace

void ReadCodeLengths(UnzipState& s, BitReader& bits, CodeLengthTable& table) {
    unsigned descriptionBytes = ReadBits(s, bits, 8) + 1;
    table.maximumLength = 0;
    table.assigned = 0;
    for (unsigned i = 0; i < descriptionBytes; ++i) {
        unsigned length = ReadBits(s, bits, 4) + 1;
        unsigned count = ReadBits(s, bits, 4) + 1;
        // Values beyond the table (damaged data) are not kept.
        for (unsigned k = 0; k < count && table.assigned < table.entryCount; ++k) {
            table.entries[table.assigned].value = uint8_t(table.assigned);
            table.entries[table.assigned].length = uint8_t(length);
            ++table.assigned;
        }
        if (int(length) > table.maximumLength) table.maximumLength = int(length);
    }
}

void SortCodeLengths(CodeLengthTable& table) {
    // By length, and by value within a length: the values arrive ascending,
    // so a stable distribution by length is the whole order.
    CodeLengthEntry sorted[256];
    int start[kLongestCode + 2] = {};
    for (int i = 0; i < table.assigned; ++i)
        ++start[table.entries[i].length + 1];
    for (int l = 1; l <= kLongestCode + 1; ++l)
        start[l] += start[l - 1];
    for (int i = 0; i < table.assigned; ++i)
        sorted[start[table.entries[i].length]++] = table.entries[i];
    for (int i = 0; i < table.assigned; ++i)
        table.entries[i] = sorted[i];
}

void BuildCodeTree(const CodeLengthTable& table, TreeNode* nodes) {
    int leaf = table.assigned - 1;
    unsigned nextNode = 1;
    unsigned levelStart = 1;
    for (int length = table.maximumLength; length >= 1; --length) {
        while (leaf >= 0 && table.entries[leaf].length == length) {
            nodes[nextNode++] = TreeNode{0, table.entries[leaf].value};
            --leaf;
        }
        unsigned levelEnd = nextNode;
        if (length > 1)
            for (unsigned j = levelStart; j + 2 <= levelEnd; j += 2)
                nodes[nextNode++] = TreeNode{uint16_t(j), uint16_t(j + 1)};
        levelStart = levelEnd;
    }
    // Fewer than two nodes (damaged data): a root that is a leaf of value 0.
    if (nextNode < 3)
        nodes[0] = TreeNode{0, 0};
    else
        nodes[0] = TreeNode{uint16_t(nextNode - 2), uint16_t(nextNode - 1)};
}

void LoadImplodeTrees(UnzipState& s, BitReader& bits, bool literalTree) {
    ImplodeTables& t = s.implode;
    if (literalTree) {
        t.lengths.entryCount = 256;
        ReadCodeLengths(s, bits, t.lengths);
        SortCodeLengths(t.lengths);
        BuildCodeTree(t.lengths, t.literalNodes);
    }
    t.lengths.entryCount = 64;
    ReadCodeLengths(s, bits, t.lengths);
    SortCodeLengths(t.lengths);
    BuildCodeTree(t.lengths, t.lengthNodes);
    t.lengths.entryCount = 64;
    ReadCodeLengths(s, bits, t.lengths);
    SortCodeLengths(t.lengths);
    BuildCodeTree(t.lengths, t.distanceNodes);
}

void ExpandImploded(UnzipState& s) {
    const bool eightK = (s.localHeader.flags & 2) != 0;
    const bool literalTree = (s.localHeader.flags & 4) != 0;
    const int lowBits = eightK ? 7 : 6;
    const unsigned shortestMatch = literalTree ? 3 : 2;
    BitReader bits = s.bits;
    LoadImplodeTrees(s, bits, literalTree);
    const TreeNode* literals = s.implode.literalNodes;
    const TreeNode* lengths = s.implode.lengthNodes;
    const TreeNode* distances = s.implode.distanceNodes;
    const uint64_t size = s.uncompressedSize;

    uint8_t* out = s.outBuffer;
    unsigned count = s.outCount;
    uint64_t base = s.outPosition;
    auto put = [&](uint8_t b) {
        out[count++] = b;
        if (count == unsigned(kOutputSize)) {
            s.outCount = count;
            WriteOutBlock(s);
            base = s.outPosition;
            count = 0;
        }
    };

    while (!s.endOfData && base + count < size) {
        // One literal or match takes at most 48 bits.
        if (bits.held < 48) bits = FillBits(s, bits);
        if (ReadBits(s, bits, 1)) {
            put(uint8_t(literalTree ? DecodeTreeSymbol(s, bits, literals) : ReadBits(s, bits, 8)));
            continue;
        }
        unsigned distance = ReadBits(s, bits, lowBits);
        distance |= DecodeTreeSymbol(s, bits, distances) << lowBits;
        unsigned length = DecodeTreeSymbol(s, bits, lengths);
        if (length == 63) length += ReadBits(s, bits, 8);
        length += shortestMatch;
        unsigned source = (count - distance - 1) & (kOutputSize - 1);
        if (source + length <= unsigned(kOutputSize) && count + length < unsigned(kOutputSize)) {
            CopyInsideBuffer(out, count, source, length);
            count += length;
        } else {
            while (length--) {
                put(out[source]);
                source = (source + 1) & (kOutputSize - 1);
            }
        }
    }
    s.outCount = count;
    s.bits = bits;
}

} // namespace unzip
