// The screen saver service on a private session bus (the test runs under
// dbus-run-session): inhibitions from a second connection are held until
// released or until that connection leaves the bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win/driver.h"
#include "platform/win/qt/screensaver_service.h"

namespace {

const char* const kName = "org.freedesktop.ScreenSaver";

// The service answers from this thread's event processing, so calls from
// the same process are made asynchronously and waited for here.
template <typename Done> bool Until(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// One application object for the process, a widgets one so that the qt
// driver can use it too.
std::string gRuntime;

void RemoveRuntime() {
    std::string command = "rm -rf '" + gRuntime + "'";
    if (!gRuntime.empty() && std::system(command.c_str()) != 0) std::perror("rm");
}

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    char pattern[] = "/tmp/kino_winbus_XXXXXX";
    if (mkdtemp(pattern)) {
        gRuntime = pattern;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
        std::atexit(RemoveRuntime);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KINO_WIN_DRIVER", "qt", 1);
    static int argc = 1;
    static char name[] = "screensaver_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class ScreenSaver : public testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
        ASSERT_TRUE(WinScreenSaverServiceStart());
        ASSERT_TRUE(Until([] { return WinScreenSaverServiceOwnsName(); }));
    }
    void TearDown() override { WinScreenSaverServiceStop(); }
};

// A program of its own on the bus: a connection with its own unique name.
struct Caller {
    QString name;
    explicit Caller(const char* connectionName) : name(connectionName) {}
    ~Caller() { Leave(); }
    QDBusConnection Bus() const {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    }
    // Answers the cookie, or 0 when the call failed.
    uint32_t Inhibit(const char* path = "/org/freedesktop/ScreenSaver") {
        QDBusMessage call = QDBusMessage::createMethodCall(kName, path, kName, "Inhibit");
        call << QString("film player") << QString("playing a film");
        QDBusPendingReply<uint> reply = Bus().asyncCall(call);
        if (!Until([&] { return reply.isFinished(); }) || reply.isError()) return 0;
        return reply.value();
    }
    bool UnInhibit(uint32_t cookie) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kName, "/ScreenSaver", kName, "UnInhibit");
        call << cookie;
        QDBusPendingReply<> reply = Bus().asyncCall(call);
        return Until([&] { return reply.isFinished(); }) && !reply.isError();
    }
    void Leave() { QDBusConnection::disconnectFromBus(name); }
};

TEST_F(ScreenSaver, AnInhibitionLastsUntilItsCookieIsReleased) {
    EXPECT_EQ(WinScreenSaverInhibitions(), 0u);
    Caller caller("film");
    const uint32_t first = caller.Inhibit();
    const uint32_t second = caller.Inhibit("/ScreenSaver");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(WinScreenSaverInhibitions(), 2u);

    EXPECT_TRUE(caller.UnInhibit(first));
    EXPECT_EQ(WinScreenSaverInhibitions(), 1u);
    EXPECT_TRUE(caller.UnInhibit(first)) << "a cookie released twice";
    EXPECT_TRUE(caller.UnInhibit(12345)) << "a cookie never given";
    EXPECT_EQ(WinScreenSaverInhibitions(), 1u);
    EXPECT_TRUE(caller.UnInhibit(second));
    EXPECT_EQ(WinScreenSaverInhibitions(), 0u);
}

TEST_F(ScreenSaver, ACallerThatLeavesTheBusTakesItsInhibitionsAlong) {
    Caller stays("stays");
    ASSERT_NE(stays.Inhibit(), 0u);
    {
        Caller leaves("leaves");
        ASSERT_NE(leaves.Inhibit(), 0u);
        ASSERT_NE(leaves.Inhibit(), 0u);
        EXPECT_EQ(WinScreenSaverInhibitions(), 3u);
    }
    EXPECT_TRUE(Until([] { return WinScreenSaverInhibitions() == 1u; }))
        << WinScreenSaverInhibitions();
}

TEST_F(ScreenSaver, UnknownCallsAreRefused) {
    Caller caller("other");
    QDBusMessage call =
        QDBusMessage::createMethodCall(kName, "/org/freedesktop/ScreenSaver", kName, "Lock");
    QDBusPendingReply<> reply = caller.Bus().asyncCall(call);
    ASSERT_TRUE(Until([&] { return reply.isFinished(); }));
    EXPECT_TRUE(reply.isError());
    QDBusMessage wrongArgs =
        QDBusMessage::createMethodCall(kName, "/ScreenSaver", kName, "Inhibit");
    wrongArgs << 5u;
    QDBusPendingReply<uint> refused = caller.Bus().asyncCall(wrongArgs);
    ASSERT_TRUE(Until([&] { return refused.isFinished(); }));
    EXPECT_TRUE(refused.isError());
    EXPECT_EQ(WinScreenSaverInhibitions(), 0u);
}

TEST_F(ScreenSaver, ANameOwnedElsewhereIsQueuedForAndTakenWhenFree) {
    WinScreenSaverServiceStop();
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "owner");
    ASSERT_TRUE(other.registerService(kName));
    ASSERT_TRUE(WinScreenSaverServiceStart());
    EXPECT_FALSE(WinScreenSaverServiceOwnsName());
    other.unregisterService(kName);
    EXPECT_TRUE(Until([] { return WinScreenSaverServiceOwnsName(); }));
    QDBusConnection::disconnectFromBus("owner");
}

// Through the window system: the qt driver answers "held off" from the
// service, which it starts at the first question.
TEST(ScreenSaverHeldOff, AnInhibitionHoldsScreenSavingOffUntilItsCallerLeaves) {
    EnsureApplication();
    static char name[] = "screensaver_test";
    static char* argv[] = {name, nullptr};
    ASSERT_NE(WinStartup(1, argv, "HeldOffTest"), 0);
    ASSERT_STREQ(WinCurrentDriver()->name, "qt");

    EXPECT_FALSE(WinScreenSaveHeldOff());
    ASSERT_TRUE(Until([] { return WinScreenSaverServiceOwnsName(); }));
    {
        Caller film("film");
        ASSERT_NE(film.Inhibit(), 0u);
        EXPECT_TRUE(WinScreenSaveHeldOff());
    }
    EXPECT_TRUE(Until([] { return !WinScreenSaveHeldOff(); })) << "the caller left the bus";
    WinShutdown();
    EXPECT_FALSE(WinScreenSaverServiceOwnsName()) << "the name goes with the window system";
}

} // namespace
