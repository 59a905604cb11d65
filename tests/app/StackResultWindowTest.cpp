// A stack as the photographer meets it at the running window: a folder whose frames are not all
// of one sky, the result screen that says what went into the stack, and a stack that is not
// saved, which leaving Editing keeps and quitting asks about.
#include "DriftingSky.h"
#include "RunningProgram.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/Switch.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/detail/FileOperations.h"
#include "library/ui/ImageView.h"
#include "library/ui/SaveLocationViewController.h"
#include "navigation/ui/PresentedScreen.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/SidebarView.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorView.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

class StackResultWindow : public test::RunningProgram
{
protected:
    StackResultWindow()
    {
        scene.willConnect();
        test::showActive(*scene.window());
    }

    /// A folder as a night leaves it: a frame of another field first, then five drifting frames
    /// of one sky.
    void writeMixedFolder()
    {
        fs::create_directories(home.documents());
        odd = home.documents() / "another_field.png";
        ASSERT_TRUE(test::writeOtherSky(odd));
        picked = test::writeDriftingFrames(home.documents(), "light");
        ASSERT_EQ(picked.size(), std::size_t(test::kDriftingFrames));
        picked.insert(picked.begin(), odd);
    }

    /// Editing, Stacking, Choose Images: the stacking screen over the picked files.
    ImagesetProcessorViewController *startStack()
    {
        clickSidebarRow("Editing");
        auto *selection =
            shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
        if (!selection)
            return nullptr;
        QTest::mouseClick(selection->selectionView()->stackingButton(), Qt::LeftButton);
        QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
        return shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
    }

    fs::path odd;
};

// The odd frame comes first, where the reference choice lands on it: the five frames of the sky
// are stacked and the screen says so, naming the frame it left out and why.
TEST_F(StackResultWindow, AMixedFolderStacksTheFramesThatMatchAndNamesTheOddOne)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    auto *stacking = startStack();
    ASSERT_NE(stacking, nullptr);
    EXPECT_EQ(stacking->windowTitle().toStdString(), "Processing 6 Exposures");
    // A failed run hides the preview and says only "Unable to process the images".
    ASSERT_TRUE(runUntil([&] {
        return passStackingStages(*stacking) ||
               stacking->processorView()->imageView()->isHidden();
    }));
    ASSERT_TRUE(stacking->processedImageUrl()) << "the stack is made, not \"Unable to process\"";

    EXPECT_EQ(stacking->windowTitle().toStdString(), "Processed 5 Exposures");
    QLabel *leftOut = stacking->processorView()->leftOutLabel();
    EXPECT_TRUE(leftOut->isVisible());
    EXPECT_EQ(leftOut->text().toStdString(), "5 exposures went into the stack.\n"
                                             "Left out 1 of 6 exposures:\n"
                                             "another_field.png: cannot be aligned with the others");
}

// Damaged files among the frames (a frame cut off halfway, an empty file, a text file named as
// a picture): the stack is made of the good frames, and the screen names each damaged one with
// what its reader found, as the log does, not only as unreadable; the truncated one too, whose
// header reads well and whose pixels do not.
TEST_F(StackResultWindow, DamagedFramesAreNamedWithWhatIsWrongWithThem)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    picked.erase(picked.begin());
    const auto damaged = test::writeDamagedFrames(picked.front(), "light");
    picked.insert(picked.begin() + 1, damaged.begin(), damaged.end());
    auto *stacking = startStack();
    ASSERT_NE(stacking, nullptr);
    ASSERT_TRUE(runUntil([&] {
        return passStackingStages(*stacking) ||
               stacking->processorView()->imageView()->isHidden();
    }));
    ASSERT_TRUE(stacking->processedImageUrl()) << "the good frames make a stack";
    EXPECT_EQ(stacking->windowTitle().toStdString(), "Processed 5 Exposures");
    EXPECT_EQ(stacking->processorView()->leftOutLabel()->text().toStdString(),
              "5 exposures went into the stack.\n"
              "Left out 3 of 8 exposures:\n"
              "light_truncated.png: image file is truncated\n"
              "light_empty.png: image is empty\n"
              "light_notes.png: not an image file of a supported format");
}

