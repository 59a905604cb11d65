// The screen that writes a timelapse video and hands it to the place the photographer picks.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "pipelines/ImageManager.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/TimelapseImagePipeline.h"
#include "pipelines/ui/ProgressEstimate.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

class QLabel;
class QPushButton;

namespace orbiscribe {

class ActivityIndicator;
class OperationQueue;
class ProgressView;
class Router;
class ThemeManager;

/// The wait with its spinner, text and bar, then "Done!" once the video is complete (and saved),
/// with how many frames it holds, or why no video was made (with the choices and the ways to
/// make it again when the disk refused it); under it the frames left out, with why.
class TimelapseProcessorView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    explicit TimelapseProcessorView(ThemeManager &themeManager, QWidget *parent = nullptr);

    /// Moves the bar to `progress` (also backwards: the writer's order is the truth).
    void setProgress(double progress);
    double progress() const { return progress_; }
    /// The video file is complete: "Done!" replaces the wait.
    void setDone(bool done);
    bool isDone() const { return done_; }
    /// The video is saved: the screen says so and asks for no save.
    void setSaved();
    /// No video was made: `why` replaces the wait, and nothing is offered to save.
    void setFailed(const QString &why);
    /// The disk refused the video: `why` (the folder and the reason) replaces the wait, the
    /// photographer's `choices` stay in view, and Try Again and Make in Another Folder are
    /// offered.
    void setUnwritten(const QString &why, const QString &choices);
    bool isUnwritten() const { return unwritten_; }
    /// Back to the wait, for the same frames made again.
    void restart();
    /// How many frames the video holds, under "Done!"; empty hides it.
    void setFrameCount(const QString &frameCount);
    /// The frames the video leaves out, one a line with why; empty hides them.
    void setLeftOut(const QString &leftOut);
    void setEstimate(const QString &estimate);
    /// A line under "Done!": why the last save failed, or where the video was saved; empty
    /// hides it.
    void setFailure(const QString &failure);

    QLabel *waitLabel() const { return waitLabel_; }
    QLabel *doneLabel() const { return doneLabel_; }
    QLabel *estimateLabel() const { return estimateLabel_; }
    QLabel *failureLabel() const { return failureLabel_; }
    QLabel *frameCountLabel() const { return frameCountLabel_; }
    QLabel *leftOutLabel() const { return leftOutLabel_; }
    ProgressView *progressBar() const { return progressBar_; }
    ActivityIndicator *spinner() const { return spinner_; }
    QPushButton *exportButton() const { return exportButton_; }
    QLabel *choicesLabel() const { return choicesLabel_; }
    QPushButton *tryAgainButton() const { return tryAgainButton_; }
    QPushButton *anotherFolderButton() const { return anotherFolderButton_; }

    void apply(const Theme &theme) override;

private:
    void update();

    ActivityIndicator *spinner_;
    QLabel *waitLabel_;
    ProgressView *progressBar_;
    QLabel *estimateLabel_;
    QLabel *doneLabel_;
    QLabel *failureLabel_;
    QLabel *frameCountLabel_;
    QLabel *leftOutLabel_;
    QPushButton *exportButton_;
    QLabel *choicesLabel_;
    QPushButton *tryAgainButton_;
    QPushButton *anotherFolderButton_;
    double progress_ = 0;
    bool done_ = false;
    bool saved_ = false;
    bool failed_ = false;
    bool unwritten_ = false;
};

/// Writes the frames into a video from the first showing on. When the video is complete it
/// asks where the file should go and moves it there (across file systems: a copy, then the
/// removal); a cancelled or failed save keeps the video and offers the save again. A failed
/// run stays on the screen, saying why and naming the frames that could not be read. A video
/// the disk refused (full, read-only) leaves nothing behind; the screen names the folder and
/// the reason, keeps the frames and choices, and makes the video again with one action: Try
/// Again into the same folder, or Make in Another Folder, which asks for the file first and
/// saves the video there once made. The run
/// belongs to this screen: destroying the screen cancels it and removes a video that was never
/// saved (the router keeps the screen under Editing until the next stack or timelapse). Main
/// thread only.
class TimelapseProcessorViewController final : public QWidget
{
    Q_OBJECT

public:
    /// `folder` is where the video is written first (TimelapseImagePipeline::setFolder);
    /// empty for the Documents folder.
    using PipelineFactory = std::function<std::unique_ptr<ImageProcessorPipeline>(
        std::weak_ptr<ImageProcessorPipelineDelegate> delegate,
        const TimelapseImagePipeline::Configuration &configuration,
        const std::filesystem::path &folder)>;
    /// Asks where the video goes, suggesting `suggested`; nothing when cancelled.
    using ExportPicker = std::function<std::optional<std::filesystem::path>(
        QWidget &parent, const std::filesystem::path &suggested)>;
    /// Moves the video to the chosen place, replacing what is there (the picker asked).
    using FileMover = std::function<std::error_code(const std::filesystem::path &from,
                                                    const std::filesystem::path &to)>;

