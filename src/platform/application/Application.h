// The one switch of the program object that the camera layer needs: keep the machine awake.
#pragma once

namespace orbiscribe {

/// The program's idle-timer switch. While it is set, the desktop must not go to sleep or start
/// its screen saver: a night of exposures must not be ended by idling. Used from the main thread.
class Application
{
public:
    virtual ~Application() = default;

    virtual bool isIdleTimerDisabled() const = 0;
    virtual void setIdleTimerDisabled(bool disabled) = 0;
};

} // namespace orbiscribe
