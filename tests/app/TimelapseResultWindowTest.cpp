// A timelapse as the photographer meets it at the running window: a video whose save dialog was
// dismissed stays under Editing and quitting asks about it, a new choice of images asks before
// it takes the place of an unsaved result, a saved video's screen says so, the frames a video
// leaves out are named with why, also when no video could be made, and a video a full disk
// refused is made again with one action, into another folder or once there is room. The windows
// Editing opens give the keyboard back to the button that opened them.
#include "DriftingSky.h"
#include "RunningProgram.h"
#include "fixtures/common/SmallDisk.h"
#include "fixtures/common/SmallFiles.h"
#include "fixtures/video/VideoProbe.h"
#include "foundation/ui/FocusMark.h"
#include "foundation_ui/ScreenTesting.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/storage/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

class TimelapseResultWindow : public test::RunningProgram
{
protected:
    TimelapseResultWindow()
    {
        scene.willConnect();
        test::showActive(*scene.window());
    }

    void writeFrames()
    {
        fs::create_directories(home.documents());
        picked = test::writeDriftingFrames(home.documents(), "light");
        ASSERT_EQ(picked.size(), std::size_t(test::kDriftingFrames));
    }

    ImagePipelineSelectionViewController *selection()
    {
        return shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    }

    /// Editing, Timelapse, Choose Images: the timelapse screen over the picked files.
    TimelapseProcessorViewController *startTimelapse()
    {
        clickSidebarRow("Editing");
        if (!selection())
            return nullptr;
        QTest::mouseClick(selection()->selectionView()->timelapseButton(), Qt::LeftButton);
        QTest::mouseClick(selection()->selectionView()->chooseImagesButton(), Qt::LeftButton);
        return shown<TimelapseProcessorViewController>(SplitViewColumn::secondary);
    }

    /// The desktop's dialogs as the keyboard meets them: each is a window of its own, which takes
    /// the keyboard while it is open, and nothing here (no window manager) hands the keyboard
    /// back to the program's window as it closes.
    void desktopDialogsTakeTheKeyboard()
    {
        whileDesktopDialogOpen = [this] {
            test::showActive(desktopDialog);
            desktopDialog.hide();
        };
    }

    /// Deletes what the columns gave up, as the event loop does once it is idle.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// A finished timelapse whose save dialog the photographer dismissed.
    TimelapseProcessorViewController *finishedUnsaved()
    {
        TimelapseProcessorViewController *timelapse = startTimelapse();
        if (!timelapse || !runUntil([&] { return timelapse->urlToMove().has_value(); }))
            return nullptr;
        settle();
        return timelapse;
    }

    QWidget desktopDialog;
};

