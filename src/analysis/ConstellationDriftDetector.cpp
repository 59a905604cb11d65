// The graph of the star alignment, its progress reports, log lines and debug pictures.
#include "analysis/ConstellationDriftDetector.h"

#include "analysis/FrameMemoryBudget.h"
#include "analysis/ReferenceChoice.h"
#include "analysis/StarMatchingOperations.h"
#include "analysis/TransformOperation.h"
#include "analysis/detail/ShortestDecimal.h"
#include "foundation/GatherOperation.h"
#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/StringFormat.h"
#include "foundation/ZipOperation.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/Bitmap.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <new>
#include <string_view>

namespace orbiscribe {

using detail::shortestDecimal;
using StarZip = ZipOperation<std::vector<Star>, std::vector<Constellation>, TransformError>;
using TreeZip = ZipOperation<KDTree<Star>, KDTree<Constellation>, TransformError>;
using TransformGather = GatherOperation<AffineTransform, TransformError>;

/// The state of one detection, shared by the callbacks of its operations.
struct ConstellationDriftDetector::Detection
{
    Detection(OperationQueue &queue, Logger &log, Settings &flags, std::vector<Image> series,
              DriftProgress progressCallback, DriftCompletion completionCallback,
              DriftUnreadable unreadableCallback)
        : mainQueue(queue)
        , logger(log)
        , settings(flags)
        , images(std::move(series))
        , progress(std::move(progressCallback))
        , completion(std::move(completionCallback))
        , unreadableReport(std::move(unreadableCallback))
        , unreadable(images.size())
    {}

    OperationQueue &mainQueue;
    Logger &logger;
    Settings &settings;
    std::vector<Image> images;
    DriftProgress progress;
    DriftCompletion completion;
    DriftUnreadable unreadableReport;
    std::chrono::steady_clock::time_point startDate = std::chrono::steady_clock::now();

    std::mutex mutex;
    double reportCount = 0;
    double operationCount = 0;
    std::vector<std::weak_ptr<Operation>> operations;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> completed{false};
    /// Why an image's pixels could not be had, kept past its search (which is let go once its
    /// dependants have run), for the image's verdict and the caller. Guarded by `mutex`.
    std::vector<std::optional<ImageError>> unreadable;

    void setUnreadable(std::size_t index, ImageError error)
    {
        std::lock_guard lock(mutex);
        unreadable[index] = error;
    }
    std::optional<ImageError> unreadableError(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return unreadable[index];
    }

    /// How the log names image `index`: its file's name, else its place in the series.
    std::string imageName(std::size_t index) const
    {
        const std::string name = index < images.size() ? images[index].name() : std::string();
        return name.empty() ? "at index " + std::to_string(index) : "'" + name + "'";
    }

    std::string elapsed() const
    {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - startDate;
        return shortestDecimal(seconds.count());
    }

    /// Counts a report and hands it to the caller; runs on the main queue.
    void reportProgress(const std::string &message, const std::optional<Image> &picture)
    {
        double fraction = 0;
        {
            std::lock_guard lock(mutex);
            reportCount += 1;
            fraction = reportCount / operationCount;
        }
        if (progress)
            progress(fraction, picture, message);
    }

    void postProgress(std::shared_ptr<Detection> self, LocalizedString text, std::size_t index,
                      std::optional<Image> picture)
    {
        const std::string message = formatted(
            text, {static_cast<long long>(index + 1), static_cast<long long>(images.size())});
        mainQueue.addOperation([self = std::move(self), message, picture = std::move(picture)] {
            self->reportProgress(message, picture);
        });
    }

    /// Cancels every operation of this detection but the final one, which then completes.
    void cancel()
    {
        cancelled = true;
        std::vector<std::weak_ptr<Operation>> current;
        {
            std::lock_guard lock(mutex);
            current = operations;
        }
        for (std::size_t i = 0; i + 1 < current.size(); ++i)
            if (auto operation = current[i].lock())
                operation->cancel();
    }

