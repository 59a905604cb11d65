/*
 * Tests for the imageset processor screen, from the first showing of a run to leaving it.
 * `screen()` builds the controller lazily from fakes. The test plays the pipeline's side through
 * its delegate, answers the save-location request by calling `chosen`, and decides through
 * `desktopOpens` whether opening a file works. A fake clock drives the timers and the estimate.
 * Two manual queues back the main and work operation queues, and their tasks run only inside
 * `drain()`. Each test checks what the view, window title, bar buttons, shortcuts and fakes show
 * after each step.
 */
#include "ProcessingFakes.h"
#include "fixtures/common/TemporaryFolder.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/Switch.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "library/detail/FileOperations.h"
#include "library/ui/ImageView.h"
#include "navigation/ui/NavigationController.h"
#include "pipelines/ui/ImagesetProcessorView.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/SlidersPipelineControl.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace orbiscribe;
using namespace orbiscribe::test;

namespace {

// Default fixture over three exposures. `SingleFile` reuses it with one.
struct Imageset : testing::Test
{
    explicit Imageset(std::size_t fileCount = 3)
    {
        // Paths are numbered from 1 under the temporary documents folder, for example `m31_1.tif`
        // to `m31_3.tif`, and are passed in this order.
        for (std::size_t i = 1; i <= fileCount; ++i)
            urls.push_back(documents.path() / ("m31_" + std::to_string(i) + ".tif"));
    }

    // Built on first call only. The first showing starts the run, so any state a test arranges
    // through the fixture must be set before this call. Resetting `screen_` makes the next call
    // build and show a fresh controller.
    ImagesetProcessorViewController &screen()
    {
        if (screen_)
            return *screen_;
        ImagesetProcessorViewController::Services services;
        // The writer gets a file manager rooted at the documents folder plus both manual-backed
        // queues, so a save only completes once `drain()` runs their tasks.
        services.fileWriter = std::make_shared<AppleFileWriter>(
            std::make_shared<FileManager>(documents.path()), workQueue, mainQueue);
        services.histogramProcessor = histogram;
        services.imageLoader = loader;
        services.imageManager = imageManager;
        services.timerFactory = clock.timerFactory();
        services.dateOracle = clock.dateOracle();
        // Each save request records its extension and stores the completion in `chosen`. The test
        // answers later, for example `chosen("andromeda")`. The returned widget serves as the
        // presented save screen.
        services.saveLocationFactory = [this](const std::string &extension,
                                              std::function<void(const std::string &)> done) {
            requestedExtensions.push_back(extension);
            chosen = std::move(done);
            return adoptWidget(new QWidget);
        };
        // Records the local path handed to the desktop and answers with `desktopOpens`, which lets
        // a test stand in for a desktop with no program for the file.
        services.openURL = [this](const QUrl &url) {
            opened.push_back(url.toLocalFile().toStdString());
            return desktopOpens;
        };
        screen_ = std::make_unique<ImagesetProcessorViewController>(pipeline, urls, themeManager,
                                                                    std::move(services));
        // At 900 px wide, the expanded control column is expected to take a third (300 px),
        // leaving 600 px for the image.
        screen_->resize(900, 600);
        screen_->show();
        QApplication::processEvents();
        return *screen_;
    }

    // Locks the pipeline's weak delegate. It is only set once `screen()` has built the controller.
    ImageProcessorPipelineDelegate &delegate() { return *pipeline->delegate(); }
    ImagesetProcessorView &view() { return *screen().processorView(); }

    // `runAll` returns how many tasks it ran, and `+` evaluates both queues each pass. Looping
    // until a pass runs none covers work tasks that post to the main queue and the reverse.
    void drain()
    {
        while (workTarget.runAll() + mainTarget.runAll() > 0) {
        }
    }

    /// A finished run whose PNG waits in the temporary area.
    std::filesystem::path finishWithResult()
    {
        // The result file is placed under `.temporary/run`, so a successful save can be checked by
        // it disappearing.
        const auto folder = documents.path() / ".temporary" / "run";
        std::filesystem::create_directories(folder);
        const auto file = folder / "run.png";
        std::ofstream(file) << "png";
        // Reports the finished run with this path. From then on the screen offers save and share.
        delegate().didFinish(file);
        return file;
    }

