// The program as a user starts it, in process and offscreen: the real container, window, router
// and screens over the simulated camera, whose exposures run on a fake clock. Only the desktop's
// file dialogs are answered by the test. What the tests of the running window share.
#pragma once

#include "ProgramHome.h"
#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "camera/AnyCamera.h"
#include "camera/MockCamera.h"
#include "foundation/ui/ListSelectionScreen.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/Switch.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorView.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/di/Container.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/storage/UserDefaults.h"
#include "shooting/FixedLocationRetriever.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/CameraControlViewController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// Gives the sun's phase a place of its own: the test machine has no position service to wait
/// for.
inline void useFixedPlace(Container &container)
{
    const std::string place = "52.0,4.0";
    Resolver(container)
        .require<UserDefaults>()
        ->setData(FixedLocationRetriever::storageKey, std::as_bytes(std::span(place)));
}

/// Runs the event loop until `done`, finishing each exposure `camera` starts at once on `clock`;
/// false after a bound that only turns a hang into a failure. The sanitizer builds make a stack
/// several times slower, beside the other tests of a parallel run, so it waits longer there.
[[nodiscard]] inline bool runEventsUntil(const std::function<bool()> &done,
                                         const std::shared_ptr<AnyCamera> &camera,
                                         FakeClock &clock)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    QDeadlineTimer guard(300000);
#else
    QDeadlineTimer guard(60000);
