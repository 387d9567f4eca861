// The display plugin's entry, which the core calls once after loading it:
// the qt driver and the X11 journal source take their slots in the core.
// (The qt driver hands the core its screen-saving question when it starts.)
#include "platform/win/driver.h"
#include "platform/win/qt/qt_driver.h"
#include "platform/win/x11/x11_source.h"

extern "C" __attribute__((visibility("default"))) void KinoWinDisplayPluginInit() {
    WinRegisterQtDriver(WinQtDriverTable());
    WinRegisterJournalSource(WinX11JournalSource());
}