    // Lists, in action order, the shortcut text of each enabled action that has one, so the tests
    // can compare each phase with an exact list.
    std::vector<std::string> enabledShortcuts()
    {
        std::vector<std::string> keys;
        for (QAction *action : screen().actions())
            if (action->isEnabled() && !action->shortcut().isEmpty())
                keys.push_back(action->shortcut().toString().toStdString());
        return keys;
    }

    TemporaryFolder documents;
    std::vector<std::filesystem::path> urls;
    ThemeManager themeManager{nullptr};
    FakeClock clock;
    ManualQueue mainTarget;
    ManualQueue workTarget;
    // Operation queues run their work on the manual targets, which hold tasks until `drain()`.
    std::shared_ptr<OperationQueue> mainQueue =
        std::make_shared<OperationQueue>("main", mainTarget);
    std::shared_ptr<OperationQueue> workQueue =
        std::make_shared<OperationQueue>("work", workTarget);
    std::shared_ptr<FakePipeline> pipeline = std::make_shared<FakePipeline>();
    std::shared_ptr<RecordingHistogramProcessor> histogram =
        std::make_shared<RecordingHistogramProcessor>();
    std::shared_ptr<HeldImageLoader> loader = std::make_shared<HeldImageLoader>();
    std::shared_ptr<RecordingImageManager> imageManager = std::make_shared<RecordingImageManager>();
    std::vector<std::string> requestedExtensions;
    std::function<void(const std::string &)> chosen;
    std::vector<std::string> opened;
    /// What the desktop answers: false when it has no program for the file (or folders).
    bool desktopOpens = true;
    // Declared last, so it is destroyed first, while the queues, clock, fakes and temporary folder
    // it uses still exist.
    std::unique_ptr<ImagesetProcessorViewController> screen_;
};

struct SingleFile : Imageset
{
    SingleFile()
        : Imageset(1)
    {}
};

} // namespace

// The run starts at the first showing, with the files in the given order. Only the first file is
// asked of the loader.
TEST_F(Imageset, StartsOnceAtTheFirstShowingWithTheFilesInOrder)
{
    screen();
    ASSERT_EQ(pipeline->processed.size(), 1u);
    EXPECT_EQ(pipeline->processed.front(), urls);
    EXPECT_EQ(screen().windowTitle().toStdString(), "Processing 3 Exposures");
    EXPECT_TRUE(view().spinner()->isVisible());
    EXPECT_TRUE(view().spinner()->isAnimating());
    EXPECT_FALSE(view().histogramSection()->isVisible());
    ASSERT_EQ(loader->requested.size(), 1u);
    EXPECT_EQ(loader->requested.front(), urls.front());

    // Hiding and showing again must not start a second run.
    screen().hide();
    screen().show();
    EXPECT_EQ(pipeline->processed.size(), 1u) << "showing again never restarts the run";
}

TEST_F(Imageset, ControlColumnIsCollapsedUntilAManualStageWaitsThenTakesAThird)
{
    screen();
    // Before any manual stage, the control column is 0 px wide and the image and progress bar span
    // all 900 px.
    EXPECT_EQ(view().controlSection()->width(), 0);
    EXPECT_EQ(view().imageView()->width(), 900);
    EXPECT_EQ(view().progressBar()->width(), 900);

    FakeManualStage stage;
    delegate().didStartStage(stage);
    QApplication::processEvents();
    EXPECT_TRUE(view().isControlSectionExpanded());
    EXPECT_EQ(view().controlSection()->width(), 300);
    EXPECT_EQ(view().imageView()->width(), 600);
    // The message label must end at least 16 px inside the 600 px image area.
    EXPECT_LE(view().messageLabel()->geometry().right(), 600 - 16);
    EXPECT_TRUE(view().histogramSection()->isVisible());
    EXPECT_FALSE(view().spinner()->isVisible());
    EXPECT_EQ(stage.previewRequests, 1) << "the waiting exposure is previewed at once";
    ASSERT_NE(screen().pipelineControl(), nullptr);

    delegate().didFinishStage(stage);
    QApplication::processEvents();
    EXPECT_EQ(view().controlSection()->width(), 0);
    // Removed controls go through deferred deletion, so those events are delivered before the
    // container is checked for children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view().controlContainer()->findChildren<QWidget *>().empty());
    EXPECT_TRUE(view().spinner()->isVisible());
}

