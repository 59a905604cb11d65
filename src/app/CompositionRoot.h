// Builds the container: every service and screen the program has, one section per subsystem.
#pragma once

#include "app/RegisterServices.h"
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

/// Every registration, made before the container is returned. Build it on the main thread,
/// once the application object exists; resolve on the main thread.
std::unique_ptr<Container> makeContainer(const LaunchOptions &options);

/// The sections of makeContainer, in the order it runs them. A subsystem that joins adds its
/// rows to its own section (or a new one called from makeContainer). registerFoundation,
/// registerAnalysis and registerPipelines are in RegisterServices.h.
void registerCameras(Container &container, const LaunchOptions &options);
void registerLibrary(Container &container);
void registerShooting(Container &container);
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

/// Keeps the collaborators as long as the widget: Qt's parent decides when a screen goes, and
/// they go after its destructor has run.
void keepWithWidget(QWidget &widget, std::vector<std::shared_ptr<void>> collaborators);

/// The preview screen the program's previewer hands frames to, while that screen is there.
ImagePreviewViewController *previewScreenOf(const ImagePreviewer &previewer);

} // namespace orbiscribe
