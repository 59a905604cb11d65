// The cancellable timer that services receive from an injected factory.
#pragma once

#include <functional>
#include <memory>

namespace orbiscribe {

/// A scheduled timer. Invalidating it stops it for good; invalidating it again, or after a
/// one-shot timer has fired, does nothing.
class AppleTimer
{
public:
    virtual ~AppleTimer();

    virtual void invalidate() = 0;
};

/// Makes a scheduled timer: it fires first one interval (seconds) after creation, then every
/// interval when `repeats`, else once. The timer stays scheduled when the returned object is
/// dropped; only invalidate stops it.
using TimerFactory = std::function<std::shared_ptr<AppleTimer>(double intervalSeconds, bool repeats,
                                                               std::function<void()> block)>;

} // namespace orbiscribe
