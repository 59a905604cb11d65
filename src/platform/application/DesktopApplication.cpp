// Screen-saver and idle-sleep inhibition through the desktop's session bus.
#include "platform/application/DesktopApplication.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace orbiscribe {

static constexpr int callTimeoutMilliseconds = 2000;

static QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

// The session bus, or a private connection to the given address.
static QDBusConnection busFor(const std::string &address)
{
    if (address.empty())
        return QDBusConnection::sessionBus();
    const QString qAddress = QString::fromStdString(address);
    return QDBusConnection::connectToBus(qAddress, QStringLiteral("orbiscribe-idle-") + qAddress);
}

DesktopApplication::DesktopApplication(std::string busAddress)
    : busAddress_(std::move(busAddress))
{}

DesktopApplication::~DesktopApplication()
{
    release();
}

void DesktopApplication::setIdleTimerDisabled(bool disabled)
{
    if (disabled == disabled_)
        return;
    disabled_ = disabled;
    if (disabled)
        inhibit();
    else
        release();
}

void DesktopApplication::inhibit()
{
    QDBusConnection bus = busFor(busAddress_);
    if (!bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Orbiscribe") << QStringLiteral("Exposures in progress");
    const QDBusReply<std::uint32_t> reply = bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    if (reply.isValid())
        cookie_ = reply.value();
}

void DesktopApplication::release()
{
    if (!cookie_)
        return;
    QDBusConnection bus = busFor(busAddress_);
    if (bus.isConnected()) {
        QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
        call << *cookie_;
        // Waits for the answer, so that a later Inhibit never reaches the desktop first.
        bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    }
    cookie_.reset();
}

} // namespace orbiscribe
