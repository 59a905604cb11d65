/*
 * Drives the timelapse screen controller through a fake writer. The fixture builds the screen
 * lazily with injected services. These record each pipeline configuration and folder, hand back a
 * FakePipeline whose delegate the tests call as the writer would, read time from a fake clock and
 * answer save questions from `destination`. Delegate calls are posted to a manual main queue, so
 * nothing reaches the view until settle() runs that queue and then the Qt event loop. The tests
 * cover progress, estimates, failed runs, refused writes retried in the same or another folder,
 * saving, cancelled and failed moves, a link race during saves, teardown and the save dialog's
 * handling of quoted names.
 */
#include "ProcessingFakes.h"
#include "fixtures/common/FolderSwapper.h"
#include "fixtures/common/TemporaryFolder.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ProgressView.h"
#include "library/TemporaryItemFolder.h"
#include "library/detail/FileOperations.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

using namespace orbiscribe;
using namespace orbiscribe::test;
using Pipeline = TimelapseImagePipeline;

namespace {

struct Timelapse : testing::Test
{
    // Builds the screen once; later calls return the same one. Resetting `screen_` and calling
    // again builds a new screen with a new writer, and `writer` is null until the first call.
    TimelapseProcessorViewController &screen()
    {
        if (screen_)
            return *screen_;
        TimelapseProcessorViewController::Services services;
        // Each build records its configuration and target folder, so the tests can count runs and
        // compare the choices each run was given.
        services.pipelineFactory = [this](std::weak_ptr<ImageProcessorPipelineDelegate> delegate,
                                          const Pipeline::Configuration &chosen,
                                          const std::filesystem::path &folder) {
            built.push_back(chosen);
            folders.push_back(folder);
            auto pipeline = std::make_unique<FakePipeline>();
            pipeline->setDelegate(std::move(delegate));
            // The pipeline itself is returned to the screen, so this pointer is only valid while
            // that screen holds it. A later build replaces it.
            writer = pipeline.get();
            return pipeline;
        };
        services.dateOracle = clock.dateOracle();
        // Returns whatever `destination` holds; leaving it empty acts as a cancelled question.
        services.pickExportLocation = [this](QWidget &, const std::filesystem::path &suggested) {
            ++pickers;
            suggestions.push_back(suggested);
            return destination;
        };
        screen_ = std::make_unique<TimelapseProcessorViewController>(
            frames, configuration, router, themeManager, mainQueue, std::move(services));
        screen_->resize(600, 400);
        screen_->show();
        // Lets the window show and lay out, so later visibility checks reflect a shown screen.
        QApplication::processEvents();
        return *screen_;
    }

    /// A complete video in the writer's temporary folder, as the writer leaves it.
    std::filesystem::path finishedVideo()
    {
        // Places the video where the writer would leave it. The save test expects this `writer`
        // folder to go along with the video.
        const auto folder = documents.path() / ".temporary" / "writer";
        std::filesystem::create_directories(folder);
        const auto video = folder / "night.mp4";
        std::ofstream(video) << "mp4";
        return video;
    }

    TimelapseProcessorView &view() { return *screen().processorView(); }

    /// Runs what the writer posted to the main queue, and what that left for the event loop.
    void settle()
    {
        // Running the queue first delivers the writer's reports in order. Processing events
        // afterwards applies whatever those reports left for the event loop.
        mainTarget.runAll();
        QApplication::processEvents();
    }

    TemporaryFolder documents;
    TemporaryFolder elsewhere;
    std::vector<std::filesystem::path> frames{"/night/1.nef", "/night/2.nef", "/night/3.nef"};
    // 120 fps, 3840 x 2160, centred; the choices label after a refused write renders exactly
    // these.
    Pipeline::Configuration configuration{120, {3840, 2160}, Pipeline::ResizeMode::center};
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    ThemeManager themeManager{nullptr};
    FakeClock clock;
    ManualQueue mainTarget;
    // Work posted to `mainQueue` waits in `mainTarget` until settle() runs it.
    OperationQueue mainQueue{"main", mainTarget};
    std::vector<Pipeline::Configuration> built;
    std::vector<std::filesystem::path> folders; // where each writer was to write
    FakePipeline *writer = nullptr;
    // Empty by default, so a save question is cancelled unless a test sets a file.
    std::optional<std::filesystem::path> destination;
    std::vector<std::filesystem::path> suggestions;
    int pickers = 0;
    // Resetting this destroys the screen, which cancels its run and removes an unsaved video.
    std::unique_ptr<TimelapseProcessorViewController> screen_;
};

} // namespace

