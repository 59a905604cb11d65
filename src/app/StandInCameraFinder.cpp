// Authorization from the USB layer; the camera list stays empty.
#include "app/StandInCameraFinder.h"

#include "platform/imagecapture/ICDeviceBrowser.h"

namespace orbiscribe {

StandInCameraFinder::StandInCameraFinder(std::shared_ptr<ICDeviceBrowser> browser)
    : browser_(std::move(browser))
{}

void StandInCameraFinder::requestControlAuthorization()
{
    browser_->requestControlAuthorization(
        [this](ICAuthorizationStatus status) { status_.send(status); });
}

} // namespace orbiscribe