    struct Services
    {
        PipelineFactory pipelineFactory;
        DateOracle dateOracle;
        ExportPicker pickExportLocation;
        FileMover moveFile;
    };

    TimelapseProcessorViewController(std::vector<std::filesystem::path> frameUrls,
                                     TimelapseImagePipeline::Configuration configuration,
                                     std::weak_ptr<Router> router, ThemeManager &themeManager,
                                     OperationQueue &mainQueue, Services services,
                                     QWidget *parent = nullptr);
    /// Cancels a run still going and removes a video that was never saved.
    ~TimelapseProcessorViewController() override;

    TimelapseProcessorView *processorView() const { return view_; }
    const TimelapseImagePipeline::Configuration &configuration() const { return configuration_; }
    /// The finished video while it waits to be saved.
    const std::optional<std::filesystem::path> &urlToMove() const { return urlToMove_; }
    /// A finished video that is not saved: what closing the screen loses.
    bool holdsUnsavedWork() const { return urlToMove_.has_value(); }

    /// Asks where the finished video goes and moves it there.
    void exportVideo();
    /// After the disk refused the video: makes it again, into the same folder.
    void tryAgain();
    /// After the disk refused the video: asks where it goes, makes it in that folder and
    /// saves it there; nothing when the question is cancelled.
    void makeInAnotherFolder();
    /// Why the disk refused the last video, while the screen says so.
    const std::optional<ImageWriteFailure> &unwrittenVideo() const { return unwritten_; }

    /// The desktop's save dialog, starting in the Documents folder. Qt's own dialog takes no
    /// name with double quotes (it would save it under another name) and says why.
    static std::optional<std::filesystem::path>
    pickWithDialog(QWidget &parent, const std::filesystem::path &suggested);

    class Events;

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class Events;

    void start();
    void didReportProgress(double fraction);
    void didProcessExposures(const ProcessedExposures &exposures);
    void didFailToWrite(const ImageWriteFailure &failure);
    void didFinish(const PipelineResult &result);
    /// Starts a run of the frames into `folder_`, the screen back at the wait.
    void run();
    /// Moves the finished video to `to`; false, with the reason on the screen, when it stays.
    /// The file the user picks for the video, first suggested in `folder`, or nothing when
    /// cancelled or already asking; `opener`, the button that asked, takes the keyboard back.
    std::optional<std::filesystem::path> pickDestination(const std::filesystem::path &folder,
                                                         QWidget &opener);
    bool moveVideo(const std::filesystem::path &to);

    std::vector<std::filesystem::path> frameUrls_;
    TimelapseImagePipeline::Configuration configuration_;
    std::weak_ptr<Router> router_;
    OperationQueue &mainQueue_;
    Services services_;
    TimelapseProcessorView *view_;
    ProgressEstimate estimate_;
    std::shared_ptr<Events> events_;
    std::unique_ptr<ImageProcessorPipeline> pipeline_;
    std::optional<std::filesystem::path> urlToMove_;
    std::optional<ProcessedExposures> processedExposures_;
    std::optional<ImageWriteFailure> unwritten_;
    std::filesystem::path folder_;                   // where runs write; empty: Documents
    std::optional<std::filesystem::path> chosenFile_; // saved there without asking again
    bool started_ = false;
    bool exporting_ = false;
};

/// The folder "Make in Another Folder..." first suggests after the disk refused the video in
/// `refused`: never that very folder, but the desktop's Videos folder, else the home folder,
/// else the folder above it.
std::filesystem::path anotherFolderSuggestion(const std::filesystem::path &refused);

/// The photographer's choices for a timelapse, in one line: "60 frames, 3840 x 2160 at 30 fps,
/// filling the frame".
QString timelapseChoicesText(std::size_t frames,
                             const TimelapseImagePipeline::Configuration &configuration);

} // namespace orbiscribe
