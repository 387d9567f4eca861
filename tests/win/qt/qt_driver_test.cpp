// The qt driver on Qt's offscreen platform: dialogs placed from dialog units,
// clicks, typing and keys coming back as the messages procedures expect,
// message boxes answered through their buttons, the system menu, a
// minimised window that stays an icon, and a control that paints itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/driver.h"
#include "platform/win/qt/qt_driver.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> gSeen;
BOOL gAnswerQueryOpen = FALSE;

bool SawCommand(int id, WORD code) {
    for (const Seen& s : gSeen)
        if (s.message == WM_COMMAND && s.wParam == id && HIWORD(DWORD(s.lParam)) == code)
            return true;
    return false;
}

BOOL CALLBACK RecordingDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    gSeen.push_back({msg, wParam, lParam});
    if (msg == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL) && HIWORD(DWORD(lParam)) == 0)
        EndDialog(dlg, wParam == IDOK ? 10 : 20);
    return msg == WM_INITDIALOG || msg == WM_COMMAND;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    gSeen.push_back({msg, wParam, lParam});
    if (msg == WM_QUERYOPEN) return gAnswerQueryOpen;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A control that paints its left half red through the core's GDI.
LRESULT CALLBACK HalfRedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    RECT left = client;
    left.right = client.right / 2;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &left, red);
    DeleteObject(red);
    EndPaint(hwnd, &ps);
    return 0;
}

const DLGITEMTEMPLATE kPrefItems[] = {
    {"STATIC", -1, "&Minutes til blank:", 4, 4, 60, 12, SS_LEFT},
    {"EDIT", 100, "", 64, 4, 20, 12, WS_BORDER | WS_TABSTOP | ES_UPPERCASE},
    {"BUTTON", 1, "&Ok", 8, 20, 32, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"BUTTON", 2, "&Cancel", 48, 20, 32, 12, BS_PUSHBUTTON | WS_TABSTOP},
    {"STATIC", 7, "centred", 4, 34, 80, 8, SS_CENTER},
};
const DLGTEMPLATE kPref = {
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE,
    .x = 7,
    .y = 20,
    .cx = 88,
    .cy = 44,
    .caption = "Preferences",
    .pointSize = 8,
    .faceName = "Helv",
    .items = kPrefItems,
    .itemCount = 5,
};

class QtDriver : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kino_winqt_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        chmod(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KINO_WIN_DRIVER", "qt", 1);
        static char name[] = "qt_driver_test";
        static char* argv[] = {name, nullptr};
        instance = WinStartup(1, argv, "QtDriverTest");
        ASSERT_NE(instance, 0);
        ASSERT_STREQ(WinCurrentDriver()->name, "qt");
        gSeen.clear();
        gAnswerQueryOpen = FALSE;
    }
    void TearDown() override {
        WinShutdown();
        std::string command = "rm -rf '" + runtime + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << runtime;
    }

    // Dispatches what is queued, the way a program's loop would.
    static void Pump() {
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    // Runs `act` from inside the core's next wait (a modal loop's, say).
    static void Soon(std::function<void()> act) { QTimer::singleShot(0, act); }

    std::string runtime;
    HINSTANCE instance = 0;
};

QRect FromUnits(int x, int y, int cx, int cy, int bx, int by) {
    return QRect(x * bx / 4, y * by / 8, cx * bx / 4, cy * by / 8);
}

