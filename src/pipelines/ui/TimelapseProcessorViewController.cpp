// The screen that writes a timelapse video and hands it to the place the photographer picks.
#include "pipelines/ui/TimelapseProcessorViewController.h"

#include "foundation/ui/FocusReturn.h"
#include "pipelines/ResultReasons.h"
#include "pipelines/ui/LeftOutText.h"

#include "foundation/LocalizedString.h"
#include "foundation/SaveFailureCause.h"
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

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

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

    // The stage and stacking notifications carry nothing this screen shows.
    void didStartStage(PipelineStage &) override {}
    void didFinishStage(PipelineStage &) override {}
    void didStartStacking() override {}
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double fraction) override
    {
        // The queued operation holds only a weak pointer. Once the controller replaces or resets
        // events_ and no one else keeps this object alive, lock fails and stale progress is
        // dropped.
        mainQueue_.addOperation([weak = weak_from_this(), fraction] {
            if (const auto self = weak.lock(); self && self->screen_)
                self->screen_->didReportProgress(fraction);
        });
    }
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        // The exposures are captured by value, so the copy outlives the writer's call and is read
        // later on the main queue.
        mainQueue_.addOperation([weak = weak_from_this(), exposures] {
            if (const auto self = weak.lock(); self && self->screen_)
                self->screen_->didProcessExposures(exposures);
        });
    }
    void didFailToWrite(const ImageWriteFailure &failure) override
    {
        // The failure is copied into the operation. The screen stores it, and didFinish reads it
        // to choose the "try again" outcome.
        mainQueue_.addOperation([weak = weak_from_this(), failure] {
            if (const auto self = weak.lock(); self && self->screen_)
                self->screen_->didFailToWrite(failure);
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

// Every message on this screen is centred and wraps, so long reasons or lists of file names stay
// inside the window.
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

// Every widget is created up front. update() then decides visibility from done_, saved_, failed_
// and unwritten_, so the setters only change state and text.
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
    , choicesLabel_(centredLabel(QString(), TextStyle::callout, this))
    , tryAgainButton_(new QPushButton(tr("Try Again"), this))
    , anotherFolderButton_(new QPushButton(tr("Make in Another Folder..."), this))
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
    // The object names let code find these labels by name with findChild. The frame count and
    // left-out labels start hidden because they belong to the finished state.
    frameCountLabel_->setObjectName(QStringLiteral("frameCount"));
    frameCountLabel_->hide();
    stack->addWidget(frameCountLabel_);
    stack->addWidget(failureLabel_);
    stack->addWidget(exportButton_, 0, Qt::AlignHCenter);
    choicesLabel_->setObjectName(QStringLiteral("choices"));
    stack->addWidget(choicesLabel_);
    auto *again = new QHBoxLayout;
    again->addStretch(1);
    again->addWidget(tryAgainButton_);
    again->addWidget(anotherFolderButton_);
    again->addStretch(1);
    stack->addLayout(again);
    leftOutLabel_->setObjectName(QStringLiteral("leftOut"));
    // The list of left-out frames can be selected by mouse, so its file names can be copied.
    leftOutLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    leftOutLabel_->hide();
    stack->addWidget(leftOutLabel_);
    stack->addStretch(2);
    // The spinner animates from construction, and update() hides everything that belongs to the
    // finished state.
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

// A failure also counts as done: progress hides and doneLabel shows the reason instead of the done
// text. failed_ keeps the export button hidden.
void TimelapseProcessorView::setFailed(const QString &why)
{
    failed_ = true;
    done_ = true;
    doneLabel_->setText(why);
    update();
}

// unwritten_ is set before setFailed calls update(), so that single update already shows the
// choices, "Try Again" and "Make in Another Folder".
void TimelapseProcessorView::setUnwritten(const QString &why, const QString &choices)
{
    unwritten_ = true;
    choicesLabel_->setText(choices);
    setFailed(why);
}

// This returns to the waiting state for a new run. doneLabel's text is restored because setSaved
// and setFailed replaced it, and every result label is emptied so no earlier run's text shows.
void TimelapseProcessorView::restart()
{
    done_ = false;
    saved_ = false;
    failed_ = false;
    unwritten_ = false;
    doneLabel_->setText(QStringLiteral("Done! Save your timelapse, please."));
    for (QLabel *label : {estimateLabel_, failureLabel_, frameCountLabel_, leftOutLabel_,
                          choicesLabel_})
        label->clear();
    setProgress(0);
    spinner_->startAnimating();
    update();
}

void TimelapseProcessorView::setLeftOut(const QString &leftOut)
{
    leftOutLabel_->setText(leftOut);
    // Text set before the run is done stays hidden. update() shows it once done_ is set.
    leftOutLabel_->setVisible(done_ && !leftOut.isEmpty());
}

void TimelapseProcessorView::setFrameCount(const QString &frameCount)
{
    frameCountLabel_->setText(frameCount);
    frameCountLabel_->setVisible(done_ && !frameCount.isEmpty());
}

void TimelapseProcessorView::setEstimate(const QString &estimate)
{
    // The estimate label is not gated here, because update() shows it only while the run is
    // waiting.
    estimateLabel_->setText(estimate);
}

void TimelapseProcessorView::setFailure(const QString &failure)
{
    failureLabel_->setText(failure);
    failureLabel_->setVisible(done_ && !failure.isEmpty());
}

// Waiting parts show only while not done. Export shows only when done, not saved and not failed.
// The retry row shows only after a write failure. Each result label shows only when done and
// non-empty.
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
    for (QWidget *again : {static_cast<QWidget *>(choicesLabel_),
                           static_cast<QWidget *>(tryAgainButton_),
                           static_cast<QWidget *>(anotherFolderButton_)})
        again->setVisible(unwritten_);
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
    for (QPushButton *button : {exportButton_, tryAgainButton_, anotherFolderButton_}) {
        QPalette buttonPalette = button->palette();
        buttonPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
        button->setPalette(buttonPalette);
    }
}

// The estimate reads the injected clock if there is one, otherwise the system clock, so its timing
// can be driven from outside.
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
    // Unset services fall back to the real save dialog and a replacing move.
    if (!services_.pickExportLocation)
        services_.pickExportLocation = &pickWithDialog;
    if (!services_.moveFile)
        services_.moveFile = &moveReplacing;
    // events_ exists from construction, so the destructor can reset it even if no run ever
    // started.
    events_ = std::make_shared<Events>(*this, mainQueue_);
    setWindowTitle(QStringLiteral("Creating timelapse"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(view_->exportButton(), &QPushButton::clicked, this,
            &TimelapseProcessorViewController::exportVideo);
    connect(view_->tryAgainButton(), &QPushButton::clicked, this,
            &TimelapseProcessorViewController::tryAgain);
    connect(view_->anotherFolderButton(), &QPushButton::clicked, this,
            &TimelapseProcessorViewController::makeInAnotherFolder);
}

TimelapseProcessorViewController::~TimelapseProcessorViewController()
{
    // events_ is dropped first, so operations already queued for this screen find no Events and do
    // nothing.
    events_.reset();
    // Destroying the writer cancels its run and removes the partial file.
    pipeline_.reset();
    // A video that was made but never moved out is removed with its temporary folder.
    if (urlToMove_)
        discardVideo(*urlToMove_);
}

void TimelapseProcessorViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the screen again, for example after it was hidden, does not start a second run.
    if (!started_)
        start();
}

void TimelapseProcessorViewController::start()
{
    started_ = true;
    run();
}

void TimelapseProcessorViewController::run()
{
    // The clock restarts at 0 done for every run, including a retry.
    estimate_.start();
    // With no pipeline factory, nothing runs and the screen stays in its waiting state.
    if (!services_.pipelineFactory)
        return;
    // Whatever an earlier run still had on its way is for a screen that has moved on.
    events_ = std::make_shared<Events>(*this, mainQueue_);
    pipeline_.reset();
    // The previous results are cleared, so didFinish for the new run cannot read an earlier run's
    // exposures or write failure.
    processedExposures_.reset();
    unwritten_.reset();
    // folder_ is empty until makeInAnotherFolder sets it to the folder of the chosen file.
    pipeline_ = services_.pipelineFactory(events_, configuration_, folder_);
    pipeline_->process(frameUrls_);
}

void TimelapseProcessorViewController::tryAgain()
{
    // Both retry actions apply only after a write failure. Their buttons are hidden otherwise.
    if (!unwritten_)
        return;
    view_->restart();
    setWindowTitle(QStringLiteral("Creating timelapse"));
    run();
}

void TimelapseProcessorViewController::makeInAnotherFolder()
{
    if (!unwritten_)
        return;
    // The folder that refused the video is suggested against. If the failure named no folder, that
    // is Documents.
    const std::filesystem::path refused =
        unwritten_->folder.empty() ? documentsDirectory() : unwritten_->folder;
    const std::optional<std::filesystem::path> destination =
        pickDestination(anotherFolderSuggestion(refused), *view_->anotherFolderButton());
    // Cancelled: the screen still says why and offers both again.
    if (!destination)
        return;
    // chosenFile_ lets didFinish move the new video straight to the chosen file. folder_ makes the
    // next run write beside it.
    chosenFile_ = destination;
    folder_ = destination->parent_path();
    view_->restart();
    setWindowTitle(QStringLiteral("Creating timelapse"));
    run();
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

void TimelapseProcessorViewController::didFailToWrite(const ImageWriteFailure &failure)
{
    unwritten_ = failure;
}

void TimelapseProcessorViewController::didFinish(const PipelineResult &result)
{
    // The left-out list is measured against every chosen frame. With no exposures reported, there
    // is nothing to list.
    const QString leftOut =
        processedExposures_ ? leftOutText(processedExposures_->leftOut, frameUrls_.size())
                            : QString();
    // The cases are checked in order: a write failure offers a retry, any other failure explains
    // why nothing was made, and otherwise the video exists.
    if (!result && unwritten_) {
        // Nothing was made that could be kept: what was chosen stays, to make it again.
        view_->setUnwritten(QString::fromStdString(timelapseUnwrittenReason(*unwritten_)),
                            timelapseChoicesText(frameUrls_.size(), configuration_));
        view_->setLeftOut(leftOut);
        setWindowTitle(tr("No Timelapse Created"));
        return;
    }
    if (!result) {
        // The screen stays, saying why and naming the frames: a return to the selection said
        // nothing, and the photographer chose again the same files.
        view_->setFailed(nothingMadeText(processedExposures_, frameUrls_.size(), result.error()));
        view_->setLeftOut(leftOut);
        setWindowTitle(tr("No Timelapse Created"));
        return;
    }
    // The result holds the path of the written video in the temporary area. It stays there until
    // moveVideo succeeds.
    urlToMove_ = *result;
    view_->setProgress(1.0);
    view_->setDone(true);
    // What went in, also when nothing was left out: the count is the photographer's check that
    // the video holds the night.
    if (processedExposures_)
        view_->setFrameCount(QString::fromStdString(timelapseFrameCount(processedExposures_->count)));
    view_->setLeftOut(leftOut);
    setWindowTitle(QStringLiteral("Created Timelapse"));
    // Made in the folder of a file already chosen: it goes there without a second question.
    if (chosenFile_) {
        // The chosen file is cleared before the move, so it is used once. If the move fails, the
        // save dialog opens as usual.
        const std::filesystem::path chosen = *chosenFile_;
        chosenFile_.reset();
        if (moveVideo(chosen))
            return;
    }
    // The save dialog runs its own event loop: open it once this main-queue operation has
    // returned, so that the queue's other work goes on meanwhile.
    QTimer::singleShot(0, this, &TimelapseProcessorViewController::exportVideo);
}

void TimelapseProcessorViewController::exportVideo()
{
    // This does nothing once the video has been moved, or when none was made.
    if (!urlToMove_)
        return;
    const std::optional<std::filesystem::path> destination =
        pickDestination(documentsDirectory(), *view_->exportButton());
    // Cancelled: the video stays, and the button offers the save again.
    if (!destination)
        return;
    (void)moveVideo(*destination);
}

std::optional<std::filesystem::path>
TimelapseProcessorViewController::pickDestination(const std::filesystem::path &folder,
                                                  QWidget &opener)
{
    // One dialog at a time: a second press while it is open asks nothing.
    if (exporting_)
        return std::nullopt;
    exporting_ = true;
    std::optional<std::filesystem::path> destination =
        services_.pickExportLocation(*this, folder / "timelapse.mp4");
    exporting_ = false;
    // The dialog has closed: the keyboard goes back to the button that opened it.
    giveFocusBack(opener);
    return destination;
}

bool TimelapseProcessorViewController::moveVideo(const std::filesystem::path &to)
{
    // A non-zero error code is a failed move. urlToMove_ is kept, so the export button can try
    // again.
    if (const std::error_code error = services_.moveFile(*urlToMove_, to)) {
        // In the words of the remedy: a full disk, a read-only one, no permission.
        view_->setFailure(QString::fromStdString(
            formatted(LocalizedString::timelapseProcessorExportFailed, {saveFailureCause(error)})));
        return false;
    }
    // The video has been moved out, so this removes only its now-empty item folder.
    discardVideo(*urlToMove_);
    // A folder other than Documents keeps no empty ".temporary" of ours; one the program did
    // not make, one that holds anything, and a link stay.
    const std::filesystem::path temporary = urlToMove_->parent_path().parent_path();
    if (temporary.filename() == ".temporary" && temporary.parent_path() != documentsDirectory())
        (void)TemporaryItemFolder::removeOwnTemporaryFolder(temporary.parent_path());
    // Clearing the path makes later export clicks and the destructor leave the moved file alone.
    urlToMove_.reset();
    // The screen stays, saying where the video went: nothing is left to save.
    view_->setFailure(QString::fromStdString(
        formatted(LocalizedString::timelapseProcessorExportSaved, {to.string()})));
    // setSaved hides the export button and replaces the done text.
    view_->setSaved();
    return true;
}

namespace {

/// Qt's own save dialog reads text in double quotes as a list of names and keeps only what
/// stands inside them: `night "one".mp4` would be saved as one.mp4. Such a name is not taken,
/// and the dialog says why. The desktop's own dialogs, where Qt uses them, take names as typed.
class VideoSaveDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        // "fileNameEdit" is the line edit of Qt's own dialog. A native dialog has no such child,
        // so findChild returns null and the name passes unchecked.
        const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name && name->isVisible() && name->text().contains(u'"')) {
            auto *why = new QMessageBox(
                QMessageBox::Warning, QObject::tr("Double Quotes in the Name"),
                QObject::tr("This dialog reads text in double quotes as a list of names, so "
                   "\u201c%1\u201d would not be saved under the name you typed. Type the name "
                   "without double quotes.")
                    .arg(name->text()),
                QMessageBox::Ok, this);
            why->setObjectName(QStringLiteral("quotedName"));
            // The warning deletes itself on close, and open() shows it without a nested loop.
            // Returning without QFileDialog::accept keeps the save dialog open for a new name.
            why->setAttribute(Qt::WA_DeleteOnClose);
            why->open();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

std::optional<std::filesystem::path>
TimelapseProcessorViewController::pickWithDialog(QWidget &parent,
                                                 const std::filesystem::path &suggested)
{
    // The dialog lives on the stack, and exec() runs a nested event loop until it closes.
    VideoSaveDialog dialog(&parent, text(LocalizedString::timelapseProcessorExportTitle),
                           QString::fromStdString(suggested.string()),
                           QStringLiteral("MPEG-4 video (*.mp4)"));
    dialog.setObjectName(QStringLiteral("saveTimelapse"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Cancelling or selecting nothing yields no destination.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    std::filesystem::path destination(chosen.toStdString());
    // ".mp4" is added only when the name has no extension at all. "night" becomes night.mp4, but
    // "night.v1" is kept as typed.
    if (destination.extension().empty())
        destination += ".mp4";
    return destination;
}

std::filesystem::path anotherFolderSuggestion(const std::filesystem::path &refused)
{
    const auto isRefused = [&](const std::filesystem::path &folder) {
        std::error_code error;
        // equivalent fails with an error when either folder does not exist, so the lexical
        // comparison still catches the same path.
        return std::filesystem::equivalent(folder, refused, error) ||
               folder.lexically_normal() == refused.lexically_normal();
    };
    // The first existing candidate that is not the refused folder wins: the Movies folder, then
    // home.
    for (const QString &candidate :
         {QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), QDir::homePath()}) {
        const std::filesystem::path folder(candidate.toStdString());
        std::error_code error;
        if (!folder.empty() && std::filesystem::is_directory(folder, error) && !isRefused(folder))
            return folder;
    }
    // With a trailing separator, "/data/out/" has no filename. It is trimmed to "/data/out" first,
    // so the fallback is "/data" rather than "/data/out".
    auto normal = refused.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path())
        normal = normal.parent_path();
    return normal.parent_path();
}

QString timelapseChoicesText(std::size_t frames,
                             const TimelapseImagePipeline::Configuration &configuration)
{
    QString placement;
    // The switch has no default, so a mode outside these three leaves the placement empty.
    switch (configuration.resizeMode) {
    case TimelapseResizeMode::scaleAspectFit:
        placement = QObject::tr("fitted inside the frame");
        break;
    case TimelapseResizeMode::scaleAspectFill:
        placement = QObject::tr("filling the frame");
        break;
    case TimelapseResizeMode::center:
        placement = QObject::tr("centred, not scaled");
        break;
    }
    // For example, 240 frames at 1920 × 1080 and 30 fps, fitted, read "240 frames, 1920 x 1080 at
    // 30 fps, fitted inside the frame". Width and height are rounded to whole pixels.
    return QObject::tr("%1 frames, %2 x %3 at %4 fps, %5")
        .arg(frames)
        .arg(std::lround(configuration.resolution.width))
        .arg(std::lround(configuration.resolution.height))
        .arg(configuration.frameRate)
        .arg(placement);
}

} // namespace orbiscribe
