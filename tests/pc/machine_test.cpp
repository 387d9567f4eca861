// The machine as plain state: colours, modes, picture rules, CRC, buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pc/machine.h"

namespace {

struct Colour {
    uint8_t mode;
    unsigned reg;
    uint8_t r, g, b;
};

// Registers picked across every block of each default table.
const Colour kDefaults[] = {
    {0x13, 0, 0, 0, 0},      {0x13, 6, 42, 21, 0},   {0x13, 8, 21, 21, 21},
    {0x13, 15, 63, 63, 63},  {0x13, 16, 0, 0, 0},    {0x13, 23, 24, 24, 24},
    {0x13, 31, 63, 63, 63},  {0x13, 32, 0, 0, 63},   {0x13, 36, 63, 0, 63},
    {0x13, 40, 63, 0, 0},    {0x13, 44, 63, 63, 0},  {0x13, 48, 0, 63, 0},
    {0x13, 53, 0, 47, 63},   {0x13, 55, 0, 16, 63},  {0x13, 56, 31, 31, 63},
    {0x13, 80, 45, 45, 63},  {0x13, 104, 0, 0, 28},  {0x13, 128, 14, 14, 28},
    {0x13, 152, 20, 20, 28}, {0x13, 176, 0, 0, 16},  {0x13, 200, 8, 8, 16},
    {0x13, 247, 11, 12, 16}, {0x13, 248, 0, 0, 0},   {0x13, 255, 0, 0, 0},
    {0x0D, 0, 0, 0, 0},      {0x0D, 6, 42, 21, 0},   {0x0D, 7, 42, 42, 42},
    {0x0D, 15, 42, 42, 42},  {0x0D, 20, 63, 21, 21}, {0x0D, 22, 63, 63, 21},
    {0x0D, 23, 63, 63, 63},  {0x0D, 39, 42, 42, 42}, {0x0D, 55, 63, 63, 63},
    {0x0D, 64, 63, 31, 31},  {0x0D, 104, 0, 0, 28},  {0x03, 1, 0, 0, 42},
    {0x03, 7, 42, 42, 42},   {0x03, 20, 42, 21, 0},  {0x03, 56, 21, 21, 21},
    {0x03, 63, 63, 63, 63},  {0x03, 64, 63, 31, 31},
};

TEST(Machine, DefaultColoursOfEachMode) {
    for (const Colour& c : kDefaults) {
        uint8_t dac[kPcDacBytes];
        std::memset(dac, 0xEE, sizeof dac);
        PcDefaultDac(c.mode, dac);
        const uint8_t* p = dac + c.reg * 3;
        EXPECT_EQ((std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2])),
                  (std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b)))
            << "mode " << int(c.mode) << " register " << c.reg;
    }
}

TEST(Machine, ModeSetClearsMemoryAndLoadsDefaults) {
    static PcMachine machine;
    PcMachineReset(machine);
    EXPECT_EQ(machine.mode, 3);
    for (uint8_t mode : {uint8_t(0x13), uint8_t(0x13), uint8_t(0x0D), uint8_t(3)}) {
        std::memset(machine.memory, 0x5A, sizeof machine.memory);
        std::memset(machine.dac, 0x11, sizeof machine.dac);
        PcMachineSetMode(machine, mode);
        EXPECT_EQ(machine.mode, mode);
        EXPECT_EQ(machine.memory[0], 0);
        EXPECT_EQ(machine.memory[65535], 0);
        uint8_t expected[kPcDacBytes];
        PcDefaultDac(mode, expected);
        EXPECT_EQ(std::memcmp(machine.dac, expected, kPcDacBytes), 0) << int(mode);
    }
}

TEST(Machine, DacKeepsSixBits) {
    static PcMachine machine;
    PcMachineReset(machine);
    uint8_t table[kPcDacBytes];
    for (unsigned i = 0; i < kPcDacBytes; i++)
        table[i] = uint8_t(i * 7);
    PcMachineLoadDac(machine, table);
    for (unsigned i = 0; i < kPcDacBytes; i++)
        ASSERT_EQ(machine.dac[i], (i * 7) & 0x3F) << i;
    table[0] = 0xFF, table[1] = 0x40, table[2] = 0x7F;
    PcMachineLoadDac(machine, table);
    EXPECT_EQ(machine.dac[0], 63);
    EXPECT_EQ(machine.dac[1], 0);
    EXPECT_EQ(machine.dac[2], 63);
}

