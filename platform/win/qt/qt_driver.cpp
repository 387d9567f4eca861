// The qt driver: the core's windows, dialogs and controls as Qt widgets, its
// message boxes as QMessageBox, system menus as QMenu and a minimised main
// window as a tray icon. What a person does goes back to the core through the
// WinInput* calls, which only queue messages; the core's loop dispatches them.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <errno.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/win/driver.h"
#include "platform/win/qt/qt_driver.h"
#include "platform/win/qt/screensaver_service.h"
#include "platform/win/x11/x11_fullscreen.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    QPointer<QWidget> widget;
    WinKind kind = WIN_KIND_WINDOW;
    bool topLevel = false;
    bool ready = true;         // dialogs: shown only once all controls are made
    bool restoreAsked = false; // a person tried to open the minimised window
    QPointer<QMenu> menu;      // the system menu, filled when it opens
    QPointer<QSystemTrayIcon> tray;
};

struct QtState {
    bool running = false;
    QApplication* app = nullptr; // kept for the process: Qt allows one per run
    Clock::time_point start;
    std::map<HWND, Entry> windows;
    std::map<HWND, QPointer<QMessageBox>> boxes;
    std::vector<HWND> boxOrder; // newest last
    QEventLoop* loop = nullptr; // the wait now running
    bool fed = false;           // input was queued since the wait began
    bool applying = false;      // the driver itself changes a window's state
    QSocketNotifier* wake = nullptr;
    std::map<int, QSocketNotifier*> watched;
    bool cursorOverridden = false;
    bool trayThere = false; // a tray host was there at the last wait
};

QtState gQt;

// ---- Helpers ----------------------------------------------------------------------

// Texts of the programs are bytes; UTF-8 when they are, else the ANSI code page.
QString FromBytes(const char* text) {
    QByteArray bytes(text);
    QString utf8 = QString::fromUtf8(bytes);
    if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
    return QString::fromLatin1(bytes);
}

// Input reached the core: the wait ends so that its loop takes it.
void Fed() {
    gQt.fed = true;
    if (gQt.loop) gQt.loop->quit();
}

Entry* Find(HWND hwnd) {
    auto it = gQt.windows.find(hwnd);
    return it == gQt.windows.end() ? nullptr : &it->second;
}

HWND HwndOf(const QWidget* widget) {
    for (const auto& [hwnd, entry] : gQt.windows)
        if (entry.widget == widget) return hwnd;
    return 0;
}

QColor Colour(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QIcon IconOf(HICON icon) {
    const ICONIMAGE* image = icon ? WinIconImage(icon) : nullptr;
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0)
        return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    QImage picture(reinterpret_cast<const uchar*>(image->pixels), image->width, image->height,
                   image->width * 4, QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(picture.copy()));
}

// Dialog fonts. "Helv" is the Helvetica design: Nimbus Sans has its widths
// (fontconfig's Helvetica aliases follow where it is missing). The system font
// of old was a bold sans with an average width of 8 pixels at 96 dpi; Nimbus
// Sans bold at 10 points has the same, so texts written for it fit.
QFont DialogFont(const char* name, int pointSize) {
    const bool system = !name || !*name;
    static const char* const kHelvetica[] = {"Helv", "Helvetica", "MS Sans Serif", "MS Shell Dlg",
                                             "System"};
    bool helvetica = system;
    for (const char* alias : kHelvetica)
        helvetica = helvetica || QString::fromLatin1(name).compare(QLatin1String(alias),
                                                                   Qt::CaseInsensitive) == 0;
    QFont font = helvetica
                     ? QFont(QStringList{QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                                         QStringLiteral("Liberation Sans")})
                     : QFont(QString::fromLatin1(name));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(system ? 10 : pointSize > 0 ? pointSize : 8);
    // Set either way, so that a widget does not take the weight of the desktop's font.
    font.setBold(system);
    font.setItalic(false);
    // The font a widget draws with: the desktop's font fills in what is not set here.
    return font.resolve(QApplication::font());
}

void BaseUnits(const QFont& font, int* baseX, int* baseY) {
    // The average width of the letters, rounded, as Windows measures it, and the height.
    QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    *baseX = (letters / 26 + 1) / 2;
    *baseY = metrics.height();
    if (*baseX < 1) *baseX = 1;
    if (*baseY < 1) *baseY = 1;
}

