// The program's delegate: owns the container, finishes launching and shapes the menu.
#pragma once

#include "app/LaunchOptions.h"

#include <QObject>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QMenuBar;
class QWidget;

namespace orbiscribe {

class Container;
class HeldFrames;
class HeldFramesRecovery;
class InstanceLock;
struct HeldFrameFile;
struct HeldFramesSaved;
class StoreKitObserver;

/// One for the process; main thread.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(LaunchOptions options, QObject *parent = nullptr);
    ~AppDelegate() override;

    const LaunchOptions &options() const { return options_; }
    /// Built on first use and kept for the delegate's life.
    Container &container();

    /// Builds the container and the payment observer, which this delegate then keeps for the
    /// life of the process. Nothing is loaded from outside the program: updates come with the
    /// system's packages.
    bool didFinishLaunching();
    /// The payment observer resolved at launch; none before launching finished.
    const std::shared_ptr<StoreKitObserver> &paymentObserver() const { return paymentObserver_; }
    /// The application menu: About (when a handler is given), Check for Updates... right after
    /// it, then Quit. No Format, Services or Toolbar menus.
    void buildMenu(QMenuBar &menuBar, std::function<void()> showAbout);
    /// Says that updates come with the package; checks nothing and loads nothing.
    void checkForUpdates(QWidget *parent);

    /// Starts saving, off the main thread, the frames an earlier run held that launching
    /// found (once; later calls start nothing). Those the disk does not take yet are tried
    /// again in this run (HeldFramesRecovery), sooner when a series saves a frame. `progress`
    /// (frames done, of how many) and `finished` (after the first pass, and after each later
    /// one that saved a frame) are called on the main thread, unless the delegate has gone.
    /// Answers how many frames are being saved: 0 when none waited.
    std::size_t recoverHeldFrames(std::function<void(std::size_t, std::size_t)> progress,
                                  std::function<void(const HeldFramesSaved &)> finished);
    /// The frames an earlier run was keeping when it ended, whose keeping was cut off, as
    /// launching found them: lost. Each by where it was to go; empty where its file did not say.
    const std::vector<std::filesystem::path> &heldFramesLost() const { return heldFramesLost_; }

private:
    LaunchOptions options_;
    std::unique_ptr<Container> container_;
    /// This copy's claim on the Documents folder, from launch to the end of the process.
    std::unique_ptr<InstanceLock> instanceLock_;
    /// The frames an earlier run held, found at launch, until their save starts.
    std::vector<HeldFrameFile> heldFramesLeft_;
    std::vector<std::filesystem::path> heldFramesLost_;
    /// Goes before the claim: its saves end while the folder is still claimed.
    std::unique_ptr<HeldFramesRecovery> heldFramesRecovery_;
    /// The store that tells the recovery the disk takes files again, once it runs.
    std::shared_ptr<HeldFrames> heldFramesStore_;
    // After the container: it goes first, while the backend it watches still exists.
    std::shared_ptr<StoreKitObserver> paymentObserver_;
};

} // namespace orbiscribe
