#include "player/own_rate.h"

#include "platform/pc/pc.h"

namespace {

struct BeyondSettings {
    bool ownRate = false;
    bool colourIff = false;
};

BeyondSettings gSettings;

constexpr long kLpfRateOffset = 68;
constexpr int16_t kHighestRate = 1000;

} // namespace

void KinovueBeyondReset() { gSettings = BeyondSettings{}; }
void KinovueSetOwnRate(bool on) { gSettings.ownRate = on; }
bool KinovueOwnRate() { return gSettings.ownRate; }
void KinovueSetColourIff(bool on) { gSettings.colourIff = on; }
bool KinovueColourIff() { return gSettings.colourIff; }

int16_t LpfHeaderRate(DosFile* file) {
    long at = DosTell(file);
    uint8_t word[2] = {0, 0};
    int16_t rate = 0;
    if (DosSeek(file, kLpfRateOffset, DOS_SEEK_SET) == 0 && DosRead(file, word, 2) == 2) {
        int value = word[0] | word[1] << 8;
        if (value >= 1 && value <= kHighestRate) rate = int16_t(value);
    }
    DosSeek(file, at, DOS_SEEK_SET);
    return rate;
}

uint32_t JiffyPeriod(uint32_t jiffies) {
    // units = jiffies / 60 s x 1193182 / 256 units a second, rounded.
    uint64_t units = (uint64_t(jiffies) * kPcTimerHz + 60 * 128) / (60 * kPcUnitsPerTick);
    return units < 1 ? 1 : uint32_t(units);
}
