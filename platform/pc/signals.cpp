#include "platform/pc/signals.h"

#include <signal.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct SignalState {
    // The one thing the handler writes. It outlives a release: a signal met
    // stays met until the next catch.
    volatile sig_atomic_t signalled = 0;
    bool caught = false;
    // What was there before us, put back at the end; and what a second
    // signal goes on to (a driver's handler that puts the terminal back, or
    // the original one).
    struct sigaction original[kStopSignalCount] = {};
    struct sigaction chain[kStopSignalCount] = {};
};

SignalState gState;

void OnStopSignal(int sig) {
    if (gState.signalled == 0) {
        gState.signalled = 1;
        return;
    }
    // The player did not stop after the first one: this one acts as it
    // would have without us.
    for (int i = 0; i < kStopSignalCount; i++)
        if (kStopSignals[i] == sig) sigaction(sig, &gState.chain[i], nullptr);
    raise(sig);
}

struct sigaction OurAction() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    return action;
}

} // namespace

void PcSignalsCatch() {
    PcSignalsRelease();
    // None of ours is installed now: nothing can write while it is replaced.
    gState = SignalState{};
    struct sigaction action = OurAction();
    for (int i = 0; i < kStopSignalCount; i++) {
        sigaction(kStopSignals[i], &action, &gState.original[i]);
        gState.chain[i] = gState.original[i];
    }
    gState.caught = true;
}

void PcSignalsKeepOnTop() {
    if (!gState.caught) return;
    struct sigaction action = OurAction();
    for (int i = 0; i < kStopSignalCount; i++) {
        struct sigaction current = {};
        sigaction(kStopSignals[i], nullptr, &current);
        if (current.sa_handler == OnStopSignal) continue;
        gState.chain[i] = current;
        sigaction(kStopSignals[i], &action, nullptr);
    }
}

void PcSignalsRelease() {
    if (!gState.caught) return;
    for (int i = 0; i < kStopSignalCount; i++)
        sigaction(kStopSignals[i], &gState.original[i], nullptr);
    gState = SignalState{.signalled = gState.signalled};
}

bool PcStopSignalled() { return gState.signalled != 0; }
