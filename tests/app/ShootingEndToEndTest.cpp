// The program as a photographer uses it, in process and offscreen: the real container, window,
// router and screens over the simulated camera, whose exposures run on a fake clock. Frames are
// saved by the real file writer into a temporary Documents folder, and stacked and made into a
// timelapse by the real pipelines. Only the desktop's file dialogs are answered by the test.
#include "DriftingSky.h"
#include "RunningProgram.h"
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/SceneDelegate.h"
#include "camera/AnyCamera.h"
#include "camera/MockCamera.h"
#include "camera/MockCameraFinder.h"
#include "fixtures/starfield/TiffFixture.h"
#include "fixtures/video/VideoProbe.h"
#include "foundation/LogRecorder.h"
#include "foundation/ui/NamedButton.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "library/FileWriter.h"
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
#include "platform/dispatch/OperationQueue.h"
#include "platform/storage/Paths.h"
#include "shooting/DefaultCameraBehavior.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/CameraControlView.h"
#include "shooting/ui/CameraControlViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"
#include "support/ui/LogView.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/ThemeViewController.h"
#include "support/ui/TipJarViewController.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

class ShootingEndToEnd : public test::RunningProgram
{
protected:
    ShootingEndToEnd() { scene.willConnect(); }
    /// For fixtures that change the container first: they connect the window's scene.
    struct Unconnected
    {};
    explicit ShootingEndToEnd(Unconnected) {}

    ~ShootingEndToEnd() override
    {
        // Nothing the program logged along the way was an error, but what the test caused.
        auto recorder = Resolver(appDelegate.container()).require<LogRecorder>();
        for (const auto &message : recorder->messages())
            if (expectedError.empty() || message.content.find(expectedError) == std::string::npos)
                EXPECT_NE(message.level, LogLevel::error) << message.content;
    }

    fs::path documents() const { return home.documents(); }

    std::set<std::string> savedFiles() const
    {
        std::set<std::string> names;
        std::error_code error;
        for (const auto &entry : fs::recursive_directory_iterator(documents(), error))
            if (entry.is_regular_file() && entry.path().string().find("/.") == std::string::npos)
                names.insert(fs::relative(entry.path(), documents()).string());
        return names;
    }

    /// Opens one of the settings screen's pages and checks it shows beside the settings.
    template <class Page> void openSettingsPage(NamedButton *row)
    {
        ASSERT_NE(row, nullptr);
        row->button()->click();
        QCoreApplication::processEvents();
        EXPECT_NE(shown<Page>(SplitViewColumn::secondary), nullptr);
        EXPECT_NE(shown<SettingsViewController>(SplitViewColumn::supplementary), nullptr);
    }

    /// Bulb 1 s, three exposures, none between them: started from the screen and waited for.
    void shootThreeBulbFrames()
    {
        ASSERT_NO_FATAL_FAILURE(selectCamera());
        auto *screen = shootingScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->title(), "MockCamera 1");
        auto *view = screen->view();

        ASSERT_NO_FATAL_FAILURE(chooseExposureMode(*screen, "Bulb"));
        ASSERT_TRUE(runUntil([&] { return !view->bulbDuration()->isHidden(); }));
        type(view->bulbDuration()->accessory(), "1");
        type(view->exposureCount()->accessory(), "3");
        type(view->timelapseSecondsPerFrame()->accessory(), "0");
        EXPECT_DOUBLE_EQ(screen->camera()->bulbDuration(), 1.0);

        QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
        EXPECT_FALSE(view->exposureInformation()->isHidden());
        ASSERT_TRUE(runUntil([&] {
            return savedFiles().size() == 3 && screen->view()->exposureInformation()->isHidden();
        })) << "saved: "
            << savedFiles().size();
    }

    /// Error-level log lines holding this text are the test's own doing.
    std::string expectedError;
};

