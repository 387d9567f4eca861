// SIGINT, SIGTERM and SIGHUP as a request to stop: from the moment one
// arrives the keyboard answers Q (pc.cpp), and every wait of the drivers
// ends early, so the player leaves the way Q leaves, text mode restored and
// the state file written. A second such signal acts as it usually does.
#pragma once

// Installs the handlers and forgets any earlier signal (PcStart).
void PcSignalsCatch();
// Puts the handlers that were there before back (PcStop).
void PcSignalsRelease();
// True once one of the signals has arrived since PcSignalsCatch.
bool PcStopSignalled();