// A stack of which nothing can be made says why and names every frame it could not use: too
// few could be read, or those read do not match each other. Frames that cannot be read (cut
// short, empty, not pictures at all) are known as such before the sliders open: the count and
// the names are right at the first showing, and the sliders never wait on a picture that is not
// there.
TEST_F(StackResultWindow, AStackOfWhichNothingIsMadeSaysWhyAndNamesTheFrames)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    const fs::path good = picked[1];
    const auto damaged = test::writeDamagedFrames(good, "light");
    // A second frame cut off, a third of the way into its pixels.
    const fs::path cutToo = home.documents() / "light_cut.png";
    fs::copy_file(picked[2], cutToo);
    fs::resize_file(cutToo, fs::file_size(picked[2]) / 3);
    struct Case
    {
        std::vector<fs::path> files;
        bool slidersOpen;
        std::string message;
        std::string leftOut;
    };
    const Case cases[] = {
        {{damaged[0], cutToo},
         false,
         "Unable to process the images: at least two exposures that can be read are needed, "
         "and 0 of the 2 chosen can be.",
         "Left out 2 of 2 exposures:\nlight_truncated.png: image file is truncated\n"
         "light_cut.png: image file is truncated"},
        {{damaged[0], damaged[1], damaged[2]},
         false,
         "Unable to process the images: at least two exposures that can be read are needed, "
         "and 0 of the 3 chosen can be.",
         "Left out 3 of 3 exposures:\nlight_truncated.png: image file is truncated\n"
         "light_empty.png: image is empty\nlight_notes.png: not an image file of a supported format"},
        {{damaged[0], good, damaged[1], damaged[2]},
         false,
         "Unable to process the images: at least two exposures that can be read are needed, "
         "and 1 of the 4 chosen can be.",
         "Left out 3 of 4 exposures:\nlight_truncated.png: image file is truncated\n"
         "light_empty.png: image is empty\nlight_notes.png: not an image file of a supported format"},
        {{odd, good, damaged[0]},
         true,
         "Unable to process the images: no two of the exposures can be aligned with each other.",
         "Left out 3 of 3 exposures:\nanother_field.png: cannot be aligned with the others\n"
         "light1.png: cannot be aligned with the others\nlight_truncated.png: image file is truncated"},
    };
    for (const Case &run : cases) {
        SCOPED_TRACE(run.message);
        picked = run.files;
        QPointer<ImagesetProcessorViewController> stacking = startStack();
        ASSERT_FALSE(stacking.isNull());
        bool slidersOpened = false;
        ASSERT_TRUE(runUntil([&] {
            slidersOpened = slidersOpened || stacking->currentManualStage() != nullptr;
            return passStackingStages(*stacking) ||
                   stacking->processorView()->imageView()->isHidden();
        }));
        EXPECT_EQ(slidersOpened, run.slidersOpen);
        EXPECT_FALSE(stacking->processedImageUrl());
        ImagesetProcessorView &view = *stacking->processorView();
        EXPECT_EQ(view.messageLabel()->text().toStdString(), run.message);
        EXPECT_TRUE(view.leftOutLabel()->isVisible());
        EXPECT_EQ(view.leftOutLabel()->text().toStdString(), run.leftOut);
        EXPECT_EQ(stacking->windowTitle().toStdString(), "No Stack Created")
            << "the run is over, not \"Processing\"";
    }
}

