// The start-up sequence, step by step.
#include "app/SceneDelegate.h"

#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/HeldFramesNotice.h"
#include "camera/AnyCamera.h"
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/ThemePalette.h"
#include "navigation/DefaultRouter.h"
#include "navigation/SidebarViewModel.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "pipelines/ui/UnsavedResults.h"
#include "platform/di/Container.h"
#include "platform/dispatch/DispatchQueue.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/ZeroCamerasViewModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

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
/// the default answer. While it asks, the question follows the series behind it.
class QuitGuard final : public QObject
{
public:
    QuitGuard(QMainWindow &window, std::weak_ptr<ShootingSessions> sessions,
              ThemeManager &themeManager)
        : QObject(&window)
        , window_(&window)
        , sessions_(std::move(sessions))
        , themeManager_(themeManager)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event's type first: while the window is being destroyed it still sends events
        // (a child removed), and it is then no longer a QMainWindow that window_ could name.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && finishing_ &&
            watched == finishingOver_)
            placeFinishingNotice();
        if (event->type() != QEvent::Close || watched != window_ || confirmed_)
            return false;
        const Stakes now = stakes();
        if (now.empty())
            return false;
        event->ignore();
        ask(now);
        return true;
    }

private:
    /// What quitting now would end or lose.
    struct Stakes
    {
        std::vector<std::shared_ptr<ShootingSession>> running;
        std::vector<std::shared_ptr<ShootingSession>> unsaved;
        std::vector<UnsavedResult> results;

        bool empty() const { return running.empty() && unsaved.empty() && results.empty(); }
        /// A series' frames are at stake: it runs, or frames wait unsaved.
        bool seriesRuns() const { return !running.empty() || !unsaved.empty(); }
    };

    Stakes stakes() const
    {
        Stakes now;
        if (const auto sessions = sessions_.lock()) {
            now.running = sessions->running();
            now.unsaved = sessions->withUnsavedFrames();
        }
        now.results = unsavedResults(*window_);
        return now;
    }

    void ask(const Stakes &now)
    {
        QStringList lines;
        if (!now.running.empty())
            lines << quitQuestion(now.running);
        if (!now.unsaved.empty())
            lines << unsavedFramesQuestion(now.unsaved);
        if (!now.results.empty())
            lines << unsavedResultsText(QObject::tr("Quitting throws away:"), now.results);
        const QString question = lines.join(QStringLiteral("\n\n"));
        const bool seriesRuns = now.seriesRuns();
        const bool running = !now.running.empty();
        const QString kind = unsavedKind(now.results);
        // What the box asks about: its title and answers stay only while that stays.
        const QString askedFor = running      ? QStringLiteral("running")
                                 : seriesRuns ? QStringLiteral("unsaved")
                                              : QStringLiteral("results") + kind;
        if (question_ && question_->isVisible() && question_->property("askedFor") == askedFor) {
            question_->setText(question);
            question_->raise();
            question_->activateWindow();
            follow(now);
            return;
        }
        if (question_)
            question_->close();
        // A running series is the graver loss: its question and answers come first.
        auto *box = new QMessageBox(
            QMessageBox::Warning,
            running ? QObject::tr("Quit While a Series Runs?")
            : seriesRuns
                ? QObject::tr("Quit With Frames Not Saved?")
                : QObject::tr("Quit Without Saving the %1?").arg(unsavedResultsNoun(now.results)),
            question, QMessageBox::NoButton, window_);
        box->setObjectName(seriesRuns ? QStringLiteral("quitWhileSeriesRuns")
                                      : QStringLiteral("quitWithUnsaved") + kind);
        box->setProperty("askedFor", askedFor);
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
        QObject::connect(quit, &QPushButton::clicked, this, [this] { quitAsAnswered(); });
        open(box, keep);
        follow(now);
    }

    /// The series asked about ended behind the question and left nothing unsaved: it says so,
    /// and quitting is a plain choice.
    void sayTheSeriesEnded()
    {
        if (question_ && question_->property("askedFor") == QStringLiteral("ended"))
            return;
        if (question_)
            question_->close();
        auto *box = new QMessageBox(
            QMessageBox::Question, text(LocalizedString::appQuitSeriesEndedTitle),
            text(LocalizedString::appQuitSeriesEndedMessage), QMessageBox::NoButton, window_);
        box->setObjectName(QStringLiteral("quitAfterTheSeriesEnded"));
        box->setProperty("askedFor", QStringLiteral("ended"));
        QPushButton *quit =
            box->addButton(text(LocalizedString::appQuitSeriesEndedQuit), QMessageBox::AcceptRole);
        quit->setObjectName(QStringLiteral("quit"));
        QPushButton *keep =
            box->addButton(text(LocalizedString::genericCancel), QMessageBox::RejectRole);
        keep->setObjectName(QStringLiteral("keepWindow"));
        QObject::connect(quit, &QPushButton::clicked, this, [this] {
            confirmed_ = true;
            QTimer::singleShot(0, window_, [window = window_] {
                if (window)
                    window->close();
            });
        });
        open(box, keep);
    }

    /// Shows `box`, window-modal, with `keep` as its default and Escape answer.
    void open(QMessageBox *box, QPushButton *keep)
    {
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setDefaultButton(keep);
        box->setEscapeButton(keep);
        // However it is answered, what it followed is let go of.
        QObject::connect(box, &QDialog::finished, this, [this, box] {
            if (question_ == box)
                stopFollowing();
        });
        question_ = box;
        // Cancelled, the keyboard goes back to the control it was on.
        if (QWidget *focus = QApplication::focusWidget())
            giveFocusBackOnClose(*box, *focus);
        box->open();
    }

    /// Keeps the open question true to the series behind it: its frames, its end, the frames it
    /// has not saved yet. Each session is followed once.
    void follow(const Stakes &now)
    {
        for (const auto &sessions : {now.running, now.unsaved})
            for (const auto &session : sessions) {
                if (std::ranges::find(followed_, session.get()) != followed_.end())
                    continue;
                followed_.push_back(session.get());
                following_.push_back(
                    session->observe([this](const SeriesFrameResult &) { refreshLater(); },
                                     [this] { refreshLater(); }));
                if (auto changes = session->behavior().unsavedFramesChanges())
                    following_.push_back(
                        changes->sink([this](const UnsavedFrames &) { refreshLater(); }));
            }
    }

    void stopFollowing()
    {
        following_.clear();
        followed_.clear();
    }

    /// Not from inside a session's own report: it is still at work.
    void refreshLater()
    {
        if (std::exchange(refreshPending_, true))
            return;
        QTimer::singleShot(0, this, [this] {
            refreshPending_ = false;
            refresh();
        });
    }

    void refresh()
    {
        if (confirmed_ || !question_ || !question_->isVisible())
            return;
        const Stakes now = stakes();
        if (!now.empty()) {
            ask(now);
            return;
        }
        // Only a question about a series has a series that can end behind it.
        const QString askedFor = question_->property("askedFor").toString();
        if (askedFor == QStringLiteral("running") || askedFor == QStringLiteral("unsaved"))
            sayTheSeriesEnded();
    }

    /// The answer that quits: a running series is ended first, and the window waits for its
    /// saves.
    void quitAsAnswered()
    {
        confirmed_ = true;
        stopFollowing();
        // Ended as its screen's End button ends it: the exposure under way stops (a bulb
        // exposure's shutter closes) and the frames being saved are written, that exposure's
        // picture too when the camera hands it over as it stops (the simulated camera does).
        // The program does not wait for a picture that comes later: it stays on the card.
        std::vector<std::shared_ptr<ShootingSession>> ending;
        if (const auto sessions = sessions_.lock())
            ending = sessions->running();
        for (const auto &session : ending)
            session->end();
        // Only a series that still saves keeps the window: a discarded stack has nothing to wait
        // for.
        if (std::ranges::any_of(ending, [](const auto &session) { return session->isRunning(); }))
            showFinishingNotice();
        closeOnceEnded(ending);
    }

    /// From the answer on, the window says that it finishes the frame being saved and closes
    /// then, over everything it showed: nothing of the ended series (its count, its countdown,
    /// its End) is shown or offered while a slow disk takes its time.
    void showFinishingNotice()
    {
        QWidget *content = window_->centralWidget();
        if (!content || finishing_)
            return;
        content->setEnabled(false);
        finishing_ = new QWidget(window_);
        finishing_->setObjectName(QStringLiteral("quittingNotice"));
        finishing_->setAutoFillBackground(true);
        QPalette palette = finishing_->palette();
        palette.setColor(QPalette::Window, toQColor(themeManager_.theme().background));
        finishing_->setPalette(palette);
        auto *notice = new SpinnerModal(themeManager_, finishing_);
        const QString title = text(LocalizedString::appQuitFinishingTitle);
        const QString detail = text(LocalizedString::appQuitFinishingDetail);
        notice->configure(title, detail, title + QStringLiteral(". ") + detail);
        auto *layout = new QVBoxLayout(finishing_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(notice);
        finishingOver_ = content;
        content->installEventFilter(this);
        placeFinishingNotice();
        finishing_->show();
        finishing_->raise();
        finishing_->setFocus();
    }

    void placeFinishingNotice()
    {
        if (finishingOver_ && finishing_)
            finishing_->setGeometry(finishingOver_->geometry());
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
    ThemeManager &themeManager_;
    QPointer<QMessageBox> question_;
    bool confirmed_ = false;
    /// What the open question follows, and the sessions it follows.
    std::vector<AnyCancellable> following_;
    std::vector<const ShootingSession *> followed_;
    bool refreshPending_ = false;
    /// Over the window while the ended series finishes its saves.
    QPointer<QWidget> finishing_;
    QPointer<QWidget> finishingOver_;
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
        quitGuard_ = new QuitGuard(*window_, resolver.resolve<ShootingSessions>(), *themeManager);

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