TEST_F(Timelapse, BuildsTheWriterWithTheChoicesAndStartsItOnTheFrames)
{
    screen();
    EXPECT_EQ(screen().windowTitle().toStdString(), "Creating timelapse");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built.front(), configuration);
    ASSERT_EQ(writer->processed.size(), 1u);
    EXPECT_EQ(writer->processed.front(), frames);
}

// The writer reports from its own queue; nothing touches the screen until the main queue runs.
TEST_F(Timelapse, ProgressReachesTheBarOnTheMainQueueInOrderAndDoneWaitsForTheFile)
{
    screen();
    writer->delegate()->didReportProgress(std::nullopt, std::nullopt, 0.5);
    // The report sits on the main queue, so the bar still shows 0 until settle().
    EXPECT_EQ(view().progress(), 0);
    settle();
    EXPECT_EQ(view().progress(), 0.5);
    // Two reports before one settle: the bar ends at the later value, so the reports are applied
    // in order.
    writer->delegate()->didReportProgress(std::nullopt, std::nullopt, 0.4);
    writer->delegate()->didReportProgress(std::nullopt, std::nullopt, 0.999);
    settle();
    EXPECT_EQ(view().progress(), 0.999);
    EXPECT_TRUE(view().waitLabel()->isVisible());
    EXPECT_FALSE(view().doneLabel()->isVisible());

    // Even a full bar keeps the wait label; only didFinish with a file shows the done message.
    writer->delegate()->didReportProgress(std::nullopt, std::nullopt, 1.0);
    settle();
    EXPECT_TRUE(view().waitLabel()->isVisible()) << "a full bar is not yet a complete file";
    EXPECT_FALSE(view().doneLabel()->isVisible());

    writer->delegate()->didFinish(finishedVideo());
    settle();
    EXPECT_FALSE(view().waitLabel()->isVisible());
    EXPECT_TRUE(view().doneLabel()->isVisible());
    EXPECT_EQ(view().doneLabel()->text().toStdString(), "Done! Save your timelapse, please.");
    EXPECT_EQ(screen().windowTitle().toStdString(), "Created Timelapse");
}

TEST_F(Timelapse, AnEstimateFollowsThePace)
{
    screen();
    // A quarter of the work took 60 s, so the whole run takes 240 s and 180 s are left, shown as 3
    // minutes.
    clock.advance(60);
    writer->delegate()->didReportProgress(std::nullopt, std::nullopt, 0.25);
    settle();
    EXPECT_EQ(view().estimateLabel()->text().toStdString(), "About 3 min left");
}

// A failed run stays on the screen, saying why and naming the frames it could not read, and
// offers nothing to save; a run that told nothing of its frames says so in general words.
TEST_F(Timelapse, AFailedRunSaysWhyAndNamesTheFramesWithoutAskingWhereToSave)
{
    screen();
    // One of the three chosen frames is readable and two are left out; the failure text uses these
    // counts.
    writer->delegate()->didProcessExposures(
        {1, {{"/night/1.nef", LeftOutReason::unreadable}, {"/night/3.nef", LeftOutReason::tooLarge}}});
    writer->delegate()->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
    settle();
    EXPECT_TRUE(router->calls.empty()) << "the screen stays";
    EXPECT_EQ(pickers, 0);
    EXPECT_EQ(screen().windowTitle().toStdString(), "No Timelapse Created");
    EXPECT_TRUE(view().doneLabel()->isVisible());
    EXPECT_EQ(view().doneLabel()->text().toStdString(),
              "Unable to process the images: at least two exposures that can be read are needed, "
              "and 1 of the 3 chosen can be.");
    EXPECT_TRUE(view().leftOutLabel()->isVisible());
    EXPECT_EQ(view().leftOutLabel()->text().toStdString(),
              "Left out 2 of 3 exposures:\n1.nef: unreadable\n3.nef: too large to load");
    EXPECT_FALSE(view().exportButton()->isVisible());
    EXPECT_FALSE(view().waitLabel()->isVisible());
    EXPECT_FALSE(screen().holdsUnsavedWork());

    // A fresh screen whose writer reports nothing about its frames, so the message stays general
    // and no left-out list shows.
    screen_.reset();
    screen();
    writer->delegate()->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
    settle();
    EXPECT_EQ(view().doneLabel()->text().toStdString(), "Unable to process the images");
    EXPECT_FALSE(view().leftOutLabel()->isVisible());
}

