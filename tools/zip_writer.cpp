#include "tools/zip_writer.h"

#include "tools/zip_lz.h"
#include "tools/zip_reduce.h"
#include "tools/zip_shrink.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Deflate with stored blocks only: the simplest valid method-8 data.
std::vector<uint8_t> DeflateStored(const uint8_t* data, size_t count) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    do {
        size_t n = count - pos < 65535 ? count - pos : 65535;
        out.push_back(pos + n == count ? 1 : 0); // BFINAL, BTYPE 00, padding
        Put16(out, uint32_t(n));
        Put16(out, uint32_t(~n & 0xFFFF));
        PutBytes(out, data + pos, n);
        pos += n;
    } while (pos < count);
    return out;
}

struct Rng {
    uint64_t s;
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

} // namespace

std::vector<uint8_t> ZipPack(const uint8_t* data, size_t count, uint16_t method, uint16_t flags) {
    switch (method) {
        case kZipShrunk:
            return ZipShrink(data, count);
        case 2:
        case 3:
        case 4:
        case 5:
            return ZipReduce(data, count, method - 1);
        case kZipImploded:
            return ZipImplode(data, count, flags);
        case kZipDeflated:
            return DeflateStored(data, count);
        default:
            return std::vector<uint8_t>(data, data + count);
    }
}

ZipEntry ZipMakeEntry(const std::string& name, const std::vector<uint8_t>& data, uint16_t method,
                      uint16_t flags) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    e.method = method;
    e.flags = flags;
    e.packed = ZipPack(data.data(), data.size(), method, flags);
    e.versionNeeded = method == kZipStored ? 10 : method == kZipDeflated ? 20 : 10;
    return e;
}

