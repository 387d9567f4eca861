// SIGINT, SIGTERM and SIGHUP as a request to stop: from the moment one
// arrives the keyboard answers Q (pc.cpp), and every wait of the drivers
// ends early, so the player leaves the way Q leaves, text mode restored and
// the state file written. A second such signal acts as it would without us.
#pragma once

// Installs the handlers and forgets any earlier signal (PcStart, before
// the driver starts: a window can take a while).
void PcSignalsCatch();
// After a driver that installs handlers of its own has started: ours go on
// top again, and a second signal goes on to the driver's (which puts the
// terminal back).
void PcSignalsKeepOnTop();
// Puts the handlers that were there before back (PcStop).
void PcSignalsRelease();
// True once one of the signals has arrived since PcSignalsCatch.
bool PcStopSignalled();
