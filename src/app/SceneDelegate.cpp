// The start-up sequence, step by step.
#include "app/SceneDelegate.h"

#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/HeldFramesNotice.h"
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "navigation/DefaultRouter.h"
#include "navigation/SidebarViewModel.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "pipelines/ui/UnsavedResults.h"
#include "platform/di/Container.h"
#include "platform/dispatch/DispatchQueue.h"
#include "camera/AnyCamera.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/ZeroCamerasViewModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QCloseEvent>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace orbiscribe {

namespace {

/// What quitting now would end: each running series by its name and camera, with the frames it
/// has left.
QString quitQuestion(const std::vector<std::shared_ptr<ShootingSession>> &running)
{
    QStringList lines;
    for (const auto &session : running) {
        const auto &progress = *session->progress();
        const QString series = QObject::tr("\u201c%1\u201d on %2")
                                   .arg(QString::fromStdString(session->behavior().collectionName()),
                                        QString::fromStdString(session->camera()->name()));
        if (progress.indefinite) {
            lines << QObject::tr("%1: no set count, %2 frames taken so far.")
                         .arg(series, QLocale().toString(qulonglong(progress.received)));
        } else {
            const auto left = progress.initialCount > progress.received
                                  ? progress.initialCount - progress.received
                                  : 0;
            lines << QObject::tr("%1: %2 of %3 frames left.")
                         .arg(series, QLocale().toString(qulonglong(left)),
                              QLocale().toString(qulonglong(progress.initialCount)));
        }
    }
    return QObject::tr("Quitting ends the running series now:") + QStringLiteral("\n") +
           lines.join(QStringLiteral("\n")) + QStringLiteral("\n") +
           QObject::tr("The frames taken so far are kept. The exposure under way ends early, and "
                       "its picture is saved as the series' next frame if the camera sends it at "
                       "once; a picture it sends later stays on the camera's card.");
}

/// What quitting now would do to the frames not saved yet: each series' count, why and where,
/// and what becomes of them.
QString unsavedFramesQuestion(const std::vector<std::shared_ptr<ShootingSession>> &sessions)
{
    QStringList lines;
    std::uint64_t inMemoryOnly = 0, inFiles = 0, onCard = 0;
    for (const auto &session : sessions) {
        const auto frames = session->behavior().unsavedFrames();
        lines << QObject::tr("\u201c%1\u201d on %2: %3")
                     .arg(QString::fromStdString(session->behavior().collectionName()),
                          QString::fromStdString(session->camera()->name()),
                          QString::fromStdString(unsavedFramesMessage(frames)));
        inMemoryOnly += frames.inMemoryOnly;
        inFiles += frames.held - frames.inMemoryOnly;
        onCard += frames.onCard;
    }
    if (inMemoryOnly > 0)
        lines << QObject::tr("Quitting loses the %1 frame(s) kept in memory only.")
                     .arg(QLocale().toString(qulonglong(inMemoryOnly)));
    if (inFiles > 0)
        lines << QObject::tr("The frames the program keeps in its own folder are saved when it "
                             "starts next.");
    if (onCard > 0)
        lines << QObject::tr("The frames on the camera's card stay there.");
    return QObject::tr("Some frames are not saved yet:") + QStringLiteral("\n") +
           lines.join(QStringLiteral("\n"));
}

/// What the question about unsaved results is about, for the names of the box and its answers
/// ("quitWithUnsavedStack", "discardTimelapseAndQuit", "keepResults") and the discard button.
QString unsavedKind(const std::vector<UnsavedResult> &results)
{
    switch (unsavedKinds(results)) {
    case UnsavedKinds::stacks:
        return QStringLiteral("Stack");
    case UnsavedKinds::timelapses:
        return QStringLiteral("Timelapse");
    case UnsavedKinds::both:
        return QStringLiteral("Results");
    }
    return {};
}

/// Asks before the window closes (Ctrl+Q, the window's close button) while a series runs or a
/// stack or timelapse is not saved: one stray keystroke must not end a night's work. Cancel is
/// the default answer.
class QuitGuard final : public QObject
{
public:
    QuitGuard(QMainWindow &window, std::weak_ptr<ShootingSessions> sessions)
        : QObject(&window)
        , window_(&window)
        , sessions_(std::move(sessions))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event's type first: while the window is being destroyed it still sends events
        // (a child removed), and it is then no longer a QMainWindow that window_ could name.
        if (event->type() != QEvent::Close || watched != window_ || confirmed_)
            return false;
        const auto sessions = sessions_.lock();
        const auto running =
            sessions ? sessions->running() : std::vector<std::shared_ptr<ShootingSession>>{};
        const auto results = unsavedResults(*window_);
        const auto unsaved = sessions ? sessions->withUnsavedFrames()
                                      : std::vector<std::shared_ptr<ShootingSession>>{};
        if (running.empty() && results.empty() && unsaved.empty())
            return false;
        event->ignore();
        QStringList question;
        if (!running.empty())
            question << quitQuestion(running);
        if (!unsaved.empty())
            question << unsavedFramesQuestion(unsaved);
        if (!results.empty())
            question << unsavedResultsText(QObject::tr("Quitting throws away:"), results);
        ask(question.join(QStringLiteral("\n\n")),
            /*seriesRuns=*/!running.empty() || !unsaved.empty(), !running.empty(), results);
        return true;
    }

private:
    /// `seriesRuns`: a series' frames are at stake (it runs, or frames wait unsaved);
    /// `running`: a series runs.
    void ask(const QString &question, bool seriesRuns, bool running,
             const std::vector<UnsavedResult> &results)
    {
        if (question_ && question_->isVisible() &&
            question_->property("seriesRuns") == seriesRuns) {
            question_->setText(question);
            question_->raise();
            question_->activateWindow();
            return;
        }
        if (question_)
            question_->close();
        // A running series is the graver loss: its question and answers come first.
        const QString kind = unsavedKind(results);
        auto *box = new QMessageBox(
            QMessageBox::Warning,
            running      ? QObject::tr("Quit While a Series Runs?")
            : seriesRuns ? QObject::tr("Quit With Frames Not Saved?")
                         : QObject::tr("Quit Without Saving the %1?").arg(unsavedResultsNoun(results)),
            question, QMessageBox::NoButton, window_);
        box->setObjectName(seriesRuns ? QStringLiteral("quitWhileSeriesRuns")
                                      : QStringLiteral("quitWithUnsaved") + kind);
        box->setProperty("seriesRuns", seriesRuns);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *quit = box->addButton(
            running                               ? QObject::tr("End Series and Quit")
            : seriesRuns                          ? QObject::tr("Quit Anyway")
            : kind == QStringLiteral("Results")   ? QObject::tr("Discard Both and Quit")
            : kind == QStringLiteral("Timelapse") ? QObject::tr("Discard Timelapse and Quit")
                                                  : QObject::tr("Discard Stack and Quit"),
            QMessageBox::DestructiveRole);
        quit->setObjectName(seriesRuns ? QStringLiteral("endSeriesAndQuit")
                                       : QStringLiteral("discard%1AndQuit").arg(kind));
        QPushButton *keep =
            box->addButton(running ? QObject::tr("Keep Shooting") : QObject::tr("Cancel"),
                           QMessageBox::RejectRole);
        keep->setObjectName(seriesRuns ? QStringLiteral("keepShooting")
                                       : QStringLiteral("keep") + kind);
        box->setDefaultButton(keep);
        box->setEscapeButton(keep);
        QObject::connect(quit, &QPushButton::clicked, this, [this] {
            confirmed_ = true;
            // Ended as its screen's End button ends it: the exposure under way stops (a bulb
            // exposure's shutter closes) and the frames being saved are written, that exposure's
            // picture too when the camera hands it over as it stops (the simulated camera
            // does). The program does not wait for a picture that comes later: it stays on the
            // card.
            std::vector<std::shared_ptr<ShootingSession>> ending;
            if (const auto sessions = sessions_.lock())
                ending = sessions->running();
            for (const auto &session : ending)
                session->end();
            closeOnceEnded(ending);
        });
        question_ = box;
        box->open();
    }

