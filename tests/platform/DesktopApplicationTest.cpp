// The idle-timer switch against a private D-Bus daemon with a scripted screen-saver service.
#include "platform/application/DesktopApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace orbiscribe {
namespace {

// Answers Inhibit with a cookie and records every call; runs on a thread of its own, so that
// the blocking call of the switch is answered.
class FakeScreenSaver final : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        std::lock_guard guard(mutex_);
        if (message.member() == QLatin1String("Inhibit")) {
            calls_.push_back("Inhibit " + message.arguments().value(0).toString().toStdString());
            connection.send(message.createReply(QVariant::fromValue(42u)));
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit")) {
            calls_.push_back("UnInhibit " + std::to_string(message.arguments().value(0).toUInt()));
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString &) const override { return {}; }

    std::vector<std::string> calls() const
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "orbiscribe_platform_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

TEST(DesktopApplication, HoldsAScreenSaverInhibitorWhileTheIdleTimerIsDisabled)
{
    application();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead())
        GTEST_SKIP() << "dbus-daemon is not available";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

    QThread serviceThread;
    serviceThread.start();
    FakeScreenSaver service;
    service.moveToThread(&serviceThread);
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address, QStringLiteral("fake-saver"));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(serviceBus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                 &service));
    {
        DesktopApplication app(address.toStdString());
        app.setIdleTimerDisabled(true);
        EXPECT_TRUE(app.isIdleTimerDisabled());
        EXPECT_TRUE(app.holdsInhibitor());
        app.setIdleTimerDisabled(true); // already held: no second inhibitor
        app.setIdleTimerDisabled(false);
        EXPECT_FALSE(app.holdsInhibitor());
        app.setIdleTimerDisabled(true); // released when the program object goes
    }
    EXPECT_EQ(service.calls(), (std::vector<std::string>{"Inhibit Orbiscribe", "UnInhibit 42",
                                                          "Inhibit Orbiscribe", "UnInhibit 42"}));

    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-saver"));
    serviceThread.quit();
    serviceThread.wait();
    daemon.kill();
    daemon.waitForFinished();
}

TEST(DesktopApplication, WithoutABusKeepsOnlyTheFlag)
{
    application();
    DesktopApplication app("unix:path=/nonexistent/orbiscribe-no-bus");
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_FALSE(app.holdsInhibitor());
    app.setIdleTimerDisabled(false);
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

} // namespace
} // namespace orbiscribe
