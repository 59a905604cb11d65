// The keyboard at the running window, in process and offscreen: after the folder dialog of the
// shooting screen, the control with focus wears its ring in either theme, Tab moves it, and
// Space presses the button it is on; Return presses the focused button or row of every screen,
// and Tab reaches every ⓘ; every window opened over a screen gives the keyboard back to the
// control that opened it, so that the next Return starts no series. The program starts without
// access to cameras, on the no-camera screen, until a test gives it access.
#include "RunningProgram.h"
#include "app/PermissionsHelp.h"
#include "app/RegisterServices.h"
#include "app/SimulatedCameraPicture.h"
#include "camera/CameraFinder.h"
#include "camera/MockCameraFinder.h"
#include "fixtures/common/NightTheme.h"
#include "foundation/Logger.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/URLOpener.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/NamedColorWell.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleAccessoryRow.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "foundation/ui/TitleButton.h"
#include "foundation_ui/ScreenTesting.h"
#include "navigation/DefaultRouter.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/CameraControlView.h"
#include "shooting/ui/ZeroCamerasView.h"
#include "support/ui/ThemeViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace orbiscribe {
namespace {

/// USB cameras before the photographer has given the program access to them: the finder says
/// access is denied and finds no camera, until `giveAccess`; from then on it finds the simulated
/// camera, as the program's own simulated finder does.
class CameraAccess final : public CameraFinder
{
public:
    explicit CameraAccess(std::shared_ptr<MockCameraFinder> simulated)
        : simulated_(std::move(simulated))
    {}

    Publisher<CameraList> &devicePublisher() override { return simulated_->devicePublisher(); }
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override { return status_; }
    void requestControlAuthorization() override
    {
        status_.send(given_ ? ICAuthorizationStatus::authorized : ICAuthorizationStatus::denied);
        if (given_)
            simulated_->requestControlAuthorization();
    }

    /// Access given, as the program's page on camera permissions tells, and the camera plugged
    /// in.
    void giveAccess()
    {
        given_ = true;
        requestControlAuthorization();
    }

private:
    std::shared_ptr<MockCameraFinder> simulated_;
    CurrentValueSubject<ICAuthorizationStatus> status_{ICAuthorizationStatus::notDetermined};
    bool given_ = false;
};

class KeyboardAtTheWindow : public test::RunningProgram, public testing::WithParamInterface<bool>
{
protected:
    KeyboardAtTheWindow()
    {
        // The simulated camera, found only once the test gives the program access to cameras.
        appDelegate.container().registerService<CameraFinder>(
            [](Resolver &r) -> std::shared_ptr<CameraFinder> {
                auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
                auto picture = std::make_shared<SimulatedCameraPicture>(*r.require<Logger>());
                auto access = std::make_shared<CameraAccess>(std::make_shared<MockCameraFinder>(
                    MockCameraFinder::Configuration{}, *mainQueue, *r.require<TimerFactory>(),
                    picture->picture()));
                return keepingAlive<CameraFinder>(access, {mainQueue, picture});
            },
            ObjectScope::container);
        scene.willConnect();
        test::showActive(*scene.window());
    }

    /// The finder the program looks for cameras with.
    CameraAccess &cameraAccess()
    {
        return dynamic_cast<CameraAccess &>(
            *Resolver(appDelegate.container()).require<CameraFinder>());
    }

    /// Gives the program access to cameras, then selects the simulated camera in the sidebar
    /// and waits for its shooting screen.
    void selectCamera()
    {
        cameraAccess().giveAccess();
        RunningProgram::selectCamera();
    }

    /// The program's page on camera permissions, where it is open.
    QWidget *permissionsHelp()
    {
        auto *help = dynamic_cast<PermissionsHelp *>(
            Resolver(appDelegate.container()).require<URLOpener>().get());
        QWidget *window = help ? help->window() : nullptr;
        return window && window->isVisible() ? window : nullptr;
    }

    ThemeManager &themeManager()
    {
        return *Resolver(appDelegate.container()).require<ThemeManager>();
    }

    QFileDialog *folderDialog() const { return shownChild<QFileDialog>(); }

    /// The window of that type open over the main window, if one is.
    template <class Window> Window *shownChild() const
    {
        for (auto *window : scene.window()->findChildren<Window *>())
            if (window->isVisible())
                return window;
        return nullptr;
    }