TEST_F(Imageset, SlidersSetTheStageValuesAndAPreviewBringsItsHistogram)
{
    screen();
    FakeManualStage stage;
    delegate().didStartStage(stage);
    // The first slider sets exposure; 600 is expected to map to 1.0. The change makes the stage's
    // second preview request, after the one made when the stage started.
    screen().pipelineControl()->sliders()[0]->slider()->setValue(600);
    EXPECT_NEAR(stage.values().exposure, 1.0f, 1e-5);
    EXPECT_EQ(stage.previewRequests, 2);

    // A rendered preview goes to the histogram processor at a height of 200 and some positive
    // width.
    stage.delegate()->manualStageDidRender(
        Image::fromMat(cv::Mat(8, 8, CV_32FC3, cv::Scalar::all(0.5))));
    ASSERT_EQ(histogram->heights.size(), 1u);
    EXPECT_EQ(histogram->heights.front(), 200);
    EXPECT_GT(histogram->widths.front(), 0);

    // A failed render shows the analyzer's message but leaves the controls open.
    stage.delegate()->manualStageDidRender(
        std::unexpected(ImageAnalyzerError::unableToProcessData));
    EXPECT_TRUE(view().messageLabel()->isVisible());
    EXPECT_EQ(view().messageLabel()->text().toStdString(), "Unable to process the images");
    EXPECT_TRUE(view().isControlSectionExpanded()) << "the controls stay for another try";
}

TEST_F(SingleFile, ApplyToAllSwitchStaysHiddenForOneFile)
{
    screen();
    EXPECT_EQ(screen().windowTitle().toStdString(), "Processing 1 Exposure");
    // With one exposure there are no further images, so the switch stays hidden and the commit
    // carries false.
    FakeManualStage stage(1);
    delegate().didStartStage(stage);
    EXPECT_FALSE(view().applyToAllFurtherImagesSwitch()->isVisible());
    screen().didTapAccept();
    EXPECT_EQ(stage.commits, std::vector<bool>{false});
}

TEST_F(Imageset, ApplyToAllSwitchHidesOnTheLastImageAndItsStateReachesTheCommit)
{
    screen();
    FakeManualStage stage(3);
    delegate().didStartStage(stage);
    NamedSwitch &applyToAll = *view().applyToAllFurtherImagesSwitch();
    EXPECT_TRUE(applyToAll.isVisible());

    screen().didTapAccept();
    // The advance reports 2 here and 1 below; the switch hides once it is 1, meaning the last
    // image is waiting.
    stage.delegate()->manualStageDidAdvance(*stage.currentImage(), 2);
    EXPECT_TRUE(applyToAll.isVisible());
    screen().didTapAccept();
    stage.delegate()->manualStageDidAdvance(*stage.currentImage(), 1);
    EXPECT_FALSE(applyToAll.isVisible());
    EXPECT_EQ(stage.commits, (std::vector<bool>{false, false}));

    FakeManualStage second(3);
    delegate().didStartStage(second);
    // The new stage's commit takes the switch state as set before accept: true.
    screen().toggleManualStageApplyToAll();
    EXPECT_TRUE(applyToAll.switch_()->isOn());
    screen().didTapAccept();
    EXPECT_EQ(second.commits, std::vector<bool>{true});
}

