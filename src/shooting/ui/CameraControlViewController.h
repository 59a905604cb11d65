// The shooting screen of one camera: its properties, the series settings, and the series.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"
#include "foundation/ui/SelectionListContents.h"
#include "platform/reactive/AnyCancellable.h"
#include "shooting/UnsavedFrames.h"
#include "shooting/CameraBehavior.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;

namespace orbiscribe {

class AnyCamera;
class CameraControlView;
class CameraFinder;
struct CameraPropertyList;
class ExposureTimeEstimator;
class ImagePreviewer;
class LabelWidgetDisplay;
class NumericFieldFilter;
class ProgressWidgetDisplay;
class RowWidgetDisplay;
class ShootingSession;
struct SizeClass;
class SizeClassDetector;
class SpinnerModal;
class SunPositionController;
class ThemeManager;
class TitleAccessoryRow;

/// Fills the rows from the camera and keeps them current, writes the series settings into the
/// camera's session and runs series and previews from it. The series belongs to the session,
/// not to the screen: leaving the screen leaves the series running, and a new screen for the
/// same camera shows its progress. Main thread only.
class CameraControlViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// Where the screen leads (the router's operations).
    struct Navigation
    {
        std::function<void()> showImagePreview;
        std::function<void(std::shared_ptr<AnyCamera>)> showCameraConfiguration;
    };
    /// Builds a property picker: the offered labels and what to do with the chosen one.
    using PropertySelectionFactory = std::function<QWidget *(
        SelectionListContents<std::string> contents, std::function<void(const std::string &)>)>;

    /// `documentsFolder` bounds where the collection may go; a session without a folder gets
    /// it as the collection folder. The preview's "photo" button shows only in a compact width,
    /// where the preview column is not beside the screen; without a detector it always shows.
    CameraControlViewController(CameraFinder &cameraFinder, ThemeManager &themeManager,
                                Navigation navigation, SunPositionController &sunPositionController,
                                std::shared_ptr<ImagePreviewer> imagePreviewer,
                                std::shared_ptr<ExposureTimeEstimator> exposureTimeEstimator,
                                std::shared_ptr<ShootingSession> session,
                                PropertySelectionFactory propertySelectionFactory,
                                std::shared_ptr<AnyCamera> camera,
                                std::filesystem::path documentsFolder,
                                std::weak_ptr<SizeClassDetector> sizeClassDetector = {},
                                QWidget *parent = nullptr);
    ~CameraControlViewController() override;

    CameraControlView *view() const { return view_; }
    SpinnerModal *spinner() const { return spinner_; }
    const std::shared_ptr<AnyCamera> &camera() const { return camera_; }
    QString title() const { return windowTitle(); }
    /// The navigation item's right bar button: "photo", to the latest-exposure preview.
    QAction *previewBarButton() const { return previewBarButton_; }
    /// The popover or dialog the screen shows; none when nothing is shown.
    QWidget *presentedViewController() const { return presented_; }

    /// Rebuilt on every call from the camera's and the series' state.
    std::vector<KeyCommand> keyCommands() const;

    // Actions of the controls and the key commands.
    void startExposures();
    void previewExposure();
    void cancelExposures();
    void showImagePreview();
    void focusExposureCount();
    void focusBulbDuration();
    void changeCollectionName();
    void changeCollectionPath();
    void showReassignProperties();
    void toggleMirrorLockup();
    void setExposureMode();
    void setIsoSpeed();
    void setAperture();
    void setShutterSpeed();
    void setImageFormat();

    /// Background = background; the view restyles its rows.
    void apply(const Theme &theme) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct ExposureInformation;
    enum class Run { none, preview, series };

    void bindCamera();
    void updatePreviewBarButton(const SizeClass &sizeClass);
    void wireRows();
    void refreshCameraInformation();
    void refreshPropertyRows();
    void refreshCollectionRow();
    void updateStartEnabled();
    void updateKeyCommands();
    /// Gives the screen the focus unless it is already inside it, so that its keys answer.
    void takeKeyboard();
    bool knowsMainProperties() const;
    /// A series runs, a preview waits for its picture, or the camera exposes.
    bool isBusy() const;

    void propertyRow(const std::optional<CameraPropertyList> &property, TitleAccessoryRow &row,
                     QPushButton &button);
    void openPicker(std::optional<CameraPropertyList> property, TitleAccessoryRow &row,
                    QPushButton &button, bool isShutterSpeed);
    void setShutterSpokenValue(const std::string &label);

    void beginRun(Run run);
    void showSeriesProgress();
    void receiveFrame(const SeriesFrameResult &result);
    void finishRun();
    void showError(const QString &text);
    void hideError();
    /// Shows how many frames wait unsaved, why and where; says so when the series has ended.
    void showUnsavedFrames();

    void applyBulbDuration(const QString &text);
    void applyExposureCount(const QString &text);
    void applyDelay(const QString &text);
    void applyCollectionName(const std::string &name);
    void applyCollectionFolder(const std::filesystem::path &folder);
    void applyCollectionPath(const std::string &path);
    void refuseCollectionName(const QString &problem);

    CameraFinder &cameraFinder_;
    ThemeManager &themeManager_;
    Navigation navigation_;
    SunPositionController &sunPositionController_;
    std::shared_ptr<ImagePreviewer> imagePreviewer_;
    std::shared_ptr<ExposureTimeEstimator> exposureTimeEstimator_;
    std::shared_ptr<ShootingSession> session_;
    PropertySelectionFactory propertySelectionFactory_;
    std::shared_ptr<AnyCamera> camera_;
    std::filesystem::path documentsFolder_;

    CameraControlView *view_;
    SpinnerModal *spinner_;
    NumericFieldFilter *bulbFilter_;
    NumericFieldFilter *countFilter_;
    NumericFieldFilter *delayFilter_;
    std::shared_ptr<LabelWidgetDisplay> timeOfDayLabel_;
    std::shared_ptr<RowWidgetDisplay> timeOfDayRow_;
    std::shared_ptr<ProgressWidgetDisplay> progressDisplay_;
    std::shared_ptr<LabelWidgetDisplay> timeRemainingLabel_;
    std::vector<AnyCancellable> cameraCancellables_;
    AnyCancellable seriesObservation_;
    AnyCancellable unsavedObservation_;
    UnsavedFrames unsavedFrames_;
    /// Follows the camera's busy spells while a series shows its progress.
    AnyCancellable busyObservation_;
    std::unique_ptr<ExposureInformation> exposureInformation_;
    Run run_ = Run::none;
    bool indefinite_ = false;
    /// The error label shows a collection problem (cleared once the input is fine again).
    bool showsCollectionProblem_ = false;
    /// Why the name in the field was refused; Start stays disabled until it is mended.
    std::optional<QString> collectionRefusal_;
    QPointer<QWidget> presented_;
    std::vector<QAction *> keyActions_;
    QAction *previewBarButton_;
    std::weak_ptr<SizeClassDetector> sizeClassDetector_;
    std::optional<int> sizeClassCallbackIdentifier_;
    /// What the camera's completions, the pickers' choices and their `destroyed` connections
    /// hang on. Declared last, so it goes first: they end before any other part of the screen,
    /// the pickers (its children) among them.
    QObject callbackContext_;
};

} // namespace orbiscribe