/// The disk the program writes to, full after `room` files: every later write fails as a full
/// disk does, and nothing is written.
class FillingDisk final : public FileWriter
{
public:
    FillingDisk(std::shared_ptr<FileWriter> disk, std::shared_ptr<OperationQueue> mainQueue,
                int room)
        : disk_(std::move(disk))
        , mainQueue_(std::move(mainQueue))
        , room_(room)
    {}

    /// Answers in the order of the calls, as the writer does: a refusal waits for the writes
    /// before it.
    void write(std::vector<std::byte> data, fs::path url, Completion completion,
               WriteMode mode) override
    {
        if (room_-- > 0) {
            ++writing_;
            return disk_->write(
                std::move(data), std::move(url),
                [this, completion](FileResult result) {
                    completion(result);
                    --writing_;
                    answerRefusals();
                },
                mode);
        }
        refused_.push_back(std::move(completion));
        answerRefusals();
    }
    void delete_(std::string path, Completion completion) override
    {
        disk_->delete_(std::move(path), std::move(completion));
    }
    void createDirectory(std::string name, std::string parent, Completion completion) override
    {
        disk_->createDirectory(std::move(name), std::move(parent), std::move(completion));
    }
    void move(fs::path source, std::string destination, URLCompletion completion) override
    {
        disk_->move(std::move(source), std::move(destination), std::move(completion));
    }
    FileURLResult moveIntoFolder(const fs::path &source, const std::string &folder) override
    {
        return disk_->moveIntoFolder(source, folder);
    }
    FileResult copyIntoFolder(const fs::path &source, const std::string &folder) override
    {
        return disk_->copyIntoFolder(source, folder);
    }

private:
    void answerRefusals()
    {
        if (writing_ > 0)
            return;
        for (auto &completion : std::exchange(refused_, {}))
            mainQueue_->addOperation([completion] {
                completion(std::unexpected(std::make_error_code(std::errc::no_space_on_device)));
            });
    }

    std::shared_ptr<FileWriter> disk_;
    std::shared_ptr<OperationQueue> mainQueue_;
    int room_;
    int writing_ = 0;
    std::vector<Completion> refused_;
};

// The disk fills up during a series: the frame that could not be kept is counted once, the
// screen says which exposure and why, and the series stops.
TEST_F(ShootingEndToEnd, AFullDiskNeverEndsTheSeriesAndTheScreenSaysWhatWaitsUnsaved)
{
    auto disk = Resolver(appDelegate.container()).require<FileWriter>();
    auto main = Resolver(appDelegate.container()).requireNamed<OperationQueue>(kMainQueue);
    appDelegate.container().registerService<FileWriter>(
        [disk, main](Resolver &) -> std::shared_ptr<FileWriter> {
            return std::make_shared<FillingDisk>(disk, main, 1);
        });
    expectedError = "Unable to save image file";

    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *screen = shootingScreen();
    auto *view = screen->view();
    type(view->exposureCount()->accessory(), "3");
    type(view->timelapseSecondsPerFrame()->accessory(), "0");
    QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return view->exposureInformation()->isHidden(); }))
        << "the series ends";

    EXPECT_EQ(savedFiles(), std::set<std::string>{"img_000001.jpg"});
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->behavior().unsavedFrames().count(), 2u) << "the series ran to its end";
    // The mock camera keeps no card: the program holds the two frames in its own folder.
    EXPECT_FALSE(view->unsavedFramesLabel()->isHidden());
    EXPECT_EQ(view->unsavedFramesLabel()->text().toStdString(),
              "The series has ended. 2 frames not saved yet: the disk is full. The program keeps "
              "them in " +
                  heldFramesDirectory().string() + " until they are saved.");
}