TEST_F(QtDriver, ADialogIsPlacedFromDialogUnitsOfItsFont) {
    int bx = 0, by = 0;
    WinQtBaseUnits("Helv", 8, &bx, &by);
    // An 8-point sans face: a few pixels across, a dozen or so high.
    EXPECT_GE(bx, 4);
    EXPECT_LE(bx, 12);
    EXPECT_GE(by, 9);
    EXPECT_LE(by, 24);
    int sx = 0, sy = 0;
    WinQtBaseUnits(nullptr, 0, &sx, &sy);
    EXPECT_GT(sx, 0);
    EXPECT_GT(sy, 0);

    HWND dlg = CreateDialogIndirectParam(instance, &kPref, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    QWidget* top = WinQtWidget(dlg);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle(), QStringLiteral("Preferences"));
    // The controls are drawn in the font the base units came from.
    EXPECT_EQ(top->font().pointSize(), 8);
    EXPECT_FALSE(top->font().bold());
    EXPECT_EQ(top->size(), FromUnits(0, 0, 88, 44, bx, by).size());
    EXPECT_EQ(top->pos(), FromUnits(7, 20, 0, 0, bx, by).topLeft());

    for (const DLGITEMTEMPLATE& item : kPrefItems) {
        if (item.id == -1) continue;
        QWidget* w = WinQtWidget(GetDlgItem(dlg, item.id));
        ASSERT_NE(w, nullptr) << "control " << item.id;
        EXPECT_EQ(w->parentWidget(), top);
        EXPECT_EQ(w->geometry(), FromUnits(item.x, item.y, item.cx, item.cy, bx, by))
            << "control " << item.id;
    }
    auto* edit = qobject_cast<QLineEdit*>(WinQtWidget(GetDlgItem(dlg, 100)));
    auto* ok = qobject_cast<QPushButton*>(WinQtWidget(GetDlgItem(dlg, 1)));
    auto* cancel = qobject_cast<QPushButton*>(WinQtWidget(GetDlgItem(dlg, 2)));
    auto* centred = qobject_cast<QLabel*>(WinQtWidget(GetDlgItem(dlg, 7)));
    ASSERT_TRUE(edit && ok && cancel && centred);
    EXPECT_TRUE(edit->hasFrame());
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("&Ok"));
    EXPECT_TRUE(centred->alignment() & Qt::AlignHCenter);

    // The label's key leads to the field after it.
    QLabel* label = nullptr;
    for (QLabel* l : top->findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("Minutes"))) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), edit);
    EXPECT_EQ(label->geometry(), FromUnits(4, 4, 60, 12, bx, by));
    DestroyWindow(dlg);
    EXPECT_EQ(WinQtWidget(dlg), nullptr);
}