// Dismissing the save dialog keeps the video: it survives visits to the camera (Ctrl+0) and the
// settings, Editing (Ctrl+1) shows it again, and quitting asks, Cancel being the default. Once
// saved, the screen says so, asks for nothing, and its temporary folder is gone.
TEST_F(TimelapseResultWindow, ADismissedSaveKeepsTheVideoUnderEditingAndQuittingAsks)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    QPointer<TimelapseProcessorViewController> timelapse = finishedUnsaved();
    ASSERT_FALSE(timelapse.isNull());
    ASSERT_EQ(suggestedExports.size(), 1u) << "the save dialog was offered";
    const fs::path video = *timelapse->urlToMove();
    EXPECT_EQ(timelapse->processorView()->doneLabel()->text().toStdString(),
              "Done! Save your timelapse, please.");
    // Nothing left out, and still the screen says what went in.
    EXPECT_TRUE(timelapse->processorView()->frameCountLabel()->isVisible());
    EXPECT_EQ(timelapse->processorView()->frameCountLabel()->text().toStdString(),
              "5 frames went into the timelapse.");
    EXPECT_FALSE(timelapse->processorView()->leftOutLabel()->isVisible());

    for (const auto way : {Qt::Key_0, Qt::Key_2}) {
        SCOPED_TRACE(way == Qt::Key_0 ? "the camera" : "the settings");
        QTest::keyClick(scene.window(), way, Qt::ControlModifier);
        settle();
        ASSERT_FALSE(timelapse.isNull()) << "the screen is kept, hidden";
        EXPECT_FALSE(timelapse->isVisible());
        QTest::keyClick(scene.window(), Qt::Key_1, Qt::ControlModifier);
        settle();
        EXPECT_EQ(shown<TimelapseProcessorViewController>(SplitViewColumn::secondary),
                  timelapse.data())
            << "Editing shows the timelapse again";
        EXPECT_TRUE(fs::exists(video));
    }

    QAction *quit = quitAction();
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    QCoreApplication::processEvents();
    QMessageBox *box = question("quitWithUnsavedTimelapse");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Quit Without Saving the Timelapse?");
    EXPECT_NE(box->text().indexOf("A finished timelapse is not saved."), -1)
        << box->text().toStdString();
    auto *keep = box->findChild<QPushButton *>("keepTimelapse");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(box->defaultButton(), keep) << "Return keeps the timelapse";
    ASSERT_NE(box->findChild<QPushButton *>("discardTimelapseAndQuit"), nullptr);
    QTest::mouseClick(keep, Qt::LeftButton);
    settle();
    ASSERT_TRUE(scene.window()->isVisible());
    ASSERT_FALSE(timelapse.isNull());
    EXPECT_TRUE(fs::exists(video));

    exportTo = home.documents() / "orion.mp4";
    QTest::mouseClick(timelapse->processorView()->exportButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(fs::exists(*exportTo));
    EXPECT_FALSE(fs::exists(video.parent_path())) << "the temporary folder goes with the save";
    TimelapseProcessorView &view = *timelapse->processorView();
    EXPECT_EQ(view.doneLabel()->text().toStdString(), "Done! Your timelapse is saved.");
    EXPECT_FALSE(view.exportButton()->isVisible()) << "nothing asks for a save";
    EXPECT_TRUE(view.failureLabel()->text().startsWith("Timelapse saved as"));

    quit->trigger();
    settle();
    EXPECT_EQ(question("quitWithUnsavedTimelapse"), nullptr);
    EXPECT_FALSE(scene.window()->isVisible()) << "a saved timelapse lets the window close";
}

// A video saved to a folder outside Documents (another disk, maybe) is moved there under a
// hidden name first: the folder is recorded before, so that the next start after a kill during
// the move finds what the program left there, and only the video is left once it is saved.
TEST_F(TimelapseResultWindow, AVideoSavedOutsideDocumentsHasItsFolderRecordedForTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    const fs::path videos = home.folder / "Videos";
    fs::create_directories(videos);
    exportTo = videos / "orion.mp4";
    QPointer<TimelapseProcessorViewController> timelapse = startTimelapse();
    ASSERT_FALSE(timelapse.isNull());
    ASSERT_TRUE(runUntil([&] { return timelapse && fs::exists(videos / "orion.mp4"); }));
    settle();
    std::vector<std::string> recorded;
    for (const auto &entry : fs::directory_iterator(outsideFoldersDirectory()))
        recorded.push_back(test::contents(entry.path()));
    EXPECT_EQ(recorded, std::vector<std::string>{fs::weakly_canonical(videos).string()});
    std::vector<std::string> inVideos;
    for (const auto &entry : fs::directory_iterator(videos))
        inVideos.push_back(entry.path().filename().string());
    EXPECT_EQ(inVideos, std::vector<std::string>{"orion.mp4"});
}

