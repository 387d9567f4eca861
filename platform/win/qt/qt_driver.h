// What the qt driver shows, for tests that drive its widgets the way a
// person would (click, type, pick a menu item, answer a box).
#pragma once

#include "platform/win/win.h"

struct WinDriver;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;
class QWidget;

// The widget that shows a window, dialog or control; null when there is none
// (no such window, the qt driver is not running, or a message box).
QWidget* WinQtWidget(HWND hwnd);

// The box shown for a message box window, null once it is answered or gone.
QMessageBox* WinQtMessageBox(HWND box);

// The newest message box still shown, null when none.
QMessageBox* WinQtTopMessageBox();

// The window's system menu as a person sees it, filled from the core's items
// now; null for a window without one.
QMenu* WinQtSystemMenu(HWND hwnd);

// The tray icon that stands for a minimised main window, null while the
// window is not shown that way (no tray on the desktop, or not minimised).
QSystemTrayIcon* WinQtTrayIcon(HWND hwnd);

// Dialog base units the driver uses for a font (name null: the system font).
void WinQtBaseUnits(const char* fontName, int pointSize, int* baseX, int* baseY);

// The driver's table, which the display plugin's entry registers.
const WinDriver* WinQtDriverTable();