    /// The shown widget of that type inside `window` (the type need not be a QObject type).
    template <class Found> static Found *shownIn(QWidget *window)
    {
        if (window)
            for (QWidget *widget : window->findChildren<QWidget *>())
                if (auto *found = dynamic_cast<Found *>(widget); found && widget->isVisible())
                    return found;
        return nullptr;
    }

    /// Presses `key` where the keyboard is inside `window`, as the photographer does.
    static void pressIn(QWidget &window, Qt::Key key)
    {
        QWidget *focus = QApplication::focusWidget();
        const bool inside = focus && (focus == &window || window.isAncestorOf(focus));
        QTest::keyClick(inside ? focus : &window, key);
    }

    static std::string describe(const QWidget *widget)
    {
        if (!widget)
            return "nothing";
        QString name = widget->accessibleName();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget);
            button && name.isEmpty())
            name = button->text();
        return std::string(widget->metaObject()->className()) + " \"" + name.toStdString() + "\"";
    }

    /// Whether the window shows the ring around `control`: the button colour just outside its
    /// left and right edges.
    bool showsRing(const QWidget &control) const
    {
        const QImage shot = scene.window()->grab().toImage();
        const Theme &theme = const_cast<KeyboardAtTheWindow *>(this)->themeManager().theme();
        const QColor accent = composited(toQColor(theme.button), toQColor(theme.background));
        const QRect r = control.geometry();
        for (const QPoint side :
             {QPoint(r.left() - 1, r.center().y()), QPoint(r.right() + 1, r.center().y())}) {
            const QColor seen = shot.pixelColor(
                control.parentWidget()->mapTo(scene.window(), side) * shot.devicePixelRatio());
            if (std::abs(seen.red() - accent.red()) > 2 ||
                std::abs(seen.green() - accent.green()) > 2 ||
                std::abs(seen.blue() - accent.blue()) > 2)
                return false;
        }
        return true;
    }

    /// The controls Tab stops at, once round the window from `first`; each is checked to wear
    /// its ring.
    std::vector<QWidget *> tabStopsFrom(QWidget &first)
    {
        first.setFocus(Qt::TabFocusReason);
        std::vector<QWidget *> stops;
        for (int tab = 0; tab < 200; ++tab) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus || std::ranges::find(stops, focus) != stops.end())
                break;
            stops.push_back(focus);
            EXPECT_EQ(focusMarkedWidget(), focus)
                << focus->metaObject()->className() << " (" << focus->accessibleName().toStdString()
                << ") wears no ring";
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return stops;
    }

    static bool contains(const std::vector<QWidget *> &stops, const QWidget *control)
    {
        return std::ranges::find(stops, control) != stops.end();
    }
};

TEST_P(KeyboardAtTheWindow, AfterTheFolderDialogFocusShowsAndSpacePressesTheButton)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    selectCamera();
    auto *view = shootingScreen()->view();
    QPushButton *choose = view->collectionName()->accessory()->showDocumentPickerButton();
    choose->setFocus(Qt::TabFocusReason);
    QTest::keyClick(choose, Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return folderDialog() != nullptr; })) << "Space opens the dialog";
    QTest::keyClick(folderDialog(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return folderDialog() == nullptr; }));
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == scene.window(); }))
        << "the keyboard is back";
    ASSERT_EQ(QApplication::focusWidget(), choose);
    EXPECT_EQ(focusMarkedWidget(), choose);
    EXPECT_TRUE(showsRing(*choose));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QPushButton *start = view->exposureControl()->startButton();
    ASSERT_EQ(QApplication::focusWidget(), start);
    EXPECT_EQ(focusMarkedWidget(), start);
    EXPECT_TRUE(showsRing(*start));
    EXPECT_FALSE(showsRing(*choose));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return session->progress().has_value(); }))
        << "Space starts the series";
}