// Choose Images with an unsaved timelapse asks first: Cancel (the default) keeps it without
// opening the file dialog, Discard opens it and the new timelapse takes the old one's place.
TEST_F(TimelapseResultWindow, ChoosingNewImagesAsksBeforeAnUnsavedVideoGoes)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    QPointer<TimelapseProcessorViewController> first = finishedUnsaved();
    ASSERT_FALSE(first.isNull());
    const fs::path video = *first->urlToMove();
    const int picksBefore = picks;

    for (const char *answer : {"keepResult", "discardAndChooseImages"}) {
        SCOPED_TRACE(answer);
        QTest::mouseClick(selection()->selectionView()->chooseImagesButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QMessageBox *box = question("replaceUnsavedResult");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(picks, picksBefore) << "no file dialog before the answer";
        EXPECT_EQ(box->defaultButton(), box->findChild<QPushButton *>("keepResult"));
        EXPECT_NE(box->text().indexOf("A finished timelapse is not saved."), -1);
        QTest::mouseClick(box->findChild<QPushButton *>(answer), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return !question("replaceUnsavedResult"); }));
        settle();
        if (std::string(answer) == "keepResult") {
            EXPECT_EQ(picks, picksBefore);
            EXPECT_EQ(shown<TimelapseProcessorViewController>(SplitViewColumn::secondary),
                      first.data());
            EXPECT_TRUE(fs::exists(video));
        }
    }
    ASSERT_TRUE(runUntil([&] { return picks == picksBefore + 1; }));
    settle();
    auto *next = shown<TimelapseProcessorViewController>(SplitViewColumn::secondary);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(first.isNull()) << "the new timelapse took the old one's place";
    EXPECT_FALSE(fs::exists(video));
    ASSERT_TRUE(runUntil([&] { return next->urlToMove().has_value(); }));
}

// The save dialog (dismissed) and the question before a new choice of images (kept) give the
// keyboard back to the button that opened them: the next Return asks again. The desktop's save
// dialog leaves the program's window without the keyboard as it closes, and beneath the question
// the screen takes the keyboard for its own keys: neither leaves the keyboard there.
TEST_F(TimelapseResultWindow, ItsWindowsGiveTheKeyboardBackToTheButtonThatOpenedThem)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    QPointer<TimelapseProcessorViewController> timelapse = finishedUnsaved();
    ASSERT_FALSE(timelapse.isNull());
    desktopDialogsTakeTheKeyboard();
    QPushButton *save = timelapse->processorView()->exportButton();
    ASSERT_TRUE(runUntil([&] { return save->isVisible(); }));
    save->setFocus(Qt::TabFocusReason);
    for (std::size_t asked : {2u, 3u}) {
        ASSERT_EQ(QApplication::focusWidget(), save);
        QTest::keyClick(save, Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] {
            return suggestedExports.size() == asked &&
                   QApplication::activeWindow() == scene.window() &&
                   QApplication::focusWidget() == save;
        })) << "the dismissed dialog leaves the keyboard on Save, not with "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }

    QPushButton *choose = selection()->selectionView()->chooseImagesButton();
    choose->setFocus(Qt::TabFocusReason);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(QApplication::focusWidget(), choose);
        QTest::keyClick(choose, Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return question("replaceUnsavedResult") != nullptr; }))
            << "Return on Choose Images... asks first";
        // The screen beneath takes the keyboard for its own keys while the question is open.
        timelapse->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(scene.window()->focusWidget(), timelapse.data());
        QTest::keyClick(question("replaceUnsavedResult"), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] {
            return question("replaceUnsavedResult") == nullptr &&
                   QApplication::focusWidget() == choose;
        })) << "Cancel leaves the keyboard on Choose Images...";
        EXPECT_EQ(focusMarkedWidget(), choose);
    }
    EXPECT_FALSE(timelapse.isNull()) << "kept";
}

