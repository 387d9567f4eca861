// Method 6: a sliding dictionary of 4 or 8 KB whose literals, lengths and
// distances are coded with Shannon-Fano trees sent at the start of the data.
#include <cstring>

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

// The walk's form of a tree of count nodes. Children always lie below their
// parent, so every link points inside the table.
void LinkTree(const TreeNode* nodes, unsigned count, uint64_t* links) {
    for (unsigned n = 0; n < count; ++n) {
        if (nodes[n].first == 0 || nodes[n].first + 1u >= count)
            links[n] = uint64_t(nodes[n].second) << 1 | 1;
        else
            links[n] = uint64_t(reinterpret_cast<uintptr_t>(links + nodes[n].first));
    }
}

// DecodeTreeSymbol with at least 16 bits in hand, the buffer in registers:
// each step is one shift and one load. A tree made by BuildCodeTree ends at
// a leaf within 16 steps (its inner nodes pair nodes of the next longer
// length only), so the step limit never cuts a walk short.
inline unsigned WalkTree(uint64_t root, uint64_t& buffer, int64_t& held) {
    uint64_t link = root;
    int steps = 0;
    while (!(link & 1) && steps < kLongestCode) {
        link = *reinterpret_cast<const uint64_t*>(uintptr_t(link) + ((buffer & 1) << 3));
        buffer >>= 1;
        ++steps;
    }
    held -= steps;
    return unsigned(link >> 1) & 0xFF;
}

// A match that fits inside the buffer with eight bytes to spare at both
// ends, copied eight bytes at a time: the same bytes as an ascending byte
// copy when the source lies at least eight bytes behind the target or
// anywhere ahead of it. The last, partial word keeps the target's bytes
// beyond the match, which still hold the older window.
inline void CopyMatchWords(uint8_t* out, unsigned target, unsigned source, unsigned length) {
    uint8_t* to = out + target;
    const uint8_t* from = out + source;
    uint64_t word;
    while (length >= 8) {
        memcpy(&word, from, 8);
        memcpy(to, &word, 8);
        to += 8;
        from += 8;
        length -= 8;
    }
    if (length) {
        uint64_t kept;
        memcpy(&word, from, 8);
        memcpy(&kept, to, 8);
        uint64_t mask = (uint64_t(1) << (length * 8)) - 1;
        word = (word & mask) | (kept & ~mask);
        memcpy(to, &word, 8);
    }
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

void LoadImplodeTrees(UnzipState& s, BitReader& bits, bool literalTree) {
    ImplodeTables& t = s.implode;
    if (literalTree) {
        t.lengths.entryCount = 256;
        ReadCodeLengths(s, bits, t.lengths);
        SortCodeLengths(t.lengths);
        LinkTree(t.literalNodes, BuildCodeTree(t.lengths, t.literalNodes), t.literalLinks);
    }
    t.lengths.entryCount = 64;
    ReadCodeLengths(s, bits, t.lengths);
    SortCodeLengths(t.lengths);
    LinkTree(t.lengthNodes, BuildCodeTree(t.lengths, t.lengthNodes), t.lengthLinks);
    t.lengths.entryCount = 64;
    ReadCodeLengths(s, bits, t.lengths);
    SortCodeLengths(t.lengths);
    LinkTree(t.distanceNodes, BuildCodeTree(t.lengths, t.distanceNodes), t.distanceLinks);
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

    // The roots stay in registers: the walks start one load nearer the leaf.
    const uint64_t literalRoot = s.implode.literalLinks[0];
    const uint64_t lengthRoot = s.implode.lengthLinks[0];
    const uint64_t distanceRoot = s.implode.distanceLinks[0];
    const unsigned lowMask = (1u << lowBits) - 1;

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
    auto copyMatch = [&](unsigned distance, unsigned length) {
        unsigned source = (count - distance - 1) & (kOutputSize - 1);
        if (source + length <= unsigned(kOutputSize) && count + length < unsigned(kOutputSize)) {
            unsigned gap = count - source; // wraps when the source lies ahead
            if (gap >= 8 && source + length + 8 <= unsigned(kOutputSize) &&
                count + length + 8 <= unsigned(kOutputSize))
                CopyMatchWords(out, count, source, length);
            else
                CopyInsideBuffer(out, count, source, length);
            count += length;
        } else {
            while (length--) {
                put(out[source]);
                source = (source + 1) & (kOutputSize - 1);
            }
        }
    };

    // The bit buffer stays in these two locals; it goes back to the reader
    // only around the calls that refill it from the block buffer.
    uint64_t buffer = bits.buffer;
    int64_t held = bits.held;
    while (base + count < size) {
        // One literal or match takes at most 48 bits.
        if (held < 48) {
            if (s.unreadCount >= 8 && s.compressedLeft >= 8) {
                // FillBits' eight-byte step, in line.
                uint64_t word;
                memcpy(&word, s.blockBuffer + s.readPointer, 8);
                buffer |= word << held;
                int take = int((63 - held) >> 3);
                held += take * 8;
                s.readPointer += take;
                s.unreadCount -= take;
                s.compressedLeft -= take;
                s.deliveredBytes += unsigned(take);
            } else {
                bits = FillBits(s, BitReader{buffer, held});
                buffer = bits.buffer;
                held = bits.held;
            }
        }
        if (held >= 48) {
            unsigned flag = unsigned(buffer & 1);
            buffer >>= 1;
            --held;
            if (flag) {
                unsigned literal;
                if (literalTree) {
                    literal = WalkTree(literalRoot, buffer, held);
                } else {
                    literal = unsigned(buffer & 0xFF);
                    buffer >>= 8;
                    held -= 8;
                }
                put(uint8_t(literal));
                continue;
            }
            unsigned distance = unsigned(buffer) & lowMask;
            buffer >>= lowBits;
            held -= lowBits;
            distance |= WalkTree(distanceRoot, buffer, held) << lowBits;
            unsigned length = WalkTree(lengthRoot, buffer, held);
            if (length == 63) {
                length += unsigned(buffer & 0xFF);
                buffer >>= 8;
                held -= 8;
            }
            copyMatch(distance, length + shortestMatch);
            continue;
        }

        // Near the end of the data: every read keeps the end-of-data rule.
        bits = BitReader{buffer, held};
        if (s.endOfData) break;
        if (ReadBits(s, bits, 1)) {
            put(uint8_t(literalTree ? DecodeTreeSymbol(s, bits, literals) : ReadBits(s, bits, 8)));
        } else {
            unsigned distance = ReadBits(s, bits, lowBits);
            distance |= DecodeTreeSymbol(s, bits, distances) << lowBits;
            unsigned length = DecodeTreeSymbol(s, bits, lengths);
            if (length == 63) length += ReadBits(s, bits, 8);
            copyMatch(distance, length + shortestMatch);
        }
        buffer = bits.buffer;
        held = bits.held;
    }
    s.outCount = count;
    s.bits = BitReader{buffer, held};
}

} // namespace unzip
