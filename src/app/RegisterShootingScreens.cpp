// The shooting screen and what keeps its series running between visits.
#include "app/CompositionRoot.h"
#include "camera/AnyCamera.h"
#include "camera/CameraFinder.h"
#include "foundation/Logger.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "navigation/Router.h"
#include "navigation/SizeClassDetector.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/storage/Paths.h"
#include "shooting/CameraBehavior.h"
#include "shooting/ExposureTimeEstimator.h"
#include "shooting/ImagePreviewer.h"
#include "shooting/ShootingSession.h"
#include "shooting/SunPositionController.h"
#include "shooting/ui/CameraControlViewController.h"

namespace orbiscribe {

void registerShootingScreens(Container &container)
{
    // One session per camera while it is plugged in, each with a behaviour of its own: a
    // series runs on while the user looks at other screens, and a new screen for the camera
    // finds it.
    container.registerService<ShootingSessions>(
        [](Resolver &r) {
            Container *c = &r.container();
            auto sessions = std::make_shared<ShootingSessions>(
                [c] { return Resolver(*c).require<CameraBehavior>(); }, r.require<ImagePreviewer>(),
                [c] { return Resolver(*c).require<ExposureTimeEstimator>(); });
            auto finder = r.require<CameraFinder>();
            auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
            sessions->followCameras(finder->devicePublisher(), *mainQueue);
            return keepingAlive<ShootingSessions>(sessions, {finder, mainQueue});
        },
        ObjectScope::container);

    container.registerService<CameraControlViewController, std::shared_ptr<AnyCamera>>(
        [](Resolver &r, std::shared_ptr<AnyCamera> camera) {
            auto finder = r.require<CameraFinder>();
            auto themeManager = r.require<ThemeManager>();
            std::weak_ptr<Router> router = r.resolve<Router>();
            auto sunPositionController = r.require<SunPositionController>();
            auto session = r.require<ShootingSessions>()->session(camera);
            auto logger = r.require<Logger>();

            CameraControlViewController::Navigation navigation;
            navigation.showImagePreview = [router] {
                if (auto shown = router.lock())
                    shown->showImagePreview();
            };
            navigation.showCameraConfiguration = [router](std::shared_ptr<AnyCamera> shown) {
                if (auto shownBy = router.lock())
                    shownBy->showCameraConfiguration(std::move(shown));
            };
            // The screen owns the picker it opens (a popup deleted on close), so it is built
            // here rather than handed out as a shared screen.
            auto propertySelection =
                [logger,
                 themeManager](SelectionListContents<std::string> contents,
                               std::function<void(const std::string &)> select) -> QWidget * {
                return new ListSelectionViewController<std::string>(
                    *logger, *themeManager, std::move(contents), std::move(select));
            };
            return adoptWidget(new CameraControlViewController(
                *finder, *themeManager, std::move(navigation), *sunPositionController,
                r.require<ImagePreviewer>(), r.require<ExposureTimeEstimator>(), std::move(session),
                std::move(propertySelection), std::move(camera), documentsDirectory(),
                r.resolve<SizeClassDetector>()));
        });
}

} // namespace orbiscribe
