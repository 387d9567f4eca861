// Windows of other programs: filled in below.
#include "platform/win/win_internal.h"

bool WinRemoteStart() { return true; }
void WinRemoteStop() {}
void WinRemotePublish() {}
bool WinRemotePost(WinWindow&, UINT, WPARAM, LPARAM) { return false; }
LRESULT WinRemoteSend(WinWindow&, UINT, WPARAM, LPARAM) { return 0; }
void WinRemoteBroadcastSend(UINT, WPARAM, LPARAM) {}
HWND WinRemoteFindWindow(LPCSTR, LPCSTR) { return 0; }
bool WinRemoteAlive(WinWindow&) { return false; }
void WinRemoteService() {}
int WinRemoteFds(int*, int) { return 0; }
bool WinRemoteBusy() { return false; }
