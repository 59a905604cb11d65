// The screen that runs a stacking or single-image pipeline and saves its result.
#pragma once

#include "foundation/ui/KeyCommand.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageProcessorPipelineDelegate.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/ui/LeftOutText.h"
#include "pipelines/ui/ProgressEstimate.h"
#include "platform/dispatch/AppleTimer.h"

#include <QPointer>
#include <QWidget>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

class QAction;
class QImage;
class QUrl;

namespace orbiscribe {

class FileWriter;
class HistogramProcessor;
class ImageLoader;
class ImageManager;
class ImageProcessorPipeline;
class ImagesetProcessorView;
class ManualPipelineStage;
class SlidersPipelineControl;
class ThemeManager;

/// Runs one pipeline over the chosen files from the first showing on, shows its progress and
/// previews, lets the photographer adjust each exposure while a manual stage waits, and offers
/// the result: Save (into the Documents folder, as PNG) and Open With / Show in Folder. A
/// result whose file could not be written (a full disk) is kept in memory, and Save writes it
/// where the photographer chooses. The run belongs to this screen alone: destroying the screen
/// cancels it and removes an unsaved result. Pipeline, stage, file and histogram answers come on the main queue. Main thread only.
class ImagesetProcessorViewController final : public QWidget
{
    Q_OBJECT

public:
    /// Makes the save-location screen for a file of that extension ("png"); the completion
    /// gets the chosen path, relative to the Documents folder. The screen is presented in a
    /// window of its own (a PresentedScreen) until it is done, asks to be dismissed (the
    /// save-location screen's `dismissRequested()`) or is closed.
    using SaveLocationFactory = std::function<std::shared_ptr<QWidget>(
        const std::string &fileExtension, std::function<void(const std::string &)> completion)>;
    /// Opens a URL with the desktop (QDesktopServices::openUrl unless tests give another).
    using URLOpener = std::function<bool(const QUrl &)>;

    struct Services
    {
        std::shared_ptr<FileWriter> fileWriter;
        std::shared_ptr<HistogramProcessor> histogramProcessor;
        /// Loads the first exposure and the result away from the main thread.
        std::shared_ptr<ImageLoader> imageLoader;
        /// Removes a result that is left unsaved.
        std::shared_ptr<ImageManager> imageManager;
        TimerFactory timerFactory;
        /// For the estimate of the time a run still needs; the system clock when empty.
        DateOracle dateOracle;
        SaveLocationFactory saveLocationFactory;
        URLOpener openURL;
    };

    ImagesetProcessorViewController(std::shared_ptr<ImageProcessorPipeline> pipeline,
                                    std::vector<std::filesystem::path> imageUrls,
                                    ThemeManager &themeManager, Services services,
                                    QWidget *parent = nullptr);
    /// Cancels a run still going, stops the message timer and removes an unsaved result.
    ~ImagesetProcessorViewController() override;

    ImagesetProcessorView *processorView() const { return view_; }
    ImageProcessorPipeline &pipeline() const { return *pipeline_; }
    SlidersPipelineControl *pipelineControl() const { return pipelineControl_; }
    const std::optional<std::filesystem::path> &processedImageUrl() const
    {
        return processedImageUrl_;
    }
    const std::optional<std::filesystem::path> &savedImageUrl() const { return savedImageUrl_; }
    ManualPipelineStage *currentManualStage() const { return currentManualStage_; }
    /// A result that could not be written to its file, kept until it is saved.
    const std::optional<ImageWriteFailure> &unwrittenResult() const { return unwritten_; }
    /// A finished result that is not saved, written to its file or kept unwritten.
    bool holdsFinishedResult() const { return processedImageUrl_ || unwritten_; }
    /// A stack that is not saved, or the sliders' work on one: what closing the screen loses.
    bool holdsUnsavedWork() const { return holdsFinishedResult() || currentManualStage_; }
    /// Save (or its warning form after a failed save) while an unsaved result exists, then
    /// Show in Folder and Open With while a result's file exists; none before.
    std::vector<QAction *> rightBarButtonItems() const;
    bool saveShowsWarning() const { return saveFailed_; }
    /// The window of the presented save-location screen, while it is open.
    QWidget *presentedWindow() const { return presented_; }

