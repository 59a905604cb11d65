// The screen that writes a timelapse video and hands it to the place the photographer picks.
#include "pipelines/ui/TimelapseProcessorViewController.h"

#include "pipelines/ResultReasons.h"
#include "pipelines/ui/LeftOutText.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"
#include "library/ExportMove.h"
#include "library/TemporaryItemFolder.h"
#include "navigation/Router.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/storage/Paths.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace orbiscribe {

/// The writer calls from its own queue; each call moves to the main queue and reaches the
/// screen only while it exists.
class TimelapseProcessorViewController::Events final
    : public ImageProcessorPipelineDelegate,
      public std::enable_shared_from_this<TimelapseProcessorViewController::Events>
{
public:
    Events(TimelapseProcessorViewController &screen, OperationQueue &mainQueue)
        : screen_(&screen)
        , mainQueue_(mainQueue)
    {}

    void didStartStage(PipelineStage &) override {}
    void didFinishStage(PipelineStage &) override {}
    void didStartStacking() override {}
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double fraction) override
    {
        mainQueue_.addOperation([weak = weak_from_this(), fraction] {
            if (const auto self = weak.lock(); self && self->screen_)
                self->screen_->didReportProgress(fraction);
        });
    }
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        mainQueue_.addOperation([weak = weak_from_this(), exposures] {
            if (const auto self = weak.lock(); self && self->screen_)
                self->screen_->didProcessExposures(exposures);
        });
    }
    void didFinish(const PipelineResult &result) override
    {
        mainQueue_.addOperation([weak = weak_from_this(), result] {
            if (const auto self = weak.lock(); self && self->screen_)
                self->screen_->didFinish(result);
        });
    }

private:
    // Read only on the main queue.
    QPointer<TimelapseProcessorViewController> screen_;
    OperationQueue &mainQueue_;
};

namespace {

QLabel *centredLabel(const QString &content, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setFont(preferredFont(style));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

/// Removes a video the writer left in its temporary folder, with that folder.
void discardVideo(const std::filesystem::path &video)
{
    const std::filesystem::path folder = video.parent_path();
    // Only the writer's own folder in the temporary area, which holds the video alone; reached
    // from a descriptor of the folder above ".temporary", never through a link.
    if (folder.parent_path().filename() == ".temporary")
        (void)removeTemporaryItem(folder.parent_path().parent_path(),
                                  folder.filename().string());
}

} // namespace

TimelapseProcessorView::TimelapseProcessorView(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , spinner_(new ActivityIndicator(this))
    , waitLabel_(centredLabel(QStringLiteral("Creating timelapse from images, please wait"),
                              TextStyle::body, this))
    , progressBar_(new ProgressView(this))
    , estimateLabel_(centredLabel(QString(), TextStyle::callout, this))
    , doneLabel_(centredLabel(QStringLiteral("Done! Save your timelapse, please."),
                              TextStyle::title, this))
    , failureLabel_(centredLabel(QString(), TextStyle::body, this))
    , frameCountLabel_(centredLabel(QString(), TextStyle::callout, this))
    , leftOutLabel_(centredLabel(QString(), TextStyle::callout, this))
    , exportButton_(new QPushButton(text(LocalizedString::timelapseProcessorExportTitle), this))
{
    setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);
    stack->addStretch(1);
    stack->addWidget(spinner_, 0, Qt::AlignHCenter);
    stack->addWidget(waitLabel_);
    stack->addWidget(progressBar_);
    stack->addWidget(estimateLabel_);
    stack->addWidget(doneLabel_);
    frameCountLabel_->setObjectName(QStringLiteral("frameCount"));
    frameCountLabel_->hide();
    stack->addWidget(frameCountLabel_);
    stack->addWidget(failureLabel_);
    stack->addWidget(exportButton_, 0, Qt::AlignHCenter);
    leftOutLabel_->setObjectName(QStringLiteral("leftOut"));
    leftOutLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    leftOutLabel_->hide();
    stack->addWidget(leftOutLabel_);
    stack->addStretch(2);
    spinner_->startAnimating();
    update();
    themeManager.subscribe(*this);
}

void TimelapseProcessorView::setProgress(double progress)
{
    progress_ = progress;
    progressBar_->setProgress(float(progress));
}

void TimelapseProcessorView::setDone(bool done)
{
    done_ = done;
    update();
}

void TimelapseProcessorView::setSaved()
{
    saved_ = true;
    doneLabel_->setText(tr("Done! Your timelapse is saved."));
    update();
}

void TimelapseProcessorView::setFailed(const QString &why)
{
    failed_ = true;
    done_ = true;
    doneLabel_->setText(why);
    update();
}

void TimelapseProcessorView::setLeftOut(const QString &leftOut)
{
    leftOutLabel_->setText(leftOut);
    leftOutLabel_->setVisible(done_ && !leftOut.isEmpty());
}

void TimelapseProcessorView::setFrameCount(const QString &frameCount)
{
    frameCountLabel_->setText(frameCount);
    frameCountLabel_->setVisible(done_ && !frameCount.isEmpty());
}

void TimelapseProcessorView::setEstimate(const QString &estimate)
{
    estimateLabel_->setText(estimate);
}

void TimelapseProcessorView::setFailure(const QString &failure)
{
    failureLabel_->setText(failure);
    failureLabel_->setVisible(done_ && !failure.isEmpty());
}

void TimelapseProcessorView::update()
{
    for (QWidget *waiting :
         {static_cast<QWidget *>(spinner_), static_cast<QWidget *>(waitLabel_),
          static_cast<QWidget *>(progressBar_), static_cast<QWidget *>(estimateLabel_)})
        waiting->setVisible(!done_);
    if (done_)
        spinner_->stopAnimating();
    doneLabel_->setVisible(done_);
    exportButton_->setVisible(done_ && !saved_ && !failed_);
    failureLabel_->setVisible(done_ && !failureLabel_->text().isEmpty());
    frameCountLabel_->setVisible(done_ && !frameCountLabel_->text().isEmpty());
    leftOutLabel_->setVisible(done_ && !leftOutLabel_->text().isEmpty());
}

void TimelapseProcessorView::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    setPalette(palette);
    progressBar_->setProgressTintColor(toQColor(theme.progressColor));
    progressBar_->setTrackTintColor(toQColor(theme.progressTrackColor));
    spinner_->setColor(toQColor(theme.label));
    QPalette buttonPalette = exportButton_->palette();
    buttonPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
    exportButton_->setPalette(buttonPalette);
}

