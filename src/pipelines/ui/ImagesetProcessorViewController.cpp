// The screen that runs a stacking or single-image pipeline and saves its result.
#include "pipelines/ui/ImagesetProcessorViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/SaveFailureCause.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/Switch.h"
#include "library/FileWriter.h"
#include "library/ImageLoader.h"
#include "library/ui/ImageView.h"
#include "library/ui/QtImage.h"
#include "library/ui/SaveLocationViewController.h"
#include "library/ui/ZoomingScrollView.h"
#include "navigation/ui/PresentedScreen.h"
#include "pipelines/CoreImageHistogramProcessor.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/ManualPipelineStage.h"
#include "pipelines/ResultReasons.h"
#include "pipelines/ui/ImagesetProcessorView.h"
#include "pipelines/ui/SlidersPipelineControl.h"
#include "platform/storage/Paths.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace orbiscribe {

/// Forwards the pipeline's and the manual stage's calls to the screen while it exists; both
/// hold it without ownership, so a run that outlives its screen reaches nobody.
class ImagesetProcessorViewController::Events final : public ImageProcessorPipelineDelegate,
                                                      public ManualPipelineStageDelegate
{
public:
    // Both delegates are handed the same shared Events, and each forward is dropped once the
    // screen is gone.
    explicit Events(ImagesetProcessorViewController &screen)
        : screen_(&screen)
    {}

    void didStartStage(PipelineStage &stage) override
    {
        if (screen_)
            screen_->didStartStage(stage);
    }
    void didFinishStage(PipelineStage &stage) override
    {
        if (screen_)
            screen_->didFinishStage(stage);
    }
    void didReportProgress(const std::optional<Image> &preview,
                           const std::optional<std::string> &message, double fraction) override
    {
        if (screen_)
            screen_->didReportProgress(preview, message, fraction);
    }
    void didStartStacking() override
    {
        if (screen_)
            screen_->didStartStacking();
    }
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        if (screen_)
            screen_->didProcessExposures(exposures);
    }
    void didFailToWrite(const ImageWriteFailure &failure) override
    {
        if (screen_)
            screen_->didFailToWrite(failure);
    }
    void didFinish(const PipelineResult &result) override
    {
        if (screen_)
            screen_->didFinish(result);
    }
    void manualStageDidRender(const std::expected<Image, ImageAnalyzerError> &preview) override
    {
        if (screen_)
            screen_->manualStageDidRender(preview);
    }
    void manualStageDidAdvance(const PipelineImage &, std::size_t waiting) override
    {
        if (screen_)
            screen_->manualStageDidAdvance(waiting);
    }

private:
    // QPointer becomes null by itself when the screen is destroyed, which is what every check
    // above relies on.
    QPointer<ImagesetProcessorViewController> screen_;
};

