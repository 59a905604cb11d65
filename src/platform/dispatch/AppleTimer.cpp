// Anchors the AppleTimer vtable.
#include "platform/dispatch/AppleTimer.h"

namespace orbiscribe {

AppleTimer::~AppleTimer() = default;

} // namespace orbiscribe
