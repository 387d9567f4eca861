// A writer of IFF files for tests, the demo and the benchmark: chunks and
// groups, ILBM pictures (plain and ByteRun1 bodies, 1 to 8 planes, an
// optional mask plane) and ANIM files (a first picture, then an ANHD and an
// operation-5 DLTA per frame, interleave 1 or 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using IffBytes = std::vector<uint8_t>;

// ---- Chunks -----------------------------------------------------------------

void IffPutWord(IffBytes& out, uint16_t value); // big-endian
void IffPutLong(IffBytes& out, uint32_t value); // big-endian
void IffAppend(IffBytes& out, const IffBytes& more);

// id, size, data and a pad byte when the size is odd.
IffBytes IffChunk(const char* id, const IffBytes& data);
// A chunk whose size field says `size` whatever the data holds (no pad added),
// for damaged files.
IffBytes IffRawChunk(const char* id, uint32_t size, const IffBytes& data);
// A group: id, size, the sub-type, then the member chunks as given.
IffBytes IffGroupChunk(const char* id, const char* subType, const IffBytes& members);

// ---- Pictures -----------------------------------------------------------------

// Bytes of one plane row: the width in whole 16-pixel words.
uint16_t IffRowBytes(uint16_t width);

// A bit-plane picture: planes[p] holds height rows of IffRowBytes(width)
// bytes, most significant bit leftmost.
struct IffImage {
    uint16_t width = 320;
    uint16_t height = 200;
    std::vector<IffBytes> planes;
};

IffImage IffBlankImage(uint16_t width, uint16_t height, int planeCount);
// From palette indices (width x height, one byte each): bit p of each index
// goes to plane p.
IffImage IffImageFromIndices(const uint8_t* indices, uint16_t width, uint16_t height,
                             int planeCount);
// Palette indices back from the planes.
std::vector<uint8_t> IffImageIndices(const IffImage& image);
void IffSetPixel(IffImage& image, int plane, int x, int y, bool on);

// ByteRun1 of one row: literal runs (0..127 then n + 1 bytes) and repeat runs
// (-1..-127 then one byte for 2..128 copies).
IffBytes IffPackByteRun1(const uint8_t* row, size_t count);

// The 20-byte BMHD record.
IffBytes IffBmhd(uint16_t width, uint16_t height, uint8_t planeCount, uint8_t masking,
                 uint8_t compression);
// The BODY data: per row, each plane row (then the mask row when masking is 1),
// ByteRun1-packed one by one when compression is 1.
IffBytes IffBody(const IffImage& image, uint8_t compression, const IffBytes* mask = nullptr);
// A CMAP of 2^planeCount colours (a grey ramp unless colours are given).
IffBytes IffCmap(int planeCount, const std::vector<uint8_t>* colours = nullptr);

struct IffPictureOptions {
    uint8_t compression = 1;
    bool withMask = false; // masking 1 and a mask row after each row's planes
    IffBytes mask;         // height x rowBytes; empty: all set
    bool cmap = true;
    bool camg = true;
    bool crng = true;
};
// The chunks of one picture FORM (BMHD, CMAP, CAMG, CRNG, BODY) without the
// FORM itself.
IffBytes IffPictureChunks(const IffImage& image, const IffPictureOptions& options);
// A whole ILBM file: FORM ILBM around the chunks.
IffBytes IffIlbmFile(const IffImage& image, const IffPictureOptions& options = {});

// ---- Operation-5 deltas ---------------------------------------------------------

// The ops of one column, built op by op; count is the op count.
struct IffOp5Column {
    IffBytes bytes;
    int count = 0;
    void Skip(uint8_t rows);                     // 1..127
    void Fill(uint8_t n, uint8_t value);         // 0, n, value
    void Copy(const uint8_t* values, uint8_t n); // 128 + n, then n bytes (n 0..127)
};
// One plane's column data from columns (each: op count, ops).
IffBytes IffOp5Plane(const std::vector<IffOp5Column>& columns);
// The ops that turn one plane into another (rows x bytesPerRow each).
IffBytes IffEncodeOp5Plane(const uint8_t* previous, const uint8_t* next, uint16_t bytesPerRow,
                           uint16_t rows);
// A DLTA: 16 offsets, then each non-empty plane data in turn (an empty one
// gets offset 0).
IffBytes IffDlta(const std::vector<IffBytes>& planeData);

// The 40-byte ANHD record.
IffBytes IffAnhd(uint8_t operation, uint8_t interleave, uint32_t relativeTime = 1,
                 uint16_t width = 0, uint16_t height = 0);

// ---- Animations ---------------------------------------------------------------------

struct IffAnimOptions {
    uint8_t compression = 1; // of the first picture
    // Written into every ANHD: 1 the frame before, 0 or 2 two frames back.
    uint8_t interleave = 0;
    bool anhdInFirst = true; // an ANHD of operation 0 in the first FORM, as paint programs do
    bool dpan = true;
    uint32_t relativeTime = 1;
    // Frames back each delta is made from; 0: as the interleave byte says.
    int deltaBack = 0;
};
// How many frames back a delta applies, from the interleave byte.
int IffInterleaveBack(uint8_t interleave);
// FORM ANIM: frames[0] as the first picture, then for every later frame k
// an ANHD and the DLTA that turns frame k - back (frame 0 when there is none)
// into frame k, for every plane.
IffBytes IffAnimFile(const std::vector<IffImage>& frames, const IffAnimOptions& options = {});

// ---- Generated material --------------------------------------------------------

// Frames of a moving pattern (balls on a grid), planeCount planes, for the
// demo, tests and the benchmark. Deterministic.
std::vector<IffImage> IffPatternFrames(uint16_t width, uint16_t height, int planeCount,
                                       int frameCount);

// Writes bytes to a host file; false on failure.
bool IffWriteFile(const std::string& path, const IffBytes& bytes);
