// The journal hook module: installs a journal-record hook and keeps the time
// of the latest keyboard or mouse event, so that a caller can tell how long
// the machine has been idle. Built twice: as the library NAPHOOK
// (libnaphook.so, whose C exports are in naphook.h) and into IdleReel, which
// adds SetLastEventTime.
//
// Each process that uses the module has its own copy of the data below; every
// process records the same desktop-wide events, so each copy answers as the
// one shared copy of the original did.
#pragma once

#include "platform/win/win.h"

// The module's data. dwLastEventTime is read and written with one 32-bit
// atomic access each, since the hook procedure runs on the journal thread.
struct HookData {
    HINSTANCE hInstance = 0;                   // stored by LibMain
    HOOKPROC fnNextJrnlRcrdHookFunc = nullptr; // the hook that was in force before ours
    DWORD dwLastEventTime = 0; // GetTickCount of the latest event; 0 when not installed
    bool installed = false;    // our procedure is in the chain
};
extern HookData hookData;

// The library's entries, called by LoadLibrary and FreeLibrary under these
// C names. LibMain stores hModule as the instance and answers 1 (a local heap
// of cbHeapSize bytes, never declared, would be unlocked). WEP does nothing
// for either value of nSystemExit and answers 1.
extern "C" __attribute__((visibility("default"))) int LibMain(HINSTANCE hModule, WORD wDataSeg,
                                                              WORD cbHeapSize, LPSTR lpCmdLine);
extern "C" __attribute__((visibility("default"))) int WEP(int nSystemExit);

// fInstall non-zero: puts JrnlRcrdHookFunc at the head of the journal-record
// chain, keeps what was there before as the next hook, and starts counting
// from now (dwLastEventTime := GetTickCount()). A second install while
// installed only starts counting anew: the procedure is never in the chain
// twice (it would call itself for ever).
// fInstall 0: takes the procedure out of the chain, forgets the next hook and
// sets dwLastEventTime to 0.
void InstallJrnlHook(BOOL fInstall);

// The time of the latest recorded event (or of the installation); 0 while
// the hook is not installed.
DWORD GetLastEventTime();

// The hook procedure the system calls for each recorded event. nCode 0
// (HC_ACTION): stores lpEventMsg->time. Every call is passed down the chain
// when there is a hook below this one, and a negative code always is
// (DefHookProc); answers what the next hook answered, else 0.
LRESULT JrnlRcrdHookFunc(int nCode, WPARAM wParam, LPARAM lpEventMsg);

// IdleReel's addition: stores a new last event time (when the player ended).
void SetLastEventTime(DWORD time);
