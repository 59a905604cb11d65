// The running window as a photographer meets it at night: every screen the router can show, and
// every state with controls of its own, dark and legible in the default and the night theme;
// pickers that the keyboard can work.
#include "RunningProgram.h"
#include "TextContrast.h"
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/SceneDelegate.h"
#include "camera/AnyCamera.h"
#include "camera/MockCamera.h"
#include "fixtures/common/NightTheme.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/ListSelectionScreen.h"
#include "foundation/ui/NamedColorWell.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "library/ui/FolderNamePrompt.h"
#include "library/ui/SaveLocationViewController.h"
#include "navigation/DefaultRouter.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorView.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/di/Container.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/CameraControlView.h"
#include "shooting/ui/CameraControlViewController.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/ThemeViewController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

/// The program started as a user starts it, over the simulated camera, whose exposures run on a
/// fake clock; three of its pictures wait in the Documents folder, and the desktop's open dialog
/// picks them.
class RunningWindow : public test::RunningProgram
{
protected:
    // The base constructor has already registered the fake clock, the place and the dialog
    // answers. The scene connects last, after the pictures exist, so it starts with all of these
    // in place.
    RunningWindow()
    {
        // A night subfolder is made as well, while the three copies go directly into Documents.
        fs::create_directories(home.documents() / "night");
        for (const char *name : {"img_000001.jpg", "img_000002.jpg", "img_000003.jpg"}) {
            const auto path = home.documents() / name;
            QFile::copy(QStringLiteral(":/betelguese_bahtinov.jpg"),
                        QString::fromStdString(path.string()));
            frames.push_back(path);
        }
        // Every answer from the open dialog is these three pictures, so a stack started from
        // Editing processes three exposures.
        picked = frames;
        scene.willConnect();
    }

    // Closes any pop-up a failed test left open; this runs before the base and member destructors.
    ~RunningWindow() override
    {
        closePopups();
    }

    ThemeManager &themeManager()
    {
        // require fails if the container has no ThemeManager, so the reference is never null.
        return *Resolver(appDelegate.container()).require<ThemeManager>();
    }

    void settle()
    {
        // Several passes, because handling one event can post others (show, layout, palette). It
        // is a fixed count, not a wait for a condition.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    /// Selects the simulated camera and waits for its values.
    void selectCamera()
    {
        // The base version asserts. ASSERT_NO_FATAL_FAILURE passes its failure on, so the line
        // below never dereferences a missing shooting screen.
        ASSERT_NO_FATAL_FAILURE(RunningProgram::selectCamera());
        // Waits until the camera reports an ISO value, so that pickers and rows have values to
        // show.
        ASSERT_TRUE(runUntil([&] { return shootingScreen()->camera()->isoSpeed().has_value(); }));
    }

    /// Every window the program shows now: the main window, and pop-ups and dialogs over it.
    static std::vector<QWidget *> shownWindows()
    {
        // A visible top-level widget with no area shows nothing, so it is neither measured nor
        // closed.
        std::vector<QWidget *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->width() > 0 && widget->height() > 0)
                windows.push_back(widget);
        return windows;
    }

    /// The one widget of that type in any window shown (the type need not be a QObject type).
    template <class Found> static Found *findShown()
    {
        // The first match wins, in window order. Each window is tried before its children, because
        // a pop-up can itself be the type sought, and dynamic_cast also finds types that are not
        // QObjects.
        for (QWidget *window : shownWindows()) {
            QList<QWidget *> widgets = window->findChildren<QWidget *>();
            widgets.prepend(window);
            for (QWidget *widget : widgets)
                if (auto *found = dynamic_cast<Found *>(widget))
                    return found;
        }
        return nullptr;
    }

    /// Closes every pop-up and dialog, leaving the main window.
    void closePopups()
    {
        // Everything but the main window is closed. Settling afterwards lets the close events be
        // handled before the next state is reached.
        for (QWidget *window : shownWindows())
            if (window != scene.window())
                window->close();
        settle();
    }

