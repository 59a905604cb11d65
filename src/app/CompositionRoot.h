// Builds the container: every service and screen the program has, one section per subsystem.
#pragma once

#include "navigation/DefaultRouter.h"
#include "platform/di/Container.h"

#include <memory>
#include <string>
#include <string_view>

namespace orbiscribe {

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
/// Settings, theme editor, about and documentation pages, log viewer, tip jar and its
/// services (RegisterSupport.cpp).
void registerSupportScreens(Container &container);

/// The router's screen factories: each resolves its screen from the container when called and
/// wraps it in a navigation stack. A screen whose registration does not exist yet shows the
/// blank screen instead.
DefaultRouter::Factories makeRouterFactories(Container &container);

/// A new work queue of its own for one service (user-initiated work, as many at once as the
/// machine has processors): no queue is shared between services or changed after it is made.
std::shared_ptr<OperationQueue> makeWorkQueue(const std::string &name);

} // namespace orbiscribe