TEST_F(Imageset, ProgressNeverMovesBackwards)
{
    screen();
    // The bar moves to 0.5 and the message is set. The later 0.3 report is ignored because it is
    // lower.
    delegate().didReportProgress(std::nullopt, std::string("Removing Sensor Noise"), 0.5);
    EXPECT_FLOAT_EQ(view().progressBar()->progress(), 0.5f);
    EXPECT_EQ(view().messageLabel()->text().toStdString(), "Removing Sensor Noise");
    delegate().didReportProgress(std::nullopt, std::nullopt, 0.3);
    EXPECT_FLOAT_EQ(view().progressBar()->progress(), 0.5f);
    EXPECT_EQ(view().messageLabel()->text().toStdString(), "Removing Sensor Noise")
        << "a report without a message moves only the bar";
    delegate().didReportProgress(std::nullopt, std::nullopt, 0.75);
    EXPECT_FLOAT_EQ(view().progressBar()->progress(), 0.75f);
}

TEST_F(Imageset, TheEstimateFollowsThePaceAndLeavesOutTheTimeSpentAdjusting)
{
    screen();
    clock.advance(60);
    delegate().didReportProgress(std::nullopt, std::nullopt, 0.25);
    EXPECT_EQ(view().estimateLabel()->text().toStdString(), "About 3 min left");

    FakeManualStage stage;
    delegate().didStartStage(stage);
    clock.advance(600);
    delegate().didReportProgress(std::nullopt, std::nullopt, 0.3);
    // While a manual stage waits, the estimate is blank.
    EXPECT_TRUE(view().estimateLabel()->text().isEmpty()) << "the machine waits for the user";
    delegate().didFinishStage(stage);
    clock.advance(20);
    delegate().didReportProgress(std::nullopt, std::nullopt, 0.5);
    EXPECT_EQ(view().estimateLabel()->text().toStdString(), "About 50 s left")
        << "20 s for the last fifth: 50 s for the remaining half";
}

TEST_F(Imageset, SavingAndromedaWritesAndromedaPngAndTheMessageClearsAfterFiveSeconds)
{
    screen();
    const auto result = finishWithResult();
    EXPECT_EQ(screen().windowTitle().toStdString(), "Processed 3 Exposures");
    // A finished, unsaved result offers three bar buttons. After saving, Save is dropped and two
    // remain.
    EXPECT_EQ(screen().rightBarButtonItems().size(), 3u);

    screen().saveImage();
    ASSERT_EQ(requestedExtensions, std::vector<std::string>{"png"});
    // A second request while the save screen is open asks for no new location.
    screen().saveImage();
    EXPECT_EQ(requestedExtensions.size(), 1u) << "one save screen at a time";
    ASSERT_NE(screen().presentedWindow(), nullptr);
    // The name carries no extension; the written file gets `.png`.
    chosen("andromeda");
    drain();
    // The save screen is removed by deferred deletion, so those events are delivered before
    // checking that it is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen().presentedWindow(), nullptr) << "the save screen goes once it has answered";

    EXPECT_TRUE(std::filesystem::exists(documents.path() / "andromeda.png"));
    // The temporary result is gone after saving: the saved URL is set and the processed URL is
    // cleared.
    EXPECT_FALSE(std::filesystem::exists(result));
    ASSERT_TRUE(screen().savedImageUrl());
    EXPECT_EQ(screen().savedImageUrl()->filename(), "andromeda.png");
    EXPECT_FALSE(screen().processedImageUrl());
    EXPECT_EQ(view().messageLabel()->text().toStdString(), "Saved image to 'andromeda.png'");
    EXPECT_EQ(screen().rightBarButtonItems().size(), 2u) << "Save goes, the sharing stays";

    // The message stays at 4.9 s and is gone at 5.1 s, so it clears at 5 s.
    clock.advance(4.9);
    EXPECT_FALSE(view().messageLabel()->text().isEmpty());
    clock.advance(0.2);
    EXPECT_TRUE(view().messageLabel()->text().isEmpty());

    // Sharing after the save opens the saved file, not the temporary one.
    screen().shareImage();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), screen().savedImageUrl()->string());
}