namespace {

// The delay given to timerFactory before a passing message (saved, unable to save, cannot open) is
// cleared.
constexpr double messageClearDelay = 5.0;

// Bar buttons are never Tab stops; saveImage relies on this when it picks where focus returns.
// Text sits beside the icon so the warning icon a failed save adds appears next to "Save".
QToolButton *barButton(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A failed render yields a null QImage, and every caller checks isNull before showing it.
QImage pictureOf(const Image &image)
{
    auto pixels = image.renderRGBA8();
    if (!pixels)
        return {};
    DisplayImage display;
    display.pixels = *pixels;
    display.size = image.extent();
    return toQImage(display);
}

} // namespace

// A count of 1 takes the singular format and any other count the plural. For example, finished
// with 6 exposures uses imageProcessorTitleFinishedPlural formatted with 6.
QString imagesetProcessorTitle(bool finished, std::size_t count)
{
    LocalizedString format;
    if (finished)
        format = count == 1 ? LocalizedString::imageProcessorTitleFinished
                            : LocalizedString::imageProcessorTitleFinishedPlural;
    else
        format = count == 1 ? LocalizedString::imageProcessorTitleInitial
                            : LocalizedString::imageProcessorTitleInitialPlural;
    return QString::fromStdString(formatted(format, {static_cast<long long>(count)}));
}

// The extension is replaced, or added if missing: "stack.jpg" with "tiff" becomes "stack.tiff",
// and "stack" becomes "stack.tiff".
std::string withForcedExtension(const std::string &path, const std::string &extension)
{
    std::filesystem::path chosen(path);
    chosen.replace_extension(extension);
    return chosen.string();
}

// The estimate reads the injected date oracle when there is one, otherwise the system's.
ImagesetProcessorViewController::ImagesetProcessorViewController(
    std::shared_ptr<ImageProcessorPipeline> pipeline, std::vector<std::filesystem::path> imageUrls,
    ThemeManager &themeManager, Services services, QWidget *parent)
    : QWidget(parent)
    , pipeline_(std::move(pipeline))
    , imageUrls_(std::move(imageUrls))
    , themeManager_(themeManager)
    , services_(std::move(services))
    , view_(new ImagesetProcessorView(this))
    , barButtons_(new QWidget(this))
    , saveAction_(new QAction(text(LocalizedString::genericSave), this))
    , showInFolderAction_(new QAction(text(LocalizedString::imageViewActionShowInFolder), this))
    , shareAction_(new QAction(text(LocalizedString::imageViewActionOpenWith), this))
    , events_(std::make_shared<Events>(*this))
    , estimate_(services_.dateOracle ? services_.dateOracle : systemDateOracle())
{
    // Without an injected opener, paths go to the desktop's default handler.
    if (!services_.openURL)
        services_.openURL = &QDesktopServices::openUrl;
    setWindowTitle(imagesetProcessorTitle(/*finished=*/false, imageUrls_.size()));

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(barButtons_);
    rows->addWidget(view_, 1);

    saveAction_->setToolTip(text(LocalizedString::imageProcessorSaveAccessibilityLabel));
    shareAction_->setToolTip(text(LocalizedString::imageProcessorShareAccessibilityLabel));
    connect(saveAction_, &QAction::triggered, this, &ImagesetProcessorViewController::saveImage);
    connect(showInFolderAction_, &QAction::triggered, this,
            &ImagesetProcessorViewController::showInFolder);
    connect(shareAction_, &QAction::triggered, this, &ImagesetProcessorViewController::shareImage);
    auto *buttons = new QHBoxLayout(barButtons_);
    buttons->setContentsMargins(8, 4, 8, 4);
    buttons->addStretch(1);
    buttons->addWidget(barButton(saveAction_, barButtons_));
    buttons->addWidget(barButton(showInFolderAction_, barButtons_));
    buttons->addWidget(barButton(shareAction_, barButtons_));
    // The bar stays hidden until updateBarButtonItems finds something to offer.
    barButtons_->hide();

    // Every command the screen can have, in their order; updateActions enables those present.
    const KeyCommand commands[] = {
        makeKeyCommand(Qt::Key_A, Qt::ControlModifier,
                   LocalizedString::imageProcessorKeyCommandApplyToAllSwitchOff,
                   [this] { toggleManualStageApplyToAll(); }),
        makeKeyCommand(Qt::Key_Return, Qt::NoModifier, LocalizedString::commitChangeKeyCommandCommit,
                   [this] { didTapAccept(); }),
        makeKeyCommand(Qt::Key_S, Qt::ControlModifier, LocalizedString::genericSave,
                   [this] { saveImage(); }),
        makeKeyCommand(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, LocalizedString::genericShare,
                   [this] { shareImage(); }),
    };
    // Each command becomes an action on this widget, kept in keyActions_ in the array's order.
    // updateActions relies on the toggle being first.
    for (const KeyCommand &command : commands)
        keyActions_.push_back(addKeyCommandAction(*this, command));
    updateActions();
}

// Dropping events_ first lets no pipeline call reach a screen being torn down. A result never
// saved has its temporary file discarded.
ImagesetProcessorViewController::~ImagesetProcessorViewController()
{
    events_.reset();
    if (running_)
        pipeline_->cancel();
    if (timer_)
        timer_->invalidate();
    if (processedImageUrl_ && services_.imageManager)
        services_.imageManager->discard(*processedImageUrl_);
}

// Save appears only with a finished result. Show in Folder and Open With appear while a temporary
// or a saved file exists. After a successful save only the saved path is left, so both of those
// stay and Save goes.
std::vector<QAction *> ImagesetProcessorViewController::rightBarButtonItems() const
{
    std::vector<QAction *> items;
    if (holdsFinishedResult())
        items.push_back(saveAction_);
    if (processedImageUrl_ || savedImageUrl_) {
        items.push_back(showInFolderAction_);
        items.push_back(shareAction_);
    }
    return items;
}

std::vector<KeyCommand> ImagesetProcessorViewController::keyCommands() const
{
    // The commands' lambdas call non-const members, which a const method can only reach through a
    // cast.
    auto *self = const_cast<ImagesetProcessorViewController *>(this);
    std::vector<KeyCommand> commands;
    if (currentManualStage_) {
        // The toggle's title follows the switch's current state.
        const bool on = view_->applyToAllFurtherImagesSwitch()->switch_()->isOn();
        commands.push_back(
            makeKeyCommand(Qt::Key_A, Qt::ControlModifier,
                       on ? LocalizedString::imageProcessorKeyCommandApplyToAllSwitchOn
                          : LocalizedString::imageProcessorKeyCommandApplyToAllSwitchOff,
                       [self] { self->toggleManualStageApplyToAll(); }));
        commands.push_back(makeKeyCommand(Qt::Key_Return, Qt::NoModifier,
                                      LocalizedString::commitChangeKeyCommandCommit,
                                      [self] { self->didTapAccept(); }));
    }
    if (holdsFinishedResult())
        commands.push_back(makeKeyCommand(Qt::Key_S, Qt::ControlModifier, LocalizedString::genericSave,
                                      [self] { self->saveImage(); }));
    if (processedImageUrl_ || savedImageUrl_)
        commands.push_back(makeKeyCommand(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier,
                                      LocalizedString::genericShare,
                                      [self] { self->shareImage(); }));
    return commands;
}

void ImagesetProcessorViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The run starts once, at the first showing; showing the screen again does not restart it.
    if (!started_)
        start();
    else if (currentManualStage_)
        takeKeysForStage();
}

