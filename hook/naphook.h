/* NAPHOOK: tells a program when the user last touched the keyboard or the
 * mouse anywhere on the desktop. A C header for libnaphook.so.
 *
 *   INSTALLJRNLHOOK(1);                 once, at the start
 *   idle = GETTICKCOUNT() - GETLASTEVENTTIME();   milliseconds, as often as wanted
 *   INSTALLJRNLHOOK(0);                 before the end
 *
 * Times are milliseconds of the window system's tick count (GETTICKCOUNT), an
 * unsigned 32-bit value that wraps: subtract as unsigned 32-bit numbers.
 * Events arrive through the X11 RECORD extension when an X display is there;
 * without one (a console, Wayland without X) none arrive, the last event
 * time stays at the installation, and the tick count stands still unless
 * KINO_WIN_CLOCK=real is set. Link with -lnaphook.
 */
#ifndef NAPHOOK_H
#define NAPHOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The event record the hook procedure receives; only time is read. */
typedef struct NAPHOOKEVENTMSG {
    uint16_t message; /* the event's message number (key down, mouse move ...) */
    uint16_t paramL;
    uint16_t paramH;
    uint32_t time; /* GETTICKCOUNT at the event's arrival */
} NAPHOOKEVENTMSG;

/* Called when the library is unloaded; does nothing and answers 1. */
int WEP(int nSystemExit);

/* Non-zero: installs the journal-record hook and counts from now (the last
 * event time becomes the current tick count); a second install while
 * installed only counts anew. 0: removes it; the last event time becomes 0.
 * A program that has not started the window system itself gets it started
 * here, so that events can arrive, and stopped at the removal (or at exit). */
void INSTALLJRNLHOOK(uint16_t fInstall);

/* The tick count of the latest keyboard or mouse event, or of the
 * installation; 0 while the hook is not installed. */
uint32_t GETLASTEVENTTIME(void);

/* The hook procedure the window system calls for each recorded event (nCode
 * 0: lpEventMsg, the address of a NAPHOOKEVENTMSG, gives the time). Clients
 * do not call it. */
intptr_t JRNLRCRDHOOKFUNC(int nCode, uint16_t wParam, intptr_t lpEventMsg);

/* The window system's tick count in milliseconds, the clock of the times above. */
uint32_t GETTICKCOUNT(void);

#ifdef __cplusplus
}
#endif

#endif
