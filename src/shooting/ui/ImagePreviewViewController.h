// The latest exposure, zoomable, with the Bahtinov focus helper under it.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"
#include "shooting/ImagePreviewer.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QPushButton;

namespace orbiscribe {

class AccessibilityNotifier;
class ImageAnalyzer;
class ImageView;
class Logger;
class OperationQueue;
class SizeClassDetector;
class ThemeManager;

/// The part of the image that the view shows, in image pixels: the content offset and the
/// bounds divided by the zoom, no larger than the image. None at zoom 0.
std::optional<Rect> visibleImageRect(double zoomScale, Point contentOffset, Size boundsSize,
                                     Size imageSize);
/// The rectangle cut to the image, so an analysis never reads outside it; none when nothing of
/// it lies on the image.
std::optional<Rect> clampedToImage(const Rect &rect, Size imageSize);

/// The preview's widgets: the image view above a column with the message and the focus button.
class ImagePreviewView final : public QWidget
{
public:
    explicit ImagePreviewView(QWidget *parent = nullptr);

    ImageView *imageView() const { return imageView_; }
    QWidget *controlContainer() const { return controlContainer_; }
    QLabel *messageLabel() const { return messageLabel_; }
    QWidget *actionsContainer() const { return actionsContainer_; }
    QPushButton *bahtinovButton() const { return bahtinovButton_; }

private:
    ImageView *imageView_;
    QWidget *controlContainer_;
    QLabel *messageLabel_;
    QWidget *actionsContainer_;
    QPushButton *bahtinovButton_;
};

/// One for the whole program: the previewer the shooting screen hands every frame to, and the
/// screen the router shows beside it. Frames decode on the work queue (a raw file's embedded
/// preview first) and appear on the main queue, newest only; a frame that does not decode
/// leaves the last one on screen and says why. The focus helper analyses the part in view.
/// Main thread only.
class ImagePreviewViewController final : public QWidget,
                                         public ImagePreviewer,
                                         public ThemeSubscriber
{
    Q_OBJECT

public:
    /// The queues and the analyzer must outlive the controller. The size-class detector may be
    /// null; when it is a QObject its destruction is noticed, otherwise it must outlive the
    /// controller.
    ImagePreviewViewController(Logger &logger, ThemeManager &themeManager,
                               std::shared_ptr<ImageAnalyzer> bahtinovAnalyzer,
                               AccessibilityNotifier &accessibilityNotifier,
                               SizeClassDetector *sizeClassDetector, OperationQueue &workQueue,
                               OperationQueue &mainQueue, QWidget *parent = nullptr);
    ~ImagePreviewViewController() override;

    ImagePreviewView *view() const { return view_; }
    /// The frame as received (never the annotated copy); empty before the first frame.
    const Image &currentImage() const { return currentImage_; }
    bool hasCurrentImage() const { return !currentImage_.isEmpty(); }
    bool isAnalysing() const { return analysing_; }

    /// Decodes the frame away from the main thread and shows it when done.
    void show(const std::vector<std::byte> &imageData) override;
    using QWidget::show;
    /// Analyses the visible part of the current frame; nothing before the first frame, at zoom
    /// 0, or while an analysis runs. A frame that replaces it meanwhile (a series) is analysed
    /// in its place, once; if that one is replaced too, the verdict shown says it is of an
    /// earlier frame. A press is never left without an answer.
    void analyzeFocus();
    void didTapBahtinovHelper() { analyzeFocus(); }

    /// Rebuilt on every call: Ctrl+B while a frame is shown and no analysis runs.
    std::vector<KeyCommand> keyCommands() const;

    /// Background = background; message = label; focus button title = button.
    void apply(const Theme &theme) override;

signals:
    /// A frame was shown, or refused (for tests and the gallery that follow the screen).
    void frameHandled();
    /// An analysis answered.
    void focusAnalysisFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showFrame(std::uint64_t frame, const QImage &picture, const Image &image);
    void refuseFrame(std::uint64_t frame, const std::string &reason);
    /// Starts the analysis of the part in view of the frame shown; false when there is none.
    bool startAnalysis();
    void finishAnalysis(std::uint64_t frame, const FocusAnalysisResult &result);
    void showOverlay(std::uint64_t frame, const QImage &overlay);
    void applySizeClassRule(bool regular);
    void setMessage(const QString &message);
    void updateActions();

    Logger &logger_;
    ThemeManager &themeManager_;
    std::shared_ptr<ImageAnalyzer> bahtinovAnalyzer_;
    AccessibilityNotifier &accessibilityNotifier_;
    SizeClassDetector *sizeClassDetector_;
    QPointer<QObject> sizeClassDetectorObject_;
    bool sizeClassDetectorIsObject_ = false;
    OperationQueue &workQueue_;
    OperationQueue &mainQueue_;
    ImagePreviewView *view_;
    Image currentImage_;
    std::optional<int> sizeClassCallbackIdentifier_;
    /// Numbers the frames handed over; only a newer frame than the one shown replaces it.
    std::uint64_t framesReceived_ = 0;
    std::uint64_t frameShown_ = 0;
    bool analysing_ = false;
    /// The press being answered has moved on once to a frame newer than the one it was made on.
    bool movedToNewerFrame_ = false;
    QAction *focusAction_;
};

} // namespace orbiscribe