std::vector<uint8_t> ZipBuildArchive(const ZipArchive& archive) {
    std::vector<uint8_t> out = archive.prefix;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> crcs;
    for (const ZipEntry& e : archive.entries) {
        offsets.push_back(uint32_t(out.size()));
        uint32_t crc = e.crc ? *e.crc : ZipCrc32(e.data.data(), e.data.size());
        crcs.push_back(crc);
        uint32_t csize = e.compressedSize ? *e.compressedSize : uint32_t(e.packed.size());
        uint32_t usize = e.uncompressedSize ? *e.uncompressedSize : uint32_t(e.data.size());
        uint16_t flags = e.localFlags ? *e.localFlags : e.flags;
        if (e.dataDescriptor) flags |= 0x0008;
        const std::string& name = e.localName ? *e.localName : e.name;
        Put32(out, 0x04034B50);
        Put16(out, e.versionNeeded);
        Put16(out, flags);
        Put16(out, e.localMethod ? *e.localMethod : e.method);
        Put16(out, e.dosTime);
        Put16(out, e.dosDate);
        std::vector<uint8_t> extra;
        if (e.zip64Fields) {
            Put16(extra, 0x0001);
            Put16(extra, 16);
            Put32(extra, usize);
            Put32(extra, 0);
            Put32(extra, csize);
            Put32(extra, 0);
        }
        extra.insert(extra.end(), e.localExtra.begin(), e.localExtra.end());
        Put32(out, e.dataDescriptor ? 0 : crc);
        Put32(out, e.dataDescriptor ? 0 : e.zip64Fields ? 0xFFFFFFFFu : csize);
        Put32(out, e.dataDescriptor ? 0 : e.zip64Fields ? 0xFFFFFFFFu : usize);
        Put16(out, uint32_t(name.size()));
        Put16(out, uint32_t(extra.size()));
        PutBytes(out, name.data(), name.size());
        PutBytes(out, extra.data(), extra.size());
        PutBytes(out, e.packed.data(), e.packed.size());
        if (e.dataDescriptor) {
            if (e.descriptorSignature) Put32(out, 0x08074B50);
            Put32(out, crc);
            Put32(out, csize);
            Put32(out, usize);
        }
    }
    uint32_t centralStart = uint32_t(out.size());
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        const ZipEntry& e = archive.entries[i];
        uint32_t csize = e.compressedSize ? *e.compressedSize : uint32_t(e.packed.size());
        uint32_t usize = e.uncompressedSize ? *e.uncompressedSize : uint32_t(e.data.size());
        uint16_t flags = e.flags | (e.dataDescriptor ? 0x0008 : 0);
        Put32(out, 0x02014B50);
        out.push_back(e.versionMadeBy);
        out.push_back(e.hostSystem);
        Put16(out, e.versionNeeded);
        Put16(out, flags);
        Put16(out, e.method);
        Put16(out, e.dosTime);
        Put16(out, e.dosDate);
        uint32_t offset = e.localHeaderOffset ? *e.localHeaderOffset : offsets[i];
        std::vector<uint8_t> extra;
        if (e.zip64Fields) {
            Put16(extra, 0x0001);
            Put16(extra, 24);
            for (uint32_t value : {usize, csize, offset}) {
                Put32(extra, value);
                Put32(extra, 0);
            }
        }
        extra.insert(extra.end(), e.centralExtra.begin(), e.centralExtra.end());
        Put32(out, crcs[i]);
        Put32(out, e.zip64Fields ? 0xFFFFFFFFu : csize);
        Put32(out, e.zip64Fields ? 0xFFFFFFFFu : usize);
        Put16(out, e.nameLength ? *e.nameLength : uint32_t(e.name.size()));
        Put16(out, uint32_t(extra.size()));
        Put16(out, uint32_t(e.comment.size()));
        Put16(out, e.diskNumberStart);
        Put16(out, e.internalAttributes);
        Put32(out, e.externalAttributes);
        Put32(out, e.zip64Fields ? 0xFFFFFFFFu : offset);
        PutBytes(out, e.name.data(), e.name.size());
        PutBytes(out, extra.data(), extra.size());
        PutBytes(out, e.comment.data(), e.comment.size());
    }
    uint32_t centralSize = uint32_t(out.size()) - centralStart;
    PutBytes(out, archive.afterCentral.data(), archive.afterCentral.size());
    if (archive.zip64 && !archive.omitEndRecord) {
        uint32_t recordStart = uint32_t(out.size());
        uint64_t n = archive.entries.size();
        Put32(out, 0x06064B50);
        Put32(out, 44); // size of the rest of the record
        Put32(out, 0);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, archive.thisDisk);
        Put32(out, archive.centralDisk);
        for (uint64_t value : {n, n, uint64_t(centralSize), uint64_t(centralStart)}) {
            Put32(out, uint32_t(value));
            Put32(out, uint32_t(value >> 32));
        }
        Put32(out, 0x07064B50);
        Put32(out, 0);
        Put32(out, recordStart);
        Put32(out, 0);
        Put32(out, 1);
    }
    if (!archive.omitEndRecord) {
        uint16_t n = archive.zip64 ? 0xFFFF : uint16_t(archive.entries.size());
        Put32(out, 0x06054B50);
        Put16(out, archive.thisDisk);
        Put16(out, archive.centralDisk);
        Put16(out, archive.entriesThisDisk ? *archive.entriesThisDisk : n);
        Put16(out, archive.totalEntries ? *archive.totalEntries : n);
        Put32(out, archive.centralSize ? *archive.centralSize
                   : archive.zip64     ? 0xFFFFFFFFu
                                       : centralSize);
        Put32(out, archive.centralOffset ? *archive.centralOffset
                   : archive.zip64       ? 0xFFFFFFFFu
                                         : centralStart);
        Put16(out,
              archive.commentLength ? *archive.commentLength : uint32_t(archive.comment.size()));
        PutBytes(out, archive.comment.data(), archive.comment.size());
    }
    return out;
}

bool ZipWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool ZipReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

uint16_t ZipDosTime(int hours, int minutes, int seconds) {
    return uint16_t(hours << 11 | minutes << 5 | seconds / 2);
}

uint16_t ZipDosDate(int year, int month, int day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}