// A static's text: "&" marks the key that moves to the next control.
QString LabelText(const QString& text, bool buddy) {
    if (buddy) return text;
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

void PaintOps(QWidget* widget, HWND hwnd) {
    int count = 0;
    const WinPaintOp* ops = WinGetPaintOps(hwnd, &count);
    if (!ops || count <= 0) return;
    QPainter p(widget);
    p.setFont(widget->font());
    for (int i = 0; i < count; ++i) {
        const WinPaintOp& op = ops[i];
        const QRect r(op.rect.left, op.rect.top, op.rect.right - op.rect.left,
                      op.rect.bottom - op.rect.top);
        switch (op.kind) {
            case WIN_PAINT_FILL:
                p.fillRect(r, Colour(op.color));
                break;
            case WIN_PAINT_FRAME:
                p.setPen(Colour(op.color));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.adjusted(0, 0, -1, -1));
                break;
            case WIN_PAINT_TEXT: {
                if (op.opaque) p.fillRect(r, Colour(op.background));
                int flags = (op.format & DT_CENTER)  ? Qt::AlignHCenter
                            : (op.format & DT_RIGHT) ? Qt::AlignRight
                                                     : Qt::AlignLeft;
                if (op.format & DT_SINGLELINE)
                    flags |= (op.format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
                else
                    flags |= Qt::AlignTop | Qt::TextWordWrap;
                p.setPen(Colour(op.color));
                p.drawText(r, flags, FromBytes(op.text));
                break;
            }
        }
    }
}

// ---- Widgets ------------------------------------------------------------------------

void PopUpSystemMenu(HWND hwnd, QPoint at);

// Top-level windows and dialogs.
class TopWindow : public QWidget {
  public:
    TopWindow(HWND hwnd, Qt::WindowFlags flags) : QWidget(nullptr, flags), hwnd_(hwnd) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        // The core decides: WM_SYSCOMMAND SC_CLOSE (a dialog: IDCANCEL).
        event->ignore();
        if (Blocked()) return;
        WinInputClose(hwnd_);
        Fed();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (Blocked()) return;
        UINT key = 0;
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                key = VK_RETURN;
                break;
            case Qt::Key_Escape:
                key = VK_ESCAPE;
                break;
            default:
                break;
        }
        if (key == 0 || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
            QWidget::keyPressEvent(event);
            return;
        }
        const HWND focus = HwndOf(QApplication::focusWidget());
        WinInputKey(focus ? focus : hwnd_, key);
        Fed();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        PopUpSystemMenu(hwnd_, event->globalPos());
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange || gQt.applying) return;
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) {
            // Opening the icon is the program's to allow (WM_QUERYOPEN).
            if (Entry* e = Find(hwnd_)) e->restoreAsked = true;
            WinInputRestore(hwnd_);
            Fed();
        }
    }
    void paintEvent(QPaintEvent*) override { PaintOps(this, hwnd_); }

  private:
    // A window disabled by the modal dialog or box above it takes no keys and
    // cannot be closed (Qt knows nothing of that modality); the window above
    // comes to the front instead.
    bool Blocked() const {
        if (IsWindowEnabled(hwnd_)) return false;
        RaiseModalAbove();
        return true;
    }
    static void RaiseModalAbove();

    HWND hwnd_;
};

// A control of a registered class: it paints through the core's GDI.
class PaintedControl : public QWidget {
  public:
    PaintedControl(HWND hwnd, QWidget* parent, bool border)
        : QWidget(parent), hwnd_(hwnd), border_(border) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        PaintOps(this, hwnd_);
        if (border_) {
            QPainter p(this);
            p.setPen(Qt::black);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            WinInputClick(hwnd_);
            Fed();
        }
    }

  private:
    HWND hwnd_;
    bool border_;
};

// A push button: Space clicks it; Enter and Esc are the dialog's keys, left to
// the core's dialog rules (a modeless dialog without them ignores both).
class PushButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore(); // on to the dialog
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// Focus that a person moves (Tab, a click) is told to the core.
class FocusWatch : public QObject {
  public:
    explicit FocusWatch(HWND hwnd, QObject* parent) : QObject(parent), hwnd_(hwnd) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && !gQt.applying) {
            WinInputFocus(hwnd_);
            Fed();
        }
        return false;
    }

  private:
    HWND hwnd_;
};