TEST(Machine, PlanarPictureMsbLeftmostSetBitsRegister23) {
    static PcMachine machine;
    static uint8_t pixels[kPcPicturePixels];
    PcMachineReset(machine);
    PcMachineSetMode(machine, 0x0D);
    machine.memory[0] = 0x81;    // row 0: pixels 0 and 7
    machine.memory[41] = 0x40;   // row 1, byte 1: pixel 9
    machine.memory[7999] = 0x01; // the last pixel
    machine.memory[8000] = 0xFF; // past plane 0's rows: not shown
    ASSERT_TRUE(PcMachinePicture(machine, pixels));
    unsigned set = 0;
    for (unsigned i = 0; i < kPcPicturePixels; i++) {
        ASSERT_TRUE(pixels[i] == 0 || pixels[i] == 23) << i;
        set += pixels[i] == 23;
    }
    EXPECT_EQ(set, 4u);
    EXPECT_EQ(pixels[0], 23);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[7], 23);
    EXPECT_EQ(pixels[320 + 9], 23);
    EXPECT_EQ(pixels[kPcPicturePixels - 1], 23);
    // The CRC covers the 8000 bytes of plane 0 only.
    uint32_t crc = PcMachinePictureCrc(machine);
    EXPECT_EQ(crc, PcCrc32(0, machine.memory, 8000));
    machine.memory[8000] = 0;
    EXPECT_EQ(PcMachinePictureCrc(machine), crc);
}

TEST(Machine, ChunkyPictureIsFirst64000BytesTextShowsNothing) {
    static PcMachine machine;
    static uint8_t pixels[kPcPicturePixels];
    PcMachineReset(machine);
    PcMachineSetMode(machine, 0x13);
    for (unsigned i = 0; i < kPcDisplayBytes; i++)
        machine.memory[i] = uint8_t(i % 251);
    ASSERT_TRUE(PcMachinePicture(machine, pixels));
    EXPECT_EQ(std::memcmp(pixels, machine.memory, kPcPicturePixels), 0);
    uint32_t crc = PcMachinePictureCrc(machine);
    EXPECT_EQ(crc, PcCrc32(0, machine.memory, kPcPicturePixels));
    machine.memory[64000] ^= 0xFF;
    EXPECT_EQ(PcMachinePictureCrc(machine), crc);
    PcMachineSetMode(machine, 3);
    EXPECT_FALSE(PcMachinePicture(machine, pixels));
    EXPECT_EQ(PcMachinePictureCrc(machine), 0u);
}

uint32_t BitwiseCrc(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Machine, Crc32) {
    const uint8_t* check = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(PcCrc32(0, check, 9), 0xCBF43926u);
    EXPECT_EQ(PcCrc32(0, check, 0), 0u);
    uint8_t bytes[40];
    for (unsigned i = 0; i < sizeof bytes; i++)
        bytes[i] = uint8_t(i * 37 + 11);
    // Every length and split, across the eight-byte steps.
    for (unsigned n = 0; n <= sizeof bytes; n++) {
        ASSERT_EQ(PcCrc32(0, bytes, n), BitwiseCrc(bytes, n)) << n;
        unsigned half = n / 3;
        ASSERT_EQ(PcCrc32(PcCrc32(0, bytes, half), bytes + half, n - half), BitwiseCrc(bytes, n));
    }
}

