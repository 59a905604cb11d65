// Screen-saver and idle-sleep inhibition through the desktop's session bus.
#include "platform/application/DesktopApplication.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <limits>

namespace orbiscribe {

// The bus library drops an answer that comes after a call's time limit, while the desktop goes
// on holding what it granted: the Inhibit call has none (the bus answers it with an error if
// the service goes away).
static constexpr int noTimeLimit = std::numeric_limits<int>::max();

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

// Gives the inhibitor back. Nothing waits for the answer: the bus delivers the calls of one
// connection to the service in the order they were sent, so a later Inhibit never reaches the
// desktop first.
static void unInhibit(const std::string &address, std::uint32_t cookie)
{
    QDBusConnection bus = busFor(address);
    if (!bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    bus.send(call);
}

struct DesktopApplication::Asking
{
    DesktopApplication *owner;
};

DesktopApplication::DesktopApplication(std::string busAddress)
    : busAddress_(std::move(busAddress))
{}

DesktopApplication::~DesktopApplication()
{
    if (asking_)
        asking_->owner = nullptr;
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
    // One asked and not yet answered is kept when its answer comes: no second one.
    if (cookie_ || asking_)
        return;
    QDBusConnection bus = busFor(busAddress_);
    if (!bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Orbiscribe") << QStringLiteral("Exposures in progress");
    auto asking = std::make_shared<Asking>(this);
    asking_ = asking;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, noTimeLimit));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [asking, address = busAddress_](QDBusPendingCallWatcher *answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<std::uint32_t> reply = *answer;
                         DesktopApplication *owner = asking->owner;
                         if (owner)
                             owner->asking_.reset();
                         if (!reply.isValid())
                             return;
                         if (owner)
                             owner->answered(reply.value());
                         else
                             unInhibit(address, reply.value());
                     });
}

void DesktopApplication::answered(std::uint32_t cookie)
{
    // The idle timer was enabled again while the desktop was answering.
    if (!disabled_) {
        unInhibit(busAddress_, cookie);
        return;
    }
    cookie_ = cookie;
}

void DesktopApplication::release()
{
    if (!cookie_)
        return;
    unInhibit(busAddress_, *cookie_);
    cookie_.reset();
}

} // namespace orbiscribe