// A video the disk refused: the screen says so and where, keeps the frames and the choices in
// view, and offers no save. Try Again makes it with the same choices into the same folder; Make
// in Another Folder asks for the file first (a cancelled question changes nothing), makes it in
// that file's folder and saves it there without asking again.
TEST_F(Timelapse, AVideoTheDiskRefusedIsMadeAgainWithOneAction)
{
    // A refused disk is simulated by a write failure in Documents and then a failed finish,
    // settled. The `errc` chooses the wording that saysRefused expects.
    const auto refuse = [&](std::errc why) {
        writer->delegate()->didFailToWrite(ImageWriteFailure{
            ImageError::writeFailed, std::make_error_code(why), documents.path(), nullptr});
        writer->delegate()->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        settle();
    };
    const auto saysRefused = [&](const std::string &why, const std::string &when) {
        EXPECT_EQ(screen().windowTitle().toStdString(), "No Timelapse Created");
        EXPECT_EQ(view().doneLabel()->text().toStdString(),
                  "The timelapse could not be written in \u201c" + documents.path().string() +
                      "\u201d: " + why +
                      ". Nothing of it is left there; the frames and your choices stay on this "
                      "screen to make it again " + when + ", or in another folder.");
        EXPECT_TRUE(view().choicesLabel()->isVisible());
        EXPECT_EQ(view().choicesLabel()->text().toStdString(),
                  "3 frames, 3840 x 2160 at 120 fps, centred, not scaled");
        EXPECT_TRUE(view().tryAgainButton()->isVisible());
        EXPECT_TRUE(view().anotherFolderButton()->isVisible());
        EXPECT_FALSE(view().exportButton()->isVisible()) << "there is no video to save";
        EXPECT_FALSE(view().waitLabel()->isVisible());
    };
    screen();
    refuse(std::errc::no_space_on_device);
    saysRefused("the disk is full", "once there is room");
    EXPECT_EQ(pickers, 0);
    EXPECT_FALSE(screen().holdsUnsavedWork());

    // Try Again builds a second writer with the same configuration and frames. An empty folder
    // path is expected, meaning the default folder.
    view().tryAgainButton()->click();
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built.back(), configuration);
    EXPECT_EQ(folders.back(), std::filesystem::path()) << "the Documents folder again";
    EXPECT_EQ(writer->processed.back(), frames);
    EXPECT_TRUE(view().waitLabel()->isVisible());
    EXPECT_FALSE(view().tryAgainButton()->isVisible());
    EXPECT_FALSE(view().choicesLabel()->isVisible());
    EXPECT_EQ(screen().windowTitle().toStdString(), "Creating timelapse");

    refuse(std::errc::read_only_file_system);
    saysRefused("the disk is read-only", "once the disk can be written to again");
    // With no destination the picker answers nothing, so the click asks but builds no writer and
    // the refusal text stays.
    destination.reset();
    view().anotherFolderButton()->click();
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(built.size(), 2u) << "a cancelled question makes nothing";
    saysRefused("the disk is read-only", "once the disk can be written to again");

    // A chosen file makes the new writer work in that file's folder.
    destination = elsewhere / "orion.mp4";
    view().anotherFolderButton()->click();
    EXPECT_EQ(pickers, 2);
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built.back(), configuration);
    EXPECT_EQ(folders.back(), elsewhere.path());
    // The writer leaves the video in a folder of its own in the other folder's temporary folder.
    auto item = TemporaryItemFolder::make(elsewhere.path());
    ASSERT_TRUE(item);
    ASSERT_FALSE(item->write("night.mp4", std::as_bytes(std::span(std::string_view("mp4")))));
    const auto video = item->path() / "night.mp4";
    // All three frames are readable, which gives the frame count shown after the save.
    writer->delegate()->didProcessExposures({3, {}});
    writer->delegate()->didFinish(video);
    settle();
    EXPECT_EQ(pickers, 2) << "saved where chosen without a second question";
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "orion.mp4"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / ".temporary"))
        << "no empty temporary folder of ours is left in the other folder";
    EXPECT_EQ(view().doneLabel()->text().toStdString(), "Done! Your timelapse is saved.");
    EXPECT_EQ(view().frameCountLabel()->text().toStdString(), "3 frames went into the timelapse.");
    EXPECT_FALSE(view().tryAgainButton()->isVisible());
    EXPECT_FALSE(screen().holdsUnsavedWork());
}

