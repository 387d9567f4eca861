#include <cstdlib>

#include "platform/dos/dos.h"

const char* DosGetEnv(const char* name) { return std::getenv(name); }
