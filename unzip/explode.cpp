// Method 6: a sliding dictionary of 4 or 8 KB whose literals, lengths and
// distances are coded with Shannon-Fano trees sent at the start of the data.
#include <cstring>

#include "unzip/decoder_io.h"

namespace unzip {

namespace {

constexpr int kLongestCode = 16;

// The walk on from node n after used bits, one bit a step. Trees from
// damaged descriptions are still finite (every inner node names children
// made before it); a walk is cut after 16 bits, as no sound code is longer.
inline unsigned WalkOn(BitReader& bits, const TreeNode* nodes, unsigned n, int used) {
    while (nodes[n].first != 0 && used < kLongestCode) {
        n = nodes[n].first + TakeBits(bits, 1);
        ++used;
    }
    return nodes[n].second & 0xFF;
}

// One table step, and the walk for the rare longer code.
inline unsigned TableDecode(BitReader& bits, const uint16_t* table, int tableBits,
                            const TreeNode* nodes) {
    unsigned entry = table[PeekBits(bits, tableBits)];
    if (entry & kTableLeaf) [[likely]] {
        DropBits(bits, int(entry >> 8) & 0x1F);
        return entry & 0xFF;
    }
    DropBits(bits, tableBits);
    return WalkOn(bits, nodes, entry, tableBits);
}

void FillFrom(const TreeNode* nodes, unsigned n, int depth, unsigned code, uint16_t* table,
              int tableBits) {
    if (nodes[n].first == 0) {
        uint16_t leaf = uint16_t(kTableLeaf | depth << 8 | (nodes[n].second & 0xFF));
        for (unsigned i = code; i < (1u << tableBits); i += 1u << depth)
            table[i] = leaf;
    } else if (depth == tableBits) {
        table[code] = uint16_t(n);
    } else {
        FillFrom(nodes, nodes[n].first, depth + 1, code, table, tableBits);
        FillFrom(nodes, nodes[n].first + 1u, depth + 1, code | 1u << depth, table, tableBits);
    }
}

} // namespace

void FillDecodeTable(const TreeNode* nodes, uint16_t* table, int tableBits) {
    // Every inner node has two children, so the leaves and the nodes at the
    // table's depth cover every entry once.
    FillFrom(nodes, 0, 0, 0, table, tableBits);
}

unsigned DecodeWithTable(BitReader& bits, const uint16_t* table, int tableBits,
                         const TreeNode* nodes) {
    return TableDecode(bits, table, tableBits, nodes);
}

unsigned DecodeTreeSymbol(UnzipState& s, BitReader& bits, const TreeNode* nodes) {
    unsigned n = 0;
    for (int used = 0; nodes[n].first != 0 && used < kLongestCode; ++used)
        n = nodes[n].first + ReadBits(s, bits, 1);
    return nodes[n].second & 0xFF;
}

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

unsigned BuildCodeTree(const CodeLengthTable& table, TreeNode* nodes) {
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
    if (nextNode < 3) {
        nodes[0] = TreeNode{0, 0};
        return 1;
    }
    nodes[0] = TreeNode{uint16_t(nextNode - 2), uint16_t(nextNode - 1)};
    return nextNode;
}

namespace {

void LoadTree(UnzipState& s, BitReader& bits, int entryCount, TreeNode* nodes, uint16_t* table,
              int tableBits) {
    CodeLengthTable& lengths = s.implode.lengths;
    lengths.entryCount = entryCount;
    ReadCodeLengths(s, bits, lengths);
    SortCodeLengths(lengths);
    BuildCodeTree(lengths, nodes);
    FillDecodeTable(nodes, table, tableBits);
}

} // namespace

void LoadImplodeTrees(UnzipState& s, BitReader& bits, bool literalTree) {
    ImplodeTables& t = s.implode;
    if (literalTree) LoadTree(s, bits, 256, t.literalNodes, t.literalTable, kLiteralTableBits);
    LoadTree(s, bits, 64, t.lengthNodes, t.lengthTable, kShortTableBits);
    LoadTree(s, bits, 64, t.distanceNodes, t.distanceTable, kShortTableBits);
}

void ExpandImploded(UnzipState& s) {
    const bool eightK = (s.localHeader.flags & 2) != 0;
    const bool literalTree = (s.localHeader.flags & 4) != 0;
    const int lowBits = eightK ? 7 : 6;
    const unsigned shortestMatch = literalTree ? 3 : 2;
    BitReader bits = s.bits;
    LoadImplodeTrees(s, bits, literalTree);
    const ImplodeTables& t = s.implode;
    const uint64_t size = s.uncompressedSize;
    constexpr unsigned kWindowMask = kOutputSize - 1;

    OutputWindow w = OpenWindow(s);
    auto copyMatch = [&](unsigned distance, unsigned length) {
        CopyFromWindow(s, w, (w.count - distance - 1) & kWindowMask, length);
    };
    while (Produced(w) < size) {
        // One literal or match takes at most 1 + 7 + 16 + 16 + 8 = 48 bits.
        if (bits.held < 48) TopUpBits(s, bits);
        if (bits.held >= 48) [[likely]] {
            if (TakeBits(bits, 1)) {
                unsigned literal = literalTree ? TableDecode(bits, t.literalTable,
                                                             kLiteralTableBits, t.literalNodes)
                                               : TakeBits(bits, 8);
                PutByte(s, w, uint8_t(literal));
                continue;
            }
            unsigned distance = TakeBits(bits, lowBits);
            distance |= TableDecode(bits, t.distanceTable, kShortTableBits, t.distanceNodes)
                        << lowBits;
            unsigned length = TableDecode(bits, t.lengthTable, kShortTableBits, t.lengthNodes);
            if (length == 63) length += TakeBits(bits, 8);
            copyMatch(distance, length + shortestMatch);
            continue;
        }

        // Near the end of the data: every read keeps the end-of-data rule.
        if (s.endOfData) break;
        if (ReadBits(s, bits, 1)) {
            PutByte(s, w,
                    uint8_t(literalTree ? DecodeTreeSymbol(s, bits, t.literalNodes)
                                        : ReadBits(s, bits, 8)));
        } else {
            unsigned distance = ReadBits(s, bits, lowBits);
            distance |= DecodeTreeSymbol(s, bits, t.distanceNodes) << lowBits;
            unsigned length = DecodeTreeSymbol(s, bits, t.lengthNodes);
            if (length == 63) length += ReadBits(s, bits, 8);
            copyMatch(distance, length + shortestMatch);
        }
    }
    CloseWindow(s, w);
    s.bits = bits;
}

} // namespace unzip