// A desktop without a program for PNG files or folders answers no: the screen says so rather
// than doing nothing, and the message goes like the save's.
TEST_F(Imageset, OpenWithAndShowInFolderSayWhenNothingOnTheDesktopOpensTheFile)
{
    screen();
    const auto result = finishWithResult();
    desktopOpens = false;
    // Each action comes with the path it must hand the desktop: Open With gets the file, Show in
    // Folder its folder.
    const struct
    {
        const char *name;
        std::function<void()> act;
        std::filesystem::path handed;
    } ways[] = {{"Open With", [&] { screen().shareImage(); }, result},
                {"Show in Folder", [&] { screen().showInFolder(); }, result.parent_path()}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        opened.clear();
        way.act();
        // The desktop still receives the path, even though it answers no.
        ASSERT_EQ(opened, std::vector<std::string>{way.handed.string()});
        EXPECT_FALSE(view().messageLabel()->isHidden());
        const std::string message = view().messageLabel()->text().toStdString();
        EXPECT_NE(message.find("Nothing on this desktop opens"), std::string::npos) << message;
        EXPECT_NE(message.find(way.handed.string()), std::string::npos) << message;
        clock.advance(5.1);
        EXPECT_TRUE(view().messageLabel()->text().isEmpty());
    }
    // With a desktop that opens the file, sharing leaves no message.
    desktopOpens = true;
    screen().shareImage();
    EXPECT_TRUE(view().messageLabel()->text().isEmpty()) << "a desktop that opens it: no word";
}