/// The home folder and the desktop's folders of `home` for as long as it lives.
struct HomeFolder
{
    // Saves any existing values of the three variables, points HOME and XDG_CONFIG_HOME into a
    // temporary folder and clears XDG_VIDEOS_DIR. The cases below then see a Videos folder made
    // under that temporary home.
    HomeFolder()
    {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_VIDEOS_DIR"})
            if (const char *value = std::getenv(name))
                saved.emplace_back(name, value);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::unsetenv("XDG_VIDEOS_DIR");
    }
    // Unsets all three first, so a variable that had no value before stays unset; then restores
    // the saved ones.
    ~HomeFolder()
    {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_VIDEOS_DIR"})
            ::unsetenv(name);
        for (const auto &[name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    test::TemporaryFolder home;
    std::vector<std::pair<std::string, std::string>> saved;
};

// "Make in Another Folder..." never first suggests the folder the disk just refused: the
// Videos folder, else the home folder, else the folder above the refused one.
TEST_F(Timelapse, MakeInAnotherFolderNeverSuggestsTheFolderTheDiskRefused)
{
    HomeFolder desktop;
    const auto home = desktop.home.path();
    std::filesystem::create_directories(home / "Videos");
    const struct
    {
        std::filesystem::path refused;
        std::filesystem::path suggested;
    } cases[] = {
        {documents.path(), home / "Videos"},
        {home / "Videos", home},
        {home / "Videos/", home},
        {home, home / "Videos"},
    };
    // Refused in Documents or in home gives Videos; refused in Videos, with or without a trailing
    // slash, gives home.
    for (const auto &c : cases)
        EXPECT_EQ(anotherFolderSuggestion(c.refused), c.suggested) << c.refused;
    std::filesystem::remove(home / "Videos");
    // With Videos gone and home refused, only the parent of home is left to suggest.
    EXPECT_EQ(anotherFolderSuggestion(home), home.parent_path()) << "no Videos folder";
    std::filesystem::create_directories(home / "Videos");

    // On the screen: refused in Documents, then in the folder chosen.
    screen();
    const auto refuse = [&](const std::filesystem::path &folder) {
        writer->delegate()->didFailToWrite(ImageWriteFailure{
            ImageError::writeFailed, std::make_error_code(std::errc::no_space_on_device), folder,
            nullptr});
        writer->delegate()->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        settle();
    };
    refuse(documents.path());
    destination = home / "Videos" / "orion.mp4";
    view().anotherFolderButton()->click();
    ASSERT_EQ(suggestions.size(), 1u);
    // The picker is offered the suggested folder plus the default name timelapse.mp4.
    EXPECT_EQ(suggestions[0], home / "Videos" / "timelapse.mp4");
    // This time the refusal is in Videos, so the next suggestion skips it and falls back to home.
    refuse(home / "Videos");
    destination.reset();
    view().anotherFolderButton()->click();
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[1], home / "timelapse.mp4");
}

TEST_F(Timelapse, ACancelledSaveKeepsTheVideoAndOffersTheSaveAgain)
{
    screen();
    const auto video = finishedVideo();
    // A finished video asks once where to save. With no destination that question is cancelled,
    // the video stays and Export is offered.
    writer->delegate()->didFinish(video);
    settle();
    EXPECT_EQ(pickers, 1);
    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_TRUE(view().exportButton()->isVisible());
    EXPECT_TRUE(screen().holdsUnsavedWork());
    EXPECT_TRUE(router->calls.empty());

    destination = elsewhere / "orion.mp4";
    // Export asks again. This time the file is moved to the chosen place and the writer's folder
    // is removed.
    view().exportButton()->click();
    EXPECT_EQ(pickers, 2);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "orion.mp4"));
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(video.parent_path())) << "the writer's folder goes too";
    // Saved, the screen says so and where, and offers no second save.
    EXPECT_TRUE(router->calls.empty());
    EXPECT_EQ(view().doneLabel()->text().toStdString(), "Done! Your timelapse is saved.");
    EXPECT_FALSE(screen().holdsUnsavedWork());
    EXPECT_TRUE(view().failureLabel()->isVisible());
    EXPECT_EQ(view().failureLabel()->text(),
              QStringLiteral("Timelapse saved as \u201c%1\u201d.")
                  .arg(QString::fromStdString((elsewhere / "orion.mp4").string())));
    EXPECT_FALSE(view().exportButton()->isVisible());
}