    /// The state's every text, in every window it shows, can be read; with `disabledToo`, the
    /// texts of disabled controls as well.
    void expectLegible(const std::string &state, bool disabledToo = false)
    {
        // Settles first, so the state's layout and palette are in place before any contrast is
        // measured.
        settle();
        int measured = 0;
        for (QWidget *window : shownWindows()) {
            const auto illegible = test::illegibleTexts(*window, disabledToo);
            measured += test::textsMeasuredLastTime();
            EXPECT_TRUE(illegible.empty())
                << state << ", window \"" << window->windowTitle().toStdString() << "\" ("
                << window->metaObject()->className() << "):\n"
                << test::describe(illegible);
        }
        // The count of measured texts must be above zero, so a state that shows nothing readable
        // cannot pass unnoticed.
        EXPECT_GT(measured, 0) << state << ": no text was found to measure";
    }

    // The three picture paths in Documents, in name order.
    std::vector<fs::path> frames;
};

/// A screen or state of the running window: how the photographer gets there.
struct State
{
    // Names the state in the trace and in each failure message.
    const char *name;
    // Brings the window to the state from wherever the previous state left it.
    std::function<void()> reach;
    /// What the state locks is still read (what a running series shoots): disabled texts too.
    bool disabledToo = false;
};

// Parameterised by a theme name, so the whole walk through the states runs once per theme.
class Legibility : public RunningWindow, public testing::WithParamInterface<const char *>
{
protected:
    // "default" matches neither branch and keeps the start theme. The other two names each replace
    // the theme while the program is running.
    void useTheme()
    {
        // Changed as the theme editor changes it, after start: every screen follows.
        const std::string chosen = GetParam();
        if (chosen == "night")
            themeManager().setTheme(test::nightTheme());
        if (chosen == "nightOverDefaultGreys") {
            // Red on black with the selections left at their default grey, as a photographer
            // who changes only the colours of text and background leaves them.
            Theme night = test::nightTheme();
            night.selected = Theme::defaultTheme().selected;
            night.highlighted = Theme::defaultTheme().highlighted;
            themeManager().setTheme(night);
        }
        // Read back after any change, so the palette checks compare against the theme now in
        // force.
        const Theme &theme = themeManager().theme();
        settle();
        // The window's palette must carry the theme's text and background colours before anything
        // is measured in it.
        EXPECT_EQ(scene.window()->palette().color(QPalette::WindowText), toQColor(theme.label));
        EXPECT_EQ(scene.window()->palette().color(QPalette::Window), toQColor(theme.background));
    }
};

