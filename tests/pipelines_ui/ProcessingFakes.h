// Fakes for the processing screens: router, pipelines, manual stage, loader and histogram.
#pragma once

#include "library/ImageLoader.h"
#include "navigation/Router.h"
#include "pipelines/CoreImageHistogramProcessor.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/ManualPipelineStage.h"
#include "pipelines/TimelapseImagePipelineConfiguration.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// Records the navigation calls, one line each.
class RecordingRouter final : public Router
{
public:
    // Only the calls the tests check are recorded, one text per call; the other overrides do
    // nothing.
    void showCamera(std::shared_ptr<AnyCamera>, bool) override { calls.push_back("camera"); }
    void showCameraConfiguration(std::shared_ptr<AnyCamera>) override {}
    void showImagePreview() override {}
    // The reset flag shows as "browser(reset)", so both forms can be told apart.
    void showImageBrowser(bool resetDisplayMode) override
    {
        calls.push_back(resetDisplayMode ? "browser(reset)" : "browser");
    }
    void showImage(const std::filesystem::path &) override {}
    // Overwrites `processedUrls`, so only the last call's files are kept.
    void showImageProcessor(const std::vector<std::filesystem::path> &urls) override
    {
        calls.push_back("imageProcessor");
        processedUrls = urls;
    }
    void showTimelapseProcessor(const std::vector<std::filesystem::path> &urls,
                                const TimelapseImagePipelineConfiguration &configuration) override
    {
        // Also keeps the configuration, so tests can compare it field by field.
        calls.push_back("timelapseProcessor");
        processedUrls = urls;
        timelapseConfiguration = configuration;
    }
    void showSettings(bool) override {}
    void showThemeConfigurer() override {}
    void showAboutApp() override {}
    void showLogs() override {}
    void showTipJar() override {}
    void showDocumentation(Documentation) override {}

    std::vector<std::string> calls;
    std::vector<std::filesystem::path> processedUrls;
    std::optional<TimelapseImagePipelineConfiguration> timelapseConfiguration;
};

/// A pipeline the test drives through its delegate.
class FakePipeline final : public ImageProcessorPipeline
{
public:
    // Returns null once the delegate is destroyed, which lets a test check that leaving cuts off
    // reports.
    std::shared_ptr<ImageProcessorPipelineDelegate> delegate() const override
    {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<ImageProcessorPipelineDelegate> delegate) override
    {
        delegate_ = std::move(delegate);
    }
    // Records each call's file list and does nothing more. Results arrive only when the test calls
    // the delegate.
    void process(std::vector<std::filesystem::path> urls) override { processed.push_back(urls); }
    void cancel() override { ++cancels; }

    std::vector<std::vector<std::filesystem::path>> processed;
    int cancels = 0;

private:
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate_;
};

/// A manual stage over `count` exposures that records commits and preview requests.
class FakeManualStage final : public ManualPipelineStage
{
public:
    // `count` is the number of exposures the stage walks through; three unless given.
    explicit FakeManualStage(std::size_t count = 3)
        : count_(count)
    {}

    void process(PipelineImages, StageProgress, StageCompletion, StageLeftOut = {}) override {}
    void cancel() override {}
    // Once `count` commits have advanced `index`, there is no current image. With `count` 1, one
    // commit is enough.
    std::optional<PipelineImage> currentImage() const override
    {
        if (index >= count_)
            return std::nullopt;
        return PipelineImage::fromEncoded(
            Image::fromMat(cv::Mat(4, 4, CV_32FC3, cv::Scalar::all(0.2))));
    }
    ColorAdjustment values() const override { return values_; }
    void setValues(const ColorAdjustment &values) override { values_ = values; }
    void setDelegate(std::weak_ptr<ManualPipelineStageDelegate> delegate) override
    {
        delegate_ = std::move(delegate);
    }
    void requestPreview() override { ++previewRequests; }
    // Records the flag and moves to the next exposure, in that order.
    void commit(bool applyToAllFurtherImages) override
    {
        commits.push_back(applyToAllFurtherImages);
        ++index;
    }

    // Lets the test reach the stage's delegate, to report renders and advances as the stage would.
    std::shared_ptr<ManualPipelineStageDelegate> delegate() const { return delegate_.lock(); }

    std::size_t index = 0;
    int previewRequests = 0;
    std::vector<bool> commits;

private:
    std::size_t count_;
    ColorAdjustment values_;
    std::weak_ptr<ManualPipelineStageDelegate> delegate_;
};

/// Plain stage, for the non-manual stage events.
class PlainStage final : public PipelineStage
{
public:
    void process(PipelineImages, StageProgress, StageCompletion, StageLeftOut = {}) override {}
    void cancel() override {}
};

/// Holds each load until the test answers it.
class HeldImageLoader final : public ImageLoader
{
public:
    // Keeps every request and its completion without answering, so tests can check which file was
    // asked for.
    void loadImage(std::filesystem::path url, Completion completion) override
    {
        requested.push_back(url);
        pending.push_back(std::move(completion));
    }
    std::vector<std::filesystem::path> requested;
    std::vector<Completion> pending;
};

class RecordingHistogramProcessor final : public HistogramProcessor
{
public:
    // Records each requested size. Only the latest completion is kept.
    void histogram(const PipelineImage &, double width, double height,
                   std::function<void(const std::optional<Image> &)> completion) override
    {
        widths.push_back(width);
        heights.push_back(height);
        pending = std::move(completion);
    }
    std::vector<double> widths;
    std::vector<double> heights;
    std::function<void(const std::optional<Image> &)> pending;
};

class RecordingImageManager final : public ImageManager
{
public:
    // Every write succeeds with the same path. Only `discard` is recorded.
    std::expected<std::filesystem::path, ImageWriteFailure> write(const PipelineImage &) override
    {
        return std::filesystem::path("/nowhere.png");
    }
    void discard(const std::filesystem::path &file) override { discarded.push_back(file); }
    std::vector<std::filesystem::path> discarded;
};

} // namespace orbiscribe::test