void TopWindow::RaiseModalAbove() {
    QWidget* above = WinQtTopMessageBox();
    if (!above)
        if (Entry* e = Find(GetActiveWindow()); e && e->widget && e->widget->isVisible())
            above = e->widget;
    if (!above) return;
    above->raise();
    above->activateWindow();
}

QWidget* ParentWidget(HWND parent) {
    Entry* e = Find(parent);
    return e ? e->widget.data() : nullptr;
}

bool HasSystemMenu(const WinWindowInfo& info) {
    return info.systemMenu != 0 || (info.style & WS_SYSMENU);
}

void SyncText(Entry& e, const WinWindowInfo& info) {
    QWidget* w = e.widget;
    if (!w) return;
    const QString text = FromBytes(info.text);
    if (e.topLevel) {
        w->setWindowTitle(text);
        if (e.tray) e.tray->setToolTip(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text() != text) {
            const int cursor = edit->cursorPosition();
            edit->setText(text);
            edit->setCursorPosition(std::min<int>(cursor, int(text.size())));
        }
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        if ((info.style & 0x0F) != SS_ICON)
            label->setText((info.style & SS_NOPREFIX) ? text
                                                      : LabelText(text, label->buddy() != nullptr));
    }
}

void SyncIcon(Entry& e, const WinWindowInfo& info) {
    QWidget* w = e.widget;
    if (!w) return;
    if (e.topLevel) {
        w->setWindowIcon(IconOf(info.icon));
        if (e.tray) e.tray->setIcon(IconOf(info.icon));
    } else if (auto* label = qobject_cast<QLabel*>(w); label && (info.style & 0x0F) == SS_ICON) {
        const ICONIMAGE* image = info.icon ? WinIconImage(info.icon) : nullptr;
        const int side = image ? image->width : 32;
        label->setPixmap(IconOf(info.icon).pixmap(side, image ? image->height : 32));
    }
}

void SyncStyle(Entry& e, const WinWindowInfo& info) {
    if (auto* button = qobject_cast<QPushButton*>(e.widget.data()))
        button->setDefault((info.style & 0x0F) == BS_DEFPUSHBUTTON);
}

void SyncLimit(Entry& e, const WinWindowInfo& info) {
    if (auto* edit = qobject_cast<QLineEdit*>(e.widget.data()))
        edit->setMaxLength(info.textLimit > 0 ? info.textLimit : 32767);
}

void SyncGeometry(Entry& e, const WinWindowInfo& info) {
    QWidget* w = e.widget;
    if (!w) return;
    const int width = std::max(info.width, 1), height = std::max(info.height, 1);
    if (e.topLevel) {
        if (info.x != CW_USEDEFAULT && info.y != CW_USEDEFAULT) w->move(info.x, info.y);
        if (e.kind == WIN_KIND_DIALOG)
            w->setFixedSize(width, height);
        else
            w->resize(width, height);
    } else {
        w->setGeometry(info.x, info.y, width, height);
    }
}

void DropTray(Entry& e) {
    if (e.tray) {
        e.tray->hide();
        e.tray->deleteLater();
    }
    e.tray = nullptr;
}

void ShowTray(HWND hwnd, Entry& e, const WinWindowInfo& info) {
    if (!e.tray) {
        e.tray = new QSystemTrayIcon(IconOf(info.icon));
        e.tray->setToolTip(FromBytes(info.text));
        QMenu* menu = WinQtSystemMenu(hwnd);
        if (menu) e.tray->setContextMenu(menu);
        QObject::connect(e.tray, &QSystemTrayIcon::activated,
                         [hwnd](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) {
                                 // A click on the icon opens its menu, as on the desktop
                                 // of old; a double click asks to open the window.
                                 PopUpSystemMenu(hwnd, QCursor::pos());
                             } else if (reason == QSystemTrayIcon::DoubleClick) {
                                 if (Entry* entry = Find(hwnd)) entry->restoreAsked = false;
                                 WinInputRestore(hwnd);
                                 Fed();
                             }
                         });
    }
    e.tray->show();
}