// Damaged files among the frames: the video is made of the good ones, and the screen names each
// left out one with what its reader found (cut off, empty, not a picture). With fewer than two good frames, the screen says why nothing was
// made and names the frames, instead of returning to the selection without a word.
TEST_F(TimelapseResultWindow, TheFramesLeftOutAreNamedAlsoWhenNoVideoIsMade)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    const auto damaged = test::writeDamagedFrames(picked.front(), "light");
    const auto good = picked;
    picked.insert(picked.begin() + 2, damaged.begin(), damaged.end());

    TimelapseProcessorViewController *timelapse = finishedUnsaved();
    ASSERT_NE(timelapse, nullptr);
    const QString expected = QStringLiteral("Left out 3 of 8 exposures:\n"
                                            "light_truncated.png: image file is truncated\n"
                                            "light_empty.png: image is empty\n"
                                            "light_notes.png: not an image file of a supported format");
    EXPECT_TRUE(timelapse->processorView()->leftOutLabel()->isVisible());
    EXPECT_EQ(timelapse->processorView()->leftOutLabel()->text(), expected);
    EXPECT_EQ(timelapse->processorView()->frameCountLabel()->text().toStdString(),
              "5 frames went into the timelapse.");

    picked = {good.front()};
    picked.insert(picked.end(), damaged.begin(), damaged.end());
    QTest::mouseClick(selection()->selectionView()->chooseImagesButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QMessageBox *box = question("replaceUnsavedResult");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->findChild<QPushButton *>("discardAndChooseImages"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        auto *shownNow = shown<TimelapseProcessorViewController>(SplitViewColumn::secondary);
        return shownNow && shownNow != timelapse;
    }));
    QPointer<TimelapseProcessorViewController> failed =
        shown<TimelapseProcessorViewController>(SplitViewColumn::secondary);
    ASSERT_TRUE(runUntil([&] { return failed && failed->processorView()->isDone(); }));
    settle();
    ASSERT_FALSE(failed.isNull()) << "the screen stays to say why";
    EXPECT_EQ(shown<TimelapseProcessorViewController>(SplitViewColumn::secondary), failed.data());
    TimelapseProcessorView &view = *failed->processorView();
    EXPECT_EQ(view.doneLabel()->text().toStdString(),
              "Unable to process the images: at least two exposures that can be read are "
              "needed, and 1 of the 4 chosen can be.");
    EXPECT_EQ(view.leftOutLabel()->text().toStdString(), "Left out 3 of 4 exposures:\n"
                                                         "light_truncated.png: image file is truncated\n"
                                                         "light_empty.png: image is empty\n"
                                                         "light_notes.png: not an image file of a supported format");
    EXPECT_FALSE(view.exportButton()->isVisible());
    EXPECT_FALSE(view.frameCountLabel()->isVisible());
    EXPECT_FALSE(failed->holdsUnsavedWork());
    EXPECT_EQ(suggestedExports.size(), 1u) << "no save offered for nothing";
}

// A timelapse of one frame says why on the screen, as the log does, not only that it failed;
// two cut-off frames are named as cut off, the count right at once.
TEST_F(TimelapseResultWindow, TooFewFramesSayWhyOnTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    const auto damaged = test::writeDamagedFrames(picked.front(), "light");
    const fs::path cutToo = home.documents() / "light_cut.png";
    fs::copy_file(picked[1], cutToo);
    fs::resize_file(cutToo, fs::file_size(picked[1]) / 3);
    struct Case
    {
        std::vector<fs::path> files;
        std::string why;
        std::string leftOut;
    };
    const Case cases[] = {
        {{picked.front()},
         "Unable to process the images: at least two exposures are needed, and 1 was chosen.",
         ""},
        {{damaged[0], cutToo},
         "Unable to process the images: at least two exposures that can be read are needed, "
         "and 0 of the 2 chosen can be.",
         "Left out 2 of 2 exposures:\nlight_truncated.png: image file is truncated\n"
         "light_cut.png: image file is truncated"},
    };
    for (const Case &run : cases) {
        SCOPED_TRACE(run.why);
        const auto files = run.files;
        picked = files;
        QPointer<TimelapseProcessorViewController> timelapse = startTimelapse();
        ASSERT_FALSE(timelapse.isNull());
        ASSERT_TRUE(runUntil([&] { return timelapse && timelapse->processorView()->isDone(); }));
        settle();
        ASSERT_FALSE(timelapse.isNull()) << "the screen stays to say why";
        TimelapseProcessorView &view = *timelapse->processorView();
        EXPECT_EQ(view.doneLabel()->text().toStdString(), run.why);
        EXPECT_EQ(view.leftOutLabel()->text().toStdString(), run.leftOut);
        EXPECT_EQ(view.leftOutLabel()->isVisible(), !run.leftOut.empty());
        EXPECT_FALSE(view.exportButton()->isVisible());
        EXPECT_FALSE(timelapse->holdsUnsavedWork());
    }
}