    /// Rebuilt on every call from the screen's phase.
    std::vector<KeyCommand> keyCommands() const;

    void saveImage();
    /// Opens the result with the desktop's default program for PNG files.
    void shareImage();
    void showInFolder();
    void toggleManualStageApplyToAll();
    void didTapAccept();

    class Events;

signals:
    /// The run has ended, with a result or without.
    void finished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class Events;

    void start();
    void didStartStage(PipelineStage &stage);
    void didFinishStage(PipelineStage &stage);
    void didReportProgress(const std::optional<Image> &preview,
                           const std::optional<std::string> &message, double fraction);
    void didStartStacking();
    void didProcessExposures(const ProcessedExposures &exposures);
    void didFailToWrite(const ImageWriteFailure &failure);
    void didFinish(const PipelineResult &result);
    void showUnwritten();
    void manualStageDidRender(const std::expected<Image, ImageAnalyzerError> &preview);
    void manualStageDidAdvance(std::size_t waiting);

    void showManualStage(ManualPipelineStage &stage);
    /// Gives the window's keyboard to the stage's first control unless it is inside this
    /// screen already, so that the stage's keys (Ctrl+A, Return) answer while it is shown.
    void takeKeysForStage();
    void showBusyState(bool spinning);
    void renderPreview(const Image &image);
    void showPicture(const QImage &picture);
    void clearHistogram();
    void saveTo(const std::string &chosenPath);
    /// Tells how a save went: the file it made, or why there is none.
    void didSave(const std::string &chosenPath,
                 const std::expected<std::filesystem::path, std::error_code> &result);
    void updateBarButtonItems(bool saveFailed);
    void updateActions();
    std::optional<std::filesystem::path> shareableUrl() const;
    /// Hands the file or folder to the desktop, and says so when nothing there opens it.
    void open(const std::filesystem::path &path);
    /// Shows the message and, after a while, runs `clear` to take it down (not once this
    /// controller is gone); a later message's wait replaces this one's.
    void showMessageThenClear(std::function<void(ImagesetProcessorViewController &)> clear);
    bool isPresenting() const;

    std::shared_ptr<ImageProcessorPipeline> pipeline_;
    std::vector<std::filesystem::path> imageUrls_;
    ThemeManager &themeManager_;
    Services services_;
    ImagesetProcessorView *view_;
    QWidget *barButtons_;
    QAction *saveAction_;
    QAction *showInFolderAction_;
    QAction *shareAction_;
    std::vector<QAction *> keyActions_;
    std::shared_ptr<Events> events_;
    ProgressEstimate estimate_;
    std::shared_ptr<AppleTimer> timer_;
    std::optional<std::filesystem::path> processedImageUrl_;
    std::optional<std::filesystem::path> savedImageUrl_;
    std::optional<ProcessedExposures> processedExposures_;
    /// The result's file the run could not write, until the run ends.
    std::optional<ImageWriteFailure> writeFailure_;
    std::optional<ImageWriteFailure> unwritten_;
    ManualPipelineStage *currentManualStage_ = nullptr;
    SlidersPipelineControl *pipelineControl_ = nullptr;
    QPointer<QWidget> presented_;
    bool started_ = false;
    bool saveFailed_ = false;
    bool running_ = false;
};

/// The title of the screen: "Processing 3 Exposures", "Processed 1 Exposure".
QString imagesetProcessorTitle(bool finished, std::size_t count);

/// The chosen path with its extension made `extension`: "M31/andromeda" and
/// "M31/andromeda.tif" both become "M31/andromeda.png".
std::string withForcedExtension(const std::string &path, const std::string &extension);

} // namespace orbiscribe
