// The timer factory of the program: QTimers on the main thread.
#pragma once

#include "platform/dispatch/AppleTimer.h"

namespace orbiscribe {

/// Timers that fire on the main thread's event loop, first one interval after creation, then
/// every interval when repeating. The factory and invalidate may be called from any thread (off
/// the main thread the timer starts once the main loop gets to it). A timer runs until
/// invalidated or, for a one-shot, until it has fired, whether or not its handle is kept.
TimerFactory makeQtTimerFactory();

} // namespace orbiscribe