    /// Closes the window (once the question has gone) when the series of `ending` have ended:
    /// their frames being saved are then written and have let go of their held files. The
    /// program ends with its event loop, and a save answered after that would leave its frame
    /// held, for the next start to report as kept from an earlier run.
    void closeOnceEnded(const std::vector<std::shared_ptr<ShootingSession>> &ending)
    {
        endings_.clear();
        for (const auto &session : ending) {
            if (!session->isRunning())
                continue;
            endings_.push_back(session->observe({}, [this] {
                // Not from inside the session's own report of its end.
                QTimer::singleShot(0, this, [this] { closeIfAllEnded(); });
            }));
            ending_.push_back(session);
        }
        closeIfAllEnded();
    }

    void closeIfAllEnded()
    {
        if (closing_)
            return;
        const bool anyRuns = std::ranges::any_of(ending_, [](const auto &weakSession) {
            const auto session = weakSession.lock();
            return session && session->isRunning();
        });
        if (anyRuns)
            return;
        closing_ = true;
        ending_.clear();
        endings_.clear();
        QTimer::singleShot(0, window_, [window = window_] {
            if (window)
                window->close();
        });
    }

    QPointer<QMainWindow> window_;
    std::weak_ptr<ShootingSessions> sessions_;
    QPointer<QMessageBox> question_;
    bool confirmed_ = false;
    /// The series "End Series and Quit" ended and the window waits for.
    std::vector<std::weak_ptr<ShootingSession>> ending_;
    std::vector<AnyCancellable> endings_;
    bool closing_ = false;
};

} // namespace