// The result's title counts the exposures in the stack, and the screen says how many went in,
// also when none was left out, then names those left out with why, in the order chosen.
TEST_F(Imageset, TheResultCountsTheStackedExposuresAndNamesThoseLeftOut)
{
    struct Case
    {
        const char *name;
        ProcessedExposures exposures;
        std::string title;
        std::string said;
    };
    // The count after "of" adds stacked and left-out exposures: 2 + 1 = 3 and 1 + 2 = 3. Names are
    // shown without folders, in the order given.
    const Case cases[] = {
        {"none left out", {3, {}}, "Processed 3 Exposures", "3 exposures went into the stack."},
        {"one left out",
         {2, {{"/night/m42_1.nef", LeftOutReason::notAligned}}},
         "Processed 2 Exposures",
         "2 exposures went into the stack.\n"
         "Left out 1 of 3 exposures:\n"
         "m42_1.nef: cannot be aligned with the others"},
        {"two left out, for two reasons",
         {1,
          {{"/night/m42_1.nef", LeftOutReason::notAligned},
           {"/night/m42_2.nef", LeftOutReason::unreadable}}},
         "Processed 1 Exposure",
         "1 exposure went into the stack.\n"
         "Left out 2 of 3 exposures:\n"
         "m42_1.nef: cannot be aligned with the others\n"
         "m42_2.nef: unreadable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen each case, so no earlier result or message carries over.
        screen_.reset();
        screen();
        delegate().didProcessExposures(c.exposures);
        finishWithResult();
        EXPECT_EQ(screen().windowTitle().toStdString(), c.title);
        EXPECT_FALSE(view().leftOutLabel()->isHidden());
        EXPECT_EQ(view().leftOutLabel()->text().toStdString(), c.said);
    }
    // The same text built directly, with the total passed in: 1 of 4.
    EXPECT_EQ(leftOutText({{"/big.tif", LeftOutReason::tooLarge}}, 4).toStdString(),
              "Left out 1 of 4 exposures:\nbig.tif: too large to load");
}

// One exposure's edit is no stack: nothing is said of what went in.
TEST_F(SingleFile, AnEditOfOneExposureSaysNothingOfAStack)
{
    screen();
    // One exposure with none left out leaves the left-out label hidden.
    delegate().didProcessExposures({1, {}});
    finishWithResult();
    EXPECT_EQ(screen().windowTitle().toStdString(), "Processed 1 Exposure");
    EXPECT_TRUE(view().leftOutLabel()->isHidden());
}

TEST_F(Imageset, ChosenExtensionsBecomePng)
{
    // The extension is appended when missing and replaced when present.
    EXPECT_EQ(withForcedExtension("M31/andromeda", "png"), "M31/andromeda.png");
    EXPECT_EQ(withForcedExtension("M31/andromeda.tif", "png"), "M31/andromeda.png");
}

TEST_F(Imageset, AFailedSaveShowsTheWarningUntilTheMessageClearsAndKeepsTheResult)
{
    screen();
    const auto result = finishWithResult();
    screen().saveImage();
    // A relative name that resolves to the documents folder's parent.
    chosen("../outside");
    drain();

    EXPECT_EQ(view().messageLabel()->text().toStdString(),
              "Unable to save image: path outside of the Documents folder")
        << "the message gives the cause";
    EXPECT_TRUE(screen().saveShowsWarning());
    EXPECT_TRUE(std::filesystem::exists(result)) << "nothing leaves the Documents folder";
    EXPECT_FALSE(std::filesystem::exists(documents.path().parent_path() / "outside.png"));
    ASSERT_TRUE(screen().processedImageUrl());

    // At 5.0 s the warning and message clear, and Save comes back as the third button.
    clock.advance(5.0);
    EXPECT_FALSE(screen().saveShowsWarning());
    EXPECT_TRUE(view().messageLabel()->text().isEmpty());
    EXPECT_EQ(screen().rightBarButtonItems().size(), 3u) << "Save is offered again";
}

// A result the disk refused stays with its bytes: the screen says why and where, offers Save
// alone, marked; a save onto the still full disk says so and keeps it (and, once that message
// clears, the reason it is kept comes back); with room, the kept bytes become the chosen file.
TEST_F(Imageset, AResultTheDiskRefusedIsKeptUntilASaveSucceeds)
{
    // The saved file is named below the program's Documents folder, the writer's here.
    ::setenv("ORBISCRIBE_DOCUMENTS", documents.path().c_str(), 1);
    screen();
    // Bytes the failure carries. The final save must write exactly these bytes.
    const std::string png = "\x89PNG kept stack bytes";
    ImageWriteFailure failure;
    failure.cause = std::make_error_code(std::errc::no_space_on_device);
    failure.folder = documents.path() / ".temporary";
    failure.encoded = std::make_shared<const std::vector<std::byte>>(
        reinterpret_cast<const std::byte *>(png.data()),
        reinterpret_cast<const std::byte *>(png.data() + png.size()));
    // Order matters: exposures first, then the refused write, then a finish with an error. The
    // screen must still show the kept image and a "Processed" title rather than a failed run.
    delegate().didProcessExposures({3, {}});
    delegate().didFailToWrite(failure);
    delegate().didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));

    const std::string kept = "The result could not be written in \u201c" +
                             failure.folder.string() +
                             "\u201d: the disk is full. It stays on this screen until you save it.";
    EXPECT_EQ(view().messageLabel()->text().toStdString(), kept);
    EXPECT_TRUE(view().imageView()->isVisible());
    EXPECT_EQ(screen().windowTitle().toStdString(), "Processed 3 Exposures");
    EXPECT_TRUE(screen().holdsUnsavedWork());
    EXPECT_TRUE(screen().saveShowsWarning());
    // Only save is enabled, since no file exists yet to open or show.
    EXPECT_EQ(enabledShortcuts(), std::vector<std::string>{"Ctrl+S"}) << "no file to share yet";

    {
        // Inside this scope every write call fails with "no space" and other file calls succeed.
        // The scope ends before the checks below.
        const detail::ScopedFileCallFaults fullDisk([](detail::FileCall call) {
            return call == detail::FileCall::write
                       ? std::make_error_code(std::errc::no_space_on_device)
                       : std::error_code{};
        });
        screen().saveImage();
        ASSERT_EQ(requestedExtensions, std::vector<std::string>{"png"});
        chosen("andromeda");
        drain();
    }
    EXPECT_EQ(view().messageLabel()->text().toStdString(), "Unable to save image: the disk is full");
    EXPECT_TRUE(screen().saveShowsWarning());
    EXPECT_TRUE(screen().unwrittenResult());
    EXPECT_FALSE(std::filesystem::exists(documents.path() / "andromeda.png"));
    // When the save error clears, the message returns to the reason the result is kept instead of
    // going blank.
    clock.advance(5.0);
    EXPECT_EQ(view().messageLabel()->text().toStdString(), kept);
    EXPECT_TRUE(screen().saveShowsWarning());

    screen().saveImage();
    chosen("andromeda");
    drain();
    EXPECT_FALSE(screen().holdsUnsavedWork());
    EXPECT_FALSE(screen().saveShowsWarning());
    ASSERT_EQ(screen().savedImageUrl(), documents.path() / "andromeda.png");
    std::ifstream written(documents.path() / "andromeda.png", std::ios::binary);
    // The file holds the kept bytes unchanged.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), png);
    // Once saved, only the sharing shortcut is enabled.
    EXPECT_EQ(enabledShortcuts(), std::vector<std::string>{"Ctrl+Alt+S"});
    ::unsetenv("ORBISCRIBE_DOCUMENTS");
}