// Return presses the focused button or row, as Space does, on each screen a night goes through by
// the keyboard: a sidebar row shows its screen, the "Stacking" and "Timelapse" segments are
// chosen, an ⓘ shows its help and "Choose Images..." asks for the images.
TEST_P(KeyboardAtTheWindow, ReturnPressesTheFocusedButtonOrRow)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    scene.window()->resize(1200, 800);
    ASSERT_TRUE(runUntil([&] { return scene.sidebarView()->isVisible(); }));
    const auto selection = [&] {
        return shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    };
    const auto sidebarRow = [&](const QString &title) -> QWidget * {
        for (auto *row : scene.sidebarView()->rows())
            if (row->text() == title)
                return row;
        return nullptr;
    };
    const auto resizeModeRow = [&] {
        QWidget *row = selection()->selectionView()->resizeModePicker();
        while (row && !qobject_cast<TitleAccessoryRow *>(row))
            row = row->parentWidget();
        return qobject_cast<TitleAccessoryRow *>(row);
    };
    struct Case
    {
        const char *name;
        std::function<QWidget *()> control;
        std::function<bool()> pressed;
    };
    const Case cases[] = {
        {"the sidebar's Editing row", [&] { return sidebarRow("Editing"); },
         [&] {
             // The keyboard stays on the row, which the sidebar rebuilt: not lost in the list.
             QWidget *row = sidebarRow("Editing");
             return selection() != nullptr && QApplication::focusWidget() == row &&
                    focusMarkedWidget() == row;
         }},
        {"Stacking", [&] { return selection()->selectionView()->stackingButton(); },
         [&] { return selection()->selectionView()->stackingButton()->isChecked(); }},
        {"Timelapse", [&] { return selection()->selectionView()->timelapseButton(); },
         [&] { return selection()->selectionView()->timelapseRows()->isVisible(); }},
        {"the \u24d8 of Resize Mode", [&] { return resizeModeRow()->labelButton(); },
         [&] { return resizeModeRow()->helpLabel()->isVisible(); }},
        {"Choose Images...", [&] { return selection()->selectionView()->chooseImagesButton(); },
         [&] { return picks == 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runUntil([&] { return c.control() && c.control()->isVisible(); }));
        QWidget *control = c.control();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(focusMarkedWidget(), control);
        ASSERT_FALSE(c.pressed());
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_TRUE(runUntil(c.pressed));
    }
}

// Tab reaches every ⓘ: those of the shooting screen's fields (Exposures, Delay) as well as those
// of its buttons, and Resize Mode's; each stop wears the ring.
TEST_P(KeyboardAtTheWindow, TabReachesEveryInfoSymbol)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    selectCamera();
    auto *view = shootingScreen()->view();
    QWidget &first = *view->collectionName()->accessory()->showDocumentPickerButton();
    std::vector<QWidget *> stops = tabStopsFrom(first);
    clickSidebarRow("Editing");
    auto *selection = shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(selection, nullptr);
    QTest::mouseClick(selection->selectionView()->timelapseButton(), Qt::LeftButton);
    const std::vector<QWidget *> editing =
        tabStopsFrom(*selection->selectionView()->stackingButton());
    stops.insert(stops.end(), editing.begin(), editing.end());

    std::vector<TitleButton *> infos;
    for (QWidget *screen : {static_cast<QWidget *>(view), static_cast<QWidget *>(selection)})
        for (TitleButton *title : screen->findChildren<TitleButton *>())
            if (title->showsInfoSymbol() && title->isVisible())
                infos.push_back(title);
    ASSERT_FALSE(infos.empty());
    for (TitleButton *info : infos) {
        SCOPED_TRACE(info->text().toStdString());
        EXPECT_TRUE(contains(stops, info));
    }
    for (QWidget *field : {static_cast<QWidget *>(view->exposureCount()->labelButton()),
                           static_cast<QWidget *>(view->timelapseSecondsPerFrame()->labelButton())})
        EXPECT_TRUE(contains(stops, field)) << "Exposures and Delay, named";
}