    /// Delivers the one completion of the detection on the main queue.
    void complete(std::shared_ptr<Detection> self, DriftResult result)
    {
        if (completed.exchange(true))
            return;
        std::vector<std::optional<ImageError>> unreadableNow;
        {
            std::lock_guard lock(mutex);
            unreadableNow = unreadable;
        }
        mainQueue.addOperation([self = std::move(self), result = std::move(result),
                                unreadableNow = std::move(unreadableNow)] {
            // The callbacks are let go here, on the main queue: the detection itself may be let
            // go last on a worker, and what the callbacks hold (the caller's stage, and through
            // it the queue that worker belongs to) must not be destroyed there.
            const DriftCompletion completion = std::move(self->completion);
            const DriftUnreadable report = std::move(self->unreadableReport);
            self->completion = nullptr;
            self->unreadableReport = nullptr;
            self->progress = nullptr;
            if (report)
                for (std::size_t i = 0; i < unreadableNow.size(); ++i)
                    if (unreadableNow[i])
                        report(i, *unreadableNow[i]);
            if (completion)
                completion(result);
        });
    }
};

ConstellationDriftDetector::ConstellationDriftDetector(OperationQueue &mainQueue,
                                                       OperationQueue &workQueue, Logger &logger,
                                                       Settings &settings, bool refineStarCentres,
                                                       StageTimes *stageTimes)
    : mainQueue_(mainQueue)
    , workQueue_(workQueue)
    , logger_(logger)
    , settings_(settings)
    , refineStarCentres_(refineStarCentres)
    , stageTimes_(stageTimes)
{}

ConstellationDriftDetector::~ConstellationDriftDetector() = default;

void ConstellationDriftDetector::detect(std::vector<Image> images, DriftProgress progress,
                                        DriftCompletion completion, DriftUnreadable unreadable)
{
    if (images.empty()) {
        completeDetection(mainQueue_, std::move(completion),
                          std::unexpected(TransformError::insufficientData));
        return;
    }
    if (images.size() == 1) {
        completeDetection(mainQueue_, std::move(completion),
                          DriftTransforms{AffineTransform::identity()});
        return;
    }
    auto detection =
        std::make_shared<Detection>(mainQueue_, logger_, settings_, std::move(images),
                                    std::move(progress), std::move(completion),
                                    std::move(unreadable));
    auto operations = makeOperations(detection);
    {
        std::lock_guard lock(detection->mutex);
        detection->operationCount = double(operations.size());
        for (const auto &operation : operations)
            detection->operations.push_back(operation);
    }
    {
        std::lock_guard lock(mutex_);
        std::erase_if(detections_, [](const auto &weak) { return weak.expired(); });
        detections_.push_back(detection);
    }
    // Queued before the graph, so that no stage's report can overtake it.
    mainQueue_.addOperation([detection] {
        if (detection->progress)
            detection->progress(0, std::nullopt,
                                localized(LocalizedString::driftDetectorProgressInitial));
    });
    workQueue_.addOperations(std::move(operations), /*waitUntilFinished=*/false);
}

void ConstellationDriftDetector::cancel()
{
    std::vector<std::shared_ptr<Detection>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto &weak : detections_)
            if (auto detection = weak.lock())
                running.push_back(std::move(detection));
    }
    for (const auto &detection : running)
        detection->cancel();
}

