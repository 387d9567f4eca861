// IdleReel's addition to the hook module: a new last event time when the
// player has ended, so that the idle time starts again from there.
#include <atomic>

#include "hook/hook.h"

void SetLastEventTime(DWORD time) {
    std::atomic_ref<DWORD>(hookData.dwLastEventTime).store(time, std::memory_order_relaxed);
}