void ImagesetProcessorViewController::takeKeysForStage()
{
    // The stage's keys answer while the focus is inside this screen. A narrow window gives the
    // keys to the column that comes forward; in a wide one the chooser beside this screen
    // would keep them, and Ctrl+A and Return would reach nobody until the stage is clicked.
    if (!isVisible())
        return;
    // If focus is already inside this screen, it is left where the photographer put it.
    const QWidget *focus = window()->focusWidget();
    if (focus && isAncestorOf(focus))
        return;
    (void)focusFirstControlIn(*this);
}

void ImagesetProcessorViewController::start()
{
    started_ = true;
    running_ = true;
    // The delegate is set before process is called, so no early stage or progress call is missed.
    pipeline_->setDelegate(events_);
    estimate_.start();
    pipeline_->process(imageUrls_);

    if (!imageUrls_.empty() && services_.imageLoader) {
        QPointer<ImagesetProcessorViewController> self(this);
        // The first exposure is shown as a placeholder until the run produces its own preview.
        services_.imageLoader->loadImage(imageUrls_.front(), [self](ImageResult result) {
            // A preview of the run may already stand; the first exposure never replaces it.
            if (!self || !result || !self->view_->imageView()->imageView()->image().isNull())
                return;
            self->showPicture(toQImage(*result));
        });
    }

    // Connected here rather than in the constructor; started_ ensures start runs once, so the
    // button is connected once.
    connect(view_->continueButton(), &QPushButton::clicked, this,
            &ImagesetProcessorViewController::didTapAccept);
    showBusyState(/*spinning=*/true);
    themeManager_.subscribe(*view_);
}

void ImagesetProcessorViewController::didStartStage(PipelineStage &stage)
{
    // Only a manual stage gets controls; every other stage shows the spinner.
    if (auto *manual = dynamic_cast<ManualPipelineStage *>(&stage))
        showManualStage(*manual);
    else
        showBusyState(/*spinning=*/true);
}

void ImagesetProcessorViewController::didFinishStage(PipelineStage &)
{
    // Leaving a manual stage restarts the estimate from the current progress, so the time spent at
    // the sliders is not counted as processing time.
    if (currentManualStage_)
        estimate_.start(view_->progressBar()->progress());
    showBusyState(/*spinning=*/true);
    // The control itself is removed by the collapse inside showBusyState; here only the pointers
    // to it are dropped.
    currentManualStage_ = nullptr;
    pipelineControl_ = nullptr;
    updateActions();
}