TEST_P(Legibility, EveryScreenAndStateOfTheRunningWindowCanBeRead)
{
    useTheme();
    // A fixed size, so every theme measures the same layout.
    scene.window()->resize(1280, 800);
    // Set in the sliders' stage and used by the later stacking and save states, so the table must
    // run in order.
    ImagesetProcessorViewController *stacking = nullptr;
    // The first menu-bar action that has a menu; null if the bar has none.
    const auto menu = [&] {
        for (QAction *action : scene.window()->menuBar()->actions())
            if (action->menu())
                return action->menu();
        return static_cast<QMenu *>(nullptr);
    };
    // States run in table order, and each starts where the previous one ended. For example, the
    // bulb state picks from the exposure mode picker that the state before it left open.
    const State states[] = {
        {"starting, no camera yet", [] {}},
        {"shooting screen and latest exposure", [&] { ASSERT_NO_FATAL_FAILURE(selectCamera()); }},
        {"the ISO picker",
         [&] {
             // Opens the ISO picker; a presented view controller shows it is up.
             shootingScreen()->setIsoSpeed();
             ASSERT_NE(shootingScreen()->presentedViewController(), nullptr);
         }},
        {"the exposure mode picker",
         [&] {
             // The ISO picker from the previous state is closed before another picker opens.
             closePopups();
             shootingScreen()->setExposureMode();
             ASSERT_NE(shootingScreen()->presentedViewController(), nullptr);
         }},
        {"a bulb series being set up",
         [&] {
             // The exposure mode picker opened in the previous state is still shown here.
             auto *picker = dynamic_cast<ListSelectionScreen *>(
                 shootingScreen()->presentedViewController());
             ASSERT_NE(picker, nullptr);
             // camera was set when the second state selected the simulated camera.
             const auto labels = camera->mode()->labels;
             const auto bulb = std::ranges::find(labels, std::string("Bulb"));
             ASSERT_NE(bulb, labels.end());
             picker->tableView()->setCurrentRow(int(bulb - labels.begin()));
             picker->selectHighlightedOption();
             auto *view = shootingScreen()->view();
             // The bulb duration row appears only once the camera has taken Bulb, which happens
             // asynchronously.
             ASSERT_TRUE(runUntil([&] { return !view->bulbDuration()->isHidden(); }));
             // Both fields are emptied, so this state is measured with nothing typed in them.
             view->bulbDuration()->accessory()->setText(QString());
             view->collectionName()->accessory()->documentNameField()->clear();
         }},
        {"the collection folder dialog",
         [&] {
             // The folder dialog stays open for measuring; the next state's closePopups closes it.
             shootingScreen()->changeCollectionPath();
             settle();
         }},
        {"a series running",
         [&] {
             closePopups();
             auto *view = shootingScreen()->view();
             // A one-second bulb exposure, five times. The fake clock in runUntil finishes each
             // exposure at once.
             type(view->bulbDuration()->accessory(), "1");
             type(view->exposureCount()->accessory(), "5");
             QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
             // The series counts as running once its progress text is filled in and its
             // information panel is shown.
             ASSERT_TRUE(runUntil([&] {
                 return !view->exposureInformation()->currentProgress()->text().isEmpty() &&
                        !view->exposureInformation()->isHidden();
             }));
             // Locked, the series' values are still there to be read.
             ASSERT_FALSE(view->exposureCount()->accessory()->isEnabled());
             // Both controls are locked while the series runs, which is why this state also
             // measures disabled texts.
             ASSERT_FALSE(view->collectionName()->accessory()->showDocumentPickerButton()->isEnabled());
         },
         true},
        {"the series ended",
         [&] {
             auto *view = shootingScreen()->view();
             // Cancelling ends the series. The hidden information panel marks the end.
             QTest::mouseClick(view->exposureControl()->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(runUntil([&] { return view->exposureInformation()->isHidden(); }));
         }},
        {"camera configuration",
         [&] { scene.router()->showCameraConfiguration(camera); }},
        {"a property and its role picker",
         [&] {
             // Found among all shown windows, because the configuration may not sit in a known
             // column.
             auto *configuration = findShown<CameraConfigurationViewController>();
             ASSERT_NE(configuration, nullptr);
             const auto properties = camera->properties();
             ASSERT_FALSE(properties.empty());
             // Takes the first property in the map's key order. Its code is narrowed to 16 bits
             // for propertyName.
             const int code = properties.begin()->first;
             configuration->showDetail({camera->propertyName(static_cast<std::uint16_t>(code)), code});
             settle();
             auto *detail = findShown<CameraConfigurationDetailViewController>();
             ASSERT_NE(detail, nullptr);
             // Opens the role list for that property. It is measured with the detail, then closed
             // by the next state.
             detail->showListSelection();
             ASSERT_NE(detail->presentedList(), nullptr);
         }},
        {"exposure browser",
         [&] {
             // Closes the role list and any detail window before the browser is shown.
             closePopups();
             scene.router()->showImageBrowser(true);
         }},
        {"image viewer", [&] { scene.router()->showImage(frames.front()); }},
        {"latest exposure", [&] { scene.router()->showImagePreview(); }},
        {"editing, timelapse settings and a combo box's list",
         [&] {
             // The Editing row puts the pipeline selection screen in the middle column.
             clickSidebarRow(QStringLiteral("Editing"));
             auto *selection =
                 shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
             ASSERT_NE(selection, nullptr);
             QTest::mouseClick(selection->selectionView()->timelapseButton(), Qt::LeftButton);
             settle();
             // The combo box's list opens as a window of its own, so it is measured with the
             // others.
             selection->selectionView()->frameRatePicker()->showPopup();
         }},
        {"editing, stacking",
         [&] {
             // Closes the frame-rate list opened in the previous state.
             closePopups();
             auto *selection =
                 shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
             QTest::mouseClick(selection->selectionView()->stackingButton(), Qt::LeftButton);
         }},
        {"stacking, the sliders' stage",
         [&] {
             auto *selection =
                 shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
             // The open dialog is answered by `picked`, the three pictures, and the stack then
             // appears in the right column.
             QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
             stacking = shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
             ASSERT_NE(stacking, nullptr);
             // The first manual stage is ready once Continue is enabled.
             ASSERT_TRUE(runUntil([&] {
                 return stacking->currentManualStage() &&
                        stacking->processorView()->continueButton()->isEnabled();
             }));
         }},
        {"stacking, the finished stack",
         [&] {
             // Clicks through each remaining stage, keeping the values for the later frames, until
             // the stack is made.
             ASSERT_TRUE(runUntil([&] { return passStackingStages(*stacking); }));
             // Its title and its three buttons are there to be read (and then measured).
             settle();
             // Gathers the visible label and button texts, to confirm the finished stack's
             // controls are really present before they are measured.
             QStringList shownTexts;
             for (QWidget *widget : scene.window()->findChildren<QWidget *>())
                 if (widget->isVisible()) {
                     if (auto *label = qobject_cast<QLabel *>(widget))
                         shownTexts << label->text();
                     else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                         shownTexts << button->text();
                 }
             // "Processed 3 Exposures" follows from the three pictures the open dialog answered.
             for (const char *expected :
                  {"Processed 3 Exposures", "Save", "Show in Folder", "Open With"})
                 EXPECT_TRUE(shownTexts.contains(QString::fromUtf8(expected))) << expected;
         }},
        {"the save-location screen",
         [&] {
             // Presents the save-location screen in its own window. The state waits until that
             // screen lists files.
             stacking->saveImage();
             ASSERT_NE(stacking->presentedWindow(), nullptr);
             auto *saveLocation = findShown<SaveLocationViewController>();
             ASSERT_NE(saveLocation, nullptr);
             ASSERT_TRUE(runUntil([&] { return !saveLocation->files().empty(); }));
         }},
        {"timelapse",
         [&] {
             // Closes the save-location window before the timelapse screen takes the column.
             closePopups();
             scene.router()->showTimelapseProcessor(frames, {});
         }},
        {"settings", [&] { scene.router()->showSettings(true); }},
        {"theme editor", [&] { scene.router()->showThemeConfigurer(); }},
        {"the colour dialog",
         [&] {
             // The theme editor shown by the previous state sits in the right column.
             auto *editor = shown<ThemeViewController>(SplitViewColumn::secondary);
             ASSERT_NE(editor, nullptr);
             // A click on the label colour well opens its colour dialog, which is measured as
             // another window.
             QTest::mouseClick(editor->labelControl()->colorWell(), Qt::LeftButton);
             ASSERT_NE(editor->labelControl()->colorWell()->colorDialog(), nullptr);
         }},
        {"about",
         [&] {
             // Closes the colour dialog.
             closePopups();
             scene.router()->showAboutApp();
         }},
        {"camera help", [&] { scene.router()->showDocumentation(Documentation::useExternalCamera); }},
        {"tip jar", [&] { scene.router()->showTipJar(); }},
        {"logs", [&] { scene.router()->showLogs(); }},
        {"the menu",
         [&] {
             ASSERT_NE(menu(), nullptr);
             // Pops the menu up at the window's top-left corner, mapped to global coordinates.
             menu()->popup(scene.window()->mapToGlobal(QPoint(0, 0)));
         }},
        {"a message box",
         [&] {
             // The open menu is closed first. The update check is then found by its object name
             // and triggered, which shows a message box.
             closePopups();
             QAction *updates = nullptr;
             for (QAction *action : menu()->actions())
                 if (action->objectName() == QStringLiteral("checkForUpdates"))
                     updates = action;
             ASSERT_NE(updates, nullptr);
             updates->trigger();
         }},
    };
    // A failed reach stops the walk, because every later state depends on the ones before it.
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        ASSERT_NO_FATAL_FAILURE(state.reach());
        expectLegible(state.name, state.disabledToo);
    }
}