void SyncShow(HWND hwnd, Entry& e, const WinWindowInfo& info) {
    QWidget* w = e.widget;
    if (!w) return;
    gQt.applying = true;
    if (!e.topLevel) {
        w->setVisible(info.visible);
    } else if (!e.ready) {
        // a dialog still being built
    } else if (!info.visible) {
        DropTray(e);
        w->hide();
    } else if (info.minimised) {
        if (HasSystemMenu(info) && QSystemTrayIcon::isSystemTrayAvailable()) {
            w->hide();
            ShowTray(hwnd, e, info);
        } else {
            DropTray(e);
            w->showMinimized();
            if (e.restoreAsked) {
                // The program kept it an icon: what is left to a person is its menu.
                e.restoreAsked = false;
                PopUpSystemMenu(hwnd, QCursor::pos());
            }
        }
    } else {
        DropTray(e);
        e.restoreAsked = false;
        if (w->isMinimized())
            w->showNormal();
        else
            w->show();
        if (e.kind == WIN_KIND_DIALOG) {
            w->raise();
            w->activateWindow();
        }
    }
    gQt.applying = false;
}

void SyncEnable(Entry& e, const WinWindowInfo& info) {
    // A disabled owner keeps its look: the modal window above it takes the input.
    if (!e.topLevel && e.widget) e.widget->setEnabled(info.enabled);
}

void SyncAll(HWND hwnd, Entry& e, unsigned what) {
    WinWindowInfo info;
    if (!WinGetWindowInfo(hwnd, &info)) return;
    if (what & WIN_CHANGE_MOVE) SyncGeometry(e, info);
    if (what & WIN_CHANGE_TEXT) SyncText(e, info);
    if (what & WIN_CHANGE_ENABLE) SyncEnable(e, info);
    if (what & WIN_CHANGE_STYLE) SyncStyle(e, info);
    if (what & WIN_CHANGE_LIMIT) SyncLimit(e, info);
    if (what & WIN_CHANGE_ICON) SyncIcon(e, info);
    if ((what & WIN_CHANGE_PAINT) && e.widget) e.widget->update();
    if ((what & WIN_CHANGE_MENU) && e.tray && !e.tray->contextMenu())
        e.tray->setContextMenu(WinQtSystemMenu(hwnd));
    if (what & WIN_CHANGE_SHOW) SyncShow(hwnd, e, info);
    if ((what & WIN_CHANGE_FOCUS) && e.widget) {
        gQt.applying = true;
        if (e.topLevel) {
            e.widget->activateWindow();
        } else {
            e.widget->setFocus(Qt::OtherFocusReason);
            // A field that gets the focus this way has its text selected, ready to retype.
            if (auto* edit = qobject_cast<QLineEdit*>(e.widget.data())) edit->selectAll();
        }
        gQt.applying = false;
    }
}

void FillMenu(HWND hwnd, QMenu* menu) {
    WinWindowInfo info;
    menu->clear();
    if (!WinGetWindowInfo(hwnd, &info) || !info.systemMenu) return;
    const int count = GetMenuItemCount(info.systemMenu);
    for (int i = 0; i < count; ++i) {
        UINT id = 0, flags = 0;
        char text[256] = {};
        if (!WinGetMenuItem(info.systemMenu, i, &id, &flags, text, sizeof text)) continue;
        if (flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(FromBytes(text));
        action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)) && info.enabled);
        if (flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        QObject::connect(action, &QAction::triggered, [hwnd, id] {
            WinInputMenu(hwnd, id);
            Fed();
        });
    }
}

void PopUpSystemMenu(HWND hwnd, QPoint at) {
    if (QMenu* menu = WinQtSystemMenu(hwnd)) menu->popup(at);
}