TEST_F(Imageset, KeyCommandsFollowThePhase)
{
    screen();
    EXPECT_TRUE(enabledShortcuts().empty()) << "no result yet: nothing to save or share";

    FakeManualStage stage;
    delegate().didStartStage(stage);
    // A waiting manual stage enables the apply-to-all toggle and accept.
    EXPECT_EQ(enabledShortcuts(), (std::vector<std::string>{"Ctrl+A", "Return"}));
    const auto titles = screen().keyCommands();
    // The first key command's title follows the switch state: off, then on after the toggle.
    EXPECT_EQ(titles.front().title, LocalizedString::imageProcessorKeyCommandApplyToAllSwitchOff);
    screen().toggleManualStageApplyToAll();
    EXPECT_EQ(screen().keyCommands().front().title,
              LocalizedString::imageProcessorKeyCommandApplyToAllSwitchOn);
    delegate().didFinishStage(stage);

    finishWithResult();
    // A finished result enables save and share; after saving, only share remains.
    EXPECT_EQ(enabledShortcuts(), (std::vector<std::string>{"Ctrl+S", "Ctrl+Alt+S"}));
    screen().saveImage();
    chosen("andromeda");
    drain();
    EXPECT_EQ(enabledShortcuts(), std::vector<std::string>{"Ctrl+Alt+S"});
}

TEST_F(Imageset, AFailedRunHidesThePreviewAndOffersNothing)
{
    screen();
    delegate().didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
    // A failed run hides the image, leaves no bar buttons, and makes save and share do nothing.
    EXPECT_FALSE(view().imageView()->isVisible());
    EXPECT_EQ(view().messageLabel()->text().toStdString(), "Unable to process the images");
    EXPECT_TRUE(screen().rightBarButtonItems().empty());
    EXPECT_EQ(screen().windowTitle().toStdString(), "No Stack Created")
        << "the run is over: not \"Processing 3 Exposures\"";
    screen().saveImage();
    screen().shareImage();
    EXPECT_TRUE(requestedExtensions.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Imageset, LeavingDuringARunCancelsItAndItsCallsReachNobody)
{
    screen();
    // Destroying the controller mid-run cancels the pipeline. The delegate's weak pointer then
    // locks to null, so later reports reach nobody.
    screen_.reset();
    EXPECT_EQ(pipeline->cancels, 1);
    EXPECT_EQ(pipeline->delegate(), nullptr);
}

TEST_F(Imageset, LeavingWithAnUnsavedResultRemovesIt)
{
    screen();
    const auto result = finishWithResult();
    // A finished run is not cancelled, and its unsaved result is handed to the image manager to
    // discard.
    screen_.reset();
    EXPECT_EQ(pipeline->cancels, 0) << "a finished run has nothing to cancel";
    EXPECT_EQ(imageManager->discarded, std::vector<std::filesystem::path>{result});
}

// Saved, the result's temporary folder goes at once (the next start must not take it for an
// interrupted run's), and leaving removes nothing more: the saved file stays.
TEST_F(Imageset, ASavedResultIsNotRemovedWhenLeaving)
{
    screen();
    const auto result = finishWithResult();
    screen().saveImage();
    chosen("andromeda");
    drain();
    // The temporary result is discarded at save time. Leaving adds nothing more, and the saved
    // file remains.
    EXPECT_EQ(imageManager->discarded, std::vector<std::filesystem::path>{result});
    screen_.reset();
    EXPECT_EQ(imageManager->discarded, std::vector<std::filesystem::path>{result});
    EXPECT_TRUE(std::filesystem::exists(documents.path() / "andromeda.png"));
}
