// Pieces the stand-in's files share among themselves.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/dos/dos.h"

// A binary DosFile over an open descriptor, which it owns from then on.
DosFile* DosFileFromDescriptor(int fd, bool canRead, bool canWrite);

// A DOS date and time word as local time; false when a field is out of range.
bool DosTimeToHost(uint16_t dosDate, uint16_t dosTime, time_t& when);