// The height a static's text takes at its width, wrapped at words as the label
// draws it, and the lines that makes.
int HeightOf(const QLabel* label) {
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, label->width(), 100000), Qt::AlignLeft | Qt::TextWordWrap,
                      label->text())
        .height();
}
int LinesOf(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    return 1 +
           (HeightOf(label) - metrics.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing();
}

// The installer's destination dialog, designed for "Helv" 8 pt on Windows 3.x.
const DLGITEMTEMPLATE kDestinationItems[] = {
    {"STATIC", 11,
     "Setup will install this application into the following directory, which it will "
     "create on your hard disk.",
     8, 8, 180, 20, SS_LEFT},
    {"STATIC", 12,
     "If you want to install the application in a different directory and/or drive. Type "
     "the name of the directory below:",
     8, 32, 180, 28, SS_LEFT},
    {"STATIC", 13, "Copy to:", 32, 60, 32, 12, SS_LEFT},
    {"EDIT", 100, "", 64, 60, 84, 12, WS_BORDER | WS_TABSTOP | ES_UPPERCASE},
    {"BUTTON", 1, "&Ok", 48, 80, 32, 16, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"BUTTON", 2, "&Cancel", 108, 80, 32, 16, BS_PUSHBUTTON | WS_TABSTOP},
};

TEST_F(QtDriver, HelvTemplatesFitInTheFontTheirUnitsComeFrom) {
    DLGTEMPLATE destination = kPref;
    destination.cx = 192;
    destination.cy = 100;
    destination.items = kDestinationItems;
    destination.itemCount = 6;
    HWND dlg = CreateDialogIndirectParam(instance, &destination, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    QWidget* top = WinQtWidget(dlg);
    ASSERT_NE(top, nullptr);
    // Helvetica widths, 8 points, not bold, where the face is installed.
    if (QFontDatabase::hasFamily(QStringLiteral("Nimbus Sans"))) {
        EXPECT_TRUE(QFontInfo(top->font()).family().startsWith(QStringLiteral("Nimbus Sans")))
            << QFontInfo(top->font()).family().toStdString();
    }
    EXPECT_EQ(top->font().pointSize(), 8);
    EXPECT_FALSE(QFontInfo(top->font()).bold());

    int bx = 0, by = 0;
    WinQtBaseUnits("Helv", 8, &bx, &by);
    for (int id : {11, 12, 13}) {
        auto* label = qobject_cast<QLabel*>(WinQtWidget(GetDlgItem(dlg, id)));
        ASSERT_NE(label, nullptr);
        // The units come from the very font the control is drawn with.
        const QFontMetrics metrics(label->font());
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        EXPECT_EQ(bx, (letters / 26 + 1) / 2) << "control " << id;
        EXPECT_EQ(by, metrics.height()) << "control " << id;
        // Every line of the text is inside the control.
        EXPECT_LE(HeightOf(label), label->height())
            << "control " << id << ": " << LinesOf(label) << " lines";
    }
    // A short static stays on one line; the long ones wrap only where they must.
    EXPECT_EQ(LinesOf(qobject_cast<QLabel*>(WinQtWidget(GetDlgItem(dlg, 13)))), 1);
    EXPECT_EQ(LinesOf(qobject_cast<QLabel*>(WinQtWidget(GetDlgItem(dlg, 11)))), 2);
    DestroyWindow(dlg);
}

TEST_F(QtDriver, SystemFontTemplatesFitInAFaceOfTheSystemFontsWidth) {
    // The blanker's About box: no font of its own, laid out for the system
    // font of old (8 pixels average width at 96 dpi).
    const DLGITEMTEMPLATE items[] = {
        {"STATIC", 20, "Anivell", 62, 7, 76, 8, SS_LEFT},
        {"STATIC", 5, "Automatic Animation Player", 32, 18, 92, 8, SS_LEFT},
        {"STATIC", 6, "(c) 2026 KINOVUE suite", 11, 37, 111, 8, SS_LEFT},
        {"STATIC", 7, "Program: the suite's", 25, 45, 82, 8, SS_LEFT},
        {"STATIC", 8, "own developers", 57, 53, 77, 8, SS_LEFT},
        {"STATIC", 9, "Version date:", 12, 65, 50, 12, SS_LEFT},
        {"STATIC", 10, "Dec 20 2026 at 14:29:59", 17, 77, 100, 12, SS_CENTER},
        {"BUTTON", 1, "&OK", 40, 92, 44, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
    };
    const DLGTEMPLATE about = {
        .style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
        .x = 16,
        .y = 20,
        .cx = 126,
        .cy = 106,
        .caption = "About IdleReel",
        .items = items,
        .itemCount = 8,
    };
    HWND dlg = CreateDialogIndirectParam(instance, &about, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    QWidget* top = WinQtWidget(dlg);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(QFontInfo(top->font()).bold());
    int bx = 0, by = 0;
    WinQtBaseUnits(nullptr, 0, &bx, &by);
    if (QFontDatabase::hasFamily(QStringLiteral("Nimbus Sans")) && top->logicalDpiX() == 96) {
        EXPECT_EQ(bx, 8) << "the system font's average width";
    }
    for (const DLGITEMTEMPLATE& item : items) {
        auto* label = qobject_cast<QLabel*>(WinQtWidget(GetDlgItem(dlg, item.id)));
        if (!label) continue;
        EXPECT_EQ(LinesOf(label), 1) << item.text;
        EXPECT_LE(HeightOf(label), label->height()) << item.text;
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << item.text;
    }
    DestroyWindow(dlg);
}

TEST_F(QtDriver, ClicksAndTypingComeBackAsCommands) {
    HWND dlg = CreateDialogIndirectParam(instance, &kPref, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    auto* edit = qobject_cast<QLineEdit*>(WinQtWidget(GetDlgItem(dlg, 100)));
    auto* cancel = qobject_cast<QPushButton*>(WinQtWidget(GetDlgItem(dlg, 2)));
    ASSERT_TRUE(edit && cancel);

    SendDlgItemMessage(dlg, 100, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(edit->maxLength(), 4);
    QTest::keyClicks(edit, "ab12x");
    Pump();
    char text[32] = {};
    GetDlgItemText(dlg, 100, text, sizeof text);
    EXPECT_STREQ(text, "AB12");
    EXPECT_EQ(edit->text(), QStringLiteral("AB12"));
    EXPECT_TRUE(SawCommand(100, EN_CHANGE));

    // The program's own text reaches the field.
    SetDlgItemText(dlg, 100, "77");
    EXPECT_EQ(edit->text(), QStringLiteral("77"));

    cancel->click();
    Pump();
    EXPECT_TRUE(SawCommand(2, BN_CLICKED));

    // A disabled button shows so and its clicks go nowhere.
    gSeen.clear();
    EnableWindow(GetDlgItem(dlg, 2), FALSE);
    EXPECT_FALSE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    Pump();
    EXPECT_FALSE(SawCommand(2, BN_CLICKED));
    EnableWindow(GetDlgItem(dlg, 2), TRUE);
    EXPECT_TRUE(cancel->isEnabled());
    DestroyWindow(dlg);
}

TEST_F(QtDriver, EnterAndEscapeEndAModalDialog) {
    struct Case {
        Qt::Key key;
        int result;
    };
    for (const Case c : {Case{Qt::Key_Return, 10}, Case{Qt::Key_Escape, 20}}) {
        gSeen.clear();
        bool onEdit = false;
        Soon([&onEdit, c] {
            QWidget* focused = WinQtWidget(GetFocus());
            ASSERT_NE(focused, nullptr);
            onEdit = qobject_cast<QLineEdit*>(focused) != nullptr;
            QTest::keyClick(focused, c.key);
        });
        const int result = DialogBoxIndirectParam(instance, &kPref, 0, RecordingDlgProc, 5);
        EXPECT_EQ(result, c.result) << "key " << c.key;
        EXPECT_TRUE(onEdit) << "the first tab stop has the focus";
    }
}

TEST_F(QtDriver, AButtonTakesSpaceButLeavesEnterToTheDialog) {
    // A modeless dialog whose messages are only dispatched (no dialog keys),
    // as an installer's status window is pumped.
    HWND dlg = CreateDialogIndirectParam(instance, &kPref, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    QWidget* ok = WinQtWidget(GetDlgItem(dlg, 1));
    ASSERT_NE(ok, nullptr);
    QTest::keyClick(ok, Qt::Key_Return);
    Pump();
    EXPECT_FALSE(SawCommand(1, BN_CLICKED)) << "Enter is no click on a button";
    QTest::keyClick(ok, Qt::Key_Space);
    Pump();
    EXPECT_TRUE(SawCommand(1, BN_CLICKED)) << "Space is";
    DestroyWindow(dlg);
}

TEST_F(QtDriver, MessageBoxesAreAnsweredThroughTheirButtons) {
    using SB = QMessageBox::StandardButton;
    struct Case {
        UINT type;
        SB press; // NoButton: the box is closed instead
        int answer;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, SB::Ok, IDOK, SB::Ok, QMessageBox::Information},
        {MB_YESNO | MB_ICONQUESTION, SB::No, IDNO, SB::Yes | SB::No, QMessageBox::Question},
        {MB_YESNO | MB_ICONQUESTION, SB::Yes, IDYES, SB::Yes | SB::No, QMessageBox::Question},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, SB::Retry, IDRETRY, SB::Retry | SB::Cancel,
         QMessageBox::Information},
        {MB_RETRYCANCEL, SB::Cancel, IDCANCEL, SB::Retry | SB::Cancel, QMessageBox::NoIcon},
        {MB_YESNO, SB::NoButton, IDNO, SB::Yes | SB::No, QMessageBox::NoIcon},
        {MB_OK, SB::NoButton, IDOK, SB::Ok, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        QString text, title;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::function<void()> answer = [&] {
            QMessageBox* box = WinQtTopMessageBox();
            if (!box) {
                Soon(answer); // not shown yet
                return;
            }
            text = box->text();
            title = box->windowTitle();
            buttons = box->standardButtons();
            icon = box->icon();
            if (c.press == SB::NoButton)
                box->close();
            else
                box->button(c.press)->click();
        };
        Soon(answer);
        const int got = MessageBox(0, "Invalid value for minutes.", "IdleReel", c.type);
        EXPECT_EQ(got, c.answer) << "type " << c.type;
        EXPECT_EQ(text, QStringLiteral("Invalid value for minutes."));
        EXPECT_EQ(title, QStringLiteral("IdleReel"));
        EXPECT_EQ(buttons, c.buttons) << "type " << c.type;
        EXPECT_EQ(icon, c.icon) << "type " << c.type;
        EXPECT_EQ(WinQtTopMessageBox(), nullptr);
    }
}

// A dialog procedure that answers Ok with a box owned by the dialog, as the
// blanker's Preferences does with an invalid value.
int gBoxAnswer = 0;
BOOL CALLBACK BoxOnOkDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    gSeen.push_back({msg, wParam, lParam});
    if (msg != WM_COMMAND || HIWORD(DWORD(lParam)) != 0) return msg == WM_INITDIALOG;
    if (wParam == IDOK) {
        gBoxAnswer = MessageBox(dlg, "Invalid value for minutes.", "IdleReel", MB_OK);
        EndDialog(dlg, 10);
    } else if (wParam == IDCANCEL) {
        EndDialog(dlg, 20);
    }
    return TRUE;
}

TEST_F(QtDriver, ABoxOverAModalDialogIsOwnedByItWhileTheDialogTakesNoInput) {
    // Qt's own modality is never used: under a window manager it hands the
    // focus between the blocked dialog and the box for ever. The core keeps
    // the dialog from taking input while its box shows.
    gBoxAnswer = 0;
    HWND dialog = 0;
    int okClicks = -1, cancels = -1;
    bool qtModal = true, owned = false;
    std::function<void()> answer = [&] {
        QMessageBox* box = WinQtTopMessageBox();
        if (!box) {
            Soon(answer);
            return;
        }
        dialog = GetParent(GetDlgItem(GetActiveWindow(), IDOK));
        QWidget* top = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QStringLiteral("Preferences") && w->isVisible()) top = w;
        owned = top && box->parentWidget() == top;
        qtModal = QApplication::activeModalWidget() != nullptr ||
                  box->windowModality() != Qt::NonModal ||
                  (top && top->windowModality() != Qt::NonModal);
        // A person clicks the dialog's Ok, presses Esc on it, closes it: refused.
        if (top) {
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("&Ok")) b->click();
            QTest::keyClick(top, Qt::Key_Escape);
            top->close();
        }
        Soon([&, box] {
            okClicks = 0, cancels = 0;
            for (const Seen& s : gSeen) {
                if (s.message == WM_COMMAND && s.wParam == IDOK) ++okClicks;
                if (s.message == WM_COMMAND && s.wParam == IDCANCEL) ++cancels;
            }
            box->button(QMessageBox::Ok)->click();
        });
    };
    Soon([&] {
        QWidget* focused = WinQtWidget(GetFocus());
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Return);
        Soon(answer);
    });
    gSeen.clear();
    const int result = DialogBoxIndirectParam(instance, &kPref, 0, BoxOnOkDlgProc, 0);
    EXPECT_EQ(result, 10);
    EXPECT_EQ(gBoxAnswer, IDOK);
    EXPECT_TRUE(owned) << "the box is the dialog's";
    EXPECT_FALSE(qtModal) << "no window is modal in Qt's sense";
    EXPECT_EQ(okClicks, 1) << "the dialog's Ok while its box shows";
    EXPECT_EQ(cancels, 0) << "Esc or a close while its box shows";
    EXPECT_EQ(WinQtTopMessageBox(), nullptr);
}

TEST_F(QtDriver, AMinimisedWindowKeepsItsIconAndItsSystemMenu) {
    WNDCLASS wc;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "QtDriverMain";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND main = CreateWindow("QtDriverMain", "IdleReel", WS_MINIMIZE | WS_CAPTION | WS_SYSMENU, 0,
                             0, 0, 0, 0, 0, instance, nullptr);
    ASSERT_NE(main, 0);
    HMENU menu = GetSystemMenu(main, FALSE);
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, 272, "&Preferences...");
    AppendMenu(menu, MF_STRING | MF_GRAYED, 288, "A&bout...");
    DrawMenuBar(main);
    ShowWindow(main, SW_SHOWMINIMIZED);
    UpdateWindow(main);

    QWidget* w = WinQtWidget(main);
    ASSERT_NE(w, nullptr);
    // Offscreen has no tray: the window is an icon of its own.
    EXPECT_EQ(WinQtTrayIcon(main), nullptr);
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("IdleReel"));

    QMenu* sys = WinQtSystemMenu(main);
    ASSERT_NE(sys, nullptr);
    QAction* prefs = nullptr;
    QAction* about = nullptr;
    for (QAction* a : sys->actions()) {
        if (a->text() == QStringLiteral("&Preferences...")) prefs = a;
        if (a->text() == QStringLiteral("A&bout...")) about = a;
    }
    ASSERT_TRUE(prefs && about);
    EXPECT_TRUE(prefs->isEnabled());
    EXPECT_FALSE(about->isEnabled());
    prefs->trigger();
    Pump();
    bool sawPrefs = false;
    for (const Seen& s : gSeen)
        sawPrefs = sawPrefs || (s.message == WM_SYSCOMMAND && s.wParam == 272);
    EXPECT_TRUE(sawPrefs);

    // A person opens the icon; the program answers WM_QUERYOPEN with 0.
    gSeen.clear();
    w->setWindowState(Qt::WindowNoState);
    Pump();
    bool asked = false;
    for (const Seen& s : gSeen)
        asked = asked || s.message == WM_QUERYOPEN;
    EXPECT_TRUE(asked);
    EXPECT_TRUE(IsIconic(main));
    EXPECT_TRUE(w->isMinimized());
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

    // The window's own close goes to the program as the system menu's Close.
    gSeen.clear();
    w->close();
    Pump();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(WinQtWidget(main), nullptr);
}

