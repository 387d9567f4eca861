// The parts of IdleReel's watch that need no window system: the idle test,
// the player's command line, and the state file KINOVUE.ZVT that it shares
// with the player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The player's command line is resolved into buffers of this size. Host
// folders are longer than DOS ones, so they get more room than 80 bytes.
constexpr size_t kPlayerCommandSize = 260;

// True when more than idleMinutes minutes have passed from lastEventTime to
// now. Both are GetTickCount values; the difference and the limit are taken
// modulo 2^32, so the wrap of the tick count does no harm. Exactly the limit
// is not enough.
bool IdleTimeExceeded(uint32_t now, uint32_t lastEventTime, uint16_t idleMinutes);

// Builds "KINO:\KINOVUE -s -m -c -d " followed by "ANIM:\*.*", each passed
// through ResolveProjectPath, into command (size bytes). A project missing
// from the list keeps its prefix, so the start fails later. Answers false,
// with command empty, when the joined line does not fit.
bool BuildPlayerCommand(char* command, size_t size);

// The state file's name, as both programs write it (the DOS stand-in finds
// KINOVUE.ZVT and kinovue.zvt alike).
inline constexpr const char* kStateFileName = "kinovue.zvt";

// The first character of the state file in text mode, or -1 when the file
// is missing, unreadable or empty.
int ReadStateFileFirstChar();

// Creates or replaces the state file in text mode with one line ("blanking\n").
// Answers false when the file cannot be created or written; nothing else is
// reported.
bool WriteStateFile(const char* line);

// What the state file held before a launch was tried, so that a start that
// fails can put it back.
struct StateFileCopy {
    bool saved = false;   // the copy below is complete
    bool existed = false; // there was a file
    std::string bytes;    // its bytes, unchanged (binary)
};

// Takes a copy of the state file. Answers false (copy.saved false) when a
// file is there but cannot be read whole.
bool SaveStateFile(StateFileCopy& copy);

// Puts the state file back as the copy says: the old bytes, or no file when
// there was none. Answers false when that fails.
bool RestoreStateFile(const StateFileCopy& copy);