void ImagesetProcessorViewController::didReportProgress(const std::optional<Image> &preview,
                                                        const std::optional<std::string> &message,
                                                        double fraction)
{
    ProgressView &bar = *view_->progressBar();
    // Progress never moves backwards: a report of 0.4 after 0.6 leaves the bar at 0.6.
    bar.setProgress(std::max(bar.progress(), float(fraction)));
    // The photographer's time at the sliders says nothing of the machine's pace.
    view_->setEstimate(currentManualStage_ ? QString() : estimate_.text(bar.progress()));
    if (preview) {
        const QImage picture = pictureOf(*preview);
        if (!picture.isNull())
            showPicture(picture);
    }
    if (message)
        view_->setMessage(QString::fromStdString(*message));
}

void ImagesetProcessorViewController::didStartStacking()
{
    showBusyState(/*spinning=*/true);
}

void ImagesetProcessorViewController::didProcessExposures(const ProcessedExposures &exposures)
{
    // Kept for the title and the left-out text that didFinish writes.
    processedExposures_ = exposures;
}

void ImagesetProcessorViewController::didFailToWrite(const ImageWriteFailure &failure)
{
    // Without the file's bytes there is nothing to keep: the run failed like any other. Kept
    // from the run's end on, with the texts that say so (didFinish).
    if (failure.encoded)
        writeFailure_ = failure;
}

void ImagesetProcessorViewController::didFinish(const PipelineResult &result)
{
    // Everything belonging to a running stage is torn down before the result is shown, whichever
    // outcome it was.
    running_ = false;
    ActivityIndicator &spinner = *view_->spinner();
    spinner.stopAnimating();
    view_->progressBar()->hide();
    view_->setEstimate(QString());
    view_->collapseControlSection();
    currentManualStage_ = nullptr;
    pipelineControl_ = nullptr;
    clearHistogram();
    view_->messageLabel()->show();
    spinner.hide();

    // A write failure counts only when the run itself failed. exchange moves it into unwritten_
    // and leaves writeFailure_ empty.
    if (!result && writeFailure_)
        unwritten_ = std::exchange(writeFailure_, std::nullopt);
    if (!result && unwritten_) {
        showUnwritten();
        emit finished();
        return;
    }
    if (!result) {
        view_->imageView()->hide();
        // Why nothing was made, and what became of each frame; the title no longer says the
        // run is going.
        setWindowTitle(imageUrls_.size() == 1 ? tr("No Image Created") : tr("No Stack Created"));
        view_->setMessage(nothingMadeText(processedExposures_, imageUrls_.size(), result.error()));
        if (processedExposures_)
            view_->setLeftOut(leftOutText(processedExposures_->leftOut, imageUrls_.size()));
        updateActions();
        emit finished();
        return;
    }

    view_->setMessage(QString());
    view_->messageLabel()->hide();
    // The result's temporary file; saving moves it, otherwise the destructor discards it.
    processedImageUrl_ = *result;
    updateBarButtonItems(/*saveFailed=*/false);
    // The exposures that are in the result, and those that are not with why: a stack of 2 of
    // 6 exposures is not "Processed 6 Exposures".
    setWindowTitle(imagesetProcessorTitle(
        /*finished=*/true, processedExposures_ ? processedExposures_->count : imageUrls_.size()));
    if (processedExposures_)
        view_->setLeftOut(stackContentsText(*processedExposures_, imageUrls_.size()));
    if (services_.imageLoader) {
        QPointer<ImagesetProcessorViewController> self(this);
        // The finished result replaces whatever preview the run left.
        services_.imageLoader->loadImage(*result, [self](ImageResult loaded) {
            if (self && loaded)
                self->showPicture(toQImage(*loaded));
        });
    }
    emit finished();
}

// The result stands as a finished one does, its preview in view, and says why its file is
// missing and where it was to go; Save, marked with the warning, writes it where chosen.
void ImagesetProcessorViewController::showUnwritten()
{
    view_->setMessage(QString::fromStdString(unwrittenReason(*unwritten_)));
    setWindowTitle(imagesetProcessorTitle(
        /*finished=*/true, processedExposures_ ? processedExposures_->count : imageUrls_.size()));
    if (processedExposures_)
        view_->setLeftOut(stackContentsText(*processedExposures_, imageUrls_.size()));
    updateBarButtonItems(/*saveFailed=*/true);
}

