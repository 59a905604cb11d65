// The latest exposure, zoomable, with the Bahtinov focus helper under it.
#include "shooting/ui/ImagePreviewViewController.h"

#include "foundation/AccessibilityNotifier.h"
#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TextStyles.h"
#include "library/DisplayImage.h"
#include "library/ui/ImageView.h"
#include "library/ui/QtImage.h"
#include "library/ui/ZoomingScrollView.h"
#include "navigation/SizeClassDetector.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/ImagePreview.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <opencv2/core.hpp>

#include <algorithm>
#include <span>

namespace orbiscribe {

namespace {

/// The frame as the analysis reads it: the shown pixels themselves, so that a series of frames
/// never holds a float copy of each and the analysis reads the frame's grey from its 8 bits.
Image analysisImage(const cv::Mat &rgba)
{
    return Image::fromRGBA8(rgba);
}

QImage displayPicture(const cv::Mat &rgba)
{
    DisplayImage picture;
    picture.pixels = rgba;
    picture.size = Size{double(rgba.cols), double(rgba.rows)};
    return toQImage(picture);
}

KeyCommand focusCommand(ImagePreviewViewController *screen)
{
    return makeKeyCommand(Qt::Key_B, Qt::ControlModifier,
                          LocalizedString::imagePreviewKeyCommandFocusHelper,
                          [screen] { screen->didTapBahtinovHelper(); });
}

} // namespace

std::optional<Rect> visibleImageRect(double zoomScale, Point contentOffset, Size boundsSize,
                                     Size imageSize)
{
    if (zoomScale == 0)
        return std::nullopt;
    return Rect{{contentOffset.x / zoomScale, contentOffset.y / zoomScale},
                {std::min(imageSize.width, boundsSize.width / zoomScale),
                 std::min(imageSize.height, boundsSize.height / zoomScale)}};
}

std::optional<Rect> clampedToImage(const Rect &rect, Size imageSize)
{
    const Rect image{{0, 0}, imageSize};
    if (!rect.intersects(image))
        return std::nullopt;
    return rect.intersection(image);
}

ImagePreviewView::ImagePreviewView(QWidget *parent)
    : QWidget(parent)
    , imageView_(new ImageView(this))
    , controlContainer_(new QWidget(this))
    , messageLabel_(new QLabel(controlContainer_))
    , actionsContainer_(new QWidget(controlContainer_))
    , bahtinovButton_(new QPushButton(actionsContainer_))
{
    imageView_->imageView()->setAccessibleName(
        text(LocalizedString::imagePreviewImageViewAccessibilityLabel));

    messageLabel_->setFont(preferredFont(TextStyle::body));
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setContentsMargins(12, 0, 12, 0);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    bahtinovButton_->setText(text(LocalizedString::imagePreviewFocusHelperTitle));
    bahtinovButton_->setAccessibleName(
        text(LocalizedString::imagePreviewFocusHelperAccessibilityLabel));
    bahtinovButton_->setFont(preferredFont(TextStyle::body));
    bahtinovButton_->setFlat(true);
    bahtinovButton_->setCursor(Qt::PointingHandCursor);
    bahtinovButton_->setIconSize(QSize(20, 20));
    bahtinovButton_->setMinimumHeight(36);

    auto *actions = new QHBoxLayout(actionsContainer_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addWidget(bahtinovButton_);

    auto *controls = new QVBoxLayout(controlContainer_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    controls->addWidget(messageLabel_);
    controls->addWidget(actionsContainer_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    layout->addWidget(imageView_, 1);
    layout->addWidget(controlContainer_);
}

ImagePreviewViewController::ImagePreviewViewController(
    Logger &logger, ThemeManager &themeManager, std::shared_ptr<ImageAnalyzer> bahtinovAnalyzer,
    AccessibilityNotifier &accessibilityNotifier, SizeClassDetector *sizeClassDetector,
    OperationQueue &workQueue, OperationQueue &mainQueue, QWidget *parent)
    : QWidget(parent)
    , logger_(logger)
    , themeManager_(themeManager)
    , bahtinovAnalyzer_(std::move(bahtinovAnalyzer))
    , accessibilityNotifier_(accessibilityNotifier)
    , sizeClassDetector_(sizeClassDetector)
    , sizeClassDetectorObject_(dynamic_cast<QObject *>(sizeClassDetector))
    , sizeClassDetectorIsObject_(sizeClassDetectorObject_ != nullptr)
    , workQueue_(workQueue)
    , mainQueue_(mainQueue)
    , view_(new ImagePreviewView(this))
{
    setWindowTitle(text(LocalizedString::imagePreviewTitle));
    setAutoFillBackground(true);
    fillSuperview(*view_);

    // No frame yet: neither message nor focus button.
    view_->messageLabel()->hide();
    view_->messageLabel()->clear();
    view_->actionsContainer()->hide();
    connect(view_->bahtinovButton(), &QPushButton::clicked, this,
            &ImagePreviewViewController::analyzeFocus);

    focusAction_ = addKeyCommandAction(*this, focusCommand(this));
    // Beside the shooting screen, which keeps the keyboard, Ctrl+B must still reach the preview:
    // the key answers wherever the focus is in the window while the preview is shown.
    focusAction_->setShortcutContext(Qt::WindowShortcut);
    updateActions();

    if (sizeClassDetector_) {
        QPointer<ImagePreviewViewController> self(this);
        sizeClassCallbackIdentifier_ =
            sizeClassDetector_->addSizeClassCallback([self](const SizeClass &sizeClass) {
                if (self)
                    self->applySizeClassRule(sizeClass.horizontal ==
                                             UserInterfaceSizeClass::regular);
            });
        if (auto current = sizeClassDetector_->currentSizeClass())
            applySizeClassRule(current->horizontal == UserInterfaceSizeClass::regular);
    }
    themeManager_.subscribe(*this);
}

ImagePreviewViewController::~ImagePreviewViewController()
{
    const bool detectorAlive = !sizeClassDetectorIsObject_ || sizeClassDetectorObject_;
    if (sizeClassDetector_ && detectorAlive && sizeClassCallbackIdentifier_)
        sizeClassDetector_->removeSizeClassCallback(*sizeClassCallbackIdentifier_);
}

void ImagePreviewViewController::show(const std::vector<std::byte> &imageData)
{
    const std::uint64_t frame = ++framesReceived_;
    // The camera's buffer is the caller's: the worker decodes a copy of its own.
    auto bytes = std::make_shared<const std::vector<std::byte>>(imageData);
    QPointer<ImagePreviewViewController> self(this);
    OperationQueue &mainQueue = mainQueue_;
    workQueue_.addOperation([self, frame, bytes, &mainQueue] {
        auto decoded = decodeDisplayImage(std::span<const std::byte>(*bytes));
        if (!decoded) {
            const std::string reason = imageErrorMessage(decoded.error());
            mainQueue.addOperation([self, frame, reason] {
                if (self)
                    self->refuseFrame(frame, reason);
            });
            return;
        }
        const QImage picture = displayPicture(*decoded);
        const Image image = analysisImage(*decoded);
        mainQueue.addOperation([self, frame, picture, image] {
            if (self)
                self->showFrame(frame, picture, image);
        });
    });
}

void ImagePreviewViewController::showFrame(std::uint64_t frame, const QImage &picture,
                                           const Image &image)
{
    // A frame that took longer to decode than a later one is already out of date.
    if (frame <= frameShown_)
        return;
    frameShown_ = frame;
    ImageView &imageView = *view_->imageView();
    const bool sameSize = imageView.imageView()->image().size() == picture.size();
    imageView.imageView()->setImage(picture);
    // Frames of one series keep the zoom and the part in view, so the star being focused
    // stays where the photographer put it; a frame of another size is fitted.
    if (!sameSize)
        imageView.updateZoomScale(picture);
    // The picture takes the keyboard only where no other screen holds it: beside the shooting
    // screen, a frame coming in must not take that screen's keys (Ctrl+X ends the series).
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || focus == window() || isAncestorOf(focus))
        imageView.setFocus(Qt::OtherFocusReason);
    currentImage_ = image;
    // A verdict (or a refusal) spoke of an earlier frame: it goes with that frame.
    view_->messageLabel()->clear();
    view_->messageLabel()->hide();
    view_->bahtinovButton()->setAccessibleDescription(QString());
    view_->actionsContainer()->show();
    if (auto *splitView = splitViewControllerOf(this))
        splitView->showMaster = false;
    updateActions();
    emit frameHandled();
}

void ImagePreviewViewController::refuseFrame(std::uint64_t frame, const std::string &reason)
{
    logger_.error("Unable to create image from returned camera data: " + reason);
    if (frame <= frameShown_) {
        emit frameHandled();
        return;
    }
    const bool showsImage = !view_->imageView()->imageView()->image().isNull();
    view_->actionsContainer()->setVisible(showsImage);
    // The previous frame stays on screen; the message says why the new one is not there.
    setMessage(text(LocalizedString::imageViewErrorsUnableToLoad) + QStringLiteral(": ") +
               QString::fromStdString(reason));
    updateActions();
    emit frameHandled();
}

void ImagePreviewViewController::analyzeFocus()
{
    if (currentImage_.isEmpty() || analysing_)
        return;
    movedToNewerFrame_ = false;
    startAnalysis();
}

bool ImagePreviewViewController::startAnalysis()
{
    const ZoomingScrollView &scrollView = *view_->imageView()->scrollView();
    const double zoomScale = scrollView.zoomScale();
    if (currentImage_.isEmpty() || zoomScale == 0)
        return false;
    const QPointF offset = scrollView.contentOffset();
    const QSizeF bounds = scrollView.boundsSize();
    const Size extent = currentImage_.extent();
    auto region = visibleImageRect(zoomScale, Point{offset.x(), offset.y()},
                                   Size{bounds.width(), bounds.height()}, extent);
    // The analysis never reads outside the frame, whatever the view's offset says.
    if (region)
        region = clampedToImage(*region, extent);
    if (!region)
        return false;

    analysing_ = true;
    view_->bahtinovButton()->setEnabled(false);
    updateActions();
    const std::uint64_t frame = frameShown_;
    QPointer<ImagePreviewViewController> self(this);
    bahtinovAnalyzer_->analyze(currentImage_, *region,
                               [self, frame](const FocusAnalysisResult &result) {
                                   if (self)
                                       self->finishAnalysis(frame, result);
                               });
    return true;
}

namespace {

QString verdictText(const FocusAnalysisResult &result)
{
    if (result)
        return QString::fromStdString(result->message);
    switch (result.error()) {
    case ImageAnalyzerError::imageDoesntMatch:
        return text(LocalizedString::imagePreviewFocusHelperErrorLinesNotFound);
    case ImageAnalyzerError::unableToProcessData:
        break;
    }
    return text(LocalizedString::imagePreviewFocusHelperErrorUnknown);
}

} // namespace

void ImagePreviewViewController::finishAnalysis(std::uint64_t frame,
                                                const FocusAnalysisResult &result)
{
    analysing_ = false;
    view_->bahtinovButton()->setEnabled(true);
    // The float copy made for the analysis goes; the next analysis makes it again.
    currentImage_.releasePixels();
    updateActions();
    if (frame != frameShown_) {
        // A newer frame came in while this one was measured (a series): the press is answered on
        // the frame now on screen, in the same part of it. Once only: where frames come faster
        // than the analysis, chasing them would never answer.
        if (!movedToNewerFrame_) {
            movedToNewerFrame_ = true;
            logger_.debug("focus analysis moved on to a newer frame");
            if (startAnalysis())
                return;
        }
        // The verdict of the frame measured, said to be of an earlier one; its drawing stays
        // away from the newer frame on screen.
        setMessage(QString::fromStdString(
            formatted(LocalizedString::imagePreviewFocusHelperEarlierFrame,
                      {verdictText(result).toStdString()})));
        emit focusAnalysisFinished();
        return;
    }
    setMessage(verdictText(result));
    if (result) {
        // An overlay drawn in 8 bits is shown as it is; any other is made 8-bit first, which is
        // pixel work that happens off the main thread.
        if (const auto rgba = result->overlay.rgba8()) {
            showOverlay(frame, displayPicture(*rgba));
            emit focusAnalysisFinished();
            return;
        }
        QPointer<ImagePreviewViewController> self(this);
        OperationQueue &mainQueue = mainQueue_;
        workQueue_.addOperation([self, frame, overlay = result->overlay, &mainQueue] {
            auto rgba = overlay.renderRGBA8();
            if (!rgba)
                return;
            const QImage picture = displayPicture(*rgba);
            mainQueue.addOperation([self, frame, picture] {
                if (self)
                    self->showOverlay(frame, picture);
            });
        });
    }
    emit focusAnalysisFinished();
}

void ImagePreviewViewController::showOverlay(std::uint64_t frame, const QImage &overlay)
{
    if (frame != frameShown_)
        return;
    ImageView &imageView = *view_->imageView();
    const bool sameSize = imageView.imageView()->image().size() == overlay.size();
    imageView.imageView()->setImage(overlay);
    // The spikes are drawn where the photographer is looking: the view stays there.
    if (!sameSize)
        imageView.updateZoomScale(overlay);
}

void ImagePreviewViewController::setMessage(const QString &message)
{
    view_->messageLabel()->setText(message);
    view_->messageLabel()->show();
    view_->bahtinovButton()->setAccessibleDescription(message);
    accessibilityNotifier_.announce(message.toStdString());
}

std::vector<KeyCommand> ImagePreviewViewController::keyCommands() const
{
    if (view_->imageView()->imageView()->image().isNull() ||
        !view_->bahtinovButton()->isEnabled())
        return {};
    return {focusCommand(const_cast<ImagePreviewViewController *>(this))};
}

void ImagePreviewViewController::updateActions()
{
    updateKeyCommandActions({focusAction_}, keyCommands());
}

void ImagePreviewViewController::applySizeClassRule(bool regular)
{
    // Beside the shooting screen, in a wide window, the column still says what it shows: a
    // window narrowed and widened again keeps the "Image Preview" heading it started with.
    Q_UNUSED(regular)
    if (auto *navigation = navigationControllerOf(this))
        navigation->setNavigationBarHidden(false);
}

void ImagePreviewViewController::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);

    QPalette labelPalette = view_->messageLabel()->palette();
    labelPalette.setColor(QPalette::WindowText, toQColor(theme.label));
    view_->messageLabel()->setPalette(labelPalette);

    QPushButton &button = *view_->bahtinovButton();
    QPalette buttonPalette = button.palette();
    buttonPalette.setColor(QPalette::Active, QPalette::ButtonText, toQColor(theme.button));
    buttonPalette.setColor(QPalette::Inactive, QPalette::ButtonText, toQColor(theme.button));
    // Disabled while analysing: the secondary label shade.
    QColor secondary = toQColor(theme.label);
    secondary.setAlphaF(0.45f);
    buttonPalette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    button.setPalette(buttonPalette);
    QIcon icon;
    icon.addPixmap(symbolPixmap(QStringLiteral("bahtinov"), toQColor(theme.button), 20),
                   QIcon::Normal);
    icon.addPixmap(symbolPixmap(QStringLiteral("bahtinov"), secondary, 20), QIcon::Disabled);
    button.setIcon(icon);
}

void ImagePreviewViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!view_->imageView()->imageView()->image().isNull())
        view_->imageView()->setFocus(Qt::OtherFocusReason);
}

} // namespace orbiscribe
