// The program object's idle-timer switch on a Linux desktop: a screen-saver inhibitor over D-Bus.
#pragma once

#include "platform/application/Application.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orbiscribe {

/// While the idle timer is disabled, holds an inhibitor of the desktop's screen saver and idle
/// sleep (org.freedesktop.ScreenSaver Inhibit; UnInhibit when released). The desktop's answer
/// comes through the event loop, however late: an inhibitor granted once the idle timer is
/// enabled again, or once this object has gone, is released at once. Without a session bus, or
/// without that service, it only keeps the flag. Main thread; needs the Qt application object.
class DesktopApplication final : public Application
{
public:
    /// Talks to the session bus, or to the bus at `busAddress` when one is given.
    explicit DesktopApplication(std::string busAddress = {});
    /// Releases a held inhibitor; one still unanswered is released when its answer comes.
    ~DesktopApplication() override;

    DesktopApplication(const DesktopApplication &) = delete;
    DesktopApplication &operator=(const DesktopApplication &) = delete;

    bool isIdleTimerDisabled() const override { return disabled_; }
    void setIdleTimerDisabled(bool disabled) override;
    /// True while the desktop has granted an inhibitor.
    bool holdsInhibitor() const { return cookie_.has_value(); }

private:
    /// An Inhibit still unanswered: its answer reaches this object through it while it lives.
    struct Asking;

    void inhibit();
    void release();
    void answered(std::uint32_t cookie);

    std::string busAddress_;
    bool disabled_ = false;
    std::optional<std::uint32_t> cookie_;
    std::shared_ptr<Asking> asking_;
};

} // namespace orbiscribe
