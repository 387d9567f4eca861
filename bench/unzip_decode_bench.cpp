// The decompressors' own speed: output MB/s of each method decoding members
// held in memory, the bytes counted and checked by their CRC but written
// nowhere, so that the figures show the decoders without the file system.
// Usage: unzip_decode_bench [MiB per method] [runs]   (default 32, 5; median)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/unzip/decode_support.h"
#include "tools/zip_lz.h"
#include "tools/zip_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Method {
    const char* name;
    uint16_t method;
    uint16_t flags;
};

const Method kMethods[] = {
    {"stored", kZipStored, 0},       {"shrink", kZipShrunk, 0},
    {"reduce1", kZipReduced1, 0},    {"reduce4", uint16_t(kZipReduced1 + 3), 0},
    {"implode4k2", kZipImploded, 0}, {"implode4k3", kZipImploded, 4},
    {"implode8k2", kZipImploded, 2}, {"implode8k3", kZipImploded, 6},
};

} // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 32;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib == 0 || runs <= 0) {
        std::fprintf(stderr, "usage: unzip_decode_bench [MiB per method] [runs]\n");
        return 2;
    }
    // Members of 4 MiB, as the archive benchmark writes them.
    const size_t memberSize = 4u << 20;
    const size_t members = std::max<size_t>(1, (mib << 20) / memberSize);
    std::vector<std::vector<uint8_t>> data;
    for (size_t i = 0; i < members; ++i)
        data.push_back(ZipSampleData(memberSize, uint32_t(i + 1)));

    std::printf("| method | output MB | decode MB/s (median of %d) |\n|---|---:|---:|\n", runs);
    for (const Method& m : kMethods) {
        std::vector<std::vector<uint8_t>> packed;
        std::vector<uint32_t> crcs;
        for (auto& d : data) {
            packed.push_back(ZipPack(d.data(), d.size(), m.method, m.flags));
            crcs.push_back(ZipCrc32(d.data(), d.size()));
        }
        std::vector<double> seconds;
        bool sound = true;
        for (int r = 0; r < runs; ++r) {
            auto start = Clock::now();
            for (size_t i = 0; i < members; ++i) {
                decodetest::DecodeRun run =
                    decodetest::DecodeMemberData(packed[i].data(), packed[i].size(), m.method,
                                                 m.flags, memberSize, true, 0, false, crcs[i]);
                sound = sound && run.result == 0 && run.outputSize == memberSize;
            }
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        double mb = double(members * memberSize) / 1e6;
        std::printf("| %s | %.1f | %s%.1f |\n", m.name, mb,
                    sound ? "" : "wrong output: ", mb / seconds[seconds.size() / 2]);
    }
    return 0;
}
