// The interface that publishes the cameras present and the permission to control them.
#pragma once

#include "camera/Camera.h"
#include "platform/imagecapture/ICCameraItem.h"
#include "platform/reactive/Publisher.h"

#include <memory>
#include <vector>

namespace orbiscribe {

/// The cameras present, in the finder's order.
using CameraList = std::vector<std::shared_ptr<Camera>>;

/// Finds cameras. Both publishers never fail and hand a new subscriber the current value at
/// once, then every later one.
class CameraFinder
{
public:
    virtual ~CameraFinder() = default;

    virtual Publisher<CameraList> &devicePublisher() = 0;
    virtual Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() = 0;
    /// Asks for camera-control authorization and publishes the answer; once authorized the
    /// finder starts looking and publishes the cameras it knows.
    virtual void requestControlAuthorization() = 0;
};

} // namespace orbiscribe