// Stacking from a wide window: the chooser stays beside the stack's screen, and the keyboard
// stays where the photographer left it, on Choose Images... The stage's keys still answer as
// soon as the sliders show, with no click into them: Ctrl+A and Return, sent where the keyboard
// sends them, run the stack to its end.
TEST_F(StackResultWindow, InAWideWindowTheStageAnswersItsKeysAtOnce)
{
    ASSERT_FALSE(scene.splitViewController()->isCollapsed());
    fs::create_directories(home.documents());
    picked = test::writeDriftingFrames(home.documents(), "light");
    ASSERT_GE(picked.size(), 4u);
    picked.resize(4);
    QPointer<ImagesetProcessorViewController> stacking = startStack();
    ASSERT_FALSE(stacking.isNull());
    auto *selection = shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->isVisible()) << "the chooser stays in view beside the stack";

    ImagesetProcessorView &view = *stacking->processorView();
    int presses = 0;
    ASSERT_TRUE(runUntil([&] {
        if (stacking->processedImageUrl() || presses >= 5)
            return true;
        if (!stacking->currentManualStage() || !view.continueButton()->isEnabled())
            return false;
        ++presses;
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && stacking->isAncestorOf(focus)) << "the keys reach the stage";
        QWidget *keys = focus ? focus : scene.window();
        if (!view.applyToAllFurtherImagesSwitch()->switch_()->isOn())
            QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(keys, Qt::Key_Return);
        return false;
    }));
    EXPECT_EQ(presses, 1) << "Ctrl+A and Return once: every frame takes the same values";
    ASSERT_TRUE(stacking->processedImageUrl());
    EXPECT_EQ(view.leftOutLabel()->text().toStdString(), "4 exposures went into the stack.");
}

/// A window about 420 pixels wide: one column at a time.
class NarrowStackWindow : public StackResultWindow, public testing::WithParamInterface<bool>
{
protected:
    QToolButton *backButton() const
    {
        return scene.splitViewController()->findChild<QToolButton *>("compactBackButton");
    }

    /// Back, as the photographer goes to the sidebar: the "<" of the column shown.
    void goBack()
    {
        QToolButton *back = backButton();
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

// Stacking from a narrow window: the processing screen comes forward as its run starts, its
// sliders in view, and the stack runs to its end by the keyboard (Ctrl+A, Return) or by the
// pointer (Commit for each frame). Back leads to the chooser, and Editing brings the stack
// forward again.
TEST_P(NarrowStackWindow, TheStackComesForwardAndRunsToItsEnd)
{
    const bool byKeyboard = GetParam();
    DefaultSplitViewController &split = *scene.splitViewController();
    scene.window()->resize(420, 760);
    ASSERT_TRUE(runUntil([&] { return split.isCollapsed(); }));
    fs::create_directories(home.documents());
    picked = test::writeDriftingFrames(home.documents(), "light");
    ASSERT_GE(picked.size(), 4u);
    picked.resize(4);

    ASSERT_NO_FATAL_FAILURE(goBack());
    ASSERT_TRUE(scene.sidebarView()->isVisible());
    clickSidebarRow("Editing");
    auto *selection = shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->isVisible());
    QTest::mouseClick(selection->selectionView()->stackingButton(), Qt::LeftButton);
    QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
    QPointer<ImagesetProcessorViewController> stacking =
        shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
    ASSERT_FALSE(stacking.isNull());
    EXPECT_TRUE(stacking->isVisible()) << "the run's screen comes forward";
    EXPECT_FALSE(selection->isVisible());

    ImagesetProcessorView &view = *stacking->processorView();
    ASSERT_TRUE(runUntil([&] {
        return stacking->currentManualStage() && view.continueButton()->isEnabled();
    }));
    EXPECT_TRUE(view.continueButton()->isVisible()) << "the sliders are on screen";
    EXPECT_GT(view.continueButton()->width(), 0);
    int commits = 0;
    ASSERT_TRUE(runUntil([&] {
        if (stacking->processedImageUrl())
            return true;
        if (!stacking->currentManualStage() || !view.continueButton()->isEnabled())
            return false;
        ++commits;
        if (!byKeyboard) {
            QTest::mouseClick(view.continueButton(), Qt::LeftButton);
            return false;
        }
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && stacking->isAncestorOf(focus))
            << "the keys reach the screen in front";
        QWidget *keys = focus ? focus : scene.window();
        if (!view.applyToAllFurtherImagesSwitch()->isHidden() &&
            !view.applyToAllFurtherImagesSwitch()->switch_()->isOn())
            QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(keys, Qt::Key_Return);
        return false;
    })) << "commits: " << commits;
    EXPECT_EQ(commits, byKeyboard ? 1 : 4);
    EXPECT_EQ(stacking->windowTitle().toStdString(), "Processed 4 Exposures");
    EXPECT_TRUE(view.leftOutLabel()->isVisible());
    EXPECT_EQ(view.leftOutLabel()->text().toStdString(), "4 exposures went into the stack.");
    EXPECT_TRUE(stacking->isVisible());

