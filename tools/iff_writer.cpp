// The IFF writer: chunks, ILBM pictures and operation-5 ANIM files.
#include "tools/iff_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void IffPutWord(IffBytes& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void IffPutLong(IffBytes& out, uint32_t value) {
    IffPutWord(out, uint16_t(value >> 16));
    IffPutWord(out, uint16_t(value));
}

void IffAppend(IffBytes& out, const IffBytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

static void PutId(IffBytes& out, const char* id) {
    for (int k = 0; k < 4; k++)
        out.push_back(uint8_t(id[k]));
}

IffBytes IffChunk(const char* id, const IffBytes& data) {
    IffBytes out = IffRawChunk(id, uint32_t(data.size()), data);
    if (data.size() & 1) out.push_back(0);
    return out;
}

IffBytes IffRawChunk(const char* id, uint32_t size, const IffBytes& data) {
    IffBytes out;
    PutId(out, id);
    IffPutLong(out, size);
    IffAppend(out, data);
    return out;
}

IffBytes IffGroupChunk(const char* id, const char* subType, const IffBytes& members) {
    IffBytes data;
    PutId(data, subType);
    IffAppend(data, members);
    return IffChunk(id, data);
}

uint16_t IffRowBytes(uint16_t width) { return uint16_t(((width + 15) >> 4) * 2); }

IffImage IffBlankImage(uint16_t width, uint16_t height, int planeCount) {
    IffImage image;
    image.width = width;
    image.height = height;
    image.planes.assign(size_t(planeCount), IffBytes(size_t(IffRowBytes(width)) * height, 0));
    return image;
}

void IffSetPixel(IffImage& image, int plane, int x, int y, bool on) {
    uint8_t& byte =
        image.planes[size_t(plane)][size_t(y) * IffRowBytes(image.width) + size_t(x >> 3)];
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

IffImage IffImageFromIndices(const uint8_t* indices, uint16_t width, uint16_t height,
                             int planeCount) {
    IffImage image = IffBlankImage(width, height, planeCount);
    size_t rowBytes = IffRowBytes(width);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t index = indices[size_t(y) * width + size_t(x)];
            for (int p = 0; p < planeCount; p++)
                if (index >> p & 1)
                    image.planes[size_t(p)][size_t(y) * rowBytes + size_t(x >> 3)] |=
                        uint8_t(0x80 >> (x & 7));
        }
    return image;
}

std::vector<uint8_t> IffImageIndices(const IffImage& image) {
    std::vector<uint8_t> indices(size_t(image.width) * image.height, 0);
    size_t rowBytes = IffRowBytes(image.width);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            for (size_t p = 0; p < image.planes.size(); p++)
                if (image.planes[p][size_t(y) * rowBytes + size_t(x >> 3)] & (0x80 >> (x & 7)))
                    indices[size_t(y) * image.width + size_t(x)] |= uint8_t(1 << p);
    return indices;
}

IffBytes IffPackByteRun1(const uint8_t* row, size_t count) {
    IffBytes out;
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && row[i + run] == row[i])
            run++;
        if (run >= 3) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal up to the next run of three or 128 bytes.
        size_t start = i;
        while (i < count && i - start < 128) {
            if (i + 2 < count && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
            i++;
        }
        out.push_back(uint8_t(i - start - 1));
        out.insert(out.end(), row + start, row + i);
    }
    return out;
}

IffBytes IffBmhd(uint16_t width, uint16_t height, uint8_t planeCount, uint8_t masking,
                 uint8_t compression) {
    IffBytes out;
    IffPutWord(out, width);
    IffPutWord(out, height);
    IffPutWord(out, 0); // x
    IffPutWord(out, 0); // y
    out.push_back(planeCount);
    out.push_back(masking);
    out.push_back(compression);
    out.push_back(0);
    IffPutWord(out, 0); // transparent colour
    out.push_back(10);  // aspect 10:11, as for a 320 x 200 screen
    out.push_back(11);
    IffPutWord(out, width < 320 ? 320 : width);
    IffPutWord(out, height < 200 ? 200 : height);
    return out;
}

IffBytes IffBody(const IffImage& image, uint8_t compression, const IffBytes* mask) {
    IffBytes out;
    size_t rowBytes = IffRowBytes(image.width);
    auto putRow = [&](const uint8_t* row) {
        if (compression == 1) {
            IffAppend(out, IffPackByteRun1(row, rowBytes));
        } else {
            out.insert(out.end(), row, row + rowBytes);
        }
    };
    for (size_t y = 0; y < image.height; y++) {
        for (const IffBytes& plane : image.planes)
            putRow(plane.data() + y * rowBytes);
        if (mask != nullptr) putRow(mask->data() + y * rowBytes);
    }
    return out;
}