TEST_F(QtDriver, AControlOfARegisteredClassIsPaintedByItsProcedure) {
    WNDCLASS wc;
    wc.lpfnWndProc = HalfRedProc;
    wc.hInstance = instance;
    wc.lpszClassName = "meter";
    ASSERT_NE(RegisterClass(&wc), 0);
    const DLGITEMTEMPLATE items[] = {{"meter", 100, "", 16, 28, 156, 12, WS_BORDER}};
    DLGTEMPLATE status = kPref;
    status.items = items;
    status.itemCount = 1;
    HWND dlg = CreateDialogIndirectParam(instance, &status, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    HWND meter = GetDlgItem(dlg, 100);
    InvalidateRect(meter, nullptr, TRUE);
    UpdateWindow(meter);
    Pump();
    QWidget* w = WinQtWidget(meter);
    ASSERT_NE(w, nullptr);
    const QImage shot = w->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const int y = shot.height() / 2;
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 4, y)), QColor(255, 0, 0));
    EXPECT_NE(QColor(shot.pixel(shot.width() * 3 / 4, y)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(0, y)), QColor(0, 0, 0)) << "the border";
    DestroyWindow(dlg);
}

TEST_F(QtDriver, TimersFireWhileTheDriverWaits) {
    WNDCLASS wc;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "QtDriverTimer";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND hwnd = CreateWindow("QtDriverTimer", "", WS_POPUP, 0, 0, 10, 10, 0, 0, instance, nullptr);
    ASSERT_NE(SetTimer(hwnd, 1, 30, nullptr), 0);
    const DWORD begun = GetTickCount();
    MSG msg;
    int ticks = 0;
    while (ticks < 3 && GetMessage(&msg, 0, 0, 0))
        if (msg.message == WM_TIMER) ++ticks;
    const DWORD took = GetTickCount() - begun;
    EXPECT_GE(took, 85u);
    EXPECT_LT(took, 2000u);
    KillTimer(hwnd, 1);
    DestroyWindow(hwnd);
}

