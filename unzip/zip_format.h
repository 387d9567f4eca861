// Numbers of the ZIP format that the engine and the archive writers share.
#pragma once

#include <cstdint>

// Compression methods.
enum ZipMethod : uint16_t {
    ZIP_METHOD_STORED = 0,
    ZIP_METHOD_SHRUNK = 1,
    ZIP_METHOD_REDUCED1 = 2, // reduced with factor 1; factors 2 to 4 are 3 to 5
    ZIP_METHOD_REDUCED4 = 5,
    ZIP_METHOD_IMPLODED = 6,
    ZIP_METHOD_DEFLATED = 8,
};

// Host systems (the high byte of "version made by").
enum ZipHost : uint8_t {
    ZIP_HOST_DOS = 0,
    ZIP_HOST_AMIGA = 1,
    ZIP_HOST_VMS = 2,
    ZIP_HOST_UNIX = 3,
    ZIP_HOST_VM_CMS = 4,
    ZIP_HOST_ATARI = 5,
    ZIP_HOST_OS2 = 6,
    ZIP_HOST_MAC = 7,
    ZIP_HOST_CPM = 9,
    ZIP_HOST_NTFS = 10,
};

// General purpose flag bits.
enum ZipFlag : uint16_t {
    ZIP_FLAG_ENCRYPTED = 0x0001,
    ZIP_FLAG_DESCRIPTOR = 0x0008, // sizes and CRC follow the data
    ZIP_FLAG_UTF8 = 0x0800,       // the name is UTF-8
};

// Header identifiers of the extra field.
enum ZipExtraId : uint16_t { ZIP_EXTRA_ZIP64 = 0x0001 };