/// The simulated camera answers every exposure with the bytes in `frame`, as they stand when
/// the exposure ends.
class CameraSendingRawFrames : public ShootingEndToEnd
{
protected:
    CameraSendingRawFrames()
        : ShootingEndToEnd(Unconnected{})
    {
        appDelegate.container().registerService<CameraFinder>(
            [frame = frame](Resolver &r) -> std::shared_ptr<CameraFinder> {
                auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
                MockCameraFinder::Configuration configuration;
                configuration.timeDelay = std::chrono::milliseconds(100);
                auto finder = std::make_shared<MockCameraFinder>(
                    configuration, *mainQueue, *r.require<TimerFactory>(), frame);
                return keepingAlive<CameraFinder>(finder, {mainQueue});
            },
            ObjectScope::container);
        scene.willConnect();
    }

    fs::path frame = home.folder.path() / "camera-frame";
};

// A camera sends frames that crash the raw decoder (a CFAPattern of 36 values where the
// pattern is 2x2): the program runs on, the series ends as planned, every frame is saved as
// the camera sent it, and the preview says why it shows none of them.
TEST_F(CameraSendingRawFrames, MalformedRawFramesCostOnlyTheirPreview)
{
    const std::vector<std::uint8_t> malformed = test::encodeDngWithOversizedCfaPattern();
    ASSERT_TRUE(test::writeBytes(frame, malformed));
    expectedError = "Unable to create image from returned camera data";

    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *view = shootingScreen()->view();
    auto *preview = shown<ImagePreviewViewController>(SplitViewColumn::secondary);
    ASSERT_NE(preview, nullptr);
    type(view->exposureCount()->accessory(), "4");
    type(view->timelapseSecondsPerFrame()->accessory(), "0");
    QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        return savedFiles().size() == 4 && view->exposureInformation()->isHidden();
    })) << "saved: " << savedFiles().size();
    ASSERT_TRUE(runUntil([&] { return !preview->view()->messageLabel()->isHidden(); }));

    EXPECT_TRUE(view->errorLabel()->isHidden()) << view->errorLabel()->text().toStdString();
    EXPECT_EQ(preview->view()->messageLabel()->text().toStdString(),
              "Unable to load image: the raw decoder stopped on this file without decoding it")
        << "says the decoder stopped, not that the file could not be read";
    for (const auto &name : savedFiles()) {
        SCOPED_TRACE(name);
        std::ifstream file(documents() / name, std::ios::binary);
        const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, malformed);
    }
}

/// The program over a simulated camera whose picture cannot be read: it fails every exposure
/// with the same error, as a camera with a fault of its own does.
class FailingCameraEndToEnd : public test::RunningProgram
{
protected:
    FailingCameraEndToEnd()
    {
        appDelegate.container().registerService<CameraFinder>(
            [missing = home.documents() / "no-such-picture.jpg"](
                Resolver &r) -> std::shared_ptr<CameraFinder> {
                auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
                MockCameraFinder::Configuration configuration;
                configuration.timeDelay = std::chrono::milliseconds(500);
                auto finder = std::make_shared<MockCameraFinder>(
                    configuration, *mainQueue, *r.require<TimerFactory>(), missing);
                return keepingAlive<CameraFinder>(finder, {mainQueue});
            },
            ObjectScope::container);
        scene.willConnect();
    }
};

// Ten frames failed alike end the series: ten frames counted, and the screen says why.
TEST_F(FailingCameraEndToEnd, TheSameErrorOnFrameAfterFrameEndsTheSeriesAndTheScreenSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *view = shootingScreen()->view();
    type(view->exposureCount()->accessory(), "20");
    type(view->timelapseSecondsPerFrame()->accessory(), "0");
    std::uint64_t frames = 0;
    bool finished = false;
    auto token = session->observe([&](const SeriesFrameResult &) { ++frames; },
                                  [&] { finished = true; });
    QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return finished && view->exposureInformation()->isHidden(); }))
        << "the series ends";

    EXPECT_EQ(frames, std::uint64_t{DefaultCameraBehavior::repeatedCameraFailureLimit});
    EXPECT_FALSE(view->errorLabel()->isHidden());
    const std::string shown = view->errorLabel()->text().toStdString();
    EXPECT_TRUE(shown.starts_with("The series stopped: the camera failed 10 exposures in a row "
                                  "with the same error (the simulated camera's picture"))
        << shown;
    EXPECT_FALSE(session->isRunning());
}