SceneDelegate::SceneDelegate(AppDelegate &appDelegate)
    : appDelegate_(appDelegate)
{}

SceneDelegate::~SceneDelegate()
{
    // The router and the sidebar refer to the split view, which the window owns.
    router_.reset();
    sizeClassDetector_.reset();
    delete window_.data();
    sidebarViewModel_.reset();
    // The screens replaced or popped just before are only deleted later, and at quitting there
    // is no later: delete them now, while the container still holds what they refer to. A
    // shooting screen keeps its camera's session (with the series' thread); once it is gone, the
    // container's teardown waits for that work instead of leaving it running while the process
    // exits. Each round reaches one level further down (what a deleted screen let go of).
    if (QCoreApplication::instance())
        for (int round = 0; round < 8; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SceneDelegate::willConnect()
{
    if (!window_) {
        window_ = new QMainWindow;
        window_->setWindowTitle(text(LocalizedString::appName));
        window_->setWindowIcon(QIcon::fromTheme(QStringLiteral("orbiscribe"),
                                                QIcon(QStringLiteral(":/orbiscribe.svg"))));
        window_->resize(1280, 800);
    }

    Container &container = appDelegate_.container();
    Resolver resolver(container);
    auto themeManager = resolver.require<ThemeManager>();
    themeManager->subscribe(*this);

    splitViewController_ = new DefaultSplitViewController(SplitViewStyle::tripleColumn,
                                                          themeManager.get());
    splitViewController_->setPreferredDisplayMode(SplitViewDisplayMode::twoBesideSecondary);
    splitViewController_->setPreferredSplitBehavior(SplitBehavior::tile);
    splitViewController_->setPrimaryBackgroundStyleSidebar(true);
    // The window owns the split view; the container hands out one shared handle to it, which
    // this delegate lets go of before the window goes, so that screens holding it weakly see
    // it end.
    sizeClassDetector_ = std::shared_ptr<SizeClassDetector>(splitViewController_,
                                                            [](SizeClassDetector *) {});
    std::weak_ptr<SizeClassDetector> detector = sizeClassDetector_;
    container.registerService<SizeClassDetector>(
        [detector](Resolver &) { return detector.lock(); });

    router_ = std::make_shared<DefaultRouter>(*splitViewController_, makeRouterFactories(container));
    std::weak_ptr<DefaultRouter> weakRouter = router_;
    container.registerService<Router>(
        [weakRouter](Resolver &) -> std::shared_ptr<Router> { return weakRouter.lock(); });

    auto cameraFinder = resolver.require<CameraFinder>();
    sidebarViewModel_ =
        std::make_unique<SidebarViewModel>(*cameraFinder, router_->currentActionSubject());
    sidebarView_ = new SidebarView(*sidebarViewModel_, *themeManager, /*expandCamerasList=*/true);
    Screen sidebar = adoptScreen(sidebarView_);

    splitViewController_->setViewController(navigationScreen(sidebar, themeManager.get()),
                                            SplitViewColumn::primary);
    splitViewController_->setViewController(
        navigationScreen(resolver.require<BlankViewController>(), themeManager.get()),
        SplitViewColumn::supplementary);
    splitViewController_->setViewController(
        navigationScreen(resolver.require<BlankViewController>(), themeManager.get()),
        SplitViewColumn::secondary);
    // The sidebar's Ctrl+digit keys belong to the whole window: they bring back a hidden
    // sidebar's screens too.
    for (QAction *action : sidebarView_->shortcutActions())
        splitViewController_->addAction(action);
    if (auto *navigation = navigationControllerOf(sidebarView_)) {
        navigation->setPrefersLargeTitles(true);
        navigation->setUsesSidebarBackground(true);
    }

    router_->observe(sidebarViewModel_->action());
    if (auto zeroCameras = resolver.resolve<ZeroCamerasViewModel>())
        router_->observe(zeroCameras->navigationRequests());
    sidebarViewModel_->start(*resolver.requireNamed<DispatchQueue>(kMainQueue));

    if (!quitGuard_)
        quitGuard_ = new QuitGuard(*window_, resolver.resolve<ShootingSessions>());

    appDelegate_.buildMenu(*window_->menuBar(), [weakRouter] {
        if (auto router = weakRouter.lock())
            router->showAboutApp();
    });
    window_->setCentralWidget(splitViewController_);
    window_->show();
    window_->activateWindow();
    // Once the window is up: a night's held frames take minutes on a slow disk.
    if (!heldFramesNoticeShown_) {
        heldFramesNoticeShown_ = true;
        showHeldFramesNotice(*window_, appDelegate_);
    }

    if (auto again = resolver.resolve<ThemeManager>())
        again->subscribe(*this);
}

void SceneDelegate::apply(const Theme &theme)
{
    // Every widget and dialog the program opens takes its colours from the theme, not only
    // those inside this window: pop-ups and dialogs are windows of their own.
    applyApplicationTheme(theme);
}

} // namespace orbiscribe