TEST(Machine, KeyBufferKeepsOrderAndWholeKeystrokes) {
    PcKeyBuffer keys;
    const uint8_t f1[2] = {0, 0x3B};
    uint8_t code = 0xEE;
    EXPECT_FALSE(PcKeyPop(keys, code));
    EXPECT_EQ(code, 0xEE);
    unsigned pushed = 0;
    for (unsigned i = 0; i < kPcKeyBufferCodes - 1; i++) {
        uint8_t c = uint8_t('a' + i % 26);
        ASSERT_TRUE(PcKeyPush(keys, &c, 1));
        pushed++;
    }
    // One slot left: a two-code key does not fit and leaves nothing behind.
    EXPECT_FALSE(PcKeyPush(keys, f1, 2));
    EXPECT_EQ(keys.count, pushed);
    for (unsigned i = 0; i < 5; i++)
        ASSERT_TRUE(PcKeyPop(keys, code));
    EXPECT_EQ(code, 'e');
    EXPECT_TRUE(PcKeyPush(keys, f1, 2)); // wraps round the ring
    while (keys.count > 2)
        PcKeyPop(keys, code);
    ASSERT_TRUE(PcKeyPop(keys, code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(PcKeyPop(keys, code));
    EXPECT_EQ(code, 0x3B);
    EXPECT_TRUE(PcKeyEmpty(keys));
}

TEST(Machine, FunctionKeysWithShiftKeysTakeAltThenCtrlThenShift) {
    struct Case {
        unsigned index;
        bool alt, ctrl, shift;
        uint8_t scan;
    };
    static const Case kCases[] = {
        {0, false, false, false, 0x3B}, {9, false, false, false, 0x44},
        {0, false, false, true, 0x54},  {9, false, false, true, 0x5D},
        {0, false, true, false, 0x5E},  {9, false, true, true, 0x67},
        {0, true, false, false, 0x68},  {9, true, true, true, 0x71},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(PcFunctionKeyScan(c.index, c.alt, c.ctrl, c.shift), c.scan)
            << "F" << c.index + 1 << " alt " << c.alt << " ctrl " << c.ctrl << " shift " << c.shift;
}

TEST(Machine, ShownCopyMatchesOnlyTheSamePicture) {
    PcMachine machine;
    PcMachineReset(machine);
    PcMachineSetMode(machine, 0x13);
    PcShownPicture shown;
    EXPECT_FALSE(PcShownSame(shown, machine)); // nothing shown yet
    PcShownTake(shown, machine);
    EXPECT_TRUE(PcShownSame(shown, machine));
    machine.memory[kPcPicturePixels - 1] = 1;
    EXPECT_FALSE(PcShownSame(shown, machine));
    PcShownTake(shown, machine);
    machine.memory[kPcPicturePixels] = 1; // beyond the picture: not shown
    EXPECT_TRUE(PcShownSame(shown, machine));
    machine.dac[kPcDacBytes - 1] ^= 1;
    EXPECT_FALSE(PcShownSame(shown, machine));
    PcShownTake(shown, machine);
    machine.mode = 0x0D;
    EXPECT_FALSE(PcShownSame(shown, machine)); // another mode, the same bytes
}

TEST(Machine, MouseRangesHoldThePointer) {
    PcMouse mouse;
    PcMouseResetState(mouse);
    EXPECT_EQ(mouse.x, 320);
    EXPECT_EQ(mouse.y, 100);
    struct Case {
        int x, y;
        uint16_t ex, ey;
    };
    PcMouseRangeX(mouse, 0, 638);
    PcMouseRangeY(mouse, 0, 199);
    const Case cases[] = {
        {160, 100, 160, 100}, {-5, -1, 0, 0}, {639, 200, 638, 199}, {70000, 5, 638, 5}};
    for (const Case& c : cases) {
        PcMouseMoveTo(mouse, c.x, c.y);
        EXPECT_EQ(mouse.x, c.ex) << c.x;
        EXPECT_EQ(mouse.y, c.ey) << c.y;
    }
    // Given high first, the range is taken the right way round; the pointer
    // is pulled inside a range that no longer holds it.
    PcMouseRangeX(mouse, 300, 100);
    EXPECT_EQ(mouse.minX, 100);
    EXPECT_EQ(mouse.maxX, 300);
    EXPECT_EQ(mouse.x, 300);
    PcMouseResetState(mouse);
    EXPECT_EQ(mouse.maxX, 639);
}

} // namespace