IffBytes IffCmap(int planeCount, const std::vector<uint8_t>* colours) {
    size_t count = size_t(1) << std::min(planeCount, 8);
    IffBytes out;
    for (size_t k = 0; k < count; k++)
        for (int c = 0; c < 3; c++) {
            if (colours != nullptr && k * 3 + size_t(c) < colours->size())
                out.push_back((*colours)[k * 3 + size_t(c)]);
            else
                out.push_back(uint8_t(count > 1 ? 255 - k * 255 / (count - 1) : 255));
        }
    return out;
}

static IffBytes CrngBytes(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high) {
    IffBytes out;
    IffPutWord(out, 0); // pad
    IffPutWord(out, rate);
    IffPutWord(out, flags);
    out.push_back(low);
    out.push_back(high);
    return out;
}

IffBytes IffPictureChunks(const IffImage& image, const IffPictureOptions& options) {
    int planeCount = int(image.planes.size());
    IffBytes out = IffChunk("BMHD", IffBmhd(image.width, image.height, uint8_t(planeCount),
                                            options.withMask ? 1 : 0, options.compression));
    if (options.cmap) IffAppend(out, IffChunk("CMAP", IffCmap(planeCount)));
    if (options.camg) IffAppend(out, IffChunk("CAMG", IffBytes{0, 0, 0, 0}));
    if (options.crng) IffAppend(out, IffChunk("CRNG", CrngBytes(0x0AAA, 0, 1, 3)));
    IffBytes mask = options.mask;
    if (options.withMask && mask.empty())
        mask.assign(size_t(IffRowBytes(image.width)) * image.height, 0xFF);
    IffAppend(out, IffChunk("BODY", IffBody(image, options.compression,
                                            options.withMask ? &mask : nullptr)));
    return out;
}

IffBytes IffIlbmFile(const IffImage& image, const IffPictureOptions& options) {
    return IffGroupChunk("FORM", "ILBM", IffPictureChunks(image, options));
}

void IffOp5Column::Skip(uint8_t rows) {
    bytes.push_back(rows);
    count++;
}

void IffOp5Column::Fill(uint8_t n, uint8_t value) {
    bytes.push_back(0);
    bytes.push_back(n);
    bytes.push_back(value);
    count++;
}

void IffOp5Column::Copy(const uint8_t* values, uint8_t n) {
    bytes.push_back(uint8_t(0x80 + n));
    bytes.insert(bytes.end(), values, values + n);
    count++;
}

IffBytes IffOp5Plane(const std::vector<IffOp5Column>& columns) {
    IffBytes out;
    for (const IffOp5Column& column : columns) {
        out.push_back(uint8_t(column.count));
        IffAppend(out, column.bytes);
    }
    return out;
}

// The ops of one column: skips over unchanged rows, fills for runs of three
// or more equal bytes, copies for the rest.
static IffOp5Column EncodeColumn(const uint8_t* previous, const uint8_t* next, size_t stride,
                                 uint16_t rows) {
    IffOp5Column column;
    auto prev = [&](int r) { return previous[size_t(r) * stride]; };
    auto now = [&](int r) { return next[size_t(r) * stride]; };
    int r = 0;
    while (r < rows) {
        if (prev(r) == now(r)) {
            int same = 0;
            while (r + same < rows && prev(r + same) == now(r + same))
                same++;
            if (r + same == rows) break; // nothing changes below: no op needed
            r += same;
            while (same > 0) {
                int step = std::min(same, 127);
                column.Skip(uint8_t(step));
                same -= step;
            }
            continue;
        }
        int run = 1;
        while (r + run < rows && run < 255 && now(r + run) == now(r))
            run++;
        if (run >= 3) {
            column.Fill(uint8_t(run), now(r));
            r += run;
            continue;
        }
        // Copy until two unchanged rows or a run of three, at most 127 bytes.
        uint8_t values[127];
        int n = 0;
        while (r < rows && n < 127) {
            if (r + 1 < rows && prev(r) == now(r) && prev(r + 1) == now(r + 1)) break;
            if (r + 2 < rows && now(r) == now(r + 1) && now(r) == now(r + 2)) break;
            values[n++] = now(r++);
        }
        column.Copy(values, uint8_t(n));
    }
    if (column.count > 255) {
        // Too many ops for one count byte: the whole column as copies.
        column = IffOp5Column();
        uint8_t values[127];
        for (int row = 0; row < rows;) {
            int n = 0;
            while (row < rows && n < 127)
                values[n++] = now(row++);
            column.Copy(values, uint8_t(n));
        }
    }
    return column;
}

IffBytes IffEncodeOp5Plane(const uint8_t* previous, const uint8_t* next, uint16_t bytesPerRow,
                           uint16_t rows) {
    std::vector<IffOp5Column> columns;
    for (uint16_t x = 0; x < bytesPerRow; x++)
        columns.push_back(EncodeColumn(previous + x, next + x, bytesPerRow, rows));
    return IffOp5Plane(columns);
}

