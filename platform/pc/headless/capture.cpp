#include "platform/pc/headless/capture.h"

#include <cstdio>
#include <png.h>
#include <vector>

namespace {

struct PngFile {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

// libpng reports errors through longjmp; keep nothing with a destructor
// between setjmp and the writes.
bool WriteRows(PngFile& out, const png_color* palette, png_bytepp rows) {
    if (setjmp(png_jmpbuf(out.png))) return false;
    png_init_io(out.png, out.file);
    png_set_compression_level(out.png, 1);
    png_set_IHDR(out.png, out.info, kPcPictureWidth, kPcPictureHeight, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(out.png, out.info, palette, 256);
    png_write_info(out.png, out.info);
    png_write_image(out.png, rows);
    png_write_end(out.png, out.info);
    return true;
}

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string Hex2(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

} // namespace

bool PcWritePng(const std::string& path, const PcMachine& machine) {
    std::vector<uint8_t> indices(kPcPicturePixels);
    png_color palette[256] = {};
    if (PcMachinePicture(machine, indices.data())) {
        for (unsigned i = 0; i < 256; i++) {
            const uint8_t* rgb = machine.dac + i * 3;
            palette[i].red = PcDacTo8Bits(rgb[0]);
            palette[i].green = PcDacTo8Bits(rgb[1]);
            palette[i].blue = PcDacTo8Bits(rgb[2]);
        }
    }
    png_bytep rows[kPcPictureHeight];
    for (unsigned r = 0; r < kPcPictureHeight; r++)
        rows[r] = indices.data() + r * kPcPictureWidth;
    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (out.file == nullptr) return false;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (out.png == nullptr) return false;
    out.info = png_create_info_struct(out.png);
    if (out.info == nullptr) return false;
    return WriteRows(out, palette, rows);
}

std::string PcFrameLine(uint32_t seq, uint32_t time, const PcMachine& machine) {
    return "frame " + std::to_string(seq) + " " + std::to_string(time) + " " + Hex2(machine.mode) +
           " " + Hex8(PcMachinePictureCrc(machine)) + " " + Hex8(PcMachineDacCrc(machine)) + "\n";
}

std::string PcDacLine(uint32_t time, const PcMachine& machine) {
    return "dac " + std::to_string(time) + " " + Hex8(PcMachineDacCrc(machine)) + "\n";
}

std::string PcModeLine(uint32_t time, uint8_t mode) {
    return "mode " + std::to_string(time) + " " + Hex2(mode) + "\n";
}