// Return on the shooting screen also starts a series: in an open picker it chooses the
// highlighted value, and nothing else happens.
TEST_F(RunningWindow, APickerOnTheShootingScreenIsWorkedByKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *screen = shootingScreen();
    auto *view = screen->view();
    struct Case
    {
        const char *name;
        Qt::Key key;
        std::function<std::optional<CameraPropertyList>()> property;
        QPushButton *button;
    };
    // For each picker: the shortcut letter that opens it, the camera value it sets, and the row
    // button whose text shows that value.
    const Case cases[] = {
        {"ISO", Qt::Key_I, [&] { return camera->isoSpeed(); }, view->isoSpeed()->accessory()},
        {"aperture", Qt::Key_A, [&] { return camera->aperture(); }, view->aperture()->accessory()},
        {"exposure mode", Qt::Key_E, [&] { return camera->mode(); },
         view->exposureMode()->accessory()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = c.property();
        ASSERT_TRUE(before.has_value());
        const auto &labels = before->labels;
        const auto current = std::ranges::find(labels, before->currentLabel());
        ASSERT_NE(current, labels.end());
        // Down needs a label below the current one to move to.
        ASSERT_LT(std::next(current), labels.end()) << "a value below the current one";
        const std::string next = *std::next(current);

        // The screen takes focus and events settle, so the Ctrl key goes to the screen's focused
        // widget.
        screen->setFocus();
        settle();
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::ControlModifier);
        QWidget *picker = screen->presentedViewController();
        ASSERT_NE(picker, nullptr) << "Ctrl+" << char(c.key) << " opens the picker";
        settle();
        // Down highlights the next label and Return chooses it. The camera takes the value
        // asynchronously, hence the wait below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] {
            return screen->presentedViewController() == nullptr &&
                   c.property()->currentLabel() == next;
        })) << "Return chooses the highlighted value, which the camera takes";
        // The row's button shows the newly chosen label.
        EXPECT_EQ(c.button->text().toStdString(), next);
        EXPECT_TRUE(view->exposureInformation()->isHidden()) << "no series was started";
        EXPECT_FALSE(camera->isExposing());
    }
}