TEST_F(Timelapse, AFailedMoveIsShownAndTheVideoStaysForAnotherTry)
{
    screen();
    const auto video = finishedVideo();
    // A destination inside a folder that does not exist makes the move fail.
    destination = elsewhere / "missing-folder" / "orion.mp4";
    writer->delegate()->didFinish(video);
    settle();
    EXPECT_TRUE(view().failureLabel()->isVisible());
    EXPECT_EQ(view().failureLabel()->text().toStdString(),
              "Unable to save the timelapse: the folder is gone")
        << "in the words of the remedy, not the system's";
    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_TRUE(router->calls.empty());
    // The video is still held for a move, so Export can try again.
    ASSERT_TRUE(screen().urlToMove());
}

TEST_F(Timelapse, ASaveReplacesAnEarlierFileTheDialogAskedAbout)
{
    screen();
    const auto video = finishedVideo();
    // The existing file at the destination is replaced by the video's content.
    std::ofstream(elsewhere / "orion.mp4") << "old";
    destination = elsewhere / "orion.mp4";
    writer->delegate()->didFinish(video);
    settle();
    std::ifstream saved(elsewhere / "orion.mp4");
    std::string content;
    saved >> content;
    EXPECT_EQ(content, "mp4");
}

// The video is taken from its folder beneath Documents, never through a link: with
// ".temporary" changing places all the while with a link to a folder outside that holds a
// file of the very same name, each save either puts our video at the chosen place or fails
// as any failed save does, keeping it for another try. Saved by rename and, as onto another
// disk, by copy; with the kernel's one call for the way and with the step-by-step walk.
TEST_F(Timelapse, ASaveNeverTakesAFileOfTheSameNameFromOutsideDocuments)
{
    namespace fs = std::filesystem;
    const auto read = [](const fs::path &path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    };
    // `.temporary` under Documents is swapped back and forth with a link to a folder outside.
    const auto temporary = documents.path() / ".temporary";
    const auto outside = elsewhere / "outside";
    fs::create_directories(temporary);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, elsewhere / "link");
    fs::create_directories(elsewhere / "saved");
    destination = elsewhere / "saved" / "orion.mp4";
    std::ofstream(*destination) << "an earlier video";

    // After start() the swapper keeps exchanging the two paths. works() is false where exchanging
    // renames are unavailable, and the test is skipped.
    test::FolderSwapper swapper({{temporary, elsewhere / "link"}});
    if (!swapper.works())
        GTEST_SKIP() << "no exchanging rename here";
    using detail::FileCall;
    std::atomic<bool> walk{false};
    std::atomic<bool> otherDisk{false};
    // When `walk` is set, opening beneath a folder reports unsupported, forcing the step-by-step
    // walk. When `otherDisk` is armed, the first rename reports a cross-device link, forcing a
    // copy.
    detail::ScopedFileCallFaults faults([&](FileCall call) {
        if (call == FileCall::openBeneath && walk)
            return std::make_error_code(std::errc::function_not_supported);
        // The first rename of a save, the one into the chosen folder, finds another disk.
        if (call == FileCall::rename && otherDisk.exchange(false))
            return std::make_error_code(std::errc::cross_device_link);
        return std::error_code{};
    });
    swapper.start();
    int saved = 0;
    int failed = 0;
    int round = 0;
    // Two ways of walking times two ways of saving times 40 repeats gives 160 saves; `round` keeps
    // every name unique.
    for (const bool fallback : {false, true})
        for (const bool copied : {false, true})
            for (int repeat = 0; repeat < 40; ++repeat, ++round) {
                SCOPED_TRACE(round);
                walk = fallback;
                // A fresh writer's folder each time, named as the writer names it, and a file
                // of that name outside.
                const std::string id = "A1B2C3-" + std::to_string(round);
                const auto video = temporary / id / (id + ".mp4");
                const std::string ours = "our video " + std::to_string(round);
                // The files are made while the swapper is held, so they are created without racing
                // the swap.
                swapper.paused([&] {
                    fs::create_directories(video.parent_path());
                    std::ofstream(video, std::ios::binary) << ours;
                    fs::create_directories(outside / id);
                    std::ofstream(outside / id / (id + ".mp4"), std::ios::binary) << "outside";
                });
                // Kept to check that a failed save left the earlier file untouched.
                const std::string before = read(*destination);
                // Each round gets a fresh screen and writer, so every save starts from scratch.
                screen_.reset();
                screen();
                // Armed just before the finish, so only this save's first rename fails. It is
                // cleared afterwards, so the reads below are not affected.
                otherDisk = copied;
                writer->delegate()->didFinish(video);
                settle();
                otherDisk = false;
                const QString said = view().failureLabel()->text();
                // The failure label tells the outcome: saved, or a save failure that keeps the
                // video.
                if (said.startsWith(QStringLiteral("Timelapse saved as"))) {
                    ++saved;
                    EXPECT_EQ(read(*destination), ours);
                    EXPECT_FALSE(screen().urlToMove());
                } else {
                    ++failed;
                    EXPECT_TRUE(said.startsWith(QStringLiteral("Unable to save the timelapse")))
                        << said.toStdString();
                    EXPECT_EQ(read(*destination), before);
                    ASSERT_TRUE(screen().urlToMove());
                    swapper.paused([&] { EXPECT_EQ(read(video), ours) << "kept for another try"; });
                }
                // Whatever happened, the file of the same name outside is never taken or changed.
                EXPECT_EQ(read(outside / id / (id + ".mp4")), "outside");
            }
    screen_.reset();
    swapper.stop();
    // At least one save must succeed, so the success branch is exercised.
    EXPECT_GT(saved, 0);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(elsewhere / "saved"))
        left.push_back(entry.path().filename().string());
    // No partial or temporary files are left beside the saved video after all rounds.
    EXPECT_EQ(left, std::vector<std::string>{"orion.mp4"}) << "nothing left beside the video";
}

