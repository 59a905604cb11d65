// Launch, menu and the update notice.
#include "app/AppDelegate.h"

#include "app/CompositionRoot.h"
#include "app/HeldFramesNotice.h"
#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/SaveFailureCause.h"
#include "foundation/ui/FocusReturn.h"
#include "library/DocumentsLeftovers.h"
#include "library/DownloadFolderLeftovers.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesLeftBehind.h"
#include "library/HeldFramesRecovery.h"
#include "library/RecordedFolders.h"
#include "foundation/ui/LocalizedText.h"
#include "platform/di/Container.h"
#include "platform/storage/Paths.h"
#include "shooting/FrameNames.h"
#include "support/StoreKitObserver.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <utility>

namespace orbiscribe {

AppDelegate::AppDelegate(LaunchOptions options, QObject *parent)
    : QObject(parent)
    , options_(options)
{}

AppDelegate::~AppDelegate()
{
    // The store outlives the recovery (the behaviours share it): it must not call into it once
    // the recovery has gone.
    if (heldFramesStore_)
        heldFramesStore_->onDiskTakesFiles({});
}

Container &AppDelegate::container()
{
    if (!container_)
        container_ = makeContainer(options_);
    return *container_;
}

bool AppDelegate::didFinishLaunching()
{
    // The payment observer watches the store from launch on, not only while the tip jar is
    // open: a purchase the store completes (or reports again from an earlier run) while the jar
    // is closed is still recorded. Building it attaches it to the payment backend and starts
    // the one products request. No update plug-in is ever loaded.
    if (!paymentObserver_)
        paymentObserver_ = Resolver(container()).resolve<StoreKitObserver>();
    // What a crash left behind (half-written saves, stacks and videos never saved) goes,
    // unless another running copy of the program may still be working on it; then this copy
    // claims the folder for its own life.
    if (!instanceLock_) {
        auto logger = Resolver(container()).require<Logger>();
        std::vector<std::pair<std::filesystem::path, std::error_code>> unreadableFolders;
        if (const auto removed = DocumentsLeftovers(documentsDirectory()).sweep(unreadableFolders);
            removed > 0)
            logger->warning("Removed " + std::to_string(removed) +
                            " item(s) left by an interrupted run");
        for (const auto &[folder, cause] : unreadableFolders)
            logger->error("Could not read the folder " + folder.string() + ": " + cause.message());
        // The same in the folders outside Documents that a run made videos in.
        const auto outside = RecordedFolderLeftovers(outsideFoldersDirectory()).sweep();
        if (outside.removed > 0)
            logger->warning("Removed " + std::to_string(outside.removed) +
                            " item(s) an interrupted run left outside the Documents folder");
        for (const auto &[folder, cause] : outside.failed)
            logger->error("Could not clear what an interrupted run left in " + folder.string() +
                          ": " + cause.message());
        // A frame a kill left in a camera's download folder is kept as a held frame first, so
        // that it is saved below with the others.
        std::error_code noTemporary;
        const auto temporary = std::filesystem::temp_directory_path(noTemporary);
        if (!noTemporary) {
            const auto downloads =
                DownloadFolderLeftovers(temporary, *Resolver(container()).require<HeldFrames>(),
                                        documentsDirectory())
                    .clear();
            if (downloads.folders > 0 || downloads.kept > 0)
                logger->warning("Cleared " + std::to_string(downloads.folders) +
                                " camera download folder(s) an interrupted run left; " +
                                std::to_string(downloads.kept) + " frame(s) in them are held");
            // Not whole, they are no frames: each line says where they still are.
            for (const auto &line : cutOffDownloadsLines(downloads))
                logger->warning(line);
            // Files no note names: each said, with what became of it.
            for (const auto &line : unnotedDownloadsLines(downloads))
                logger->warning(line);
            for (const auto &[folder, cause] : downloads.failed)
                logger->error("Could not keep a frame left in " + folder.string() +
                              ", which stays: " + saveFailureCause(cause));
            if (downloads.unreadable)
                logger->error("Could not read the folder " + temporary.string() + ": " +
                              downloads.unreadable.message());
        }
        // Frames an earlier run held because they could not be saved then are found now,
        // while this copy is alone on the folder, and saved once the window is up
        // (recoverHeldFrames).
        auto found = findHeldFramesLeftBehind(heldFramesDirectory(), documentsDirectory());
        heldFramesLeft_ = std::move(found.frames);
        // The program goes on without them; they stay for a start whose disk reads them.
        if (found.unreadable)
            logger->error("Could not read the folder of held frames " +
                          heldFramesDirectory().string() + ": " + found.unreadable.message());
        // A frame whose keeping the end of the run cut off is lost: said here, and in the
        // window (showHeldFramesNotice).
        for (const auto &target : found.lost)
            heldFramesLost_.push_back(
                target
                    ? target->folder / FrameNames::fileName(target->collectionName, target->number,
                                                            target->suggestedFileName)
                    : std::filesystem::path());
        if (!heldFramesLost_.empty())
            logger->warning(heldFramesLostLogLine(heldFramesLost_));
        // Their numbers stay theirs for this whole run: a series in their collection goes
        // past them, whether or not the disk takes them yet.
        if (!heldFramesLeft_.empty()) {
            const auto frameNames = Resolver(container()).require<FrameNames>();
            for (const auto &held : heldFramesLeft_)
                if (!held.target.folder.empty())
                    frameNames->own(held.target.folder, held.target.collectionName,
                                    held.target.number);
        }
        instanceLock_ = std::make_unique<InstanceLock>(documentsDirectory());
    }
    return true;
}

std::size_t AppDelegate::recoverHeldFrames(std::function<void(std::size_t, std::size_t)> progress,
                                           std::function<void(const HeldFramesSaved &)> finished)
{
    if (heldFramesRecovery_ || heldFramesLeft_.empty())
        return 0;
    auto logger = Resolver(container()).require<Logger>();
    // Called on the recovery's thread; answered on the main thread, through this delegate,
    // which drops what arrives after it has gone.
    auto onProgress = [this, progress = std::move(progress)](std::size_t done, std::size_t total) {
        QMetaObject::invokeMethod(
            this,
            [progress, done, total] {
                if (progress)
                    progress(done, total);
            },
            Qt::QueuedConnection);
    };
    auto onFinished = [this, logger, finished = std::move(finished)](const HeldFramesSaved &saved) {
        QMetaObject::invokeMethod(
            this,
            [logger, finished, saved] {
                logger->warning(heldFramesSavedLogLine(saved));
                if (finished)
                    finished(saved);
            },
            Qt::QueuedConnection);
    };
    // A frame that must move passes by the numbers a series of this run keeps.
    heldFramesRecovery_ = std::make_unique<HeldFramesRecovery>(
        std::exchange(heldFramesLeft_, {}), documentsDirectory(), &FrameNames::fileName,
        std::move(onProgress), std::move(onFinished), HeldFramesRecovery::Pause{},
        [frameNames = Resolver(container()).require<FrameNames>()](
            const std::filesystem::path &folder, const std::string &collectionName,
            std::uint64_t number) { return frameNames->isKept(folder, collectionName, number); });
    // A series that saves a frame shows the disk takes files again: the frames still left
    // go then, not only after the recovery's next pause.
    heldFramesStore_ = Resolver(container()).require<HeldFrames>();
    heldFramesStore_->onDiskTakesFiles(
        [recovery = heldFramesRecovery_.get()] { recovery->tryAgainNow(); });
    return heldFramesRecovery_->total();
}

void AppDelegate::buildMenu(QMenuBar &menuBar, std::function<void()> showAbout)
{
    menuBar.clear();
    QMenu *menu = menuBar.addMenu(text(LocalizedString::appName));
    if (showAbout) {
        QAction *about = menu->addAction(tr("About %1").arg(text(LocalizedString::appName)));
        about->setMenuRole(QAction::AboutRole);
        connect(about, &QAction::triggered, this, [showAbout] { showAbout(); });
    }
    QAction *updates = menu->addAction(text(LocalizedString::menuCheckForUpdates));
    updates->setObjectName(QStringLiteral("checkForUpdates"));
    updates->setToolTip(text(LocalizedString::menuCheckForUpdates));
    connect(updates, &QAction::triggered, this,
            [this, &menuBar] { checkForUpdates(menuBar.window()); });
    menu->addSeparator();
    QAction *quit = menu->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}

void AppDelegate::checkForUpdates(QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Information, text(LocalizedString::menuCheckForUpdates),
                                text(LocalizedString::menuCheckForUpdatesPackaged),
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("checkForUpdatesNotice"));
    if (QWidget *focus = QApplication::focusWidget())
        giveFocusBackOnClose(*box, *focus);
    box->open();
}

} // namespace orbiscribe