void ImagesetProcessorViewController::showManualStage(ManualPipelineStage &stage)
{
    // Collapsing first removes the previous stage's control before the new one is added.
    view_->collapseControlSection();
    ManualPipelineStage *stagePointer = &stage;
    pipelineControl_ = new SlidersPipelineControl(
        themeManager_, SlidersPipelineControl::colorAdjustmentConfigs([this, stagePointer] {
            // Slider changes are ignored once this stage is no longer current or its control is
            // gone. Otherwise they would set values on a stage that has moved on.
            if (currentManualStage_ != stagePointer || !pipelineControl_)
                return;
            stagePointer->setValues(pipelineControl_->colorAdjustment());
            stagePointer->requestPreview();
        }));
    pipelineControl_->setColorAdjustment(stage.values());
    view_->controlContainer()->layout()->addWidget(pipelineControl_);
    view_->expandControlSection();
    view_->histogramSection()->show();
    view_->histogramImage()->show();
    view_->applyToAllFurtherImagesSwitch()->label()->setText(
        text(LocalizedString::imageProcessorApplyToAllSwitchTitle));
    view_->messageLabel()->hide();
    view_->setEstimate(QString());
    view_->spinner()->stopAnimating();
    view_->spinner()->hide();
    // With a single image there is nothing further to apply to, so the switch is not offered.
    view_->applyToAllFurtherImagesSwitch()->setVisible(imageUrls_.size() != 1);
    // The stage reports through the same Events as the pipeline, so it also goes silent once the
    // screen is gone.
    stage.setDelegate(events_);
    currentManualStage_ = &stage;
    updateActions();
    takeKeysForStage();
    // The waiting exposure, with the values the sliders show, rendered small on the stage's
    // work queue.
    if (stage.currentImage())
        stage.requestPreview();
}

void ImagesetProcessorViewController::manualStageDidRender(
    const std::expected<Image, ImageAnalyzerError> &preview)
{
    // A failed render leaves the last preview in place and shows the analyzer error over it.
    if (!preview) {
        view_->setMessage(text(LocalizedString::imageAnalyzerError));
        view_->messageLabel()->show();
        return;
    }
    view_->messageLabel()->hide();
    renderPreview(*preview);
}

void ImagesetProcessorViewController::manualStageDidAdvance(std::size_t waiting)
{
    // At one image or fewer there is nothing further to apply to, so the switch is hidden;
    // didTapAccept then reads it as off.
    if (waiting <= 1)
        view_->applyToAllFurtherImagesSwitch()->hide();
    if (currentManualStage_)
        currentManualStage_->requestPreview();
}

void ImagesetProcessorViewController::toggleManualStageApplyToAll()
{
    if (!currentManualStage_)
        return;
    NamedSwitch &applyToAll = *view_->applyToAllFurtherImagesSwitch();
    applyToAll.setOn(!applyToAll.switch_()->isOn());
    updateActions();
}

void ImagesetProcessorViewController::didTapAccept()
{
    if (!currentManualStage_)
        return;
    NamedSwitch &applyToAll = *view_->applyToAllFurtherImagesSwitch();
    // A hidden switch applies to nothing further: there is nothing further.
    const bool toAll = !applyToAll.isHidden() && applyToAll.switch_()->isOn();
    ManualPipelineStage &stage = *currentManualStage_;
    stage.commit(toAll);
    // The stage's last commit: the sliders go at once, not when the stage's end comes round on
    // the main queue; until then they would still offer a Commit that does nothing.
    if (currentManualStage_ == &stage && (toAll || !stage.currentImage()))
        didFinishStage(stage);
}

void ImagesetProcessorViewController::showBusyState(bool spinning)
{
    // Every busy state removes any stage controls and the histogram.
    view_->collapseControlSection();
    clearHistogram();
    view_->messageLabel()->show();
    ActivityIndicator &spinner = *view_->spinner();
    spinner.setVisible(spinning);
    if (spinning)
        spinner.startAnimating();
    else
        spinner.stopAnimating();
}