std::vector<uint8_t> ZipSampleData(size_t count, uint32_t seed) {
    static const char* const kWords[] = {
        "the",     "of",      "and",    "to",      "a",         "in",     "archive", "is",
        "that",    "for",     "it",     "as",      "was",       "with",   "be",      "by",
        "on",      "not",     "he",     "this",    "are",       "or",     "his",     "from",
        "at",      "which",   "but",    "have",    "an",        "had",    "they",    "you",
        "were",    "their",   "one",    "all",     "we",        "can",    "her",     "has",
        "there",   "been",    "if",     "more",    "when",      "will",   "would",   "who",
        "so",      "no",      "member", "picture", "animation", "screen", "palette", "frame",
        "disk",    "install", "whale",  "captain", "ship",      "sea",    "water",   "old",
        "program", "memory",  "buffer", "table",   "header",    "window", "string",  "code"};
    const size_t nWords = sizeof kWords / sizeof kWords[0];
    Rng rng{uint64_t(seed) * 0x9E3779B97F4A7C15ull + 1};
    std::vector<uint8_t> out;
    out.reserve(count);
    auto add = [&](uint8_t b) {
        if (out.size() < count) out.push_back(b);
    };
    while (out.size() < count) {
        size_t block = 1024 + rng.Below(7168);
        size_t end = out.size() + block;
        switch (rng.Below(6)) {
            case 0:
            case 1: { // prose: frequent words more often, sentences and lines
                int column = 0;
                while (out.size() < end && out.size() < count) {
                    uint32_t r = rng.Below(nWords * nWords);
                    // Low indices (the common words) come up most often.
                    const char* w = kWords[nWords - 1 - size_t(std::sqrt(double(r)))];
                    for (const char* p = w; *p; ++p)
                        add(uint8_t(*p));
                    column += int(std::strlen(w)) + 1;
                    if (rng.Below(12) == 0) add('.');
                    if (column > 64) {
                        add('\r');
                        add('\n');
                        column = 0;
                    } else {
                        add(' ');
                    }
                }
                break;
            }
            case 2: { // source-like lines with indentation and repeated tokens
                while (out.size() < end && out.size() < count) {
                    int indent = int(rng.Below(4)) * 4;
                    for (int i = 0; i < indent; ++i)
                        add(' ');
                    char line[96];
                    std::snprintf(line, sizeof line, "buffer[%u] = table[%u] ^ 0x%04X;\n",
                                  rng.Below(512), rng.Below(256), rng.Below(65536));
                    for (const char* p = line; *p; ++p)
                        add(uint8_t(*p));
                }
                break;
            }
            case 3: { // a table of small little-endian numbers, slowly changing
                uint32_t v = rng.Below(1000);
                while (out.size() < end && out.size() < count) {
                    v += rng.Below(5);
                    add(uint8_t(v));
                    add(uint8_t(v >> 8));
                    add(0);
                    add(0);
                }
                break;
            }
            case 4: { // runs of bytes, also of 0x90
                while (out.size() < end && out.size() < count) {
                    uint8_t b = rng.Below(4) == 0 ? 0x90 : uint8_t(rng.Below(256));
                    size_t run = 1 + rng.Below(rng.Below(2) ? 8 : 400);
                    for (size_t i = 0; i < run; ++i)
                        add(b);
                }
                break;
            }
            default: // random bytes
                while (out.size() < end && out.size() < count)
                    add(uint8_t(rng.Next()));
                break;
        }
    }
    return out;
}

bool ZipMethodByName(const std::string& name, uint16_t& method, uint16_t& flags) {
    struct Named {
        const char* name;
        uint16_t method;
        uint16_t flags;
    };
    static const Named kNames[] = {
        {"stored", kZipStored, 0},
        {"shrink", kZipShrunk, 0},
        {"reduce1", 2, 0},
        {"reduce2", 3, 0},
        {"reduce3", 4, 0},
        {"reduce4", 5, 0},
        {"implode4k2", kZipImploded, 0},
        {"implode4k3", kZipImploded, kZipImplode3Trees},
        {"implode8k2", kZipImploded, kZipImplode8K},
        {"implode8k3", kZipImploded, kZipImplode8K | kZipImplode3Trees},
        {"deflate", kZipDeflated, 0},
    };
    for (const Named& n : kNames)
        if (name == n.name) {
            method = n.method;
            flags = n.flags;
            return true;
        }
    return false;
}