// Escape or a click outside leaves a picker without a choice: the shooting screen's keys answer
// at once afterwards, as they do from the moment the screen is shown, without a click into it.
TEST_F(RunningWindow, TheShootingScreensKeysWorkWhenShownAndAfterAPickerIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *screen = shootingScreen();
    auto *view = screen->view();
    // Sends to the focused widget, or to the window when nothing has focus, as a real key press
    // would arrive.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : scene.window(), key, modifiers);
    };
    const auto leavePicker = [&](bool byClick) {
        QWidget *picker = screen->presentedViewController();
        ASSERT_NE(picker, nullptr);
        // Shown and active, as it is before a hand reaches the next key.
        settle();
        // The click lands 20 pixels to the left of the picker, outside it, at half its height.
        if (byClick) // the pop-up has the mouse too: a press outside it reaches it first
            QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(-20, picker->height() / 2));
        else
            QTest::keyClick(picker, Qt::Key_Escape); // the pop-up has the keyboard
        // Leaving must close the picker without a choice being made.
        ASSERT_TRUE(runUntil([&] { return screen->presentedViewController() == nullptr; }))
            << "the picker goes without a choice";
        settle();
    };
    // Each key of the screen, pressed as the photographer presses it, and what it does.
    const auto expectEveryKeyWorks = [&] {
        press(Qt::Key_I);
        EXPECT_NE(screen->presentedViewController(), nullptr)
            << "Ctrl+I opens the ISO picker; the keyboard is at "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->metaObject()->className()
                    : "nothing")
            << ", the window is " << (scene.window()->isActiveWindow() ? "" : "not ")
            << "active, the screen offers " << screen->keyCommands().size() << " keys";
        if (screen->presentedViewController()) {
            ASSERT_NO_FATAL_FAILURE(leavePicker(false));
        }

        // Ctrl+M must flip the mirror lockup, whichever state it had before.
        const bool mirror = camera->mirrorLockup();
        press(Qt::Key_M);
        EXPECT_TRUE(runUntil([&] { return camera->mirrorLockup() != mirror; }))
            << "Ctrl+M switches the mirror lockup";

        // The preview button is disabled while a preview is being taken and enabled again once it
        // is done.
        press(Qt::Key_P);
        EXPECT_FALSE(view->previewButton()->isEnabled()) << "Ctrl+P takes a preview";
        EXPECT_TRUE(runUntil([&] { return view->previewButton()->isEnabled(); }));

        // Return presses the button the keyboard is on (where Escape left it: the ⓘ of the row
        // after the picker's), and starts the exposures from anywhere else.
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget())) {
            // Counts clicks, so the test can tell that Return pressed the focused button instead
            // of starting a series.
            QSignalSpy clicks(button, &QAbstractButton::clicked);
            press(Qt::Key_Return, Qt::NoModifier);
            EXPECT_EQ(clicks.count(), 1) << "Return presses the focused "
                                         << button->accessibleName().toStdString();
            EXPECT_FALSE(session->isRunning());
            settle();
            // The pressed button may open a picker of its own, which is closed before focus
            // returns to the screen.
            if (screen->presentedViewController()) {
                ASSERT_NO_FATAL_FAILURE(leavePicker(false));
            }
            screen->setFocus();
        }
        press(Qt::Key_Return, Qt::NoModifier);
        EXPECT_TRUE(runUntil([&] { return session->isRunning(); }))
            << "Return starts the exposures";
        // The series is cancelled at once. Waiting for the Start button to be enabled again gives
        // the next run a ready screen.
        QTest::mouseClick(view->exposureControl()->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(runUntil([&] {
            return !session->isRunning() && view->exposureControl()->startButton()->isEnabled();
        }));

        // Ctrl+N moves the keyboard to the collection name field; focus then goes back to the
        // screen.
        press(Qt::Key_N);
        EXPECT_EQ(QApplication::focusWidget(),
                  view->collectionName()->accessory()->documentNameField())
            << "Ctrl+N goes to the collection name";
        screen->setFocus();
    };

    {
        SCOPED_TRACE("freshly shown, nothing clicked");
        expectEveryKeyWorks();
    }
    // Six ways into a picker, covering each shortcut, a click on a row, and a click outside. After
    // each one the keys are checked again.
    const struct
    {
        const char *name;
        std::function<void()> open;
        bool byClick;
    } pickers[] = {
        {"ISO, Escape", [&] { press(Qt::Key_I); }, false},
        {"aperture, Escape", [&] { press(Qt::Key_A); }, false},
        {"shutter speed, Escape", [&] { press(Qt::Key_S); }, false},
        {"exposure mode, Escape", [&] { press(Qt::Key_E); }, false},
        {"aperture opened by a click, Escape",
         [&] { QTest::mouseClick(view->aperture()->accessory(), Qt::LeftButton); }, false},
        {"ISO, a click outside", [&] { press(Qt::Key_I); }, true},
    };
    for (const auto &picker : pickers) {
        SCOPED_TRACE(picker.name);
        picker.open();
        ASSERT_NO_FATAL_FAILURE(leavePicker(picker.byClick));
        expectEveryKeyWorks();
    }

    // The preview beside the screen has a frame (Ctrl+P took one) while the shooting screen
    // keeps the keyboard: Ctrl+B still reads the focus of the part in view.
    auto *preview = shown<ImagePreviewViewController>(SplitViewColumn::secondary);
    ASSERT_NE(preview, nullptr);
    // The preview offers its keys only once it holds the frame taken by Ctrl+P.
    ASSERT_TRUE(runUntil([&] { return !preview->keyCommands().empty(); }));
    // The focus stays outside the preview, so Ctrl+B has to reach it from the shooting screen.
    ASSERT_FALSE(preview->isAncestorOf(QApplication::focusWidget()));
    // A frame still coming in from the cancelled series drops the verdict of the one before it.
    const auto verdict = [&] { return !preview->view()->messageLabel()->text().isEmpty(); };
    // Up to three attempts, because a late frame from the cancelled series can clear a verdict.
    // The result of each wait is ignored; the check below decides.
    for (int attempt = 0; attempt < 3 && !verdict(); ++attempt) {
        press(Qt::Key_B);
        runUntil(verdict);
    }
    EXPECT_TRUE(verdict())
        << "Ctrl+B beside the shooting screen runs the focus helper";
}