void ImagesetProcessorViewController::renderPreview(const Image &image)
{
    const QImage picture = pictureOf(image);
    if (!picture.isNull())
        showPicture(picture);
    if (!services_.histogramProcessor)
        return;
    // At least 1, so the histogram is never asked for at zero width, as before the strip has been
    // laid out.
    const double width = std::max(1, view_->histogramImage()->width());
    QPointer<ImagesetProcessorViewController> self(this);
    services_.histogramProcessor->histogram(
        PipelineImage::fromEncoded(image), width, ImagesetProcessorView::histogramHeight,
        [self](const std::optional<Image> &histogram) {
            // A histogram arriving after the stage has ended is dropped, so it cannot reappear in
            // the busy state.
            if (!self || !self->currentManualStage_)
                return;
            self->view_->histogramImage()->setPixmap(
                histogram ? QPixmap::fromImage(pictureOf(*histogram)) : QPixmap());
        });
}

void ImagesetProcessorViewController::showPicture(const QImage &picture)
{
    if (picture.isNull())
        return;
    ImageView &preview = *view_->imageView();
    preview.imageView()->setImage(picture);
    // The zoom is fitted to each new picture's size.
    preview.updateZoomScale(picture);
}

void ImagesetProcessorViewController::clearHistogram()
{
    view_->histogramSection()->hide();
    view_->histogramImage()->clear();
}

void ImagesetProcessorViewController::saveImage()
{
    if (!holdsFinishedResult() || isPresenting() || !services_.saveLocationFactory)
        return;
    // A result kept unwritten is the PNG the writer made.
    const std::string extension =
        !processedImageUrl_ ? std::string("png")
                            : processedImageUrl_->extension().string().substr(
                                  processedImageUrl_->has_extension() ? 1 : 0);
    QPointer<ImagesetProcessorViewController> self(this);
    std::shared_ptr<QWidget> chooser =
        services_.saveLocationFactory(extension, [self, extension](const std::string &chosenPath) {
            if (!self)
                return;
            if (self->presented_)
                self->presented_->close();
            // The chosen name takes the result's own extension, so choosing "photo.jpg" for a TIFF
            // result writes "photo.tiff".
            self->saveTo(withForcedExtension(chosenPath, extension));
        });
    // A factory that returns no chooser leaves the screen unchanged.
    if (!chooser)
        return;
    QWidget *shown = chooser.get();
    shown->setWindowTitle(text(LocalizedString::imageProcessorSaveWindowTitle));
    auto *window = new PresentedScreen(std::move(chooser), *this);
    // The save-location screen asks to be dismissed with Save or Cancel.
    if (auto *saveLocation = qobject_cast<SaveLocationViewController *>(shown))
        window->closeOn(saveLocation, &SaveLocationViewController::dismissRequested);
    // At least 420 by 480, however small the chooser's size hint.
    window->resize(shown->sizeHint().expandedTo(QSize(420, 480)));
    // Save is a bar button the keyboard does not stop at: the keyboard goes back to the control
    // of this screen it was on, or to the screen, whose keys the result answers.
    QWidget *focus = QApplication::focusWidget();
    giveFocusBackOnClose(*window, focus && isAncestorOf(focus) ? *focus : *this);
    // presented_ is what isPresenting checks; while the chooser is visible, Save, Share and Show
    // in Folder do nothing.
    presented_ = window;
    window->show();
}

void ImagesetProcessorViewController::saveTo(const std::string &chosenPath)
{
    if (!holdsFinishedResult() || !services_.fileWriter)
        return;
    QPointer<ImagesetProcessorViewController> self(this);
    if (!processedImageUrl_) {
        // The kept bytes go straight to the chosen file; they stay kept until it is written.
        services_.fileWriter->writeShared(
            unwritten_->encoded, chosenPath, [self, chosenPath](FileResult result) {
                if (!self)
                    return;
                if (!result) {
                    self->didSave(chosenPath, std::unexpected(result.error()));
                    return;
                }
                const std::filesystem::path chosen(chosenPath);
                // A relative chosen path is recorded as lying in the Documents folder.
                self->didSave(chosenPath,
                              chosen.is_absolute() ? chosen : documentsDirectory() / chosen);
            });
        return;
    }
    // A written result is moved, not copied, from its temporary place to the chosen path.
    services_.fileWriter->move(*processedImageUrl_, chosenPath,
                               [self, chosenPath](FileURLResult result) {
                                   if (self)
                                       self->didSave(chosenPath, result);
                               });
}