/// The program over a simulated camera whose picture the temporary folder could not take at
/// the start: the disk that holds the folder is full.
class FullTemporaryFolderEndToEnd : public test::RunningProgram
{
protected:
    FullTemporaryFolderEndToEnd()
    {
        appDelegate.container().registerService<CameraFinder>(
            [](Resolver &r) -> std::shared_ptr<CameraFinder> {
                auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
                MockCameraFinder::Configuration configuration;
                configuration.timeDelay = std::chrono::milliseconds(500);
                auto finder = std::make_shared<MockCameraFinder>(
                    configuration, *mainQueue, *r.require<TimerFactory>(),
                    std::unexpected(temporaryFolderRefusal(
                        "/tmp", std::make_error_code(std::errc::no_space_on_device))));
                return keepingAlive<CameraFinder>(finder, {mainQueue});
            },
            ObjectScope::container);
        scene.willConnect();
    }
};

// A full temporary folder is said as such, and where, on the first frame of a series and on a
// preview: not "Error taking exposure. Try again later.", which no retry mends. A series' frame
// says where the picture is as far as the camera has shown (it has sent none), and the series
// that ten such frames end says so, blaming no camera.
TEST_F(FullTemporaryFolderEndToEnd, TheScreenSaysTheTemporaryFolderIsFullAndWhere)
{
    const std::string said =
        "The temporary folder /tmp could not take the camera's picture: the disk is full.";
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *view = shootingScreen()->view();
    QTest::mouseClick(view->previewButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !view->errorLabel()->isHidden(); }));
    EXPECT_EQ(view->errorLabel()->text().toStdString(), said) << "a preview";

    type(view->exposureCount()->accessory(), "20");
    type(view->timelapseSecondsPerFrame()->accessory(), "0");
    QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(
        runUntil([&] { return session->progress() && session->progress()->received >= 1; }));
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_EQ(view->errorLabel()->text().toStdString(),
              said + " It stays on the camera's card if the camera keeps its pictures there.")
        << "a series' frame";

    ASSERT_TRUE(runUntil([&] { return !session->isRunning(); })) << "ten alike end the series";
    ASSERT_TRUE(runUntil([&] { return view->exposureInformation()->isHidden(); }));
    EXPECT_EQ(view->errorLabel()->text().toStdString(),
              "The series stopped: the camera's last 10 pictures could not be fetched. " + said +
                  " They are still on the camera's card if it keeps its pictures there; a camera "
                  "that keeps only its latest picture still has the last of them, and one that "
                  "keeps none has lost them.");
}

TEST_F(ShootingEndToEnd, ABulbSeriesOfThreeLandsInTheDocumentsFolder)
{
    ASSERT_NO_FATAL_FAILURE(shootThreeBulbFrames());
    auto *view = shootingScreen()->view();
    EXPECT_EQ(savedFiles(),
              (std::set<std::string>{"img_000001.jpg", "img_000002.jpg", "img_000003.jpg"}));
    EXPECT_FALSE(view->exposureControl()->startButton()->isHidden());
    EXPECT_TRUE(view->exposureControl()->cancelButton()->isHidden());
    EXPECT_TRUE(view->errorLabel()->isHidden());

    // Every sidebar entry opens its screen, and the camera's is there again afterwards.
    const auto titles = [&] {
        std::vector<QString> result;
        for (const auto *row : scene.sidebarView()->rows())
            result.push_back(row->text());
        return result;
    }();
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        for (auto *row : scene.sidebarView()->rows())
            if (row->text() == title)
                QTest::mouseClick(row, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_NE(scene.splitViewController()->viewController(SplitViewColumn::supplementary),
                  nullptr);
    }
    for (auto *row : scene.sidebarView()->rows())
        if (row->text().startsWith("MockCamera"))
            QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shootingScreen() != nullptr; }));
    EXPECT_TRUE(shootingScreen()->view()->exposureInformation()->isHidden());

    // Nothing was written beside the Documents folder but the program's own settings.
    std::set<std::string> top;
    for (const auto &entry : fs::directory_iterator(home.folder.path()))
        top.insert(entry.path().filename().string());
    EXPECT_TRUE(std::ranges::includes(std::set<std::string>{"Documents", "config"}, top));
    EXPECT_EQ(savedFiles().size(), 3u);
}