QWidget* MakeControl(HWND hwnd, const WinWindowInfo& info, QWidget* parent) {
    const DWORD type = info.style & 0x0F;
    QWidget* w = nullptr;
    switch (info.kind) {
        case WIN_KIND_STATIC: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            if (type == SS_ICON) {
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            } else {
                label->setWordWrap(type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE);
                const Qt::Alignment across = type == SS_CENTER  ? Qt::AlignHCenter
                                             : type == SS_RIGHT ? Qt::AlignRight
                                                                : Qt::AlignLeft;
                label->setAlignment(across | Qt::AlignTop);
            }
            w = label;
            break;
        }
        case WIN_KIND_EDIT: {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(info.style & WS_BORDER);
            const DWORD align = info.style & 0x03;
            edit->setAlignment(align == ES_CENTER  ? Qt::AlignHCenter
                               : align == ES_RIGHT ? Qt::AlignRight
                                                   : Qt::AlignLeft);
            if (info.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
            edit->setReadOnly(info.style & ES_READONLY);
            QObject::connect(edit, &QLineEdit::textEdited, [hwnd, edit](const QString& typed) {
                WinInputText(hwnd, typed.toUtf8().constData());
                // The core keeps the text as the field's styles make it (capitals).
                char kept[1024] = {};
                GetWindowText(hwnd, kept, sizeof kept);
                const QString shown = FromBytes(kept);
                if (shown != typed) {
                    const int cursor = edit->cursorPosition();
                    edit->setText(shown);
                    edit->setCursorPosition(std::min<int>(cursor, int(shown.size())));
                }
                Fed();
            });
            w = edit;
            break;
        }
        case WIN_KIND_BUTTON: {
            auto* button = new PushButton(parent);
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, [hwnd] {
                WinInputClick(hwnd);
                Fed();
            });
            w = button;
            break;
        }
        default:
            w = new PaintedControl(hwnd, parent, info.style & WS_BORDER);
            break;
    }
    if (info.kind == WIN_KIND_EDIT || info.kind == WIN_KIND_BUTTON) {
        // Tab goes only to tab stops; any control takes the focus when clicked.
        w->setFocusPolicy((info.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        w->installEventFilter(new FocusWatch(hwnd, w));
    }
    return w;
}

// Statics whose text marks a key lead to the next control that takes the focus.
void SetBuddies(HWND dialog) {
    HWND children[256];
    const int count = std::min(WinGetChildren(dialog, children, 256), 256);
    for (int i = 0; i < count; ++i) {
        Entry* e = Find(children[i]);
        auto* label = e ? qobject_cast<QLabel*>(e->widget.data()) : nullptr;
        WinWindowInfo info;
        if (!label || !WinGetWindowInfo(children[i], &info)) continue;
        // Only a text that marks a key leads anywhere ("&&" is a plain "&").
        const QString text = FromBytes(info.text);
        if ((info.style & SS_NOPREFIX) ||
            !text.contains(QRegularExpression(QStringLiteral("&[^&]"))))
            continue;
        for (int j = i + 1; j < count && !label->buddy(); ++j) {
            Entry* next = Find(children[j]);
            if (next && next->widget && next->widget->focusPolicy() != Qt::NoFocus)
                label->setBuddy(next->widget);
        }
        SyncText(*e, info);
    }
}

// ---- The driver's operations -------------------------------------------------------

DWORD NowMs() {
    return DWORD(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gQt.start).count());
}

BOOL HeldOff() {
    // Served from the first question on, so that only the program that asks
    // (the blanker) takes the name on the bus.
    WinScreenSaverServiceStart();
    if (WinScreenSaverInhibitions() > 0) return TRUE;
    int pids[64];
    const int started = std::min(WinStartedProcessIds(pids, 64), 64);
    return X11ActiveWindowFullScreen(pids, size_t(std::max(started, 0))) ? TRUE : FALSE;
}

bool Start() {
    if (gQt.running) return true;
    if (!QApplication::instance()) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // Qt ends the program when it finds no display; ask first.
        const bool canShow = (platform && *platform) || (wayland && *wayland) ||
                             (display && *display && X11DisplayOpens(nullptr));
        if (!canShow) return false;
        // The program's own name names its windows for the desktop (WM_CLASS).
        static int argc = 1;
        static char* argv[] = {program_invocation_short_name, nullptr};
        gQt.app = new QApplication(argc, argv);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return false; // a program's own non-widget application object
    }
    QApplication::setQuitOnLastWindowClosed(false);
    gQt.start = Clock::now();
    gQt.running = true;
    gQt.trayThere = QSystemTrayIcon::isSystemTrayAvailable();
    const int wakeFd = WinWakeFd();
    if (wakeFd >= 0) {
        gQt.wake = new QSocketNotifier(wakeFd, QSocketNotifier::Read);
        QObject::connect(gQt.wake, &QSocketNotifier::activated, [] {
            WinWakeDrain();
            Fed();
        });
    }
    WinSetHeldOffQuery(HeldOff);
    return true;
}

