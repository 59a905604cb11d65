// The camera model's services as the composition root builds them.
#include "camera/CameraAssembly.h"

#include "camera/CameraPropertyAssociator.h"
#include "ptp/PTPBrowser.h"

#include <cassert>

namespace orbiscribe {

// Every call makes a new object, but all associators share the one process-wide lock and the same
// storage key, so they read and write one stored map.
std::shared_ptr<CameraPropertyAssociator>
makeCameraPropertyAssociator(std::shared_ptr<UserDefaults> standardUserDefaults)
{
    return std::make_shared<AgnosticCameraPropertyAssociator>(std::move(standardUserDefaults));
}

CameraFactory makeCameraFactory(std::shared_ptr<Logger> logger, std::shared_ptr<Application> app,
                                std::shared_ptr<CameraPropertyAssociator> propertyAssociator,
                                TimerFactory timerFactory)
{
    // The assert is compiled out under NDEBUG, so this check holds in debug builds alone.
    assert(logger && app && propertyAssociator && timerFactory && "camera factory needs its services");
    // The services are moved into the lambda once; each call copies the same shared pointers into
    // its camera, so every TetheredCamera shares one logger, application, associator and timer
    // factory.
    return [logger = std::move(logger), app = std::move(app),
            propertyAssociator = std::move(propertyAssociator),
            timerFactory = std::move(timerFactory)](std::shared_ptr<PTPCamera> ptpCamera) {
        return std::make_shared<TetheredCamera>(std::move(ptpCamera), logger, app,
                                                propertyAssociator, timerFactory);
    };
}

std::shared_ptr<TetheredCameraFinder> makeCameraFinder(std::shared_ptr<PTPBrowser> browser,
                                                       OperationQueue &mainQueue,
                                                       std::shared_ptr<Logger> logger,
                                                       CameraFactory cameraFactory)
{
    browser->attach();
    return TetheredCameraFinder::create(std::move(browser), mainQueue, std::move(logger),
                                        std::move(cameraFactory));
}

} // namespace orbiscribe
