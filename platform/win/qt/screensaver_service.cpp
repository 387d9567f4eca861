#include "platform/win/qt/screensaver_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>

#include <cstdint>
#include <vector>

namespace {

const char* const kServiceName = "org.freedesktop.ScreenSaver";
const char* const kInterface = "org.freedesktop.ScreenSaver";
// Programs use either path; both are the same object.
const char* const kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

struct Inhibition {
    uint32_t cookie = 0;
    QString owner; // the caller's unique bus name
};

class ScreenSaverObject : public QDBusVirtualObject {
  public:
    std::vector<Inhibition> held;
    uint32_t nextCookie = 1;
    QDBusServiceWatcher* watcher = nullptr;

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\">"
                              "<method name=\"Inhibit\">"
                              "<arg name=\"application_name\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"reason_for_inhibit\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"cookie\" type=\"u\" direction=\"out\"/>"
                              "</method>"
                              "<method name=\"UnInhibit\">"
                              "<arg name=\"cookie\" type=\"u\" direction=\"in\"/>"
                              "</method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        if (!message.interface().isEmpty() && message.interface() != kInterface) return false;
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Inhibit") && message.signature() == "ss") {
            const uint32_t cookie = NewCookie();
            held.push_back({cookie, message.service()});
            if (watcher) watcher->addWatchedService(message.service());
            connection.send(message.createReply(QVariant::fromValue(cookie)));
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit") && message.signature() == "u") {
            const uint32_t cookie = args.at(0).toUInt();
            std::erase_if(held, [&](const Inhibition& i) { return i.cookie == cookie; });
            ForgetUnused(message.service());
            connection.send(message.createReply());
            return true;
        }
        return false; // QtDBus answers an unknown method with an error
    }

    void CallerLeft(const QString& name) {
        std::erase_if(held, [&](const Inhibition& i) { return i.owner == name; });
        ForgetUnused(name);
    }

  private:
    // Cookies are never 0 and not reused while held, even after the count wraps.
    uint32_t NewCookie() {
        for (;;) {
            const uint32_t cookie = nextCookie++;
            if (cookie == 0) continue;
            bool taken = false;
            for (const Inhibition& i : held)
                taken = taken || i.cookie == cookie;
            if (!taken) return cookie;
        }
    }

    void ForgetUnused(const QString& name) {
        for (const Inhibition& i : held)
            if (i.owner == name) return;
        if (watcher) watcher->removeWatchedService(name);
    }
};

struct ServiceState {
    ScreenSaverObject* object = nullptr;
    QDBusServiceWatcher* watcher = nullptr;
    bool started = false;
    bool connected = false;
};

ServiceState gService;

} // namespace

bool WinScreenSaverServiceStart() {
    ServiceState& s = gService;
    if (s.started) return s.connected;
    s.started = true;
    if (!QCoreApplication::instance()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    s.object = new ScreenSaverObject;
    s.watcher = new QDBusServiceWatcher;
    s.watcher->setConnection(bus);
    s.watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    s.object->watcher = s.watcher;
    ScreenSaverObject* object = s.object;
    QObject::connect(s.watcher, &QDBusServiceWatcher::serviceUnregistered, s.object,
                     [object](const QString& name) { object->CallerLeft(name); });
    for (const char* path : kPaths)
        bus.registerVirtualObject(QString::fromLatin1(path), s.object, QDBusConnection::SingleNode);
    bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                     QDBusConnectionInterface::QueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
    s.connected = true;
    return true;
}

void WinScreenSaverServiceStop() {
    ServiceState& s = gService;
    if (s.connected) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QString::fromLatin1(kServiceName));
        for (const char* path : kPaths)
            bus.unregisterObject(QString::fromLatin1(path));
        delete s.watcher;
        delete s.object;
    }
    s = ServiceState{};
}

bool WinScreenSaverServiceOwnsName() {
    if (!gService.connected) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.interface()->serviceOwner(QString::fromLatin1(kServiceName)).value() ==
           bus.baseService();
}

size_t WinScreenSaverInhibitions() { return gService.object ? gService.object->held.size() : 0; }
