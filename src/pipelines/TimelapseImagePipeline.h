// The timelapse video writer: image files in, one H.264 MP4 out.
#pragma once

#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/TimelapseImagePipelineConfiguration.h"
#include "platform/imaging/Geometry.h"
#include "platform/video/VideoWriter.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbiscribe {

class Application;
class DispatchQueue;
class Logger;

/// Writes one video frame per file, in list order, at a chosen frame rate and size. Frames are
/// decoded a few at a time in parallel while the encoder works; memory stays at a few frames
/// however long the series.
///
/// Delegate calls: `didStartStacking` and the early failures on the caller's thread inside
/// `process`; `didReportProgress` once per frame, `didProcessExposures` (the frames written and
/// those left out, with why) once all are read, and the final `didFinish` on the media input
/// queue. The delegate moves them to the main queue itself. `didStartStage` and
/// `didFinishStage` never come. A failed or cancelled run leaves no file behind.
///
/// Destroy the pipeline on any thread but its media input queue; destroying it cancels a run.
class TimelapseImagePipeline final : public ImageProcessorPipeline
{
public:
    using ResizeMode = TimelapseResizeMode;
    enum class FrameRateDefaults { fifteen, thirty, sixty, oneTwenty };
    enum class TimelapseResolution { uhd, hd };

    /// Every case in declaration order, the order the pickers show.
    static constexpr std::array allResizeModes{ResizeMode::scaleAspectFit,
                                               ResizeMode::scaleAspectFill, ResizeMode::center};
    static constexpr std::array allFrameRates{FrameRateDefaults::fifteen, FrameRateDefaults::thirty,
                                              FrameRateDefaults::sixty,
                                              FrameRateDefaults::oneTwenty};
    static constexpr std::array allResolutions{TimelapseResolution::uhd, TimelapseResolution::hd};

    /// The raw values ("scaleAspectFit", "30 fps", "4K", ...) identify the cases.
    static std::string_view rawValue(ResizeMode mode);
    static std::string_view rawValue(FrameRateDefaults rate);
    static std::string_view rawValue(TimelapseResolution resolution);
    static std::optional<ResizeMode> resizeModeFromRawValue(std::string_view rawValue);
    static std::optional<FrameRateDefaults> frameRateFromRawValue(std::string_view rawValue);
    static std::optional<TimelapseResolution> resolutionFromRawValue(std::string_view rawValue);

    static int framesPerSecond(FrameRateDefaults rate);
    /// 3840 x 2160 or 1920 x 1080 pixels.
    static Size pixelSize(TimelapseResolution resolution);

    /// The choices of one timelapse, made on the pipeline-selection screen.
    using Configuration = TimelapseImagePipelineConfiguration;

    /// Where a `image`-sized picture is drawn on a `frame`-sized canvas, centred: fit scales by
    /// min(W/w, H/h), fill by max(W/w, H/h), center by 1. The rectangle may reach beyond the
    /// canvas (fill, center); the canvas clips it.
    static Rect drawingRect(ResizeMode mode, Size frame, Size image);

    /// `mediaInputQueue` is a serial queue on which each run writes its frames. The machine is
    /// kept awake through `app` while a video is written; `app` is switched on the main queue,
    /// and each run's release holds it until it has been delivered, however late that is. The
    /// logger and the main queue are borrowed and must outlive the runs.
    TimelapseImagePipeline(std::weak_ptr<ImageProcessorPipelineDelegate> delegate, int frameRate,
                           VideoFileType fileType, Size outputSize, ResizeMode resizeMode,
                           Logger &logger, std::shared_ptr<Application> app,
                           DispatchQueue &mainQueue,
                           std::shared_ptr<DispatchQueue> mediaInputQueue);
    ~TimelapseImagePipeline() override;

    TimelapseImagePipeline(const TimelapseImagePipeline &) = delete;
    TimelapseImagePipeline &operator=(const TimelapseImagePipeline &) = delete;

    std::shared_ptr<ImageProcessorPipelineDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<ImageProcessorPipelineDelegate> delegate) override;

    /// Fewer than two files, no folder for the video or no encoder: `didFinish` with
    /// `unableToProcessData` before returning (for too few files after `didProcessExposures`
    /// with none written and none left out), and nothing is written. Otherwise the file is
    /// created and the frames are written on the media input queue; a frame that cannot be read
    /// is left out (and told in `didProcessExposures`), one that cannot be encoded, or fewer
    /// than two readable frames, end the run with `unableToProcessData` and remove the file.
    void process(std::vector<std::filesystem::path> urls) override;
    /// The folder the next runs write their video in (a temporary folder inside it, moved out
    /// once saved): the Documents folder until set, or the folder of the place chosen after
    /// the disk refused a video there. Where the disk refuses the video (full, read-only, no
    /// permission), `didFailToWrite` names this folder and the reason, with no bytes kept,
    /// before `didFinish` with `unableToProcessData`; the cut-off file is gone by then.
    void setFolder(std::filesystem::path folder);
    const std::filesystem::path &folder() const { return folder_; }

    /// Stops the running writing before its next frame and removes the partial file; no
    /// `didFinish` follows.
    void cancel() override;

    int frameRate() const { return frameRate_; }
    VideoFileType fileType() const { return fileType_; }
    Size outputSize() const { return outputSize_; }
    ResizeMode resizeMode() const { return resizeMode_; }

    class DelegateSlot;
    struct Run;

private:
    void finishEarly(std::shared_ptr<ImageProcessorPipelineDelegate> delegate,
                     std::error_code cause, const std::filesystem::path &folder);

    std::shared_ptr<DelegateSlot> delegate_;
    int frameRate_;
    VideoFileType fileType_;
    Size outputSize_;
    ResizeMode resizeMode_;
    std::filesystem::path folder_;
    Logger &logger_;
    std::shared_ptr<Application> app_;
    DispatchQueue &mainQueue_;
    std::shared_ptr<DispatchQueue> mediaInputQueue_;
    std::mutex runsMutex_;
    std::vector<std::weak_ptr<Run>> runs_;
};

} // namespace orbiscribe
