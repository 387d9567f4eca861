#include "platform/pc/signals.h"

#include <signal.h>

namespace {

volatile sig_atomic_t gSignalled = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct SignalState {
    bool caught = false;
    struct sigaction previous[kStopSignalCount] = {};
};

SignalState gState;

void OnStopSignal(int) { gSignalled = 1; }

} // namespace

void PcSignalsCatch() {
    PcSignalsRelease();
    gSignalled = 0;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // One signal asks the player to stop; if it does not, the next one ends it.
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < kStopSignalCount; i++)
        sigaction(kStopSignals[i], &action, &gState.previous[i]);
    gState.caught = true;
}

void PcSignalsRelease() {
    if (!gState.caught) return;
    for (int i = 0; i < kStopSignalCount; i++)
        sigaction(kStopSignals[i], &gState.previous[i], nullptr);
    gState = SignalState{};
}

bool PcStopSignalled() { return gSignalled != 0; }