// Every window a screen opens gives the keyboard back, as it closes, to the control that opened
// it: chosen in, left by Escape, or opened by a screen's key. The next Return presses that control
// again and starts no series, not even after the camera configuration, whose shooting screen the
// router makes anew beneath the window (Tab to "Reconfigure camera", Return, Escape, Return used to
// take exposures), nor after the page on camera permissions, beneath which a camera may connect:
// the shooting screen that takes the no-camera screen's place gives the keyboard to its first
// control. Each row says what failed in it, and one that failed leaves no window open to the next.
TEST_P(KeyboardAtTheWindow, EveryWindowGivesTheKeyboardBackToTheControlThatOpenedIt)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    scene.window()->resize(1200, 800);
    const auto view = [&]() -> CameraControlView * {
        CameraControlViewController *screen = shootingScreen();
        return screen ? screen->view() : nullptr;
    };
    const auto noCameraButton = [&]() -> QWidget * {
        auto *screen = shown<ZeroCamerasView>(SplitViewColumn::supplementary);
        return screen ? screen->actionButton() : nullptr;
    };
    const auto configurationWindow = [&]() -> QWidget * {
        QWidget *window = scene.splitViewController()->presentedScreen();
        return window && window->isVisible() ? window : nullptr;
    };
    const auto propertyDetail = [&]() -> CameraConfigurationDetailViewController * {
        return shownIn<CameraConfigurationDetailViewController>(configurationWindow());
    };
    const auto selection = [&] {
        return shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    };
    const auto themeScreen = [&] { return shown<ThemeViewController>(SplitViewColumn::secondary); };
    const auto escape = [&](QWidget &window) { pressIn(window, Qt::Key_Escape); };
    const auto picker = [&]() -> QWidget * {
        QWidget *shown = shootingScreen() ? shootingScreen()->presentedViewController() : nullptr;
        return shown && shown->isVisible() ? shown : nullptr;
    };
    const auto seriesStarted = [&] { return session && session->isRunning(); };
    const auto atTheCamera = [&] { ASSERT_NE(view(), nullptr) << "the shooting screen is shown"; };
    // The desktop's open dialog runs its own loop and is answered by the fixture: it was there
    // for as long as it was asked.
    int asked = 0;
    struct Case
    {
        const char *name;
        std::function<void()> reach;
        std::function<QWidget *()> opener;
        /// The window open over the screen, or null.
        std::function<QWidget *()> window;
        std::function<void(QWidget &)> leave;
        /// Opens the window from the opener; Return on it where null.
        std::function<void(QWidget &)> open = nullptr;
        /// What comes beneath the window while it is open, taking the opener's screen away: the
        /// window is then opened once.
        std::function<void()> meanwhile = nullptr;
        /// The control the keyboard goes back to where the opener has gone.
        std::function<QWidget *()> backTo = nullptr;
    };
    const Case cases[] = {
        {"the page on camera permissions, from the no-camera screen's button", [] {},
         noCameraButton, [&] { return permissionsHelp(); }, escape},
        {"the page on camera permissions, a camera connecting beneath it", [] {}, noCameraButton,
         [&] { return permissionsHelp(); }, escape, nullptr,
         [&] {
             cameraAccess().giveAccess();
             ASSERT_TRUE(runUntil([&] { return view() && view()->isVisible(); }))
                 << "the shooting screen takes the no-camera screen's place";
             camera = shootingScreen()->camera();
             session =
                 Resolver(appDelegate.container()).require<ShootingSessions>()->session(camera);
         },
         // The shooting screen's first control: the ⓘ of its first row, whose Return shows help.
         [&]() -> QWidget * { return view() ? view()->timeOfDay()->labelButton() : nullptr; }},
        {"the camera configuration, from \"Reconfigure camera\"",
         [&] {
             ASSERT_NO_FATAL_FAILURE(selectCamera());
             ASSERT_TRUE(runUntil([&] { return camera->isoSpeed().has_value(); }));
         },
         [&]() -> QWidget * { return view() ? view()->propertyReassignButton() : nullptr; },
         configurationWindow, escape},
        {"the folder dialog, from \"Choose directory\"", atTheCamera,
         [&]() -> QWidget * {
             return view() ? view()->collectionName()->accessory()->showDocumentPickerButton()
                           : nullptr;
         },
         [&] { return folderDialog(); }, escape},
        {"the ISO picker, left by Escape", atTheCamera,
         [&]() -> QWidget * { return view() ? view()->isoSpeed()->accessory() : nullptr; }, picker,
         escape},
        {"the ISO picker, a value chosen", atTheCamera,
         [&]() -> QWidget * { return view() ? view()->isoSpeed()->accessory() : nullptr; }, picker,
         [&](QWidget &shownPicker) {
             pressIn(shownPicker, Qt::Key_Down);
             pressIn(shownPicker, Qt::Key_Return);
         }},
        {"the ISO picker, opened by its key from the screen", atTheCamera,
         [&]() -> QWidget * { return view() ? view()->isoSpeed()->accessory() : nullptr; }, picker,
         escape,
         [&](QWidget &) {
             shootingScreen()->setFocus(Qt::OtherFocusReason);
             QTest::keyClick(shootingScreen(), Qt::Key_I, Qt::ControlModifier);
         }},
        {"a property's role list, in the camera configuration",
         [&] {
             ASSERT_NO_FATAL_FAILURE(atTheCamera());
             view()->propertyReassignButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(view()->propertyReassignButton(), Qt::Key_Return);
             ASSERT_TRUE(runUntil([&] { return configurationWindow() != nullptr; }));
             auto *configuration =
                 shownIn<CameraConfigurationViewController>(configurationWindow());
             ASSERT_NE(configuration, nullptr);
             const int code = camera->properties().begin()->first;
             configuration->showDetail(
                 {camera->propertyName(static_cast<std::uint16_t>(code)), code});
             ASSERT_TRUE(runUntil([&] {
                 return propertyDetail() && propertyDetail()->associationButton()->isVisible() &&
                        QApplication::activeWindow() == configurationWindow();
             }));
         },
         [&]() -> QWidget * {
             return propertyDetail() ? propertyDetail()->associationButton() : nullptr;
         },
         [&]() -> QWidget * {
             QWidget *list = propertyDetail() ? propertyDetail()->presentedList() : nullptr;
             return list && list->isVisible() ? list : nullptr;
         },
         escape},
        {"Editing's open dialog, from \"Choose Images...\"",
         [&] {
             if (QWidget *window = configurationWindow()) {
                 escape(*window);
                 ASSERT_TRUE(runUntil([&] { return configurationWindow() == nullptr; }));
             }
             clickSidebarRow("Editing");
         },
         [&]() -> QWidget * {
             return selection() ? selection()->selectionView()->chooseImagesButton() : nullptr;
         },
         [&]() -> QWidget * { return picks > asked ? scene.window() : nullptr; },
         [&](QWidget &) { asked = picks; }},
        {"the theme's colour dialog, from a colour well",
         [&] { scene.router()->showThemeConfigurer(); },
         [&]() -> QWidget * {
             return themeScreen() ? themeScreen()->labelControl()->colorWell() : nullptr;
         },
         [&] { return shownChild<QColorDialog>(); }, escape},
    };
    const auto run = [&](const Case &c) {
        ASSERT_NO_FATAL_FAILURE(c.reach());
        ASSERT_TRUE(runUntil([&] { return c.opener() && c.opener()->isVisible(); }));
        c.opener()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == c.opener(); }));
        // Twice: opened from the control, and then again by the Return that follows the close.
        for (const char *round : {"opened", "opened again"}) {
            SCOPED_TRACE(round);
            QWidget *opener = c.opener();
            ASSERT_EQ(QApplication::focusWidget(), opener);
            asked = picks;
            if (c.open)
                c.open(*opener);
            else
                QTest::keyClick(opener, Qt::Key_Return);
            ASSERT_TRUE(runUntil([&] { return c.window() != nullptr; }));
            EXPECT_FALSE(seriesStarted()) << "no series started";
            if (c.meanwhile) {
                ASSERT_NO_FATAL_FAILURE(c.meanwhile());
            }
            const auto backTo = c.backTo ? c.backTo : c.opener;
            c.leave(*c.window());
            EXPECT_TRUE(runUntil([&] {
                return c.window() == nullptr && backTo() &&
                       QApplication::focusWidget() == backTo() &&
                       QApplication::activeWindow() == backTo()->window();
            })) << "the keyboard is at "
                << describe(QApplication::focusWidget());
            EXPECT_FALSE(seriesStarted()) << "no series started";
            EXPECT_FALSE(camera && camera->isExposing());
            // What closed goes, as the event loop lets it go once idle.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The opener went with its screen: there is nothing to open the window again.
            if (c.meanwhile)
                break;
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
        // A row that failed with its window open closes it: the next row starts without it.
        if (QWidget *left = c.window(); left && left != scene.window()) {
            left->close();
            EXPECT_TRUE(runUntil([&] { return c.window() == nullptr; }));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothThemes, KeyboardAtTheWindow, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &theme) {
                             return theme.param ? "night" : "standard";
                         });

} // namespace
} // namespace orbiscribe
