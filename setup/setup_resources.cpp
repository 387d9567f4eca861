// The installer's resources: message texts, dialog templates and icons.
#include <array>
#include <cstdint>

#include "setup/setup_dialogs.h"
#include "setup/setup_state.h"

namespace {

const struct {
    UINT id;
    const char* text;
} kStrings[] = {
    {IDS_NOMETER,
     "Setup cannot find the METER.DLL file.\nPlease verify the distribution diskette."},
    {IDS_NOMEMORY, "Insufficient memory to run Setup.\nClose some applications and try again."},
    {IDS_NOSETUPINF, "The %s file cannot be found.\nPlease verify the distribution diskette."},
    {IDS_NOSPACE, "Drive %c: contains %ldK of free disk space.\nSetup requires a minimum of "
                  "%ldK.\nPlease select another drive."},
    {IDS_NODIR, "The %s directory cannot be created.\nEnter another directory or try another "
                "drive."},
    {IDS_CANCEL, "Setup has not completed installing the software.\nAre you sure you want to "
                 "cancel?"},
    {IDS_FAILED, "The software has not been successfully installed.\nYou must run Setup again "
                 "before using the software."},
    {IDS_SUCCESS, "Setup has installed the software successfully\nand added the application(s) "
                  "to the Program Manager."},
    {IDS_NOPROGMAN, "Setup has installed the software successfully\nbut could not add the "
                    "application(s) to the Program Manager."},
    {IDS_COPYFAILED, "Insufficient memory to copy file.\nClose another application or cancel "
                     "Setup."},
    {IDS_NODESTFILE, "Cannot create destination file.\nTry again or cancel Setup."},
};

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kEditStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_UPPERCASE;
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefaultButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;

const DLGITEMTEMPLATE kWelcomeItems[] = {
    {"STATIC", -1,
     "Setup will install this application into the following directory, which it will "
     "create on your hard disk.",
     8, 8, 180, 20, kStaticStyle},
    {"STATIC", -1,
     "If you want to install the application in a different directory and/or drive. Type "
     "the name of the directory below:",
     8, 32, 180, 28, kStaticStyle},
    {"STATIC", -1, "Copy to:", 32, 60, 32, 12, kStaticStyle},
    {"EDIT", IDC_DESTDIR, "", 64, 60, 84, 12, kEditStyle},
    {"BUTTON", IDOK, "&Ok", 48, 80, 32, 16, kDefaultButtonStyle},
    {"BUTTON", IDCANCEL, "&Cancel", 108, 80, 32, 16, kButtonStyle},
};

const DLGITEMTEMPLATE kInsertDiskItems[] = {
    {"STATIC", -1, "#11", 4, 4, 16, 16, WS_CHILD | WS_VISIBLE | SS_ICON},
    {"STATIC", -1, "Setup needs the following disk:", 40, 4, 112, 8, kStaticStyle},
    {"STATIC", IDC_DISKLABEL, "Application Diskette", 40, 12, 112, 12, kStaticStyle},
    {"EDIT", IDC_SOURCEDIR, "", 16, 32, 160, 12, kEditStyle},
    {"BUTTON", IDOK, "&Ok", 48, 52, 32, 16, kDefaultButtonStyle},
    {"BUTTON", IDCANCEL, "&Cancel", 112, 52, 32, 16, kButtonStyle},
};

const DLGITEMTEMPLATE kStatusItems[] = {
    {"STATIC", IDC_STATUSSTEP, "", 4, 4, 144, 8, kStaticStyle},
    {"STATIC", IDC_STATUSITEM, "", 4, 16, 144, 12, kStaticStyle},
    {"meter", IDC_METER, "", 16, 28, 156, 12, WS_CHILD | WS_VISIBLE | WS_BORDER},
    {"BUTTON", IDCANCEL, "&Cancel", 76, 48, 32, 16, kDefaultButtonStyle},
};

template <size_t N>
constexpr DLGTEMPLATE Dialog(DWORD style, int cx, int cy, const DLGITEMTEMPLATE (&items)[N]) {
    DLGTEMPLATE dialog;
    dialog.style = style;
    dialog.cx = cx;
    dialog.cy = cy;
    dialog.caption = "Caption";
    dialog.pointSize = 8;
    dialog.faceName = "Helv";
    dialog.items = items;
    dialog.itemCount = int(N);
    return dialog;
}

// The status dialog stays hidden until the installer shows it.
const DLGTEMPLATE kWelcome = Dialog(kDialogStyle | WS_VISIBLE, 192, 100, kWelcomeItems);
const DLGTEMPLATE kInsertDisk = Dialog(kDialogStyle | WS_VISIBLE, 192, 72, kInsertDiskItems);
const DLGTEMPLATE kStatus = Dialog(kDialogStyle, 188, 68, kStatusItems);

// Icons: 10 a box with a diskette going into it, 11 a diskette.
using IconPixels = std::array<uint32_t, 32 * 32>;

constexpr void Fill(IconPixels& pixels, int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixels[size_t(y * 32 + x)] = colour;
}

constexpr void DrawDiskette(IconPixels& pixels, int x, int y, int size) {
    Fill(pixels, x, y, x + size, y + size, 0xFF202060);                        // body
    Fill(pixels, x + size / 4, y, x + size * 3 / 4, y + size / 3, 0xFFC0C0C8); // shutter
    Fill(pixels, x + size / 2, y + 2, x + size / 2 + 2, y + size / 3 - 2, 0xFF202060);
    Fill(pixels, x + size / 6, y + size / 2, x + size * 5 / 6, y + size - 2, 0xFFF4F4F4); // label
}

constexpr IconPixels DiskIcon() {
    IconPixels pixels{};
    DrawDiskette(pixels, 2, 2, 28);
    return pixels;
}

constexpr IconPixels SetupIcon() {
    IconPixels pixels{};
    Fill(pixels, 4, 16, 28, 31, 0xFF8C5A2B); // the box
    Fill(pixels, 4, 16, 28, 18, 0xFF5E3A1A);
    DrawDiskette(pixels, 9, 1, 14);
    return pixels;
}

constexpr IconPixels kSetupIconPixels = SetupIcon();
constexpr IconPixels kDiskIconPixels = DiskIcon();
const ICONIMAGE kSetupIcon{32, 32, kSetupIconPixels.data()};
const ICONIMAGE kDiskIcon{32, 32, kDiskIconPixels.data()};

} // namespace

BOOL SetupAddResources(HINSTANCE hInstance) {
    BOOL ok = TRUE;
    for (const auto& s : kStrings)
        ok = WinAddStringResource(hInstance, s.id, s.text) && ok;
    ok = WinAddDialogResource(hInstance, MAKEINTRESOURCE(IDD_WELCOME), &kWelcome) && ok;
    ok = WinAddDialogResource(hInstance, MAKEINTRESOURCE(IDD_INSERTDISK), &kInsertDisk) && ok;
    ok = WinAddDialogResource(hInstance, MAKEINTRESOURCE(IDD_STATUS), &kStatus) && ok;
    // Icon 10 first: the platform shows a program's first icon as its own.
    ok = WinAddIconResource(hInstance, MAKEINTRESOURCE(IDI_SETUP), &kSetupIcon) && ok;
    ok = WinAddIconResource(hInstance, MAKEINTRESOURCE(IDI_DISK), &kDiskIcon) && ok;
    return ok;
}