IffBytes IffDlta(const std::vector<IffBytes>& planeData) {
    IffBytes out(64, 0);
    for (size_t p = 0; p < planeData.size() && p < 16; p++) {
        if (planeData[p].empty()) continue;
        uint32_t offset = uint32_t(out.size());
        out[p * 4] = uint8_t(offset >> 24);
        out[p * 4 + 1] = uint8_t(offset >> 16);
        out[p * 4 + 2] = uint8_t(offset >> 8);
        out[p * 4 + 3] = uint8_t(offset);
        IffAppend(out, planeData[p]);
    }
    return out;
}

IffBytes IffAnhd(uint8_t operation, uint8_t interleave, uint32_t relativeTime, uint16_t width,
                 uint16_t height) {
    IffBytes out;
    out.push_back(operation);
    out.push_back(0); // mask
    IffPutWord(out, width);
    IffPutWord(out, height);
    IffPutWord(out, 0); // x
    IffPutWord(out, 0); // y
    IffPutLong(out, 0); // absolute time
    IffPutLong(out, relativeTime);
    out.push_back(interleave);
    out.push_back(0);   // pad
    IffPutLong(out, 0); // bits
    out.resize(40, 0);  // reserved
    return out;
}

int IffInterleaveBack(uint8_t interleave) { return interleave == 0 ? 2 : interleave; }

IffBytes IffAnimFile(const std::vector<IffImage>& frames, const IffAnimOptions& options) {
    IffBytes members;
    const IffImage& first = frames[0];
    int planeCount = int(first.planes.size());
    IffBytes picture = IffChunk(
        "BMHD", IffBmhd(first.width, first.height, uint8_t(planeCount), 0, options.compression));
    if (options.dpan) {
        IffBytes dpan;
        IffPutWord(dpan, 4); // version
        IffPutWord(dpan, uint16_t(frames.size()));
        IffPutLong(dpan, 0); // flags
        IffAppend(picture, IffChunk("DPAN", dpan));
    }
    if (options.anhdInFirst)
        IffAppend(picture, IffChunk("ANHD", IffAnhd(0, 0, options.relativeTime)));
    IffAppend(picture, IffChunk("CMAP", IffCmap(planeCount)));
    IffAppend(picture, IffChunk("CAMG", IffBytes{0, 0, 0, 0}));
    IffAppend(picture, IffChunk("BODY", IffBody(first, options.compression)));
    IffAppend(members, IffGroupChunk("FORM", "ILBM", picture));

    int back = options.deltaBack > 0 ? options.deltaBack : IffInterleaveBack(options.interleave);
    uint16_t rowBytes = IffRowBytes(first.width);
    for (size_t k = 1; k < frames.size(); k++) {
        const IffImage& from = frames[k >= size_t(back) ? k - size_t(back) : 0];
        std::vector<IffBytes> planes;
        for (int p = 0; p < planeCount; p++)
            planes.push_back(IffEncodeOp5Plane(from.planes[size_t(p)].data(),
                                               frames[k].planes[size_t(p)].data(), rowBytes,
                                               first.height));
        IffBytes frame = IffChunk("ANHD", IffAnhd(5, options.interleave, options.relativeTime));
        IffAppend(frame, IffChunk("DLTA", IffDlta(planes)));
        IffAppend(members, IffGroupChunk("FORM", "ILBM", frame));
    }
    return IffGroupChunk("FORM", "ANIM", members);
}

// A triangle wave between 0 and span.
static int Bounce(int t, int span) {
    if (span <= 0) return 0;
    int period = 2 * span;
    int p = t % period;
    return p <= span ? p : period - p;
}

std::vector<IffImage> IffPatternFrames(uint16_t width, uint16_t height, int planeCount,
                                       int frameCount) {
    std::vector<IffImage> frames;
    std::vector<uint8_t> indices(size_t(width) * height);
    int mask = planeCount >= 8 ? 0xFF : (1 << planeCount) - 1;
    for (int t = 0; t < frameCount; t++) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // A grid of thin lines and a slowly turning colour field.
                int index = (x % 40 == 0 || y % 40 == 0) ? 1 : 0;
                index |= (((x + t) >> 5) + (y >> 5)) % 4 << 1;
                indices[size_t(y) * width + size_t(x)] = uint8_t(index & mask);
            }
        static const int kBalls[3][4] = {{3, 2, 24, 3}, {5, 3, 16, 5}, {2, 5, 12, 7}};
        for (const auto& ball : kBalls) {
            int r = ball[2];
            int cx = r + Bounce(t * ball[0] + r * 7, width - 2 * r - 1);
            int cy = r + Bounce(t * ball[1] + r * 3, height - 2 * r - 1);
            for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); y++)
                for (int x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); x++)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        indices[size_t(y) * width + size_t(x)] = uint8_t(ball[3] & mask);
        }
        frames.push_back(IffImageFromIndices(indices.data(), width, height, planeCount));
    }
    return frames;
}

bool IffWriteFile(const std::string& path, const IffBytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}