    ASSERT_NO_FATAL_FAILURE(goBack());
    EXPECT_TRUE(selection->isVisible()) << "back leads to the chooser";
    EXPECT_FALSE(stacking->isVisible());
    ASSERT_NO_FATAL_FAILURE(goBack());
    clickSidebarRow("Editing");
    QCoreApplication::processEvents();
    ASSERT_FALSE(stacking.isNull());
    EXPECT_TRUE(stacking->isVisible()) << "Editing shows the stack, the chooser one step back";
}

INSTANTIATE_TEST_SUITE_P(ByKeyboardAndPointer, NarrowStackWindow, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &byKeyboard) {
                             return byKeyboard.param ? std::string("Keyboard")
                                                     : std::string("Pointer");
                         });

// A full disk refuses the stack's file: the screen says so and where, the stack stays as an
// unsaved one does (quitting asks), and once there is room Save writes it where chosen.
TEST_F(StackResultWindow, AStackTheDiskRefusesIsKeptAndSavedOnceThereIsRoom)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    picked.erase(picked.begin());
    std::atomic<bool> diskFull{true};
    const detail::ScopedFileCallFaults faults([&](detail::FileCall call) {
        return diskFull && call == detail::FileCall::write
                   ? std::make_error_code(std::errc::no_space_on_device)
                   : std::error_code{};
    });
    QPointer<ImagesetProcessorViewController> stacking = startStack();
    ASSERT_FALSE(stacking.isNull());
    // The run's end, which says what became of the stack.
    bool ended = false;
    QObject::connect(stacking, &ImagesetProcessorViewController::finished, [&] { ended = true; });
    ASSERT_TRUE(runUntil([&] {
        passStackingStages(*stacking);
        return ended;
    }));
    ASSERT_TRUE(stacking->unwrittenResult()) << "the stack is kept, not lost";
    EXPECT_FALSE(stacking->processedImageUrl());
    ImagesetProcessorView &view = *stacking->processorView();
    EXPECT_EQ(view.messageLabel()->text().toStdString(),
              "The result could not be written in \u201c" +
                  (home.documents() / ".temporary").string() +
                  "\u201d: the disk is full. It stays on this screen until you save it.");
    EXPECT_TRUE(view.messageLabel()->isVisible());
    EXPECT_FALSE(view.imageView()->isHidden()) << "the stack stays in view";
    EXPECT_EQ(stacking->windowTitle().toStdString(), "Processed 5 Exposures");
    EXPECT_TRUE(stacking->saveShowsWarning());
    const auto items = stacking->rightBarButtonItems();
    ASSERT_EQ(items.size(), 1u) << "Save alone: there is no file to show or open yet";

    clickSidebarRow("Settings");
    QAction *quit = quitAction();
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    QCoreApplication::processEvents();
    QMessageBox *box = question("quitWithUnsavedStack");
    ASSERT_NE(box, nullptr) << "quitting asks, as for any unsaved stack";
    EXPECT_NE(box->text().indexOf("A finished stack is not saved."), -1);
    QTest::mouseClick(box->findChild<QPushButton *>("keepStack"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(scene.window()->isVisible());
    clickSidebarRow("Editing");
    ASSERT_EQ(shown<ImagesetProcessorViewController>(SplitViewColumn::secondary),
              stacking.data());

    diskFull = false;
    items.front()->trigger();
    ASSERT_NE(stacking->presentedWindow(), nullptr) << "Save asks where";
    auto *saveLocation = stacking->presentedWindow()->findChild<SaveLocationViewController *>();
    ASSERT_NE(saveLocation, nullptr);
    ASSERT_TRUE(runUntil([&] { return !saveLocation->files().empty(); }));
    QTest::keyClicks(saveLocation->prefixField(), "m31");
    ASSERT_TRUE(saveLocation->saveButton()->isEnabled());
    QTest::mouseClick(saveLocation->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return stacking->savedImageUrl().has_value(); }));
    EXPECT_EQ(*stacking->savedImageUrl(), home.documents() / "m31.png");
    EXPECT_FALSE(stacking->holdsUnsavedWork());
    EXPECT_FALSE(stacking->saveShowsWarning());
    const cv::Mat saved = test::greyPicture(home.documents() / "m31.png");
    ASSERT_FALSE(saved.empty()) << "the kept stack is the saved file";
    EXPECT_GT(test::countStars(saved, test::kDriftBorder).count, 100);
}

