// Builds the container: every service and screen the program has, one section per subsystem.
#pragma once

#include "navigation/DefaultRouter.h"
#include "platform/di/Container.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace orbiscribe {

class ImagePreviewViewController;
class ImagePreviewer;
class OperationQueue;
struct LaunchOptions;

/// Registration names.
inline constexpr std::string_view kMainQueue = "kMainQueue";
inline constexpr std::string_view kStarfieldDriftDetector = "kStarfieldDriftDetector";
inline constexpr std::string_view kVisionDriftDetector = "kVisionDriftDetector";
inline constexpr std::string_view kBatchPipeline = "kBatchPipeline";
inline constexpr std::string_view kSingularPipeline = "kSingularPipeline";

/// Every registration, made before the container is returned. Build it on the main thread,
/// once the application object exists; resolve on the main thread.
std::unique_ptr<Container> makeContainer(const LaunchOptions &options);

/// The sections of makeContainer, in the order it runs them. A subsystem that joins adds its
/// rows to its own section (or a new one called from makeContainer).
void registerFoundation(Container &container);
void registerCameras(Container &container, const LaunchOptions &options);
void registerAnalysis(Container &container);
void registerLibrary(Container &container);
void registerShooting(Container &container);
void registerPipelines(Container &container);
void registerCameraScreens(Container &container);
void registerScreens(Container &container);
/// The shooting screen, one per visit, and the per-camera sessions that keep its series.
void registerShootingScreens(Container &container);
/// The pipeline selection, imageset processor and timelapse processor screens.
void registerProcessingScreens(Container &container);
/// The focus analysis, the latest-exposure preview (also the ImagePreviewer, one for the whole
/// program) and the camera configuration screens.
void registerPreviewScreens(Container &container);

/// The camera configuration for the router to present: the property list beside the detail
/// column, in a split view of two columns.
Screen makeCameraConfigurationScreen(Container &container, std::shared_ptr<AnyCamera> camera);
/// The image viewer, the exposure browser and the save-location screen (RegisterLibraryScreens.cpp).
void registerLibraryScreens(Container &container);
/// Settings, theme editor, about and documentation pages, log viewer, tip jar and its
/// services (RegisterSupport.cpp).
void registerSupportScreens(Container &container);

/// The router's screen factories: each resolves its screen from the container when called and
/// wraps it in a navigation stack. Every screen must be registered: a missing one stops the
/// program.
DefaultRouter::Factories makeRouterFactories(Container &container);

/// `object` together with what it refers to: the collaborators go after the object, in the
/// order given.
template <class Service, class Pointer>
std::shared_ptr<Service> keepingAlive(Pointer object,
                                      std::vector<std::shared_ptr<void>> collaborators)
{
    struct Holder
    {
        std::vector<std::shared_ptr<void>> collaborators;
        std::shared_ptr<typename Pointer::element_type> object;
    };
    auto holder = std::make_shared<Holder>(Holder{std::move(collaborators), std::move(object)});
    return std::shared_ptr<Service>(holder, holder->object.get());
}

/// Keeps the collaborators as long as the widget: Qt's parent decides when a screen goes, and
/// they go after its destructor has run.
void keepWithWidget(QWidget &widget, std::vector<std::shared_ptr<void>> collaborators);

/// The preview screen the program's previewer hands frames to, while that screen is there.
ImagePreviewViewController *previewScreenOf(const ImagePreviewer &previewer);

/// A new work queue of its own for one service (user-initiated work, as many at once as the
/// machine has processors): no queue is shared between services or changed after it is made.
std::shared_ptr<OperationQueue> makeWorkQueue(const std::string &name);

} // namespace orbiscribe