void ImagesetProcessorViewController::didSave(
    const std::string &chosenPath, const std::expected<std::filesystem::path, std::error_code> &result)
{
    if (result) {
        savedImageUrl_ = *result;
        view_->setMessage(QString::fromStdString(
            formatted(LocalizedString::imageProcessorProgressInformerSaved, {chosenPath})));
        // The result's temporary folder, empty now, goes with it: the next start must not
        // take it for what an interrupted run left.
        if (processedImageUrl_ && services_.imageManager)
            services_.imageManager->discard(*processedImageUrl_);
        // The temporary file is gone after the move, and the kept bytes are no longer needed once
        // written.
        processedImageUrl_.reset();
        unwritten_.reset();
        updateBarButtonItems(/*saveFailed=*/false);
    } else {
        // Which of the user's doing it was (a full disk, no permission) says what to change
        // before trying again.
        view_->setMessage(text(LocalizedString::imageProcessorProgressInformerUnableToSave) +
                          QStringLiteral(": ") +
                          QString::fromStdString(saveFailureCause(result.error())));
        updateBarButtonItems(/*saveFailed=*/true);
    }
    // After the delay, the screen returns to its resting message and bar.
    showMessageThenClear([](ImagesetProcessorViewController &self) {
        // A result still unwritten goes back to saying why it is kept.
        if (self.unwritten_) {
            self.showUnwritten();
            return;
        }
        self.view_->setMessage(QString());
        self.updateBarButtonItems(/*saveFailed=*/false);
    });
}

void ImagesetProcessorViewController::shareImage()
{
    const auto url = shareableUrl();
    if (!url || isPresenting())
        return;
    open(*url);
}

void ImagesetProcessorViewController::showInFolder()
{
    const auto url = shareableUrl();
    if (!url || isPresenting())
        return;
    // Show in Folder opens the file's folder, not the file.
    open(url->parent_path());
}

void ImagesetProcessorViewController::open(const std::filesystem::path &path)
{
    const QString shown = QString::fromStdString(path.string());
    // The opener reports whether anything opened the path; only a refusal shows a message.
    if (services_.openURL(QUrl::fromLocalFile(shown)))
        return;
    // A desktop without a program for the file (or for folders) answers no and shows nothing.
    view_->setMessage(tr("Nothing on this desktop opens \u201c%1\u201d.").arg(shown));
    showMessageThenClear(
        [](ImagesetProcessorViewController &self) { self.view_->setMessage(QString()); });
}

void ImagesetProcessorViewController::showMessageThenClear(
    std::function<void(ImagesetProcessorViewController &)> clear)
{
    view_->messageLabel()->show();
    // Only the latest clear runs, because an earlier timer is invalidated. Without a timer
    // factory, the message simply stays.
    if (timer_)
        timer_->invalidate();
    if (!services_.timerFactory)
        return;
    QPointer<ImagesetProcessorViewController> self(this);
    timer_ = services_.timerFactory(messageClearDelay, /*repeats=*/false,
                                    [self, clear = std::move(clear)] {
                                        if (self)
                                            clear(*self);
                                    });
}

std::optional<std::filesystem::path> ImagesetProcessorViewController::shareableUrl() const
{
    // The temporary file is preferred; once it is moved by saving, the saved path takes over.
    return processedImageUrl_ ? processedImageUrl_ : savedImageUrl_;
}

bool ImagesetProcessorViewController::isPresenting() const
{
    return presented_ && presented_->isVisible();
}

void ImagesetProcessorViewController::updateBarButtonItems(bool saveFailed)
{
    // The warning mark stays only while a finished result is held; a failure with nothing left to
    // save does not keep it.
    saveFailed_ = saveFailed && holdsFinishedResult();
    saveAction_->setIcon(saveFailed_ ? style()->standardIcon(QStyle::SP_MessageBoxWarning)
                                     : QIcon());
    const std::vector<QAction *> items = rightBarButtonItems();
    for (QAction *action : {saveAction_, showInFolderAction_, shareAction_})
        action->setVisible(std::find(items.begin(), items.end(), action) != items.end());
    // The whole bar hides when no action applies, as before the run ends.
    barButtons_->setVisible(!items.empty());
    updateActions();
}

void ImagesetProcessorViewController::updateActions()
{
    const std::vector<KeyCommand> present = keyCommands();
    updateKeyCommandActions(keyActions_, present);
    // The toggle's title says what it will do, which follows the switch.
    if (!present.empty() && currentManualStage_)
        keyActions_.front()->setText(text(present.front().title));
}

} // namespace orbiscribe