TimelapseProcessorViewController::TimelapseProcessorViewController(
    std::vector<std::filesystem::path> frameUrls,
    TimelapseImagePipeline::Configuration configuration, std::weak_ptr<Router> router,
    ThemeManager &themeManager, OperationQueue &mainQueue, Services services, QWidget *parent)
    : QWidget(parent)
    , frameUrls_(std::move(frameUrls))
    , configuration_(configuration)
    , router_(std::move(router))
    , mainQueue_(mainQueue)
    , services_(std::move(services))
    , view_(new TimelapseProcessorView(themeManager, this))
    , estimate_(services_.dateOracle ? services_.dateOracle : systemDateOracle())
{
    if (!services_.pickExportLocation)
        services_.pickExportLocation = &pickWithDialog;
    if (!services_.moveFile)
        services_.moveFile = &moveReplacing;
    events_ = std::make_shared<Events>(*this, mainQueue_);
    setWindowTitle(QStringLiteral("Creating timelapse"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(view_->exportButton(), &QPushButton::clicked, this,
            &TimelapseProcessorViewController::exportVideo);
}

TimelapseProcessorViewController::~TimelapseProcessorViewController()
{
    events_.reset();
    // Destroying the writer cancels its run and removes the partial file.
    pipeline_.reset();
    if (urlToMove_)
        discardVideo(*urlToMove_);
}

void TimelapseProcessorViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!started_)
        start();
}

void TimelapseProcessorViewController::start()
{
    started_ = true;
    estimate_.start();
    if (!services_.pipelineFactory)
        return;
    pipeline_ = services_.pipelineFactory(events_, configuration_);
    pipeline_->process(frameUrls_);
}

void TimelapseProcessorViewController::didReportProgress(double fraction)
{
    view_->setProgress(fraction);
    view_->setEstimate(estimate_.text(fraction));
}

void TimelapseProcessorViewController::didProcessExposures(const ProcessedExposures &exposures)
{
    processedExposures_ = exposures;
}

void TimelapseProcessorViewController::didFinish(const PipelineResult &result)
{
    const QString leftOut =
        processedExposures_ ? leftOutText(processedExposures_->leftOut, frameUrls_.size())
                            : QString();
    if (!result) {
        // The screen stays, saying why and naming the frames: a return to the selection said
        // nothing, and the photographer chose again the same files.
        view_->setFailed(nothingMadeText(processedExposures_, frameUrls_.size(), result.error()));
        view_->setLeftOut(leftOut);
        setWindowTitle(tr("No Timelapse Created"));
        return;
    }
    urlToMove_ = *result;
    view_->setProgress(1.0);
    view_->setDone(true);
    // What went in, also when nothing was left out: the count is the photographer's check that
    // the video holds the night.
    if (processedExposures_)
        view_->setFrameCount(QString::fromStdString(timelapseFrameCount(processedExposures_->count)));
    view_->setLeftOut(leftOut);
    setWindowTitle(QStringLiteral("Created Timelapse"));
    // The save dialog runs its own event loop: open it once this main-queue operation has
    // returned, so that the queue's other work goes on meanwhile.
    QTimer::singleShot(0, this, &TimelapseProcessorViewController::exportVideo);
}

void TimelapseProcessorViewController::exportVideo()
{
    if (!urlToMove_ || exporting_)
        return;
    exporting_ = true;
    const std::optional<std::filesystem::path> destination =
        services_.pickExportLocation(*this, documentsDirectory() / "timelapse.mp4");
    exporting_ = false;
    // Cancelled: the video stays, and the button offers the save again.
    if (!destination)
        return;
    if (const std::error_code error = services_.moveFile(*urlToMove_, *destination)) {
        view_->setFailure(QString::fromStdString(
            formatted(LocalizedString::timelapseProcessorExportFailed, {error.message()})));
        return;
    }
    discardVideo(*urlToMove_);
    urlToMove_.reset();
    // The screen stays, saying where the video went: nothing is left to save.
    view_->setFailure(QString::fromStdString(
        formatted(LocalizedString::timelapseProcessorExportSaved, {destination->string()})));
    view_->setSaved();
}

std::optional<std::filesystem::path>
TimelapseProcessorViewController::pickWithDialog(QWidget &parent,
                                                 const std::filesystem::path &suggested)
{
    const QString chosen = QFileDialog::getSaveFileName(
        &parent, text(LocalizedString::timelapseProcessorExportTitle),
        QString::fromStdString(suggested.string()), QStringLiteral("MPEG-4 video (*.mp4)"));
    if (chosen.isEmpty())
        return std::nullopt;
    std::filesystem::path destination(chosen.toStdString());
    if (destination.extension().empty())
        destination += ".mp4";
    return destination;
}

} // namespace orbiscribe