namespace {

// Decoded frames of one alignment in flight at once: six 24-megapixel 16-bit frames, so that
// a series of them aligns in well under a gigabyte on any number of cores.
constexpr std::size_t starSearchMemoryBudget = std::size_t(576) << 20;

Color hueColor(std::size_t k, std::size_t m)
{
    const double hue = m == 0 ? 0 : double(k) / double(m) * 6;
    const double x = 1 - std::abs(std::fmod(hue, 2) - 1);
    const int sector = int(hue) % 6;
    const double r[] = {1, x, 0, 0, x, 1};
    const double g[] = {x, 1, 1, x, 0, 0};
    const double b[] = {0, 0, x, 1, 1, x};
    return {r[sector], g[sector], b[sector], 1};
}

// The image with `draw`'s marks over it. No picture when the canvas cannot be had: a debug
// picture of a large frame may not fit in memory, which must not end the detection.
std::optional<Image> drawnOver(const Image &image, const std::function<void(Bitmap &)> &draw)
{
    try {
        const Size extent = image.extent();
        Bitmap bitmap(int(extent.width), int(extent.height));
        if (!bitmap.drawImage(image, Rect{{0, 0}, extent}))
            return std::nullopt;
        draw(bitmap);
        return bitmap.image();
    } catch (const cv::Exception &) {
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

// Capital heights of the pair labels: the large-title and body text styles.
constexpr double kLargeTitleHeight = 24;
constexpr double kBodyHeight = 12;

void markStar(Bitmap &bitmap, Point centre, double radius, Color color)
{
    bitmap.strokeCircle(centre, radius, color, 1);
    bitmap.strokeLine({centre.x - radius, centre.y}, {centre.x + radius, centre.y}, color, 1);
    bitmap.strokeLine({centre.x, centre.y - radius}, {centre.x, centre.y + radius}, color, 1);
}

std::optional<Image> starsDebugImage(const Settings &settings, const std::vector<Star> &stars,
                                     const Image &image)
{
    if (!settings.drawDetectedStars)
        return std::nullopt;
    return drawnOver(image, [&](Bitmap &bitmap) {
        for (const Star &star : stars)
            markStar(bitmap, {star.x, star.y}, 2 * star.size, {0, 1, 0, 1});
    });
}

std::optional<Image> matchedPairsDebugImage(const Settings &settings,
                                            const std::vector<StarPair> &pairs, const Image &image)
{
    if (!settings.drawMatchedStarPairs)
        return std::nullopt;
    return drawnOver(image, [&](Bitmap &bitmap) {
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto &[p, q] = pairs[k];
            const Color color = hueColor(k, pairs.size());
            const double gap = std::ceil(std::max(p.size, q.size));
            bitmap.drawText(std::to_string(k), {std::max(p.x, q.x) + gap, std::min(p.y, q.y) - gap},
                            kLargeTitleHeight, color);
            bitmap.strokeLine({p.x, p.y}, {q.x, q.y}, color, 1);
        }
    });
}

std::optional<Image> transformPairsDebugImage(const Settings &settings,
                                              const std::vector<StarPair> &pairs,
                                              const RigidMotion &motion, const Image &reference)
{
    if (!settings.drawMatchedStarPairs)
        return std::nullopt;
    return drawnOver(reference, [&](Bitmap &bitmap) {
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto &[p, q] = pairs[k];
            const Color color = hueColor(k, pairs.size());
            const double radius = std::ceil(2 * std::max(p.size, q.size));
            const Point moved = motion.apply({p.x, p.y});
            bitmap.drawText(std::to_string(k), {p.x + radius, p.y - radius}, kBodyHeight, color);
            bitmap.strokeLine(moved, {q.x, q.y}, color, 1);
            markStar(bitmap, moved, radius, color);
            markStar(bitmap, {q.x, q.y}, radius, color);
        }
    });
}

/// How one image's stage is told: the opening of its error line (the error's name follows),
/// its debug line (%1$d the count found, %2$@ the image's name, %3$@ the seconds so far), its
/// progress report, and whether a success with nothing in it (the reference image's own
/// matching) goes untold.
struct StageTexts
{
    std::string_view failure;
    std::string_view success;
    LocalizedString progress;
    bool quietWhenEmpty;
};

constexpr StageTexts starStage{"Unable to detect stars",
                               "Found %1$d stars for image %2$@. Elapsed time: %3$@ seconds.",
                               LocalizedString::driftDetectorProgressDetectedStars, false};
constexpr StageTexts triangleStage{
    "Unable to detect constellations",
    "Found %1$d constellations for image %2$@. Elapsed time: %3$@ seconds.",
    LocalizedString::driftDetectorProgressDetectedTriangles, false};
constexpr StageTexts triangleMatchingStage{
    "Unable to match stars", "Found %1$d matched stars for image %2$@. Elapsed time: %3$@ seconds.",
    LocalizedString::driftDetectorProgressRoughStarMatching, true};
constexpr StageTexts starMatchingStage{
    "Unable to match stars", "Found %1$d matching stars for image %2$@. Elapsed time: %3$@ seconds",
    LocalizedString::driftDetectorProgressRefinedStarMatching, true};
constexpr StageTexts transformStage{"Unable to match constellations",
                                    "Computed transform for image %2$@. Elapsed time: %3$@ seconds",
                                    LocalizedString::driftDetectorProgressAlignmentCorrection,
                                    false};

using Detection = ConstellationDriftDetector::Detection;

void logFailure(Detection &detection, const StageTexts &texts, TransformError error)
{
    detection.logger.error(std::string(texts.failure) + ": " + transformErrorName(error));
}

/// What a stage adds to the plain telling: `failed` logs a failure in place of the plain error
/// line; `picture` logs what else a success shows and answers the picture of its report.
template <class Value> struct StageHooks
{
    std::function<void(Detection &, TransformError)> failed = {};
    std::function<std::optional<Image>(Detection &, const Value &)> picture = {};
};

/// The end of image `i`'s stage, alike for every stage: a stopped operation stops the whole
/// detection; a failure is logged; a success is logged and reported. Holds the detection
/// weakly, so that no operation keeps it (and the caller's callbacks) alive.
template <class StageOperation, class Value = typename StageOperation::Result::value_type>
typename StageOperation::FinishCallback stageFinished(std::weak_ptr<Detection> weak, std::size_t i,
                                                      const StageTexts &texts,
                                                      StageHooks<Value> hooks = {})
{
    return [weak = std::move(weak), i, texts, hooks = std::move(hooks)](const auto &result) {
        const std::shared_ptr<Detection> self = weak.lock();
        if (!self)
            return;
        // An absent result means the operation was stopped: the whole detection stops with it.
        if (!result) {
            self->cancel();
            return;
        }
        if (!*result) {
            if (hooks.failed)
                hooks.failed(*self, result->error());
            else
                logFailure(*self, texts, result->error());
            return;
        }
        const Value &value = **result;
        long long count = 1;
        if constexpr (requires { value.size(); }) {
            if (texts.quietWhenEmpty && value.empty())
                return;
            count = static_cast<long long>(value.size());
        }
        const FormatArgument arguments[] = {count, self->imageName(i), self->elapsed()};
        self->logger.debug(formatString(texts.success, arguments));
        self->postProgress(self, texts.progress, i,
                           hooks.picture ? hooks.picture(*self, value) : std::nullopt);
    };
}

} // namespace