TEST_F(Timelapse, LeavingCancelsTheRunAndRemovesAnUnsavedVideo)
{
    screen();
    const auto video = finishedVideo();
    // The video is finished but not saved, because no destination is set.
    writer->delegate()->didFinish(video);
    settle();
    screen_.reset();
    EXPECT_FALSE(std::filesystem::exists(video));
}

TEST_F(Timelapse, CallsAfterTheScreenIsGoneReachNobody)
{
    screen();
    // The delegate is kept past the screen's life. Calls made through it afterwards must reach no
    // router.
    auto delegate = writer->delegate();
    screen_.reset();
    delegate->didReportProgress(std::nullopt, std::nullopt, 0.5);
    delegate->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
    settle();
    EXPECT_TRUE(router->calls.empty());
}

// Qt's own save dialog reads text in double quotes as a list of names: `night "one".mp4` would
// be saved as one.mp4 without a word. The dialog keeps such a name from being taken and says
// why; the name typed next is the name saved, spaces and all.
TEST(TimelapseSaveDialog, ANameWithDoubleQuotesIsNotSavedUnderAnotherName)
{
    TemporaryFolder folder;
    QWidget parent;
    parent.show();
    std::vector<std::string> steps;
    // Returns false until the dialog named saveTimelapse is visible with its name field. It then
    // types a quoted name, records the message shown and whether the dialog stays, dismisses the
    // message and enters a plain name.
    const auto answer = [&] {
        auto *dialog = parent.findChild<QFileDialog *>(QStringLiteral("saveTimelapse"));
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!dialog || !dialog->isVisible() || !name)
            return false;
        name->setText(QStringLiteral("night \"one\".mp4"));
        QTest::keyClick(name, Qt::Key_Return);
        QCoreApplication::processEvents();
        auto *why = dialog->findChild<QMessageBox *>(QStringLiteral("quotedName"));
        steps.push_back(why && why->isVisible() ? why->text().toStdString() : "no word");
        steps.push_back(dialog->isVisible() ? "dialog stays" : "dialog gone");
        if (why)
            why->accept();
        name->setText(QStringLiteral("night one.mp4"));
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    };
    // pickWithDialog does not return until the dialog is answered, so a 10 ms timer drives the
    // dialog from within that wait and stops once it has done so.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (answer())
            poll.stop();
    });
    poll.start(10);
    const auto chosen =
        TimelapseProcessorViewController::pickWithDialog(parent, folder / "timelapse.mp4");
    ASSERT_EQ(steps.size(), 2u) << "the dialog was answered";
    EXPECT_EQ(steps[0], "This dialog reads text in double quotes as a list of names, so "
                        "\u201cnight \"one\".mp4\u201d would not be saved under the name you "
                        "typed. Type the name without double quotes.");
    EXPECT_EQ(steps[1], "dialog stays");
    ASSERT_TRUE(chosen.has_value());
    // The result is the plain name typed second, spaces kept, in the suggested folder.
    EXPECT_EQ(*chosen, folder / "night one.mp4");
}
