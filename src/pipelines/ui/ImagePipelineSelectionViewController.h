// The editing column's first screen: stack or timelapse, the timelapse's choices, then images.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "pipelines/TimelapseImagePipeline.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace orbiscribe {

class Router;
class ThemeManager;
template <class Accessory> class TitleAccessoryUIView;

/// What "Choose Images..." asks for.
struct ImagePipelineSelectionAction
{
    struct StackImages
    {
        friend bool operator==(const StackImages &, const StackImages &) = default;
    };
    struct CreateTimelapse
    {
        TimelapseImagePipeline::Configuration configuration;
        friend bool operator==(const CreateTimelapse &, const CreateTimelapse &) = default;
    };
    std::variant<StackImages, CreateTimelapse> value;
};

/// The choices: the pipeline and, for a timelapse, frame rate, resolution and resize mode;
/// "Choose Images..." announces the choice through `onAction`. Main thread only.
class ImagePipelineSelectionView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    enum class PipelineType { stack, timelapse };

    ImagePipelineSelectionView(ThemeManager &themeManager, PipelineType pipelineType,
                               TimelapseImagePipeline::FrameRateDefaults frameRate,
                               TimelapseImagePipeline::TimelapseResolution resolution,
                               TimelapseImagePipeline::ResizeMode resizeMode,
                               QWidget *parent = nullptr);

    PipelineType pipelineType() const { return pipelineType_; }
    void setPipelineType(PipelineType type);
    TimelapseImagePipeline::FrameRateDefaults frameRate() const;
    void setFrameRate(TimelapseImagePipeline::FrameRateDefaults rate);
    TimelapseImagePipeline::TimelapseResolution resolution() const;
    void setResolution(TimelapseImagePipeline::TimelapseResolution resolution);
    TimelapseImagePipeline::ResizeMode resizeMode() const;
    void setResizeMode(TimelapseImagePipeline::ResizeMode mode);

    /// The configuration the three timelapse choices make.
    TimelapseImagePipeline::Configuration configuration() const;
    /// The button's action: a timelapse with the current choices, or stacking.
    void chooseImages();

    QPushButton *stackingButton() const { return stackingButton_; }
    QPushButton *timelapseButton() const { return timelapseButton_; }
    QWidget *timelapseRows() const { return timelapseRows_; }
    QComboBox *frameRatePicker() const;
    QComboBox *resolutionPicker() const;
    QComboBox *resizeModePicker() const;
    QPushButton *chooseImagesButton() const { return chooseImagesButton_; }

    std::function<void(const ImagePipelineSelectionAction &)> onAction;

    /// Background = background; texts = label; the button = button.
    void apply(const Theme &theme) override;

    /// The picker texts, as the pickers show them.
    static QString label(TimelapseImagePipeline::FrameRateDefaults rate);
    static QString label(TimelapseImagePipeline::TimelapseResolution resolution);
    static QString label(TimelapseImagePipeline::ResizeMode mode);

private:
    PipelineType pipelineType_;
    QPushButton *stackingButton_;
    QPushButton *timelapseButton_;
    QButtonGroup *pipelineGroup_;
    QWidget *timelapseRows_;
    TitleAccessoryUIView<QComboBox> *frameRateRow_;
    TitleAccessoryUIView<QComboBox> *resolutionRow_;
    TitleAccessoryUIView<QComboBox> *resizeModeRow_;
    QPushButton *chooseImagesButton_;
};

/// Hosts the choices, asks for the images and hands them to the router: stacking opens the
/// imageset processor, a timelapse the timelapse processor. A cancelled or empty pick does
/// nothing. While a stack or timelapse of the window is not saved, it asks first whether to
/// throw it away (the new one takes its place), Cancel being the default. Main thread only.
class ImagePipelineSelectionViewController final : public QWidget
{
    Q_OBJECT

public:
    /// Asks the photographer for image files; nothing when cancelled.
    using ImagePicker = std::function<std::vector<std::filesystem::path>(QWidget &parent)>;

    /// The router is held without ownership (it keeps this screen). Without a picker, the
    /// desktop's file dialog opens over the Documents folder.
    ImagePipelineSelectionViewController(std::weak_ptr<Router> router, ThemeManager &themeManager,
                                         ImagePicker pickImages = {}, QWidget *parent = nullptr);

    ImagePipelineSelectionView *selectionView() const { return view_; }
    /// The question asked before an unsaved result is replaced, while it is open.
    QMessageBox *replaceQuestion() const;

    /// The file dialog over the Documents folder, for images and camera raw files.
    static std::vector<std::filesystem::path> pickImagesWithDialog(QWidget &parent);
    /// The dialog's name filter: images and the camera raw types.
    static QString imageNameFilter();

private:
    void handle(const ImagePipelineSelectionAction &action);
    void pickAndShow(const ImagePipelineSelectionAction &action);

    std::weak_ptr<Router> router_;
    ImagePicker pickImages_;
    ImagePipelineSelectionView *view_;
    bool picking_ = false;
    QPointer<QMessageBox> question_;
};

} // namespace orbiscribe
