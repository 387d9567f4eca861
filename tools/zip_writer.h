// Writer of ZIP archives for tests and benchmarks. Every header field can be
// set, also to values a sound archiver would never write (wrong offsets,
// multi-disk numbers, a local header that disagrees with its central entry),
// so that tests can build exactly the archive a case needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zip_implode.h"
#include "unzip/zip_format.h"

// Methods the writer can produce. Method 8 is written as deflate "stored"
// blocks: valid for other extractors, unknown to the old engine.
constexpr uint16_t kZipStored = ZIP_METHOD_STORED;
constexpr uint16_t kZipShrunk = ZIP_METHOD_SHRUNK;
constexpr uint16_t kZipReduced1 = ZIP_METHOD_REDUCED1; // factors 2 to 4 are 3 to 5
constexpr uint16_t kZipImploded = ZIP_METHOD_IMPLODED;
constexpr uint16_t kZipDeflated = ZIP_METHOD_DEFLATED;

// Host systems (the high byte of "version made by").
constexpr uint8_t kZipHostDos = ZIP_HOST_DOS;
constexpr uint8_t kZipHostUnix = ZIP_HOST_UNIX;
constexpr uint8_t kZipHostNtfs = ZIP_HOST_NTFS;

struct ZipEntry {
    std::string name;            // the name in both headers (bytes as they are)
    std::vector<uint8_t> data;   // the uncompressed content: CRC and size are taken from it
    std::vector<uint8_t> packed; // the member's data as stored in the archive
    uint16_t method = kZipStored;
    uint16_t flags = 0; // general purpose bits (implode variant, bit 0 encrypted, bit 3 ...)
    uint8_t hostSystem = kZipHostDos;
    uint8_t versionMadeBy = 20;
    uint16_t versionNeeded = 10;
    uint16_t dosTime = 0;            // hours << 11 | minutes << 5 | seconds / 2
    uint16_t dosDate = 0x21;         // (year - 1980) << 9 | month << 5 | day: 1980-01-01
    uint32_t externalAttributes = 0; // DOS attribute byte, or (unix mode << 16)
    uint16_t internalAttributes = 0;
    uint16_t diskNumberStart = 0;
    std::vector<uint8_t> localExtra;
    std::vector<uint8_t> centralExtra;
    std::string comment; // the file comment in the central entry

    // Flag bit 3: the local header holds zeros for CRC and sizes, and a data
    // descriptor (with its optional signature) follows the data.
    bool dataDescriptor = false;
    bool descriptorSignature = true;

    // Sizes (and in the central entry the header offset) saturated to
    // 0xFFFFFFFF, their values in a Zip64 extra field in front of the others.
    bool zip64Fields = false;

    // Overrides for damaged or unusual archives.
    std::optional<std::string> localName;
    std::optional<uint16_t> localMethod;
    std::optional<uint16_t> localFlags;
    std::optional<uint32_t> crc;               // both headers
    std::optional<uint32_t> compressedSize;    // both headers
    std::optional<uint32_t> uncompressedSize;  // both headers
    std::optional<uint16_t> nameLength;        // central name length field
    std::optional<uint32_t> localHeaderOffset; // the central entry's offset field
};

struct ZipArchive {
    std::vector<ZipEntry> entries;
    std::vector<uint8_t> prefix; // bytes in front of the first local header
    std::string comment;         // the archive comment behind the end record
    uint16_t thisDisk = 0;
    uint16_t centralDisk = 0;
    std::optional<uint16_t> entriesThisDisk;
    std::optional<uint16_t> totalEntries;
    std::optional<uint32_t> centralSize;
    std::optional<uint32_t> centralOffset;
    std::optional<uint16_t> commentLength;
    // Bytes between the central directory and the end record.
    std::vector<uint8_t> afterCentral;
    bool omitEndRecord = false;
    // A Zip64 end record and its locator in front of the end record, whose
    // counts and offsets are then saturated (0xFFFF, 0xFFFFFFFF).
    bool zip64 = false;
};

// The member data of data[0..count) in the given method (0, 1, 2-5, 6, 8);
// flags select the implode variant. Unknown methods store the bytes as they are.
std::vector<uint8_t> ZipPack(const uint8_t* data, size_t count, uint16_t method,
                             uint16_t flags = 0);

// An entry of the given method with its content packed.
ZipEntry ZipMakeEntry(const std::string& name, const std::vector<uint8_t>& data,
                      uint16_t method = kZipStored, uint16_t flags = 0);

// The whole archive as bytes.
std::vector<uint8_t> ZipBuildArchive(const ZipArchive& archive);

// Writes bytes to a host file; false on failure.
bool ZipWriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool ZipReadFile(const std::string& path, std::vector<uint8_t>& bytes);

uint16_t ZipDosTime(int hours, int minutes, int seconds);
uint16_t ZipDosDate(int year, int month, int day);

// Deterministic test content of `count` bytes that mixes English-like text,
// source-like lines, tables of small numbers, runs and random bytes, in
// blocks of a few KB, so every coder meets the kinds of data it was made for.
std::vector<uint8_t> ZipSampleData(size_t count, uint32_t seed);

// Short names of the methods and variants ("stored", "shrink", "reduce1" ..
// "reduce4", "implode4k2", "implode4k3", "implode8k2", "implode8k3",
// "deflate"): method and flags, false for an unknown name.
bool ZipMethodByName(const std::string& name, uint16_t& method, uint16_t& flags);
