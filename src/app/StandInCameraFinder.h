// The camera finder the program registers until the PTP-backed one joins the composition root.
#pragma once

#include "camera/CameraFinder.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <memory>

namespace orbiscribe {

class ICDeviceBrowser;

/// Lists no camera; answers authorization requests with the USB layer's own check, so the
/// no-camera screen tells the truth about device permissions. Main thread.
class StandInCameraFinder final : public CameraFinder
{
public:
    explicit StandInCameraFinder(std::shared_ptr<ICDeviceBrowser> browser);

    Publisher<CameraList> &devicePublisher() override { return cameras_; }
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override { return status_; }
    void requestControlAuthorization() override;

private:
    std::shared_ptr<ICDeviceBrowser> browser_;
    CurrentValueSubject<CameraList> cameras_{CameraList{}};
    CurrentValueSubject<ICAuthorizationStatus> status_{ICAuthorizationStatus::notDetermined};
};

} // namespace orbiscribe
