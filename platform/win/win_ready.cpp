// Waiting for a started program's window, on the host's real clock (the
// headless tick count only moves by script).
#include "platform/win/win_ready.h"

#include <chrono>
#include <thread>

BOOL WinWaitForWindow(LPCSTR className, DWORD timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (FindWindow(className, nullptr) != 0) return TRUE;
        if (std::chrono::steady_clock::now() >= deadline) return FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