// A night's work goes on while the photographer looks elsewhere, and "End Exposures" ends a
// series that has no count.
TEST_F(ShootingEndToEnd, AnIndefiniteSeriesRunsOnWhileAwayAndEndsFromTheScreen)
{
    selectCamera();
    auto *screen = shootingScreen();
    ASSERT_NE(screen, nullptr);
    type(screen->view()->exposureCount()->accessory(), "0");
    QTest::mouseClick(screen->view()->exposureControl()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return savedFiles().size() >= 1; }));

    scene.router()->showSettings(true);
    ASSERT_TRUE(runUntil([&] { return shootingScreen() == nullptr; }));
    const auto whileAway = savedFiles().size();
    ASSERT_TRUE(runUntil([&] { return savedFiles().size() >= whileAway + 2; }))
        << "frames are still taken and saved while another screen shows";

    scene.router()->showCamera(camera, true);
    ASSERT_TRUE(runUntil([&] { return shootingScreen() != nullptr; }));
    screen = shootingScreen();
    auto *view = screen->view();
    EXPECT_FALSE(view->exposureInformation()->isHidden()) << "the series' progress shows again";
    EXPECT_TRUE(view->exposureControl()->startButton()->isHidden());
    auto *end = view->exposureControl()->cancelButton();
    ASSERT_FALSE(end->isHidden());
    EXPECT_TRUE(
        view->exposureInformation()->currentProgress()->text().endsWith("exposures complete"));

    // A frame counts once it is saved; frames may still be on their way to the disk (up to
    // the series' bound) when End is clicked.
    ASSERT_TRUE(session->progress().has_value());
    const std::size_t taken = session->progress()->received;

    QTest::mouseClick(end, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return view->exposureInformation()->isHidden(); }))
        << "End Exposures ends the series";
    EXPECT_FALSE(view->exposureControl()->startButton()->isHidden());
    EXPECT_FALSE(screen->camera()->isExposing());
    // Nothing more is taken once it has ended; every frame taken is kept, and so are the ones
    // still on their way to the disk and the one that End cut short.
    for (int i = 0; i < 5; ++i) {
        clock.advance(MockCamera::exposureSeconds);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(camera->isExposing());
    }
    ASSERT_TRUE(runUntil([&] { return savedFiles().size() >= taken; }));
    EXPECT_LE(savedFiles().size(), taken + 1 + DefaultCameraBehavior::maxWaitingSaves);
}

