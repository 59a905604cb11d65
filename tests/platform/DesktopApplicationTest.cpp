// The idle-timer switch against a private D-Bus daemon with a scripted screen-saver service.
#include "platform/application/DesktopApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

// Answers Inhibit with a cookie, at once or when the test says so, and records every call; runs
// on a thread of its own, so that it answers whatever the program's thread is doing.
class FakeScreenSaver final : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        std::lock_guard guard(mutex_);
        if (message.member() == QLatin1String("Inhibit")) {
            calls_.push_back("Inhibit " + message.arguments().value(0).toString().toStdString());
            if (holdingAnswers_)
                held_.push_back(message);
            else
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

    /// Inhibit calls wait for answerHeld from now on.
    void holdAnswers()
    {
        std::lock_guard guard(mutex_);
        holdingAnswers_ = true;
    }

    /// Answers the Inhibit calls held so far, each with the cookie.
    void answerHeld(const QDBusConnection &connection, std::uint32_t cookie)
    {
        std::lock_guard guard(mutex_);
        for (const QDBusMessage &message : held_)
            connection.send(message.createReply(QVariant::fromValue(cookie)));
        held_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    bool holdingAnswers_ = false;
    std::vector<QDBusMessage> held_;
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

// A private session bus with the fake screen saver on it, for as long as this lives.
struct FakeDesktop
{
    FakeDesktop()
    {
        application();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead())
            return;
        started = true;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        serviceThread.start();
        service.moveToThread(&serviceThread);
        serviceBus = QDBusConnection::connectToBus(address, QStringLiteral("fake-saver"));
        registered = serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
                     serviceBus.registerVirtualObject(
                         QStringLiteral("/org/freedesktop/ScreenSaver"), &service);
    }
    ~FakeDesktop()
    {
        if (!started)
            return;
        serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-saver"));
        serviceThread.quit();
        serviceThread.wait();
        daemon.kill();
        daemon.waitForFinished();
    }
    FakeDesktop(const FakeDesktop &) = delete;
    FakeDesktop &operator=(const FakeDesktop &) = delete;

    QProcess daemon;
    bool started = false;
    bool registered = false;
    QString address;
    QThread serviceThread;
    FakeScreenSaver service;
    QDBusConnection serviceBus{QString()};
};

// Turns the event loop, which brings the desktop's answers, until `done`; false after a bound
// that only turns a hang into a failure: the calls cross a bus daemon and two threads, which a
// sanitizer build on busy cores makes take seconds.
[[nodiscard]] bool turnUntil(const std::function<bool()> &done)
{
    QDeadlineTimer guard(60000);
    while (!done()) {
        if (guard.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

TEST(DesktopApplication, HoldsAScreenSaverInhibitorWhileTheIdleTimerIsDisabled)
{
    FakeDesktop desktop;
    if (!desktop.started)
        GTEST_SKIP() << "dbus-daemon is not available";
    ASSERT_TRUE(desktop.registered);
    {
        DesktopApplication app(desktop.address.toStdString());
        app.setIdleTimerDisabled(true);
        EXPECT_TRUE(app.isIdleTimerDisabled());
        ASSERT_TRUE(turnUntil([&] { return app.holdsInhibitor(); }));
        app.setIdleTimerDisabled(true); // already held: no second inhibitor
        app.setIdleTimerDisabled(false);
        EXPECT_FALSE(app.holdsInhibitor());
        app.setIdleTimerDisabled(true);
        ASSERT_TRUE(turnUntil([&] { return app.holdsInhibitor(); }));
        // released when the program object goes
    }
    const std::vector<std::string> expected{"Inhibit Orbiscribe", "UnInhibit 42",
                                            "Inhibit Orbiscribe", "UnInhibit 42"};
    EXPECT_TRUE(turnUntil([&] { return desktop.service.calls().size() >= expected.size(); }));
    EXPECT_EQ(desktop.service.calls(), expected);
}

// The desktop may answer an Inhibit long after it was asked (a busy session, a slow service):
// the inhibitor it then grants is kept only while the idle timer is still disabled, and given
// back at once otherwise, also once the program object has gone. Never is a second one asked
// while the first is unanswered.
TEST(DesktopApplication, KeepsAnInhibitorGrantedLateOnlyWhileTheIdleTimerIsDisabled)
{
    enum class Meanwhile { nothing, enabledAgain, enabledAndDisabledAgain, programObjectGone };
    const struct
    {
        Meanwhile meanwhile;
        const char *name;
    } cases[] = {
        {Meanwhile::nothing, "still disabled when the answer comes"},
        {Meanwhile::enabledAgain, "enabled again before the answer"},
        {Meanwhile::enabledAndDisabledAgain, "enabled and disabled again before the answer"},
        {Meanwhile::programObjectGone, "the program object gone before the answer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        if (!desktop.started)
            GTEST_SKIP() << "dbus-daemon is not available";
        ASSERT_TRUE(desktop.registered);
        desktop.service.holdAnswers();
        auto app = std::make_unique<DesktopApplication>(desktop.address.toStdString());
        app->setIdleTimerDisabled(true);
        ASSERT_TRUE(turnUntil([&] { return desktop.service.calls().size() == 1; }))
            << "the desktop was asked";
        EXPECT_FALSE(app->holdsInhibitor());
        switch (c.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::enabledAgain:
            app->setIdleTimerDisabled(false);
            break;
        case Meanwhile::enabledAndDisabledAgain:
            app->setIdleTimerDisabled(false);
            app->setIdleTimerDisabled(true);
            break;
        case Meanwhile::programObjectGone:
            app.reset();
            break;
        }
        desktop.service.answerHeld(desktop.serviceBus, 7);
        if (app && app->isIdleTimerDisabled()) {
            EXPECT_TRUE(turnUntil([&] { return app->holdsInhibitor(); }))
                << "the late inhibitor is kept while the idle timer is disabled";
            app->setIdleTimerDisabled(false);
        }
        const std::vector<std::string> expected{"Inhibit Orbiscribe", "UnInhibit 7"};
        EXPECT_TRUE(turnUntil([&] { return desktop.service.calls().size() >= expected.size(); }))
            << "the inhibitor is given back";
        EXPECT_EQ(desktop.service.calls(), expected);
        EXPECT_FALSE(app && app->holdsInhibitor());
    }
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