#endif
    while (!done()) {
        if (guard.hasExpired())
            return false;
        if (camera && camera->isExposing())
            clock.advance(MockCamera::exposureSeconds);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

/// The screen of that type on top of the scene's column, if it shows one.
template <class Shown> Shown *shownOnTop(const SceneDelegate &scene, SplitViewColumn column)
{
    const Screen screen = scene.splitViewController()->viewController(column);
    auto *navigation = qobject_cast<NavigationController *>(screen.get());
    return navigation ? qobject_cast<Shown *>(navigation->topViewController()) : nullptr;
}

/// The question box of that name the scene's window shows, if it shows one.
inline QMessageBox *shownQuestion(const SceneDelegate &scene, const char *name)
{
    for (auto *box : scene.window()->findChildren<QMessageBox *>(name))
        if (box->isVisible())
            return box;
    return nullptr;
}

/// The program's container and window over the simulated camera at a fixed place, in a home of
/// its own. The desktop's open dialog answers `picked`; its save dialog for videos answers
/// `exportTo` (none: the photographer cancels). A test's fixture prepares what it needs, then
/// connects the window's scene (`scene.willConnect()`).
class RunningProgram : public testing::Test
{
protected:
    RunningProgram()
    {
        // The simulated camera's four-second exposures run on this clock.
        appDelegate.container().registerService<TimerFactory>(
            [factory = clock.timerFactory()](Resolver &) {
                return std::make_shared<TimerFactory>(factory);
            },
            ObjectScope::container);
        useFixedPlace(appDelegate.container());
        using ImagePicker = ImagePipelineSelectionViewController::ImagePicker;
        appDelegate.container().registerService<ImagePicker>(
            [this](Resolver &) {
                return std::make_shared<ImagePicker>([this](QWidget &) {
                    ++picks;
                    if (whileDesktopDialogOpen)
                        whileDesktopDialogOpen();
                    return picked;
                });
            },
            ObjectScope::container);
        using ExportPicker = TimelapseProcessorViewController::ExportPicker;
        appDelegate.container().registerService<ExportPicker>(
            [this](Resolver &) {
                return std::make_shared<ExportPicker>(
                    [this](QWidget &, const std::filesystem::path &suggested)
                        -> std::optional<std::filesystem::path> {
                        suggestedExports.push_back(suggested);
                        if (whileDesktopDialogOpen)
                            whileDesktopDialogOpen();
                        return exportTo;
                    });
            },
            ObjectScope::container);
    }

    /// Runs the event loop until `done`, finishing each exposure the camera starts at once.
    [[nodiscard]] bool runUntil(const std::function<bool()> &done)
    {
        return runEventsUntil(done, camera, clock);
    }

    /// The screen of that type on top of the column, if it shows one.
    template <class Shown> Shown *shown(SplitViewColumn column) const
    {
        return shownOnTop<Shown>(scene, column);
    }

    /// The question box of that name the window shows, if it shows one.
    QMessageBox *question(const char *name) const { return shownQuestion(scene, name); }

    /// The shooting screen the middle column shows, if it shows one.
    CameraControlViewController *shootingScreen() const
    {
        return shown<CameraControlViewController>(SplitViewColumn::supplementary);
    }

    /// Clicks the sidebar's row of that title.
    void clickSidebarRow(const QString &title)
    {
        const auto rows = scene.sidebarView()->rows();
        const auto row =
            std::ranges::find_if(rows, [&](const auto *item) { return item->text() == title; });
        if (row == rows.end()) {
            ADD_FAILURE() << "no sidebar row " << title.toStdString();
            return;
        }
        QTest::mouseClick(*row, Qt::LeftButton);
    }

    /// Selects the simulated camera in the sidebar, as a click on its row does, and waits for
    /// its shooting screen.
    void selectCamera()
    {
        ASSERT_TRUE(runUntil([&] {
            const auto rows = scene.sidebarView()->rows();
            return std::ranges::any_of(
                rows, [](const auto *row) { return row->text() == "MockCamera 1"; });
        })) << "the simulated camera appears in the sidebar";
        clickSidebarRow("MockCamera 1");
        ASSERT_TRUE(runUntil([&] { return shootingScreen() != nullptr; }));
        camera = shootingScreen()->camera();
        session = Resolver(appDelegate.container()).require<ShootingSessions>()->session(camera);
    }

    /// Types into one of the screen's fields, as the user does: select all, type, leave.
    static void type(QLineEdit *field, const char *text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        field->clearFocus();
    }

    /// Picks the camera's exposure mode of that label in the screen's picker.
    void chooseExposureMode(CameraControlViewController &screen, const std::string &label)
    {
        screen.setExposureMode();
        auto *picker = dynamic_cast<ListSelectionScreen *>(screen.presentedViewController());
        ASSERT_NE(picker, nullptr);
        // The picker lists the camera's labels in the camera's order.
        const auto labels = screen.camera()->mode()->labels;
        const auto found = std::ranges::find(labels, label);
        ASSERT_NE(found, labels.end());
        picker->tableView()->setCurrentRow(int(found - labels.begin()));
        picker->selectHighlightedOption();
    }

    /// Takes one step through the sliders' stage of a stack as the photographer does, keeping
    /// the values for all further frames; true once the stack is made (a condition for
    /// `runUntil`).
    static bool passStackingStages(ImagesetProcessorViewController &stacking)
    {
        if (stacking.currentManualStage() &&
            stacking.processorView()->continueButton()->isEnabled()) {
            auto *toAll = stacking.processorView()->applyToAllFurtherImagesSwitch();
            if (!toAll->isHidden() && !toAll->switch_()->isOn())
                stacking.toggleManualStageApplyToAll();
            QTest::mouseClick(stacking.processorView()->continueButton(), Qt::LeftButton);
        }
        return stacking.processedImageUrl().has_value();
    }

    /// The menu's Quit.
    QAction *quitAction() const
    {
        for (QAction *action : scene.window()->menuBar()->findChildren<QAction *>())
            if (action->menuRole() == QAction::QuitRole)
                return action;
        return nullptr;
    }

    ProgramHome home;
    FakeClock clock;
    /// What the desktop's open dialog answers, and how often it was asked.
    std::vector<std::filesystem::path> picked;
    int picks = 0;
    /// What the desktop's save dialog for videos answers, and what it was asked to suggest.
    std::optional<std::filesystem::path> exportTo;
    std::vector<std::filesystem::path> suggestedExports;
    /// What the desktop's dialogs do to the program's windows while they are open, before they
    /// answer: nothing, unless a test says.
    std::function<void()> whileDesktopDialogOpen;
    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
    SceneDelegate scene{appDelegate};
    /// The camera whose exposures the clock finishes, and its series, once selected.
    std::shared_ptr<AnyCamera> camera;
    std::shared_ptr<ShootingSession> session;
};

} // namespace orbiscribe::test
