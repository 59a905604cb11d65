// The camera wrapper.
#include "camera/AnyCamera.h"

#include <cassert>

namespace orbiscribe {

AnyCamera::AnyCamera(std::shared_ptr<Camera> wrapped)
    : camera(std::move(wrapped))
{
    assert(camera && "AnyCamera needs a camera");
}

} // namespace orbiscribe