// Save, a new folder, no name: nothing may be saved beside the folder under its name. Save waits
// for a name, and the line below the name says nothing of a file meanwhile.
TEST_F(RunningWindow, AStackIsSavedInANewFolderOnlyUnderANameTyped)
{
    // The same path as the Legibility walk: Editing, stacking, the picked images, then every
    // stage.
    clickSidebarRow(QStringLiteral("Editing"));
    auto *selection = shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(selection, nullptr);
    QTest::mouseClick(selection->selectionView()->stackingButton(), Qt::LeftButton);
    QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
    auto *stacking = shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
    ASSERT_NE(stacking, nullptr);
    ASSERT_TRUE(runUntil([&] { return passStackingStages(*stacking); }));

    stacking->saveImage();
    auto *saveLocation = findShown<SaveLocationViewController>();
    ASSERT_NE(saveLocation, nullptr);
    ASSERT_TRUE(runUntil([&] { return !saveLocation->files().empty(); }));
    // A new folder named "stacks" becomes the current directory once the prompt is confirmed.
    saveLocation->createNewFolder();
    auto *prompt = findShown<FolderNamePrompt>();
    ASSERT_NE(prompt, nullptr);
    QTest::keyClicks(prompt->textField(), "stacks");
    QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        return saveLocation->currentDirectory() == std::optional<std::string>("stacks");
    }));

    // Selects the prefix and deletes it, leaving it empty.
    saveLocation->prefixField()->selectAll();
    QTest::keyClick(saveLocation->prefixField(), Qt::Key_Backspace);
    ASSERT_TRUE(saveLocation->prefixField()->text().isEmpty());
    EXPECT_FALSE(saveLocation->saveButton()->isEnabled());
    // With no name, the example line under the field names no file.
    EXPECT_FALSE(saveLocation->prefixExampleField()->text().contains(QStringLiteral(".png")))
        << saveLocation->prefixExampleField()->text().toStdString();
    // Neither Ctrl+S nor a click on the disabled button may save anything while the prefix is
    // empty.
    QTest::keyClick(saveLocation->prefixField(), Qt::Key_S, Qt::ControlModifier);
    QTest::mouseClick(saveLocation->saveButton(), Qt::LeftButton);
    settle();
    // Nothing is written under the folder's name beside the folder, and the folder itself stays
    // empty.
    EXPECT_FALSE(fs::exists(home.documents() / "stacks.png")) << "nothing beside the folder";
    EXPECT_TRUE(fs::is_empty(home.documents() / "stacks"));
    ASSERT_EQ(findShown<SaveLocationViewController>(), saveLocation) << "the screen waits";

    // Once a name is typed, the example line names both the folder and the file, and Save is
    // enabled.
    QTest::keyClicks(saveLocation->prefixField(), "m42");
    EXPECT_EQ(saveLocation->prefixExampleField()->text(),
              QStringLiteral("Image will be saved in 'stacks' as 'm42.png'."));
    ASSERT_TRUE(saveLocation->saveButton()->isEnabled());
    QTest::mouseClick(saveLocation->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return fs::exists(home.documents() / "stacks" / "m42.png"); }));
    EXPECT_FALSE(fs::exists(home.documents() / "stacks.png"));
}

// One run per theme name. The name generator uses the parameter itself, so each run's test name
// ends in that theme's name.
INSTANTIATE_TEST_SUITE_P(Themes, Legibility,
                         testing::Values("default", "night", "nightOverDefaultGreys"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace orbiscribe
