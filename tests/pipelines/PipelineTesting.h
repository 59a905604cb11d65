// Fakes and queues shared by the pipeline tests.
#pragma once

#include "pipelines/ImageManager.h"
#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/ImageStacker.h"
#include "pipelines/PipelineStage.h"
#include "platform/application/Application.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// A main queue and a work queue that both run only when the test says so.
struct TestQueues
{
    ManualQueue mainTarget;
    ManualQueue workTarget;
    OperationQueue mainQueue{"kMainQueue", mainTarget};
    OperationQueue workQueue{"work", workTarget};

    /// Runs both queues until neither has anything left.
    void drain()
    {
        while (mainTarget.runAll() + workTarget.runAll() > 0) {
        }
    }
};

class FakeApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override
    {
        disabled = value;
        ++changes;
    }
    bool disabled = false;
    int changes = 0;
};

/// Records every delegate call as a line, and the fractions and result.
class RecordingDelegate final : public ImageProcessorPipelineDelegate
{
public:
    void didStartStage(PipelineStage &) override { calls.push_back("start"); }
    void didFinishStage(PipelineStage &) override { calls.push_back("finish"); }
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double fraction) override
    {
        calls.push_back("progress");
        fractions.push_back(fraction);
        if (onProgress)
            onProgress(fraction);
    }
    void didStartStacking() override { calls.push_back("stacking"); }
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        processed.push_back(exposures);
    }
    void didFailToWrite(const ImageWriteFailure &failure) override
    {
        calls.push_back("unwritten");
        unwritten.push_back(failure);
    }
    void didFinish(const PipelineResult &value) override
    {
        calls.push_back("done");
        results.push_back(value);
    }

    std::vector<std::string> calls;
    /// What each run told of its frames, in order.
    std::vector<ProcessedExposures> processed;
    /// The results made and not written, with why.
    std::vector<ImageWriteFailure> unwritten;
    std::vector<double> fractions;
    std::vector<PipelineResult> results;
    /// Runs after each progress report is recorded, for tests that act in the middle of a run.
    std::function<void(double)> onProgress;
};

/// A stage that reports the given fractions on the main queue and then answers with its
/// images (or the failure), recording what it was given.
class ScriptedStage final : public PipelineStage
{
public:
    ScriptedStage(OperationQueue &mainQueue, std::vector<double> fractions,
                  std::optional<ImageAnalyzerError> failure = std::nullopt)
        : mainQueue_(mainQueue)
        , fractions_(std::move(fractions))
        , failure_(failure)
    {}

    void process(PipelineImages images, StageProgress progress, StageCompletion completion,
                 StageLeftOut = {}) override
    {
        ++runs;
        received = images.size();
        for (double fraction : fractions_)
            mainQueue_.addOperation([progress, fraction] { progress(std::nullopt, "step", fraction); });
        const auto failure = failure_;
        mainQueue_.addOperation([images = std::move(images), completion, failure] {
            if (failure)
                completion(std::unexpected(*failure));
            else
                completion(images);
        });
    }
    void cancel() override { ++cancels; }

    int runs = 0;
    int cancels = 0;
    std::size_t received = 0;

private:
    OperationQueue &mainQueue_;
    std::vector<double> fractions_;
    std::optional<ImageAnalyzerError> failure_;
};

/// An image manager that keeps the images it was asked to write and answers a made-up path.
class RecordingImageManager final : public ImageManager
{
public:
    std::expected<std::filesystem::path, ImageWriteFailure>
    write(const PipelineImage &image) override
    {
        written.push_back(image);
        if (failure)
            return std::unexpected(*failure);
        return std::filesystem::path("/results/" + std::to_string(written.size()) + ".png");
    }
    void discard(const std::filesystem::path &file) override { discarded.push_back(file); }

    std::vector<PipelineImage> written;
    std::vector<std::filesystem::path> discarded;
    std::optional<ImageWriteFailure> failure;
};

/// A small flat image of one value.
inline PipelineImage flatImage(int width, int height, float value)
{
    return PipelineImage::fromLinear(
        Image::fromMat(cv::Mat(height, width, CV_32FC3, cv::Scalar(value, value, value))));
}

} // namespace orbiscribe::test