// Documents on a real small disk, full: the screen says the disk is full and where, nothing is
// left on that disk, and the choices stay. Make in Another Folder asks for the file once and the
// whole video is saved there; on the full disk again, Try Again once there is room makes it
// there and offers the save.
TEST_F(TimelapseResultWindow, AVideoAFullDiskRefusedIsMadeAgainIntoAnotherFolderOrOnceThereIsRoom)
{
    ASSERT_NO_FATAL_FAILURE(writeFrames());
    test::SmallDisk disk(256);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const fs::path full = disk.path() / "Documents";
    fs::create_directories(full);
    disk.fill();
    ::setenv("ORBISCRIBE_DOCUMENTS", full.c_str(), 1);
    const auto leftOnTheDisk = [&] {
        std::vector<fs::path> files;
        for (const auto &entry : fs::recursive_directory_iterator(full))
            if (!entry.is_directory())
                files.push_back(entry.path());
        return files;
    };
    const std::string refused = "The timelapse could not be written in \u201c" + full.string() +
                                "\u201d: the disk is full. Nothing of it is left there; the "
                                "frames and your choices stay on this screen to make it again "
                                "once there is room, or in another folder.";

    QPointer<TimelapseProcessorViewController> timelapse = startTimelapse();
    ASSERT_FALSE(timelapse.isNull());
    ASSERT_TRUE(runUntil([&] { return timelapse && timelapse->processorView()->isUnwritten(); }));
    settle();
    TimelapseProcessorView *view = timelapse->processorView();
    EXPECT_EQ(view->doneLabel()->text().toStdString(), refused);
    EXPECT_EQ(view->choicesLabel()->text().toStdString(),
              "5 frames, 1920 x 1080 at 30 fps, filling the frame");
    EXPECT_TRUE(view->anotherFolderButton()->isVisible());
    EXPECT_FALSE(view->exportButton()->isVisible());
    EXPECT_TRUE(leftOnTheDisk().empty()) << "no cut-off video";
    EXPECT_TRUE(suggestedExports.empty());

    exportTo = home.documents() / "orion.mp4";
    QTest::mouseClick(view->anotherFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return timelapse && !timelapse->processorView()->isUnwritten() &&
                                      timelapse->processorView()->isDone(); }));
    settle();
    ASSERT_FALSE(timelapse.isNull());
    EXPECT_EQ(suggestedExports.size(), 1u) << "asked once, before the video was made";
    EXPECT_EQ(view->doneLabel()->text().toStdString(), "Done! Your timelapse is saved.");
    const auto saved = test::probeVideoFile(home.documents() / "orion.mp4");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->frameCount, test::kDriftingFrames);
    EXPECT_FALSE(fs::exists(home.documents() / ".temporary"));
    EXPECT_FALSE(timelapse->holdsUnsavedWork());

    // A new timelapse onto the full disk, then room is made.
    timelapse = startTimelapse();
    ASSERT_FALSE(timelapse.isNull());
    ASSERT_TRUE(runUntil([&] { return timelapse && timelapse->processorView()->isUnwritten(); }));
    settle();
    EXPECT_EQ(timelapse->processorView()->doneLabel()->text().toStdString(), refused);
    disk.makeRoom();
    exportTo = home.documents() / "orion-again.mp4";
    QTest::mouseClick(timelapse->processorView()->tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return timelapse && fs::exists(home.documents() / "orion-again.mp4"); }));
    settle();
    EXPECT_EQ(suggestedExports.size(), 2u) << "the finished video asks where it goes";
    const auto again = test::probeVideoFile(home.documents() / "orion-again.mp4");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->frameCount, test::kDriftingFrames);
}

} // namespace
} // namespace orbiscribe
