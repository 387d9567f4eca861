#include "platform/pc/machine.h"

#include <cstring>
#include <utility>

namespace {

// The sixteen colours of the 200-line modes as the attribute map reaches
// them: registers 0-7 the normal colours (6 is brown), 16-23 the bright ones;
// bits 3 and 5 of the register number are not decoded, so the table repeats.
void Load200LineColours(uint8_t* dac) {
    static const uint8_t kNormal[8][3] = {{0, 0, 0},  {0, 0, 42},  {0, 42, 0},  {0, 42, 42},
                                          {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42}};
    for (unsigned reg = 0; reg < 64; reg++) {
        const uint8_t* rgb = kNormal[reg & 7];
        for (unsigned c = 0; c < 3; c++) {
            uint8_t v = rgb[c];
            if (reg & 16) v = v == 0 ? 21 : 63;
            dac[reg * 3 + c] = v;
        }
    }
}

// The 64 colours of the 350/400-line modes: bits 0-2 blue, green, red at
// two thirds, bits 3-5 the same at one third.
void LoadEgaColours(uint8_t* dac) {
    for (unsigned reg = 0; reg < 64; reg++) {
        dac[reg * 3 + 0] = uint8_t(((reg >> 2) & 1) * 42 + ((reg >> 5) & 1) * 21);
        dac[reg * 3 + 1] = uint8_t(((reg >> 1) & 1) * 42 + ((reg >> 4) & 1) * 21);
        dac[reg * 3 + 2] = uint8_t((reg & 1) * 42 + ((reg >> 3) & 1) * 21);
    }
}

// The 256-colour default: 16 EGA colours, 16 greys, then nine rings of 24
// hues (three intensities by three saturations), then 8 black registers.
void LoadVgaColours(uint8_t* dac) {
    static const uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                        {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Five levels from the ring's low to its high value.
    static const uint8_t kRings[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    std::memset(dac, 0, kPcDacBytes);
    for (unsigned i = 0; i < 16; i++)
        std::memcpy(dac + i * 3, kEga[i], 3);
    for (unsigned i = 0; i < 16; i++)
        for (unsigned c = 0; c < 3; c++)
            dac[(16 + i) * 3 + c] = kGreys[i];
    for (unsigned ring = 0; ring < 9; ring++) {
        const uint8_t* lv = kRings[ring];
        // Hue steps blue, magenta, red, yellow, green, cyan, back to blue:
        // one component rises or falls by a level at each step.
        for (unsigned hue = 0; hue < 24; hue++) {
            unsigned sector = hue / 4, step = hue % 4;
            uint8_t up = lv[step], down = lv[4 - step], lo = lv[0], hi = lv[4];
            uint8_t r = 0, g = 0, b = 0;
            switch (sector) {
                case 0:
                    r = up, g = lo, b = hi;
                    break;
                case 1:
                    r = hi, g = lo, b = down;
                    break;
                case 2:
                    r = hi, g = up, b = lo;
                    break;
                case 3:
                    r = down, g = hi, b = lo;
                    break;
                case 4:
                    r = lo, g = hi, b = up;
                    break;
                default:
                    r = lo, g = down, b = hi;
                    break;
            }
            uint8_t* p = dac + (32 + ring * 24 + hue) * 3;
            p[0] = r, p[1] = g, p[2] = b;
        }
    }
}

// The eight tables of slicing by 8, made by the compiler: a constant, not
// state built on first use.
struct CrcTables {
    uint32_t t[8][256] = {};
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tables;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        tables.t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int t = 1; t < 8; t++)
            tables.t[t][n] = (tables.t[t - 1][n] >> 8) ^ tables.t[0][tables.t[t - 1][n] & 0xFF];
    return tables;
}

constexpr CrcTables kCrc = MakeCrcTables();

} // namespace

uint32_t PcCrc32(uint32_t crc, const uint8_t* bytes, unsigned long count) {
    crc = ~crc;
    // Eight bytes a step through eight tables (slicing by 8).
    while (count >= 8) {
        uint32_t lo = crc ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                             uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
        uint32_t hi = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                      uint32_t(bytes[7]) << 24;
        crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
              kCrc.t[4][lo >> 24] ^ kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^
              kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count-- > 0)
        crc = (crc >> 8) ^ kCrc.t[0][(crc ^ *bytes++) & 0xFF];
    return ~crc;
}

void PcDefaultDac(uint8_t mode, uint8_t* dac) {
    LoadVgaColours(dac);
    if (mode == 0x0D) Load200LineColours(dac);
    if (mode == 0x03) LoadEgaColours(dac);
}

void PcMachineReset(PcMachine& machine) {
    machine = PcMachine{};
    PcDefaultDac(machine.mode, machine.dac);
    PcMouseResetState(machine.mouse);
}

void PcMachineSetMode(PcMachine& machine, uint8_t mode) {
    machine.mode = mode;
    std::memset(machine.memory, 0, sizeof machine.memory);
    PcDefaultDac(mode, machine.dac);
}

void PcMachineLoadDac(PcMachine& machine, const uint8_t* table) {
    for (unsigned i = 0; i < kPcDacBytes; i++)
        machine.dac[i] = table[i] & 0x3F;
}

bool PcMachinePicture(const PcMachine& machine, uint8_t* indices) {
    if (machine.mode == 0x13) {
        std::memcpy(indices, machine.memory, kPcPicturePixels);
        return true;
    }
    if (machine.mode == 0x0D) {
        for (unsigned i = 0; i < kPcPlaneBytes; i++) {
            uint8_t bits = machine.memory[i];
            for (unsigned b = 0; b < 8; b++)
                indices[i * 8 + b] = (bits & (0x80u >> b)) ? kPcPlanarSetRegister : 0;
        }
        return true;
    }
    return false;
}

uint32_t PcMachinePictureCrc(const PcMachine& machine) {
    if (machine.mode == 0x13) return PcCrc32(0, machine.memory, kPcPicturePixels);
    if (machine.mode == 0x0D) return PcCrc32(0, machine.memory, kPcPlaneBytes);
    return 0;
}

bool PcShownSame(const PcShownPicture& shown, const PcMachine& machine) {
    return shown.valid && shown.mode == machine.mode &&
           std::memcmp(shown.dac, machine.dac, kPcDacBytes) == 0 &&
           std::memcmp(shown.memory, machine.memory, kPcPicturePixels) == 0;
}

void PcShownTake(PcShownPicture& shown, const PcMachine& machine) {
    shown.valid = true;
    shown.mode = machine.mode;
    std::memcpy(shown.dac, machine.dac, kPcDacBytes);
    std::memcpy(shown.memory, machine.memory, kPcPicturePixels);
}

uint32_t PcMachineDacCrc(const PcMachine& machine) { return PcCrc32(0, machine.dac, kPcDacBytes); }

bool PcKeyPush(PcKeyBuffer& keys, const uint8_t* codes, unsigned count) {
    if (keys.count + count > kPcKeyBufferCodes) return false;
    for (unsigned i = 0; i < count; i++)
        keys.codes[(keys.head + keys.count++) % kPcKeyBufferCodes] = codes[i];
    return true;
}

bool PcKeyPop(PcKeyBuffer& keys, uint8_t& code) {
    if (keys.count == 0) return false;
    code = keys.codes[keys.head];
    keys.head = (keys.head + 1) % kPcKeyBufferCodes;
    keys.count--;
    return true;
}

uint8_t PcFunctionKeyScan(unsigned index, bool alt, bool ctrl, bool shift) {
    constexpr uint8_t kF1 = 0x3B, kShiftF1 = 0x54, kCtrlF1 = 0x5E, kAltF1 = 0x68;
    uint8_t first = alt ? kAltF1 : ctrl ? kCtrlF1 : shift ? kShiftF1 : kF1;
    return uint8_t(first + index);
}

void PcMouseResetState(PcMouse& mouse) {
    mouse.minX = 0, mouse.maxX = kPcMousePlaneWidth - 1;
    mouse.minY = 0, mouse.maxY = kPcMousePlaneHeight - 1;
    mouse.x = kPcMousePlaneWidth / 2, mouse.y = kPcMousePlaneHeight / 2;
    mouse.shown = false;
}

void PcMouseRangeX(PcMouse& mouse, uint16_t low, uint16_t high) {
    if (low > high) std::swap(low, high);
    mouse.minX = low, mouse.maxX = high;
    PcMouseMoveTo(mouse, mouse.x, mouse.y);
}

void PcMouseRangeY(PcMouse& mouse, uint16_t low, uint16_t high) {
    if (low > high) std::swap(low, high);
    mouse.minY = low, mouse.maxY = high;
    PcMouseMoveTo(mouse, mouse.x, mouse.y);
}

void PcMouseMoveTo(PcMouse& mouse, int x, int y) {
    if (x < mouse.minX) x = mouse.minX;
    if (x > mouse.maxX) x = mouse.maxX;
    if (y < mouse.minY) y = mouse.minY;
    if (y > mouse.maxY) y = mouse.maxY;
    mouse.x = uint16_t(x), mouse.y = uint16_t(y);
}