// After a stack's result, by the keyboard alone: Tab goes round the window with a ring on every
// stop it makes (the folded-away sliders' column, its switch and Commit were stops no one could
// see, which left the photographer lost), and
// Save opens its window with the keyboard in the Name field, titled for what it saves, so a
// typed name and Return save the stack.
TEST_F(StackResultWindow, AfterTheResultEveryTabStopShowsAndTheSaveWindowTakesTheName)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    picked.erase(picked.begin());
    QPointer<ImagesetProcessorViewController> stacking = startStack();
    ASSERT_FALSE(stacking.isNull());
    ASSERT_TRUE(runUntil([&] { return passStackingStages(*stacking); }));
    ASSERT_TRUE(runUntil([&] { return !stacking->rightBarButtonItems().empty(); }));

    // Once round the window's Tab stops, back to the first.
    ASSERT_TRUE(focusFirstControlIn(*stacking));
    std::vector<QWidget *> stops;
    for (int tab = 0; tab < 60; ++tab) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (std::ranges::find(stops, focus) != stops.end())
            break;
        stops.push_back(focus);
        EXPECT_EQ(focusMarkedWidget(), focus)
            << "stop " << stops.size() << ": " << focus->metaObject()->className() << " \""
            << focus->objectName().toStdString() << "\" (" << focus->accessibleName().toStdString()
            << ") wears no ring";
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), stops.front()) << "Tab goes round the window";

    // Left by Escape, the save window gives the keyboard back to the control it was on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] {
        QWidget *window = stacking->presentedWindow();
        return window && QApplication::activeWindow() == window;
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] {
        return stacking->presentedWindow() == nullptr &&
               QApplication::focusWidget() == stops.front();
    }));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return stacking->presentedWindow() != nullptr; }));
    QWidget *window = stacking->presentedWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }))
        << "the window takes the keyboard";
    auto *saveLocation = window->findChild<SaveLocationViewController *>();
    ASSERT_NE(saveLocation, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Save the Stack");
    ASSERT_TRUE(runUntil([&] { return !saveLocation->files().empty(); }));
    EXPECT_EQ(QApplication::focusWidget(), saveLocation->prefixField())
        << "the keyboard is in Name";
    EXPECT_EQ(focusMarkedWidget(), saveLocation->prefixField());
    QTest::keyClicks(QApplication::focusWidget(), "m31");
    EXPECT_EQ(saveLocation->prefixField()->text().toStdString(), "m31");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return stacking->savedImageUrl().has_value(); }));
    EXPECT_EQ(*stacking->savedImageUrl(), home.documents() / "m31.png");
}

