// The rows of the composition root that make a stack: the shared services, the drift detectors
// and the pipelines. A library of their own, without cameras, screens or the video writer, so
// that a program that only stacks (the stack bench) builds its pipelines from these very rows.
#pragma once

#include "platform/di/Container.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbiscribe {

class OperationQueue;

/// Registration names.
inline constexpr std::string_view kMainQueue = "kMainQueue";
inline constexpr std::string_view kStarfieldDriftDetector = "kStarfieldDriftDetector";
inline constexpr std::string_view kVisionDriftDetector = "kVisionDriftDetector";
inline constexpr std::string_view kBatchPipeline = "kBatchPipeline";
inline constexpr std::string_view kSingularPipeline = "kSingularPipeline";

/// The main queue on Qt's event loop, timers, dates, settings, the theme, the log and the
/// desktop's sleep hold. Build it on the main thread, once the application object exists.
void registerFoundation(Container &container);
void registerAnalysis(Container &container);
/// The batch and single-image pipelines and what they deliver to. A StageTimes registered
/// before they are resolved times their steps.
void registerPipelines(Container &container);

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

/// A new work queue of its own for one service (user-initiated work, as many at once as the
/// machine has processors): no queue is shared between services or changed after it is made.
std::shared_ptr<OperationQueue> makeWorkQueue(const std::string &name);

} // namespace orbiscribe
