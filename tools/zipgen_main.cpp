// zipgen: writes a ZIP archive whose members use one chosen method, from
// files or from generated mixed text and binary data (for benchmarks and for
// trying the old methods on real files).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/zip_lz.h"
#include "tools/zip_writer.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to, "usage: zipgen [options] OUT.zip [FILE...]\n"
                     "  -m METHOD   stored, shrink, reduce1..reduce4, implode4k2, implode4k3,\n"
                     "              implode8k2, implode8k3 or deflate (default stored)\n"
                     "  -s SIZE     add SIZE bytes of generated mixed data (K, M, G suffixes)\n"
                     "  -n SIZE     generated data in members of at most SIZE bytes (default 4M)\n"
                     "  --seed N    seed of the generated data (default 1)\n"
                     "  --host N    host system of the members (default 0, DOS)\n"
                     "  --pad N     N zero bytes behind each member's data (for extractors that\n"
                     "              read past the end of a member)\n"
                     "FILEs become members under the names given (a leading / dropped).\n");
}

bool ParseSize(const char* text, size_t& size) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text) return false;
    if (*end == 'K' || *end == 'k')
        v <<= 10, ++end;
    else if (*end == 'M' || *end == 'm')
        v <<= 20, ++end;
    else if (*end == 'G' || *end == 'g')
        v <<= 30, ++end;
    if (*end != '\0') return false;
    size = size_t(v);
    return true;
}

// Packs one member and keeps only what the archive needs of its content.
ZipEntry Pack(const std::string& name, const std::vector<uint8_t>& data, uint16_t method,
              uint16_t flags, uint8_t host, size_t pad) {
    ZipEntry e;
    e.name = name;
    e.method = method;
    e.flags = flags;
    e.hostSystem = host;
    e.dosDate = ZipDosDate(1994, 6, 1);
    e.dosTime = ZipDosTime(12, 0, 0);
    e.packed = ZipPack(data.data(), data.size(), method, flags);
    e.packed.resize(e.packed.size() + pad);
    e.crc = ZipCrc32(data.data(), data.size());
    e.uncompressedSize = uint32_t(data.size());
    if (host == kZipHostUnix) e.externalAttributes = 0100644u << 16;
    return e;
}

} // namespace

int main(int argc, char** argv) {
    std::string methodName = "stored";
    size_t generated = 0;
    size_t memberSize = size_t(4) << 20;
    uint32_t seed = 1;
    int host = kZipHostDos;
    size_t pad = 0;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zipgen: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        } else if (a == "-m") {
            methodName = value();
        } else if (a == "-s") {
            if (!ParseSize(value(), generated)) return Usage(stderr), 2;
        } else if (a == "-n") {
            if (!ParseSize(value(), memberSize) || memberSize == 0) return Usage(stderr), 2;
        } else if (a == "--seed") {
            seed = uint32_t(std::strtoul(value(), nullptr, 10));
        } else if (a == "--pad") {
            if (!ParseSize(value(), pad)) return Usage(stderr), 2;
        } else if (a == "--host") {
            host = std::atoi(value());
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "zipgen: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        } else {
            args.push_back(a);
        }
    }
    uint16_t method = 0, flags = 0;
    if (!ZipMethodByName(methodName, method, flags)) {
        std::fprintf(stderr, "zipgen: unknown method %s\n", methodName.c_str());
        return 2;
    }
    if (args.empty()) {
        Usage(stderr);
        return 2;
    }
    ZipArchive archive;
    for (size_t i = 1; i < args.size(); ++i) {
        std::vector<uint8_t> data;
        if (!ZipReadFile(args[i], data)) {
            std::fprintf(stderr, "zipgen: cannot read %s\n", args[i].c_str());
            return 1;
        }
        std::string name = args[i];
        while (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        archive.entries.push_back(Pack(name, data, method, flags, uint8_t(host), pad));
    }
    if (generated > 0) {
        std::vector<uint8_t> all = ZipSampleData(generated, seed);
        size_t members = (generated + memberSize - 1) / memberSize;
        for (size_t m = 0; m < members; ++m) {
            size_t start = m * memberSize;
            size_t n = std::min(memberSize, generated - start);
            std::vector<uint8_t> part(all.begin() + long(start), all.begin() + long(start + n));
            char name[32];
            std::snprintf(name, sizeof name, "data%04zu.dat", m);
            archive.entries.push_back(Pack(name, part, method, flags, uint8_t(host), pad));
        }
    }
    if (!ZipWriteFile(args[0], ZipBuildArchive(archive))) {
        std::fprintf(stderr, "zipgen: cannot write %s\n", args[0].c_str());
        return 1;
    }
    return 0;
}