// A finished stack that is not saved, and the sliders' work on one, stay under Editing while the
// photographer goes to the camera (by the sidebar or Ctrl+0) and back.
TEST_F(StackResultWindow, LeavingEditingKeepsTheStackThatIsNotSaved)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    picked.erase(picked.begin());
    QPointer<ImagesetProcessorViewController> stacking = startStack();
    ASSERT_FALSE(stacking.isNull());
    const auto goAwayAndBack = [&](const char *way) {
        SCOPED_TRACE(way);
        if (std::string(way) == "Ctrl+0")
            QTest::keyClick(scene.window(), Qt::Key_0, Qt::ControlModifier);
        else
            clickSidebarRow("Settings");
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(stacking.isNull()) << "the screen is kept, hidden";
        EXPECT_FALSE(stacking->isVisible());
        clickSidebarRow("Editing");
        EXPECT_EQ(shown<ImagesetProcessorViewController>(SplitViewColumn::secondary),
                  stacking.data())
            << "Editing shows the stack again";
        EXPECT_TRUE(stacking->isVisible());
    };

    ASSERT_TRUE(runUntil([&] {
        return stacking->currentManualStage() &&
               stacking->processorView()->continueButton()->isEnabled();
    }));
    goAwayAndBack("the sidebar");
    EXPECT_NE(stacking->currentManualStage(), nullptr) << "the sliders still wait";
    ASSERT_TRUE(runUntil([&] { return passStackingStages(*stacking); }));
    const fs::path result = *stacking->processedImageUrl();
    goAwayAndBack("Ctrl+0");
    goAwayAndBack("the sidebar");
    ASSERT_EQ(stacking->processedImageUrl(), result);
    EXPECT_TRUE(fs::exists(result)) << "the unsaved stack is still there to be saved";

    // The next stack takes its place once the photographer agrees; the one before goes with its
    // file.
    startStack();
    QMessageBox *replace = question("replaceUnsavedResult");
    ASSERT_NE(replace, nullptr) << "a new stack asks before the unsaved one goes";
    EXPECT_NE(replace->text().indexOf("A finished stack is not saved."), -1);
    QTest::mouseClick(replace->findChild<QPushButton *>("discardAndChooseImages"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        auto *shownNow = shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
        return shownNow && shownNow != stacking.data();
    }));
    auto *next = shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
    EXPECT_NE(next, stacking.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stacking.isNull());
    EXPECT_FALSE(fs::exists(result));
}

// Quitting with a stack that is not saved asks first, as quitting a running series does;
// Cancel (the default) keeps the window and the stack.
TEST_F(StackResultWindow, QuittingWithAStackThatIsNotSavedAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(writeMixedFolder());
    picked.erase(picked.begin());
    QPointer<ImagesetProcessorViewController> stacking = startStack();
    ASSERT_FALSE(stacking.isNull());
    ASSERT_TRUE(runUntil([&] { return passStackingStages(*stacking); }));
    clickSidebarRow("Settings");
    QAction *quit = quitAction();
    ASSERT_NE(quit, nullptr);

    const char *answers[] = {"keepStack", "discardStackAndQuit"};
    for (const char *answer : answers) {
        SCOPED_TRACE(answer);
        quit->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(scene.window()->isVisible()) << "the window waits for the answer";
        QMessageBox *box = question("quitWithUnsavedStack");
        ASSERT_NE(box, nullptr);
        EXPECT_NE(box->text().indexOf("A finished stack is not saved."), -1)
            << box->text().toStdString();
        auto *keep = box->findChild<QPushButton *>("keepStack");
        ASSERT_NE(keep, nullptr);
        EXPECT_EQ(box->defaultButton(), keep) << "Return keeps the stack";
        QTest::mouseClick(box->findChild<QPushButton *>(answer), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(scene.window()->isVisible()) << "the second answer quits";
}

} // namespace
} // namespace orbiscribe
