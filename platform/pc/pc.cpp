// pc.h over the machine state and the chosen driver.
#include "platform/pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/driver.h"

#ifdef KINO_PC_TERM
#include <unistd.h>
#endif

namespace {

PcMachine gMachine;
const PcDriver* gDriver = nullptr;

[[maybe_unused]] bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Someone at a terminal, with no script or capture asking for a test run.
[[maybe_unused]] bool AtTerminal() {
#ifdef KINO_PC_TERM
    return isatty(0) && isatty(1) && !Set("KINOVUE_SCRIPT") && !Set("KINOVUE_CAPTURE");
#else
    return false;
#endif
}

// KINOVUE_DRIVER names the driver; without it a display makes it sdl, and a
// terminal without a display makes it term.
const PcDriver* ChooseDriver() {
    if (PcHeadlessForced()) return &kPcHeadlessDriver;
    const char* name = std::getenv("KINOVUE_DRIVER");
    if (name != nullptr && name[0] != '\0') {
        if (std::strcmp(name, "headless") == 0) return &kPcHeadlessDriver;
        if (std::strcmp(name, "sdl") == 0) {
#ifdef KINO_PC_SDL
            return &kPcSdlDriver;
#else
            std::fprintf(stderr, "kinovue: this build has no sdl driver\n");
            return nullptr;
#endif
        }
        if (std::strcmp(name, "term") == 0) {
#ifdef KINO_PC_TERM
            return &kPcTermDriver;
#else
            std::fprintf(stderr, "kinovue: this build has no term driver\n");
            return nullptr;
#endif
        }
        std::fprintf(stderr, "kinovue: unknown KINOVUE_DRIVER \"%s\" (sdl, term or headless)\n",
                     name);
        return nullptr;
    }
#ifdef KINO_PC_SDL
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return &kPcSdlDriver;
#endif
#ifdef KINO_PC_TERM
    if (AtTerminal()) return &kPcTermDriver;
#endif
    return &kPcHeadlessDriver;
}

} // namespace

PcMachine& PcTheMachine() { return gMachine; }

bool PcStart() {
    if (gDriver != nullptr) PcStop();
    PcMachineReset(gMachine);
    const PcDriver* driver = ChooseDriver();
    if (driver == nullptr || !driver->start()) return false;
    gDriver = driver;
    return true;
}

void PcStop() {
    if (gDriver == nullptr) return;
    const PcDriver* driver = gDriver;
    gDriver = nullptr;
    driver->stop();
}

void PcSetVideoMode(uint8_t mode) {
    PcMachineSetMode(gMachine, mode);
    if (gDriver != nullptr) gDriver->modeSet();
}

uint8_t PcVideoMode() { return gMachine.mode; }

uint8_t* PcDisplayMemory() { return gMachine.memory; }

void PcLoadDac(const uint8_t* table) {
    PcMachineLoadDac(gMachine, table);
    if (gDriver != nullptr) gDriver->dacLoaded();
}

const uint8_t* PcDac() { return gMachine.dac; }

void PcProgramTimer() {
    if (gDriver != nullptr) gDriver->timerProgrammed();
}

uint32_t PcReadTimer() { return gDriver != nullptr ? gDriver->readTimer() : 0; }

uint32_t PcWaitFrame(uint32_t deadline) {
    return gDriver != nullptr ? gDriver->waitFrame(deadline, false) : deadline + 1;
}

void PcFrameWaitBegins() {
    if (gDriver != nullptr) gDriver->frameWaitBegins();
}

uint32_t PcWaitFrameBegun(uint32_t deadline) {
    return gDriver != nullptr ? gDriver->waitFrame(deadline, true) : deadline + 1;
}

void PcDelay(unsigned ms) {
    if (gDriver != nullptr) gDriver->delay(ms);
}

bool PcKeyWaiting() {
    if (gDriver != nullptr) return gDriver->keyWaiting();
    return !PcKeyEmpty(gMachine.keys);
}

uint8_t PcReadKey() {
    if (gDriver != nullptr) return gDriver->readKey();
    // Without a driver no key can come; Q ends whatever waits for one.
    uint8_t code = 'q';
    PcKeyPop(gMachine.keys, code);
    return code;
}

uint16_t PcMouseReset() {
    bool present = gDriver != nullptr && gDriver->mousePresent();
    if (!present) return 0;
    PcMouseResetState(gMachine.mouse);
    return 0xFFFF;
}

void PcMouseHide() { gMachine.mouse.shown = false; }

void PcMouseSetRangeX(uint16_t low, uint16_t high) { PcMouseRangeX(gMachine.mouse, low, high); }

void PcMouseSetRangeY(uint16_t low, uint16_t high) { PcMouseRangeY(gMachine.mouse, low, high); }

void PcMouseSetPosition(uint16_t x, uint16_t y) { PcMouseMoveTo(gMachine.mouse, x, y); }

uint16_t PcMouseRead(uint16_t& x, uint16_t& y) {
    if (gDriver != nullptr) gDriver->mousePoll();
    x = gMachine.mouse.x;
    y = gMachine.mouse.y;
    return uint16_t(gMachine.mouse.buttons & 7);
}

void PcDecoderReturned() {
    if (gDriver != nullptr) gDriver->decoderReturned();
}