TEST_F(QtDriver, IconsAndTheWaitCursorAreTheDesktops) {
    // A 32 x 32 icon resource, green, shown by a static of an About-like dialog.
    static uint32_t pixels[32 * 32];
    for (uint32_t& p : pixels)
        p = 0xFF00C000u;
    static const ICONIMAGE picture = {32, 32, pixels};
    ASSERT_TRUE(WinAddIconResource(instance, "ICON_1", &picture));
    const DLGITEMTEMPLATE items[] = {{"STATIC", 1, "ICON_1", 9, 9, 0, 0, SS_ICON},
                                     {"BUTTON", 2, "&OK", 40, 20, 44, 12, BS_DEFPUSHBUTTON}};
    DLGTEMPLATE about = kPref;
    about.items = items;
    about.itemCount = 2;
    HWND dlg = CreateDialogIndirectParam(instance, &about, 0, RecordingDlgProc, 0);
    ASSERT_NE(dlg, 0);
    auto* icon = qobject_cast<QLabel*>(WinQtWidget(GetDlgItem(dlg, 1)));
    ASSERT_NE(icon, nullptr);
    const QImage shown = icon->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(32, 32));
    EXPECT_EQ(QColor(shown.pixel(16, 16)), QColor(0, 0xC0, 0));
    DestroyWindow(dlg);

    SetCursor(LoadCursor(0, IDC_WAIT));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetCursor(LoadCursor(0, IDC_ARROW));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
