// The core of the Windows stand-in: windows, the message queue, timers.
#include "platform/win/driver.h"
