// The smallest Qt Widgets program with a tray icon and a menu: the peer that
// IdleReel's idle cost is measured beside (bench/idlereel_bench.sh). It wakes
// once a second, as IdleReel's timer does, and does nothing else.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    QSystemTrayIcon tray{QIcon(picture)};
    QMenu menu;
    menu.addAction("Close", &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(1000);
    return app.exec();
}
