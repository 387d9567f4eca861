// pc.h over the machine state and the chosen driver.
#include "platform/pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/driver.h"
#include "platform/pc/signals.h"

namespace {

// The machine and the driver that shows it; a start begins with a fresh one.
struct PcState {
    PcMachine machine;
    const PcDriver* driver = nullptr; // null while stopped
};

PcState gPc;

const PcDriver* FindDriver(const char* name) {
    for (unsigned i = 0; i < kPcDriverCount; i++)
        if (std::strcmp(kPcDrivers[i]->name, name) == 0) return kPcDrivers[i];
    return nullptr;
}

std::string DriverNames() {
    std::string names;
    for (unsigned i = 0; i < kPcDriverCount; i++)
        names += std::string(i == 0                    ? ""
                             : i + 1 == kPcDriverCount ? " or "
                                                       : ", ") +
                 kPcDrivers[i]->name;
    return names;
}

std::string DriverNamesBar() {
    std::string names;
    for (unsigned i = 0; i < kPcDriverCount; i++)
        names += std::string(i == 0 ? "" : "|") + kPcDrivers[i]->name;
    return names;
}

// KINOVUE_DRIVER names the driver; without it the first usable one that
// starts. Null (said on standard error) when none does.
const PcDriver* StartDriver() {
    if (PcHeadlessForced()) return kPcHeadlessDriver.start() ? &kPcHeadlessDriver : nullptr;
    const char* name = std::getenv("KINOVUE_DRIVER");
    if (name != nullptr && name[0] != '\0') {
        const PcDriver* driver = FindDriver(name);
        if (driver == nullptr) {
            std::fprintf(stderr, "kinovue: unknown KINOVUE_DRIVER \"%s\" (this build has %s)\n",
                         name, DriverNames().c_str());
            return nullptr;
        }
        return driver->start() ? driver : nullptr;
    }
    bool fallbackFailed = false;
    for (unsigned i = 0; i < kPcDriverCount; i++) {
        const PcDriver* driver = kPcDrivers[i];
        if (!driver->usable()) continue;
        if (driver->start()) return driver;
        // The last of the list needs no display; when it was asked for (a
        // capture, a script) and could not start, it has said why.
        fallbackFailed = i + 1 == kPcDriverCount;
    }
    if (fallbackFailed) return nullptr;
    std::fprintf(stderr,
                 "kinovue: no display to play on (DISPLAY or WAYLAND_DISPLAY)\n"
                 "kinovue: choose a driver with KINOVUE_DRIVER=%s; headless writes the frames "
                 "into KINOVUE_CAPTURE=<folder>\n",
                 DriverNamesBar().c_str());
    return nullptr;
}

} // namespace

const PcDriver* const kPcDrivers[] = {
#ifdef KINO_PC_SDL
    &kPcSdlDriver,
#endif
#ifdef KINO_PC_TERM
    &kPcTermDriver,
#endif
    &kPcHeadlessDriver,
};
const unsigned kPcDriverCount = sizeof kPcDrivers / sizeof kPcDrivers[0];

bool PcEnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

PcMachine& PcTheMachine() { return gPc.machine; }

bool PcStart() {
    if (gPc.driver != nullptr) PcStop();
    gPc = PcState{};
    PcMachineReset(gPc.machine);
    // Caught from the start: a signal while a driver starts (a window can
    // take a while) still ends the run as Q does.
    PcSignalsCatch();
    gPc.driver = StartDriver();
    if (gPc.driver == nullptr) {
        PcSignalsRelease();
        return false;
    }
    PcSignalsKeepOnTop();
    return true;
}

bool PcStop() {
    if (gPc.driver == nullptr) return true;
    const PcDriver* driver = gPc.driver;
    gPc.driver = nullptr;
    bool ok = driver->stop();
    PcSignalsRelease();
    return ok;
}

bool PcUnattended() {
    return gPc.driver != nullptr && gPc.driver->unattended && gPc.driver->unattended();
}

void PcSetVideoMode(uint8_t mode) {
    PcMachineSetMode(gPc.machine, mode);
    if (gPc.driver != nullptr) gPc.driver->modeSet();
}

uint8_t PcVideoMode() { return gPc.machine.mode; }

uint8_t* PcDisplayMemory() { return gPc.machine.memory; }

void PcLoadDac(const uint8_t* table) {
    PcMachineLoadDac(gPc.machine, table);
    if (gPc.driver != nullptr) gPc.driver->dacLoaded();
}

const uint8_t* PcDac() { return gPc.machine.dac; }

void PcProgramTimer() {
    if (gPc.driver != nullptr) gPc.driver->timerProgrammed();
}

uint32_t PcReadTimer() { return gPc.driver != nullptr ? gPc.driver->readTimer() : 0; }

uint32_t PcWaitFrame(uint32_t deadline) {
    return gPc.driver != nullptr ? gPc.driver->waitFrame(deadline, false) : deadline + 1;
}

void PcFrameWaitBegins() {
    if (gPc.driver != nullptr) gPc.driver->frameWaitBegins();
}

uint32_t PcWaitFrameBegun(uint32_t deadline) {
    return gPc.driver != nullptr ? gPc.driver->waitFrame(deadline, true) : deadline + 1;
}

void PcDelay(unsigned ms) {
    if (gPc.driver != nullptr) gPc.driver->delay(ms);
}

bool PcKeyWaiting() {
    // A stop signal is Q, ahead of any key typed before it.
    if (PcStopSignalled()) return true;
    if (gPc.driver != nullptr) return gPc.driver->keyWaiting();
    return !PcKeyEmpty(gPc.machine.keys);
}

uint8_t PcReadKey() {
    if (PcStopSignalled()) return 'q';
    if (gPc.driver != nullptr) return gPc.driver->readKey();
    // Without a driver no key can come; Q ends whatever waits for one.
    uint8_t code = 'q';
    PcKeyPop(gPc.machine.keys, code);
    return code;
}

uint16_t PcMouseReset() {
    bool present = gPc.driver != nullptr && gPc.driver->mousePresent();
    if (!present) return 0;
    PcMouseResetState(gPc.machine.mouse);
    return 0xFFFF;
}

void PcMouseHide() { gPc.machine.mouse.shown = false; }

void PcMouseSetRangeX(uint16_t low, uint16_t high) { PcMouseRangeX(gPc.machine.mouse, low, high); }

void PcMouseSetRangeY(uint16_t low, uint16_t high) { PcMouseRangeY(gPc.machine.mouse, low, high); }

void PcMouseSetPosition(uint16_t x, uint16_t y) { PcMouseMoveTo(gPc.machine.mouse, x, y); }

uint16_t PcMouseRead(uint16_t& x, uint16_t& y) {
    if (gPc.driver != nullptr) gPc.driver->mousePoll();
    x = gPc.machine.mouse.x;
    y = gPc.machine.mouse.y;
    return uint16_t(gPc.machine.mouse.buttons & 7);
}

void PcShowStatus(const char* file, int rate, bool paused) {
    if (gPc.driver != nullptr && gPc.driver->showStatus != nullptr)
        gPc.driver->showStatus(file, rate, paused);
}

void PcDecoderReturned() {
    if (gPc.driver != nullptr) gPc.driver->decoderReturned();
}