std::vector<std::shared_ptr<Operation>>
ConstellationDriftDetector::makeOperations(const std::shared_ptr<Detection> &detection)
{
    const std::size_t n = detection->images.size();
    const std::weak_ptr<Detection> weak = detection;

    // Frames are searched side by side, as many as the budget holds, whatever the core count.
    const auto budget = std::make_shared<FrameMemoryBudget>(starSearchMemoryBudget);
    std::vector<std::shared_ptr<StarDetectorOperation>> starOperations;
    std::vector<Size> sizes;
    for (std::size_t i = 0; i < n; ++i) {
        const Image &image = detection->images[i];
        sizes.push_back(image.extent());
        auto operation = std::make_shared<StarDetectorOperation>(image, refineStarCentres_, budget,
                                                                 stageTimes_);
        const std::weak_ptr<StarDetectorOperation> weakOperation = operation;
        operation->setOnFinish(stageFinished<StarDetectorOperation>(
            weak, i, starStage,
            {.failed =
                 [i, weakOperation](Detection &self, TransformError error) {
                     const auto finished = weakOperation.lock();
                     if (finished && finished->imageError())
                         self.setUnreadable(i, *finished->imageError());
                     if (const auto unreadable = self.unreadableError(i))
                         self.logger.error("Unable to detect stars in image " + self.imageName(i) +
                                           ": " + imageErrorMessage(*unreadable));
                     else
                         logFailure(self, starStage, error);
                 },
             .picture =
                 [image](Detection &self, const std::vector<Star> &stars) {
                     return starsDebugImage(self.settings, stars, image);
                 }}));
        starOperations.push_back(std::move(operation));
    }

    auto calculator = std::make_shared<TargetIndexCalculator>(starOperations, n / 2);
    calculator->timeAs(stageTimes_, PipelineStep::match);

    std::vector<std::shared_ptr<ConstellationOperation>> triangleOperations;
    std::vector<std::shared_ptr<StarZip>> zips;
    for (std::size_t i = 0; i < n; ++i) {
        // Triangles wait for the whole series' stars, to leave its sensor-fixed points out.
        auto triangles = std::make_shared<ConstellationOperation>(starOperations[i], calculator);
        triangles->timeAs(stageTimes_, PipelineStep::match);
        triangles->addDependency(starOperations[i]);
        triangles->addDependency(calculator);
        triangles->setOnFinish(stageFinished<ConstellationOperation>(weak, i, triangleStage));
        zips.push_back(std::make_shared<StarZip>(starOperations[i], triangles));
        triangleOperations.push_back(std::move(triangles));
    }

    std::vector<DynamicKDTreeOperation<Star>::Source> starSources(starOperations.begin(),
                                                                  starOperations.end());
    auto starTree = std::make_shared<DynamicKDTreeOperation<Star>>(starSources, calculator);
    // The reference's triangles are made again from its stars rather than taken from its
    // triangle stage: waiting for every image's triangles would hold them all at once, and a
    // long series would need memory in proportion to its length.
    const std::weak_ptr<TargetIndexCalculator> weakCalculator = calculator;
    auto triangleTree = std::make_shared<DynamicKDTreeOperation<Constellation>>(
        [weakCalculator](std::size_t index) -> DynamicKDTreeOperation<Constellation>::Elements {
            const auto source = weakCalculator.lock();
            if (!source)
                return std::unexpected(TransformError::insufficientData);
            const std::vector<Star> &stars = source->skyStars(index);
            return allConstellations(std::vector<Star>(
                stars.begin(),
                stars.begin() + std::ptrdiff_t(std::min(stars.size(), triangleStarCount))));
        },
        calculator);
    starTree->setOnFinish([detection](const auto &) {
        detection->logger.debug("Finished calculating KDTree from Stars. Elapsed time: " +
                                detection->elapsed() + " seconds.");
    });
    triangleTree->setOnFinish([detection](const auto &) {
        detection->logger.debug("Finished calculating KDTree from Constellations. Elapsed time: " +
                                detection->elapsed() + " seconds.");
    });
    starTree->timeAs(stageTimes_, PipelineStep::match);
    triangleTree->timeAs(stageTimes_, PipelineStep::match);
    auto trees = std::make_shared<TreeZip>(starTree, triangleTree);

    std::vector<std::shared_ptr<ConstellationMatchingOperation>> triangleMatchings;
    for (std::size_t i = 0; i < n; ++i) {
        auto matching =
            std::make_shared<ConstellationMatchingOperation>(zips[i], trees, i, calculator);
        matching->timeAs(stageTimes_, PipelineStep::match);
        matching->addDependency(zips[i]);
        matching->addDependency(trees);
        matching->addDependency(calculator);
        matching->setOnFinish(
            stageFinished<ConstellationMatchingOperation>(weak, i, triangleMatchingStage));
        triangleMatchings.push_back(std::move(matching));
    }

    std::vector<std::shared_ptr<StarMatchingOperation>> starMatchings;
    for (std::size_t i = 0; i < n; ++i) {
        auto matching = std::make_shared<StarMatchingOperation>(triangleMatchings[i], i, calculator,
                                                                detection->logger);
        matching->timeAs(stageTimes_, PipelineStep::match);
        matching->addDependency(triangleMatchings[i]);
        matching->addDependency(calculator);
        const Image image = detection->images[i];
        matching->setOnFinish(stageFinished<StarMatchingOperation>(
            weak, i, starMatchingStage,
            {.picture = [image](Detection &self, const std::vector<StarPair> &pairs) {
                return matchedPairsDebugImage(self.settings, pairs, image);
            }}));
        starMatchings.push_back(std::move(matching));
    }

    std::vector<std::shared_ptr<TransformOperation>> transforms;
    for (std::size_t i = 0; i < n; ++i) {
        auto transform =
            std::make_shared<TransformOperation>(starMatchings[i], i, calculator, sizes);
        transform->timeAs(stageTimes_, PipelineStep::match);
        transform->addDependency(starMatchings[i]);
        transform->addDependency(calculator);
        const std::weak_ptr<TransformOperation> weakTransform = transform;
        const std::shared_ptr<StarMatchingOperation> pairsSource = starMatchings[i];
        transform->setOnFinish(stageFinished<TransformOperation>(
            weak, i, transformStage,
            {.failed =
                 [i, weakTransform](Detection &self, TransformError error) {
                     logFailure(self, transformStage, error);
                     // A frame that could not be read has no stars to speak of: its reason is
                     // the file's (or the memory's), not the sky's.
                     if (const auto unreadable = self.unreadableError(i)) {
                         self.logger.warning("Image " + self.imageName(i) + " cannot be aligned: " +
                                             imageErrorMessage(*unreadable));
                         return;
                     }
                     const auto operation = weakTransform.lock();
                     if (operation && !operation->failureReason().empty())
                         self.logger.warning("Image " + self.imageName(i) +
                                             " cannot be aligned: " + operation->failureReason());
                 },
             .picture =
                 [i, weakTransform, pairsSource, calculator](Detection &self,
                                                             const AffineTransform &) {
                     std::optional<Image> picture;
                     const auto operation = weakTransform.lock();
                     const auto &pairs = pairsSource->result();
                     if (!operation || !operation->motion() || !pairs || !*pairs)
                         return picture;
                     const RigidMotion motion = *operation->motion();
                     picture = transformPairsDebugImage(self.settings, **pairs, motion,
                                                        self.images[calculator->index()]);
                     std::string lines;
                     for (std::size_t j = 0; j < (*pairs)->size(); ++j) {
                         const auto &[p, q] = (**pairs)[j];
                         const Point moved = motion.apply({p.x, p.y});
                         const double distance = std::hypot(q.x - moved.x, q.y - moved.y);
                         if (!(distance < 0.000001))
                             continue;
                         if (!lines.empty())
                             lines += '\n';
                         lines += "Image " + self.imageName(i) + ", star pair " +
                                  std::to_string(j) + " has distance " + shortestDecimal(distance);
                     }
                     if (!lines.empty())
                         self.logger.debug(lines);
                     return picture;
                 }}));
        transforms.push_back(std::move(transform));
    }
    // The stages no longer need their own star-matching results once the transform has read
    // them; the gather holds the transforms.
    std::vector<TransformGather::Input> gatherInputs(transforms.begin(), transforms.end());
    auto gather = std::make_shared<TransformGather>(gatherInputs, /*ignoreFailures=*/true);

    const std::weak_ptr<TransformGather> weakGather = gather;
    auto final = std::make_shared<BlockOperation>([detection, weakGather, calculator, sizes,
                                                   stageTimes = stageTimes_] {
        const StageTimes::Scope timed(stageTimes, PipelineStep::match);
        const auto gatherOperation = weakGather.lock();
        const auto *result = gatherOperation ? &gatherOperation->result() : nullptr;
        if (detection->cancelled || !result || !*result || !**result) {
            detection->complete(detection, std::unexpected(TransformError::insufficientData));
            return;
        }
        DriftTransforms list = ***result;
        // An unrelated frame chosen as the reference leaves out every frame of the series'
        // own sky: the frames that match each other are found again from the stars at hand.
        const std::size_t reference = calculator->index();
        const auto better =
            betterReference(reference, list, calculator->skyStarLists(), sizes, detection->logger,
                            [&detection] { return detection->cancelled.load(); });
        if (detection->cancelled) {
            detection->complete(detection, std::unexpected(TransformError::insufficientData));
            return;
        }
        if (better) {
            const auto matched = [](const DriftTransforms &transforms) {
                return std::to_string(
                    std::ranges::count_if(transforms, [](const auto &t) { return t.has_value(); }) -
                    1);
            };
            detection->logger.warning("Image " + detection->imageName(better->reference) +
                                      " is the reference instead of image " +
                                      detection->imageName(reference) + ": it matches " +
                                      matched(better->transforms) + " of the " +
                                      std::to_string(list.size() - 1) + " other images, image " +
                                      detection->imageName(reference) + " " + matched(list) + ".");
            list = std::move(better->transforms);
        }
        const auto present =
            std::ranges::count_if(list, [](const auto &t) { return t.has_value(); });
        if (present <= 1) {
            detection->complete(detection, std::unexpected(TransformError::insufficientData));
            return;
        }
        detection->mainQueue.addOperation([detection] {
            detection->reportProgress(localized(LocalizedString::driftDetectorProgressFinished),
                                      std::nullopt);
        });
        detection->logger.debug("It took " + detection->elapsed() +
                                " seconds to calculate the all image transforms");
        detection->complete(detection, list);
    });
    final->addDependency(gather);

    // The queue starts ready operations in the order they were added: each image's stages
    // follow one another, so that an image's triangles and their pairs are matched and let go
    // before later images' are made, and memory stays that of the images in flight.
    std::vector<std::shared_ptr<Operation>> operations(starOperations.begin(),
                                                       starOperations.end());
    operations.push_back(calculator);
    operations.push_back(triangleTree);
    operations.push_back(starTree);
    operations.push_back(trees);
    for (std::size_t i = 0; i < n; ++i) {
        operations.push_back(triangleOperations[i]);
        operations.push_back(zips[i]);
        operations.push_back(triangleMatchings[i]);
        operations.push_back(starMatchings[i]);
        operations.push_back(transforms[i]);
    }
    operations.push_back(gather);
    operations.push_back(final);
    return operations;
}

} // namespace orbiscribe