void Stop() {
    if (!gQt.running) return;
    WinSetHeldOffQuery(nullptr);
    WinScreenSaverServiceStop();
    X11FullScreenClose();
    for (auto& [hwnd, box] : gQt.boxes)
        if (box) {
            box->disconnect();
            delete box.data();
        }
    for (auto& [hwnd, e] : gQt.windows) {
        if (e.tray) delete e.tray.data();
        if (e.menu) delete e.menu.data();
    }
    for (auto& [hwnd, e] : gQt.windows)
        if (e.topLevel && e.widget) delete e.widget.data();
    for (auto& [fd, notifier] : gQt.watched)
        delete notifier;
    delete gQt.wake;
    if (gQt.cursorOverridden) QApplication::restoreOverrideCursor();
    QApplication* app = gQt.app;
    gQt = QtState{};
    gQt.app = app;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

DWORD ClockMs() { return NowMs(); }

// The descriptors of other programs' messages, watched while waiting.
void WatchFds() {
    int fds[64];
    const int count = std::min(WinWatchFds(fds, 64), 64);
    std::map<int, QSocketNotifier*> kept;
    for (int i = 0; i < count; ++i) {
        auto it = gQt.watched.find(fds[i]);
        QSocketNotifier* n = nullptr;
        if (it != gQt.watched.end()) {
            n = it->second;
            gQt.watched.erase(it);
        } else {
            n = new QSocketNotifier(fds[i], QSocketNotifier::Read);
            QObject::connect(n, &QSocketNotifier::activated, [] {
                // Servicing may close descriptors: none is watched until the next wait.
                for (auto& [fd, other] : gQt.watched)
                    other->setEnabled(false);
                WinServiceFds();
                Fed();
            });
        }
        n->setEnabled(true);
        kept[fds[i]] = n;
    }
    for (auto& [fd, gone] : gQt.watched)
        delete gone;
    gQt.watched = std::move(kept);
}

// A tray host that comes or goes while the program runs: minimised windows
// move into the tray or out of it.
void FollowTray() {
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    if (tray == gQt.trayThere) return;
    gQt.trayThere = tray;
    for (auto& [hwnd, e] : gQt.windows) {
        WinWindowInfo info;
        if (e.topLevel && WinGetWindowInfo(hwnd, &info) && info.visible && info.minimised)
            SyncShow(hwnd, e, info);
    }
}

void Wait(bool hasDeadline, DWORD deadline, int) {
    WatchFds();
    FollowTray();
    gQt.fed = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (gQt.fed) return;
    int remaining = -1;
    if (hasDeadline) {
        const int32_t left = int32_t(deadline - NowMs());
        if (left <= 0) return;
        remaining = left;
    }
    QEventLoop loop;
    QTimer timer;
    if (remaining >= 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(remaining);
    }
    QEventLoop* outer = gQt.loop;
    gQt.loop = &loop;
    loop.exec();
    gQt.loop = outer;
}

void ScreenSize(int* width, int* height) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    *width = r.width();
    *height = r.height();
}

void DialogBaseUnits(const char* fontName, int pointSize, int* baseX, int* baseY) {
    BaseUnits(DialogFont(fontName, pointSize), baseX, baseY);
}

void WindowCreated(HWND hwnd) {
    WinWindowInfo info;
    if (!WinGetWindowInfo(hwnd, &info) || info.kind == WIN_KIND_MESSAGEBOX) return;
    Entry e;
    e.kind = info.kind;
    e.topLevel = info.parent == 0;
    QWidget* w = nullptr;
    if (e.topLevel) {
        Qt::WindowFlags flags = info.kind == WIN_KIND_DIALOG ? Qt::Dialog : Qt::Window;
        if ((info.style & WS_POPUP) && !(info.style & WS_CAPTION) && info.kind != WIN_KIND_DIALOG)
            flags = Qt::Window | Qt::FramelessWindowHint;
        if (info.kind == WIN_KIND_DIALOG) {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (info.style & WS_SYSMENU) flags |= Qt::WindowCloseButtonHint;
        }
        auto* top = new TopWindow(hwnd, flags);
        if (info.kind == WIN_KIND_DIALOG) {
            top->setFont(DialogFont(info.fontName, info.fontSize));
            // Modality is the core's: Qt's own hands the focus around with round trips.
            e.ready = false;
        }
        w = top;
    } else {
        QWidget* parent = ParentWidget(info.parent);
        if (!parent) return;
        w = MakeControl(hwnd, info, parent);
    }
    e.widget = w;
    Entry& kept = gQt.windows[hwnd] = e;
    gQt.applying = true;
    SyncGeometry(kept, info);
    SyncText(kept, info);
    SyncStyle(kept, info);
    SyncLimit(kept, info);
    SyncIcon(kept, info);
    SyncEnable(kept, info);
    gQt.applying = false;
    SyncShow(hwnd, kept, info);
}

