// What the composition root calls to build the camera model's shared services.
#pragma once

#include "camera/TetheredCameraFinder.h"

#include <memory>

namespace orbiscribe {

class Application;
class CameraPropertyAssociator;
class Logger;
class OperationQueue;
class PTPBrowser;
class UserDefaults;

/// The process's one associator, over the standard user defaults.
std::shared_ptr<CameraPropertyAssociator>
makeCameraPropertyAssociator(std::shared_ptr<UserDefaults> standardUserDefaults);

/// Makes a new TetheredCamera for each PTP camera, with the shared logger, application object,
/// associator and timer factory. It keeps no camera itself: the finder stores what it makes.
CameraFactory makeCameraFactory(std::shared_ptr<Logger> logger, std::shared_ptr<Application> app,
                                std::shared_ptr<CameraPropertyAssociator> propertyAssociator,
                                TimerFactory timerFactory);

/// The program's one camera finder over a browser made without a delegate; `mainQueue` is the
/// main operation queue ("kMainQueue") and must outlive the finder. The browser starts once
/// camera control is authorized (requestControlAuthorization).
std::shared_ptr<TetheredCameraFinder> makeCameraFinder(std::shared_ptr<PTPBrowser> browser,
                                                       OperationQueue &mainQueue,
                                                       std::shared_ptr<Logger> logger,
                                                       CameraFactory cameraFactory);

} // namespace orbiscribe
