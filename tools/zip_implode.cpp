#include "tools/zip_implode.h"

#include "tools/zip_lz.h"

#include <algorithm>
#include <queue>

namespace {

constexpr uint32_t kMatchBit = 0x80000000u;

// Depths of a Huffman tree over the weights (all at least 1).
std::vector<int> HuffmanDepths(const std::vector<uint64_t>& weight) {
    size_t n = weight.size();
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (size_t i = 0; i < n; ++i)
        queue.push({weight[i], int(i)});
    int next = int(n);
    while (queue.size() > 1) {
        Item a = queue.top();
        queue.pop();
        Item b = queue.top();
        queue.pop();
        parent[a.second] = next;
        parent[b.second] = next;
        queue.push({a.first + b.first, next});
        ++next;
    }
    std::vector<int> depth(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (int p = parent[i]; p >= 0; p = parent[p])
            ++depth[i];
    return depth;
}

} // namespace

std::vector<int> ZipCodeLengths(const std::vector<uint32_t>& freq, int maxLength) {
    std::vector<uint64_t> weight(freq.size());
    for (size_t i = 0; i < freq.size(); ++i)
        weight[i] = uint64_t(freq[i]) + 1;
    for (;;) {
        std::vector<int> depth = HuffmanDepths(weight);
        if (*std::max_element(depth.begin(), depth.end()) <= maxLength) return depth;
        // Flatten the statistics until the longest code fits.
        for (auto& w : weight)
            w = (w + 1) / 2;
    }
}

std::vector<uint32_t> ZipImplodeCodes(const std::vector<int>& lengths) {
    // Build the node table exactly as the reader does, then read each leaf's
    // path off it.
    int count = int(lengths.size());
    std::vector<std::pair<int, int>> entries; // (bit length, value)
    for (int v = 0; v < count; ++v)
        entries.push_back({lengths[v], v});
    std::sort(entries.begin(), entries.end());
    int maxLength = entries.back().first;
    std::vector<std::pair<int, int>> node(size_t(2 * count + 2), {0, 0});
    int leaf = count - 1;
    int next = 1;
    int levelStart = 1;
    for (int len = maxLength; len >= 1; --len) {
        while (leaf >= 0 && entries[leaf].first == len) {
            node[next++] = {0, entries[leaf].second};
            --leaf;
        }
        int levelEnd = next;
        if (len > 1)
            for (int j = levelStart; j <= levelEnd - 2; j += 2)
                node[next++] = {j, j + 1};
        levelStart = levelEnd;
    }
    node[0] = {next - 2, next - 1};

    std::vector<uint32_t> code(size_t(count), 0);
    struct Visit {
        int node;
        uint32_t bits;
        int depth;
    };
    std::vector<Visit> stack{{0, 0, 0}};
    while (!stack.empty()) {
        Visit v = stack.back();
        stack.pop_back();
        const auto& nd = node[v.node];
        if (nd.first == 0) {
            code[nd.second] = v.bits;
            continue;
        }
        stack.push_back({nd.first, v.bits, v.depth + 1});
        stack.push_back({nd.second, v.bits | 1u << v.depth, v.depth + 1});
    }
    return code;
}

std::vector<uint8_t> ZipImplodeTreeDescription(const std::vector<int>& lengths) {
    std::vector<uint8_t> runs;
    size_t v = 0;
    while (v < lengths.size()) {
        int len = lengths[v];
        int run = 1;
        while (run < 16 && v + run < lengths.size() && lengths[v + run] == len)
            ++run;
        runs.push_back(uint8_t((run - 1) << 4 | (len - 1)));
        v += size_t(run);
    }
    std::vector<uint8_t> out(runs.size() + 1);
    out[0] = uint8_t(runs.size() - 1);
    std::copy(runs.begin(), runs.end(), out.begin() + 1);
    return out;
}

std::vector<uint8_t> ZipImplode(const uint8_t* data, size_t count, uint16_t flags,
                                ZipImplodeStats* stats) {
    ZipImplodeStats local;
    ZipImplodeStats& st = stats ? *stats : local;
    st = ZipImplodeStats{};
    const bool dict8k = (flags & kZipImplode8K) != 0;
    const bool literalTree = (flags & kZipImplode3Trees) != 0;
    const int lowBits = dict8k ? 7 : 6;
    const int minMatch = literalTree ? 3 : 2;
    const int maxMatch = minMatch + 63 + 255;
    const int window = dict8k ? 8192 : 4096;

    // Pass 1: the tokens, literal bytes or (length, distance - 1).
    std::vector<uint32_t> tokens;
    tokens.reserve(count / 2 + 16);
    ZipMatchFinder finder;
    finder.Start(data, count, window, 48);
    auto worthIt = [&](int length, int distance) {
        // A 2-byte match pays only while the distance's high part is 0.
        return length >= 3 || distance <= (1 << lowBits);
    };
    size_t pos = 0;
    while (pos < count) {
        int distance = 0;
        int length = finder.Find(pos, minMatch, maxMatch, distance);
        if (length > 0 && !worthIt(length, distance)) length = 0;
        finder.Insert(pos);
        if (length > 0 && length < maxMatch && pos + 1 < count) {
            int later = 0;
            int laterLength = finder.Find(pos + 1, minMatch, maxMatch, later);
            if (laterLength > length && worthIt(laterLength, later)) length = 0;
        }
        if (length == 0) {
            tokens.push_back(data[pos]);
            ++pos;
            continue;
        }
        tokens.push_back(kMatchBit | uint32_t(length) << 16 | uint32_t(distance - 1));
        for (int k = 1; k < length; ++k)
            finder.Insert(pos + size_t(k));
        pos += size_t(length);
    }

    // Pass 2: statistics, trees, codes.
    std::vector<uint32_t> literalFreq(256, 0), lengthFreq(64, 0), distanceFreq(64, 0);
    for (uint32_t t : tokens) {
        if (t & kMatchBit) {
            int length = int((t >> 16) & 0x7FFF);
            int d = int(t & 0xFFFF);
            ++lengthFreq[std::min(length - minMatch, 63)];
            ++distanceFreq[d >> lowBits];
        } else {
            ++literalFreq[t];
        }
    }
    ZipBitWriter out;
    out.bytes.reserve(count / 2 + 1024);
    std::vector<uint32_t> literalCode, lengthCode, distanceCode;
    std::vector<int> literalLength, lengthLength, distanceLength;
    auto sendTree = [&](const std::vector<uint32_t>& freq, std::vector<int>& lengths,
                        std::vector<uint32_t>& codes, int& maxLength) {
        lengths = ZipCodeLengths(freq, 16);
        codes = ZipImplodeCodes(lengths);
        maxLength = *std::max_element(lengths.begin(), lengths.end());
        for (uint8_t b : ZipImplodeTreeDescription(lengths))
            out.Put(b, 8);
    };
    if (literalTree) sendTree(literalFreq, literalLength, literalCode, st.maxCodeLength[0]);
    sendTree(lengthFreq, lengthLength, lengthCode, st.maxCodeLength[1]);
    sendTree(distanceFreq, distanceLength, distanceCode, st.maxCodeLength[2]);

    for (uint32_t t : tokens) {
        if (t & kMatchBit) {
            int length = int((t >> 16) & 0x7FFF);
            int d = int(t & 0xFFFF);
            out.Put(0, 1);
            out.Put(uint32_t(d) & ((1u << lowBits) - 1), lowBits);
            int high = d >> lowBits;
            out.Put(distanceCode[high], distanceLength[high]);
            int lc = std::min(length - minMatch, 63);
            out.Put(lengthCode[lc], lengthLength[lc]);
            if (lc == 63) {
                out.Put(uint32_t(length - minMatch - 63), 8);
                ++st.longMatches;
            }
            ++st.matches;
        } else {
            out.Put(1, 1);
            if (literalTree)
                out.Put(literalCode[t], literalLength[t]);
            else
                out.Put(t, 8);
            ++st.literals;
        }
    }
    return std::move(out.Finish());
}