// A night from the camera to the finished pictures: the camera's three frames are saved as it
// sent them; five frames of a sky that drifts between exposures, dropped into the Documents
// folder, are stacked (Editing, stack, the five picked, the sliders' stage passed) and the result
// saved through the save-location screen, its stars aligned; then the camera's frames become a
// timelapse saved where the save dialog says. Every sidebar entry and settings page is visited,
// and the program quits: nothing was logged as an error and nothing was written outside the
// Documents folder but the program's settings.
TEST_F(ShootingEndToEnd, ANightFromTheCameraToAStackAndATimelapse)
{
    ASSERT_NO_FATAL_FAILURE(shootThreeBulbFrames());
    const std::vector<fs::path> frames = {documents() / "img_000001.jpg",
                                          documents() / "img_000002.jpg",
                                          documents() / "img_000003.jpg"};
    QFile sent(QStringLiteral(":/") +
               QString::fromUtf8(MockCameraFinder::imageResourceName.data(),
                                 qsizetype(MockCameraFinder::imageResourceName.size())));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QByteArray picture = sent.readAll();
    ASSERT_FALSE(picture.isEmpty());
    for (const auto &frame : frames) {
        std::ifstream saved(frame, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(saved), {}};
        EXPECT_TRUE(bytes == std::string_view(picture.constData(), std::size_t(picture.size())))
            << frame << " holds what the camera sent";
    }

    const auto lights = test::writeDriftingFrames(documents(), "light");
    ASSERT_EQ(lights.size(), std::size_t(test::kDriftingFrames));
    std::set<std::string> expected{"img_000001.jpg", "img_000002.jpg", "img_000003.jpg"};
    for (const auto &light : lights)
        expected.insert(light.filename().string());

    clickSidebarRow("Editing");
    auto *selection = shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(selection, nullptr) << "Editing opens the pipeline selection";
    QTest::mouseClick(selection->selectionView()->stackingButton(), Qt::LeftButton);
    picked = lights;
    QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
    EXPECT_EQ(picks, 1);

    auto *stacking = shown<ImagesetProcessorViewController>(SplitViewColumn::secondary);
    ASSERT_NE(stacking, nullptr) << "the five frames open the stacking screen beside Editing";
    // The sliders' stage waits for each frame: the photographer keeps the values for all.
    ASSERT_TRUE(runUntil([&] { return passStackingStages(*stacking); })) << "the stack is made";
    EXPECT_EQ(stacking->windowTitle().toStdString(), "Processed 5 Exposures");
    ASSERT_FALSE(stacking->rightBarButtonItems().empty());

    stacking->rightBarButtonItems().front()->trigger();
    ASSERT_NE(stacking->presentedWindow(), nullptr) << "Save asks where";
    auto *saveLocation = stacking->presentedWindow()->findChild<SaveLocationViewController *>();
    ASSERT_NE(saveLocation, nullptr);
    ASSERT_TRUE(runUntil([&] { return saveLocation->files().size() == expected.size(); }))
        << "the chooser lists the Documents folder";
    QTest::keyClicks(saveLocation->prefixField(), "m31");
    ASSERT_TRUE(saveLocation->saveButton()->isEnabled());
    QTest::mouseClick(saveLocation->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return stacking->savedImageUrl().has_value(); }));
    EXPECT_EQ(*stacking->savedImageUrl(), documents() / "m31.png");
    // The stack's temporary folder goes with the save: the next start has nothing to sweep and
    // reports no interrupted run.
    for (const auto &entry : fs::directory_iterator(documents() / ".temporary"))
        EXPECT_EQ(entry.path().filename(), ".lock") << "left after the save: " << entry.path();
    expected.insert("m31.png");
    EXPECT_EQ(savedFiles(), expected);
    // The saved stack shows each star once, as bright and as narrow as one frame does: the
    // frames were aligned on their stars before they were added up.
    const cv::Mat stacked = test::greyPicture(documents() / "m31.png");
    const cv::Mat one = test::greyPicture(lights[test::kDriftingFrames / 2]);
    ASSERT_FALSE(stacked.empty());
    ASSERT_EQ(stacked.size(), one.size()) << "the saved file is a picture the size of the frames";
    const auto inStack = test::countStars(stacked, test::kDriftBorder);
    const auto inFrame = test::countStars(one, test::kDriftBorder);
    ASSERT_GT(inFrame.count, 60);
    EXPECT_NEAR(inStack.count, inFrame.count, inFrame.count * 0.15);
    EXPECT_GE(inStack.brightPeak, inFrame.brightPeak * 0.8);
    EXPECT_LE(inStack.brightFwhm, inFrame.brightFwhm * 1.25);

    // The camera's three frames as a timelapse.
    clickSidebarRow("Editing");
    ASSERT_EQ(shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary),
              selection);
    QTest::mouseClick(selection->selectionView()->timelapseButton(), Qt::LeftButton);
    exportTo = documents() / "m31.mp4";
    picked = frames;
    QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
    EXPECT_EQ(picks, 2);
    QPointer<TimelapseProcessorViewController> timelapse =
        shown<TimelapseProcessorViewController>(SplitViewColumn::secondary);
    ASSERT_FALSE(timelapse.isNull()) << "the three frames open the timelapse screen";
    const auto chosen = selection->selectionView()->configuration();
    EXPECT_EQ(timelapse->configuration(), chosen);
    ASSERT_TRUE(runUntil([&] { return savedFiles().contains("m31.mp4"); }))
        << "the finished video asks where it goes and moves there";
    ASSERT_EQ(suggestedExports.size(), 1u);
    EXPECT_EQ(suggestedExports.front(), documents() / "timelapse.mp4");
    ASSERT_TRUE(runUntil([&] {
        return timelapse && timelapse->processorView()->failureLabel()->text().startsWith(
                                QStringLiteral("Timelapse saved as"));
    })) << "once saved, the screen says where the video went";
    EXPECT_TRUE(timelapse->processorView()->failureLabel()->text().contains(
        QString::fromStdString((documents() / "m31.mp4").string())));
    EXPECT_FALSE(timelapse->processorView()->exportButton()->isVisible()) << "nothing is left to save";
    EXPECT_EQ(shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary),
              selection);
    // One picture per frame, of the chosen size, each shown for one tick of the chosen rate.
    const auto video = test::probeVideoFile(documents() / "m31.mp4");
    ASSERT_TRUE(video) << video.error();
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->frameCount, 3);
    EXPECT_EQ(video->width, int(chosen.resolution.width));
    EXPECT_EQ(video->height, int(chosen.resolution.height));
    EXPECT_NEAR(video->averageFrameRate, chosen.frameRate, 0.01);
    ASSERT_EQ(video->presentationTimes.size(), 3u);
    EXPECT_NEAR(video->presentationTimes.back() - video->presentationTimes.front(),
                2.0 / chosen.frameRate, 1e-3);
    expected.insert("m31.mp4");
    EXPECT_EQ(savedFiles(), expected);

    // Every entry of the sidebar shows its screens.
    clickSidebarRow("MockCamera 1");
    EXPECT_NE(shootingScreen(), nullptr);
    EXPECT_NE(shown<ImagePreviewViewController>(SplitViewColumn::secondary), nullptr);
    clickSidebarRow("Editing");
    EXPECT_EQ(shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary),
              selection);
    clickSidebarRow("Settings");
    auto *settings = shown<SettingsViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(scene.sidebarView()->rows().size(), 3u) << "the camera, Editing and Settings";

    // And every page of the settings.
    openSettingsPage<ThemeViewController>(settings->showThemeButton());
    openSettingsPage<AboutAppViewController>(settings->showAboutButton());
    openSettingsPage<DocumentationViewController>(
        settings->showExternalCameraDocumentationButton());
    if (settings->showTipJarButton())
        openSettingsPage<TipJarViewController>(settings->showTipJarButton());
    openSettingsPage<LogView>(settings->showLogsButton());

    // Quit from the menu: the window closes.
    QAction *quit = quitAction();
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(scene.window()->isVisible());

    // Nothing lies outside the Documents folder but the program's settings, and nothing is left
    // in the Documents folder's temporary area.
    for (const auto &entry : fs::recursive_directory_iterator(home.folder.path())) {
        if (!entry.is_regular_file())
            continue;
        const auto relative = fs::relative(entry.path(), home.folder.path());
        const std::string top = relative.begin()->string();
        EXPECT_TRUE(top == "Documents" || top == "config") << relative;
        EXPECT_EQ(relative.string().find("/.temporary/"), std::string::npos) << relative;
    }
    EXPECT_EQ(savedFiles(), expected);
}

} // namespace
} // namespace orbiscribe
