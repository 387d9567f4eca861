// ILBM: the row length, ByteRun1 rows and the BODY reader over byte arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/ilbm.h"
#include "tools/iff_writer.h"

namespace {

TEST(Ilbm, RowBytesFromTheSignedSum) {
    struct Case {
        uint16_t width;
        uint16_t rowBytes;
    };
    const Case cases[] = {{320, 40},
                          {1, 2},
                          {16, 2},
                          {17, 4},
                          {0, 0},
                          {2032, 254},
                          {2033, 256},
                          {32752, 4094},
                          // Sums above 32767 are negative and shift arithmetically.
                          {32753, 61440},
                          {65520, 65534},
                          {65521, 0},
                          {65535, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PlaneRowBytes(int16_t(c.width)), c.rowBytes) << c.width;
        PlaneBitmap bitmap;
        uint8_t other = 0;
        bitmap.planes[0] = &other;
        bitmap.planes[1] = &other;
        InitPlaneBitmap(&bitmap, int16_t(c.width), 7, 3);
        EXPECT_EQ(bitmap.bytesPerRow, c.rowBytes);
        EXPECT_EQ(bitmap.rows, 7);
        EXPECT_EQ(bitmap.depth, 3);
        EXPECT_EQ(bitmap.planes[0], nullptr);
        EXPECT_EQ(bitmap.planes[1], &other); // the others are left as they are
        ClearPlaneSlots(&bitmap);
        EXPECT_EQ(bitmap.planes[1], nullptr);
    }
}

TEST(Ilbm, ByteRun1Rows) {
    struct Case {
        const char* name;
        IffBytes source;
        int16_t dstBytes;
        int failed;
        size_t consumed;
        IffBytes written; // from the start of the window
    };
    IffBytes literal128 = {127};
    for (int k = 0; k < 128; k++)
        literal128.push_back(uint8_t(k));
    IffBytes first128(literal128.begin() + 1, literal128.end());
    const Case cases[] = {
        {"literal of 128", literal128, 128, 0, 129, first128},
        {"repeat of 128", {0x81, 0x33}, 128, 0, 2, IffBytes(128, 0x33)},
        {"repeat of 2", {0xFF, 0x44, 0x00, 0x55}, 3, 0, 4, {0x44, 0x44, 0x55}},
        {"-128 produces nothing", {0x80, 0x80, 0x01, 7, 8}, 2, 0, 5, {7, 8}},
        {"literal past the row fails uncut", {0x02, 1, 2, 3}, 2, 1, 1, {0, 0}},
        {"repeat past the row fails uncut", {0xFD, 9}, 3, 1, 1, {0, 0, 0}},
        {"source out in mid-literal", {0x03, 1, 2}, 4, 1, 1, {0, 0, 0, 0}},
        {"source out before a repeat byte", {0xFE}, 3, 1, 1, {0, 0, 0}},
        {"source out before a control", {0x00, 5}, 2, 1, 2, {5, 0}},
        {"zero bytes wanted", {0x00, 5}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> window(65536, 0);
        const uint8_t* from = c.source.data();
        uint16_t to = 0;
        int failed =
            UnpackByteRun1Row(&from, window.data(), &to, int16_t(c.source.size()), c.dstBytes);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(size_t(from - c.source.data()), c.consumed);
        EXPECT_EQ(IffBytes(window.begin(), window.begin() + long(c.written.size())), c.written);
        size_t put = 0;
        while (put < c.written.size() && !(c.failed && c.written[put] == 0))
            put++;
        EXPECT_EQ(to, put);
    }
    // A row that crosses the end of the 64 KB window wraps to its start.
    std::vector<uint8_t> window(65536, 0);
    IffBytes source = {0x03, 1, 2, 3, 4, 0xFE, 9};
    const uint8_t* from = source.data();
    uint16_t to = 65534;
    EXPECT_EQ(UnpackByteRun1Row(&from, window.data(), &to, 7, 7), 0);
    EXPECT_EQ(window[65534], 1);
    EXPECT_EQ(window[65535], 2);
    EXPECT_EQ(IffBytes(window.begin(), window.begin() + 5), (IffBytes{3, 4, 9, 9, 9}));
    EXPECT_EQ(to, 5);
}

// A FORM ILBM whose only chunk is the BODY, opened down to it.
struct BodyFile {
    IffBytes bytes;
    IffMemoryFile memory;
    IffStream stream;
    IffHandlers handlers;
    IffGroup file;
    IffGroup form;

    explicit BodyFile(const IffBytes& body) {
        bytes = IffGroupChunk("FORM", "ILBM", IffChunk("BODY", body));
        memory = IffMemoryFile{bytes.data(), bytes.size()};
        stream = IffMemoryStream(&memory);
        EXPECT_EQ(IffOpenFile(&stream, &handlers, &file), Ok);
        EXPECT_EQ(IffNextChunk(&file), kIdForm);
        EXPECT_EQ(IffOpenGroup(&file, &form), Ok);
        EXPECT_EQ(IffNextChunk(&form), kIdBody);
    }
};

Bmhd MakeBmhd(uint16_t width, uint16_t height, uint8_t planes, uint8_t compression,
              uint8_t masking = 0) {
    Bmhd bmhd = {};
    bmhd.width = width;
    bmhd.height = height;
    bmhd.planeCount = planes;
    bmhd.compression = compression;
    bmhd.masking = masking;
    return bmhd;
}

// Planes of 64 KB each, as the decoder writes into windows.
struct Planes {
    std::vector<std::vector<uint8_t>> buffers;
    PlaneBitmap bitmap;

    Planes(uint16_t width, uint16_t rows, uint8_t depth, std::initializer_list<int> withBuffer) {
        InitPlaneBitmap(&bitmap, int16_t(width), rows, depth);
        buffers.assign(8, std::vector<uint8_t>(65536, 0xEE));
        for (int p : withBuffer)
            bitmap.planes[p] = buffers[size_t(p)].data();
    }
    // Plane p's rows as a 64 KB window shows them (wrapping).
    static std::vector<uint8_t> Window(const IffBytes& plane) {
        std::vector<uint8_t> window(65536, 0xEE);
        for (size_t k = 0; k < plane.size(); k++)
            window[k & 0xFFFF] = plane[k];
        return window;
    }
};

TEST(Ilbm, BodiesDecodeIntoThePlanesWithBuffers) {
    struct Case {
        uint16_t width;
        uint16_t height;
        int planes;
        uint8_t compression;
    };
    // Widths of one word, a word and a bit, the widest accepted (rows that
    // wrap the 64 KB window), and a body above 64 KB read through the
    // buffer (the chunk's remainder compared at full width).
    const Case cases[] = {{320, 200, 1, 1},  {1, 3, 2, 0},     {16, 5, 3, 1},    {17, 9, 2, 1},
                          {2032, 300, 2, 1}, {2032, 40, 1, 0}, {320, 210, 8, 0}, {37, 37, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.planes
                                        << " compression " << int(c.compression));
        std::vector<IffImage> frames = IffPatternFrames(c.width, c.height, c.planes, 2);
        const IffImage& image = frames[1];
        BodyFile file(IffBody(image, c.compression));
        Planes planes(c.width, c.height, uint8_t(c.planes), {0, 2});
        Bmhd bmhd = MakeBmhd(c.width, c.height, uint8_t(c.planes), c.compression);
        std::vector<uint8_t> buffer(512, 0);
        ASSERT_EQ(IlbmReadBody(&file.form, &planes.bitmap, &bmhd, buffer.data(), 512), Ok);
        EXPECT_EQ(planes.buffers[0], Planes::Window(image.planes[0]));
        if (c.planes > 2) {
            EXPECT_EQ(planes.buffers[2], Planes::Window(image.planes[2]));
        }
        // Plane 1 has no buffer: decoded into the scratch row and lost.
        EXPECT_EQ(planes.buffers[1], std::vector<uint8_t>(65536, 0xEE));
        EXPECT_EQ(IffNextChunk(&file.form), EndOfGroup);
    }
}

TEST(Ilbm, BodyRefusalsAndFailures) {
    IffImage image = IffPatternFrames(320, 20, 2, 1)[0];
    struct Case {
        const char* name;
        IffBytes body;
        Bmhd bmhd;
        uint16_t bitmapWidth;
        int32_t answer;
        int rowsKept; // rows of plane 0 written before the failure
    };
    IffBytes plain = IffBody(image, 0);
    IffBytes shortPlain(plain.begin(), plain.end() - 30); // the last row's plane 1 short
    IffBytes packed = IffBody(image, 1);
    IffBytes badPacked = packed;
    badPacked.resize(packed.size() / 2);
    IffBytes wide(2 * 256 * 2, 0);
    const Case cases[] = {
        {"compression 2", plain, MakeBmhd(320, 20, 2, 2), 320, BadRequest, 0},
        {"width other than the bitmap's", plain, MakeBmhd(336, 20, 2, 0), 320, BadRequest, 0},
        {"width 2033 too wide for 512 bytes", wide, MakeBmhd(2033, 2, 2, 0), 2033, BadRequest, 0},
        {"plain body too short", shortPlain, MakeBmhd(320, 20, 2, 0), 320, FormError, 20},
        {"packed body cut off", badPacked, MakeBmhd(320, 20, 2, 1), 320, FormError, -1},
        {"taller than the bitmap", plain, MakeBmhd(320, 40, 2, 0), 320, Ok, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyFile file(c.body);
        Planes planes(c.bitmapWidth, 20, 2, {0});
        std::vector<uint8_t> buffer(512, 0);
        Bmhd bmhd = c.bmhd;
        EXPECT_EQ(IlbmReadBody(&file.form, &planes.bitmap, &bmhd, buffer.data(), 512), c.answer);
        if (c.rowsKept < 0) continue;
        size_t kept = size_t(c.rowsKept) * 40;
        EXPECT_EQ(IffBytes(planes.buffers[0].begin(), planes.buffers[0].begin() + long(kept)),
                  IffBytes(image.planes[0].begin(), image.planes[0].begin() + long(kept)));
        EXPECT_EQ(planes.buffers[0][kept], 0xEE); // nothing beyond them
    }
}

TEST(Ilbm, MaskRowsAreReadAsPlaneRows) {
    // With masking 1 each row holds a mask row after its planes, which the
    // reader does not know: the stream of plane rows shifts by one per row.
    IffImage image = IffPatternFrames(48, 12, 2, 1)[0];
    IffBytes mask(6 * 12);
    for (size_t k = 0; k < mask.size(); k++)
        mask[k] = uint8_t(0xC0 + k);
    for (uint8_t compression : {0, 1}) {
        BodyFile file(IffBody(image, compression, &mask));
        Planes planes(48, 12, 2, {0, 1});
        Bmhd bmhd = MakeBmhd(48, 12, 2, compression, 1);
        std::vector<uint8_t> buffer(512, 0);
        ASSERT_EQ(IlbmReadBody(&file.form, &planes.bitmap, &bmhd, buffer.data(), 512), Ok);
        for (int p = 0; p < 2; p++)
            for (int r = 0; r < 12; r++) {
                // Plane row s of the stream: row s / 3, plane (or mask) s % 3.
                int s = r * 2 + p;
                const IffBytes& from = s % 3 == 2 ? mask : image.planes[size_t(s % 3)];
                EXPECT_EQ(IffBytes(planes.buffers[size_t(p)].begin() + r * 6,
                                   planes.buffers[size_t(p)].begin() + r * 6 + 6),
                          IffBytes(from.begin() + (s / 3) * 6, from.begin() + (s / 3) * 6 + 6))
                    << "plane " << p << " row " << r << " compression " << int(compression);
            }
    }
}

} // namespace