void WindowDestroyed(HWND hwnd) {
    auto it = gQt.windows.find(hwnd);
    if (it == gQt.windows.end()) return;
    Entry e = it->second;
    gQt.windows.erase(it);
    DropTray(e);
    if (e.menu) e.menu->deleteLater();
    if (e.widget) {
        // Children go with their parent; the parent may already be gone.
        e.widget->hide();
        delete e.widget.data();
    }
}

void WindowChanged(HWND hwnd, unsigned what) {
    if (Entry* e = Find(hwnd)) SyncAll(hwnd, *e, what);
}

void DialogReady(HWND dialog) {
    Entry* e = Find(dialog);
    if (!e) return;
    e->ready = true;
    // The template's font is known once the dialog is made; the controls take it from here.
    WinWindowInfo made;
    if (e->widget && WinGetWindowInfo(dialog, &made))
        e->widget->setFont(DialogFont(made.fontName, made.fontSize));
    SetBuddies(dialog);
    // Icons of statics are chosen after the control is made.
    HWND children[256];
    const int count = std::min(WinGetChildren(dialog, children, 256), 256);
    for (int i = 0; i < count; ++i) {
        WinWindowInfo child;
        if (Entry* c = Find(children[i]); c && WinGetWindowInfo(children[i], &child))
            SyncIcon(*c, child);
    }
    WinWindowInfo info;
    if (WinGetWindowInfo(dialog, &info)) SyncShow(dialog, *e, info);
    // The focus the core chose (the first tab stop) is shown too.
    if (HWND focus = GetFocus(); focus && Find(focus))
        SyncAll(focus, *Find(focus), WIN_CHANGE_FOCUS);
}

void DialogEnded(HWND dialog, int) {
    Entry* e = Find(dialog);
    if (e && e->widget) {
        gQt.applying = true;
        e->widget->hide();
        gQt.applying = false;
    }
}

int AnswerOf(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return 0;
    }
}

