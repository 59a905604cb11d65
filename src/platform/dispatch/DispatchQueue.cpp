// Anchors the DispatchQueue vtable.
#include "platform/dispatch/DispatchQueue.h"

namespace orbiscribe {

DispatchQueue::~DispatchQueue() = default;

} // namespace orbiscribe