void MessageBoxShown(HWND box) {
    WinMessageBoxInfo mb;
    if (!WinGetMessageBoxInfo(box, &mb)) return;
    using SB = QMessageBox::StandardButton;
    std::vector<SB> buttons;
    SB escape = QMessageBox::NoButton;
    switch (mb.type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {SB::Ok, SB::Cancel}, escape = SB::Cancel;
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {SB::Abort, SB::Retry, SB::Ignore};
            break;
        case MB_YESNOCANCEL:
            buttons = {SB::Yes, SB::No, SB::Cancel}, escape = SB::Cancel;
            break;
        case MB_YESNO:
            buttons = {SB::Yes, SB::No}, escape = SB::No;
            break;
        case MB_RETRYCANCEL:
            buttons = {SB::Retry, SB::Cancel}, escape = SB::Cancel;
            break;
        default:
            buttons = {SB::Ok}, escape = SB::Ok;
            break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (mb.type & MB_ICONMASK) {
        case MB_ICONHAND:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONEXCLAMATION:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONASTERISK:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    Entry* owner = Find(mb.owner);
    QWidget* parent =
        owner && owner->widget && owner->widget->isVisible() && !owner->widget->isMinimized()
            ? owner->widget.data()
            : nullptr;
    auto* m = new QMessageBox(parent);
    m->setWindowTitle(FromBytes(mb.caption));
    m->setTextFormat(Qt::PlainText);
    m->setText(FromBytes(mb.text));
    m->setIcon(icon);
    for (SB b : buttons)
        m->addButton(b);
    const size_t chosen = (mb.type & MB_DEFBUTTON3) ? 2 : (mb.type & MB_DEFBUTTON2) ? 1 : 0;
    m->setDefaultButton(buttons[std::min(chosen, buttons.size() - 1)]);
    if (escape != QMessageBox::NoButton) m->setEscapeButton(escape);
    // Modal through the core, which refuses input to the disabled owner; Qt's own
    // modality hands the focus around with round trips that can stall under some
    // window managers.
    m->setWindowModality(Qt::NonModal);
    QObject::connect(m, &QMessageBox::finished, [box, m, escape] {
        QAbstractButton* clicked = m->clickedButton();
        int answer = clicked ? AnswerOf(m->standardButton(clicked)) : 0;
        if (answer == 0) answer = AnswerOf(escape);
        if (answer == 0) return; // a box without a way out by closing stays
        WinInputAnswer(box, answer);
        Fed();
    });
    gQt.boxes[box] = m;
    gQt.boxOrder.push_back(box);
    m->show(); // not open(): that would make it modal to its parent window only
}

void MessageBoxGone(HWND box, int) {
    auto it = gQt.boxes.find(box);
    if (it != gQt.boxes.end()) {
        if (QMessageBox* m = it->second) {
            m->disconnect();
            m->hide();
            m->deleteLater();
        }
        gQt.boxes.erase(it);
    }
    std::erase(gQt.boxOrder, box);
}

void Beep(UINT) { QApplication::beep(); }

void SetCursorShape(HCURSOR cursor) {
    if (gQt.cursorOverridden) QApplication::restoreOverrideCursor();
    gQt.cursorOverridden = false;
    if (cursor == LoadCursor(0, IDC_WAIT)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        gQt.cursorOverridden = true;
    } else if (cursor == 0) {
        QApplication::setOverrideCursor(Qt::BlankCursor);
        gQt.cursorOverridden = true;
    }
}

const WinDriver kWinQtDriver = {
    .name = "qt",
    .start = Start,
    .stop = Stop,
    .clock = ClockMs,
    .wait = Wait,
    .screenSize = ScreenSize,
    .dialogBaseUnits = DialogBaseUnits,
    .windowCreated = WindowCreated,
    .windowDestroyed = WindowDestroyed,
    .windowChanged = WindowChanged,
    .dialogReady = DialogReady,
    .dialogEnded = DialogEnded,
    .messageBoxShown = MessageBoxShown,
    .messageBoxGone = MessageBoxGone,
    .beep = Beep,
    .cursor = SetCursorShape,
    .timerSet = nullptr,
    .timerKilled = nullptr,
    .programStarted = nullptr,
    .note = nullptr,
};

} // namespace

const WinDriver* WinQtDriverTable() { return &kWinQtDriver; }

QWidget* WinQtWidget(HWND hwnd) {
    Entry* e = Find(hwnd);
    return e ? e->widget.data() : nullptr;
}

QMessageBox* WinQtMessageBox(HWND box) {
    auto it = gQt.boxes.find(box);
    return it == gQt.boxes.end() ? nullptr : it->second.data();
}

QMessageBox* WinQtTopMessageBox() {
    return gQt.boxOrder.empty() ? nullptr : WinQtMessageBox(gQt.boxOrder.back());
}

QMenu* WinQtSystemMenu(HWND hwnd) {
    Entry* e = Find(hwnd);
    WinWindowInfo info;
    if (!e || !WinGetWindowInfo(hwnd, &info) || !info.systemMenu) return nullptr;
    if (!e->menu) {
        e->menu = new QMenu;
        QMenu* menu = e->menu;
        // Filled each time it opens, so it shows the items the program has now.
        QObject::connect(menu, &QMenu::aboutToShow, [hwnd, menu] { FillMenu(hwnd, menu); });
    }
    FillMenu(hwnd, e->menu);
    return e->menu;
}

QSystemTrayIcon* WinQtTrayIcon(HWND hwnd) {
    Entry* e = Find(hwnd);
    return e ? e->tray.data() : nullptr;
}

void WinQtBaseUnits(const char* fontName, int pointSize, int* baseX, int* baseY) {
    DialogBaseUnits(fontName, pointSize, baseX, baseY);
}
