// The PTP-backed finder: what each PTP callback does, range properties, publishing, and one
// exposure from a simulated USB camera through the PTP layer to the completion.
#include "camera/TetheredCameraFinder.h"

#include "camera/CameraTestRig.h"
#include "fixtures/simcamera/CanonPersonality.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "platform/dispatch/OperationQueue.h"
#include "ptp/PTPBrowser.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

namespace orbiscribe {
namespace {

using test::bytes;
using test::FakeApplication;
using test::Results;
using test::SimulatedCamera;
using test::SimulatedUsbDevice;
using test::SimulatedUsbMonitor;
using test::TestLogger;

PTPValue number(std::int64_t value)
{
    return PTPValue::fromSigned(value, 32);
}

TEST(RangePropertyList, ExpandsARangeIntoItsValues)
{
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int32_t>::min();
    struct Case
    {
        const char *name;
        std::int64_t min, max;
        std::optional<std::int64_t> step;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"step 5 reaches the maximum", 0, 10, 5, {"0", "5", "10"}},
        {"no step counts as 1", 1, 4, std::nullopt, {"1", "2", "3", "4"}},
        {"the maximum itself only when met", 0, 10, 3, {"0", "3", "6", "9"}},
        {"reversed range is empty", 10, 0, 1, {}},
        {"step 0 counts as 1", 1, 3, 0, {"1", "2", "3"}},
        {"a negative step runs down", 10, 0, -5, {"10", "5", "0"}},
        {"negative values", -3, -1, 1, {"-3", "-2", "-1"}},
        {"ends at the edge of the 32-bit range", top - 1, top, 5, {std::to_string(top - 1)}},
        {"runs down to the lowest 32-bit value", bottom + 1, bottom, -1,
         {std::to_string(bottom + 1), std::to_string(bottom)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = rangePropertyList(0x5010, number(c.min), number(c.min), number(c.max),
                                            c.step ? number(*c.step) : PTPValue(), true);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->values, c.expected);
        EXPECT_EQ(list->labels, c.expected);
        EXPECT_EQ(list->currentValue, std::to_string(c.min));
        EXPECT_EQ(list->code, 0x5010);
        EXPECT_TRUE(list->readOnly);
    }

    const auto huge = rangePropertyList(1, number(0), number(bottom), number(top), number(1), false);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->values.size(), maxRangeValues) << "a camera cannot make the list unbounded";

    EXPECT_FALSE(rangePropertyList(1, number(0), number(0), PTPValue(), number(1), false));
    EXPECT_FALSE(rangePropertyList(1, PTPValue(), number(0), number(1), number(1), false));
}

// The finder over a browser of simulated USB cameras. The device queue and the main queue are
// separate manual queues, so the test sees what runs at once and what is carried over.
struct FinderRig
{
    FinderRig()
    {
        auto owned = std::make_unique<SimulatedUsbMonitor>();
        monitor = owned.get();
        auto icBrowser = std::make_shared<ICDeviceBrowser>(
            std::move(owned), deviceQueue, [this](const std::string &) {
                ++liveDeviceQueues;
                return std::shared_ptr<DispatchQueue>(&deviceQueue,
                                                      [this](DispatchQueue *) { --liveDeviceQueues; });
            });
        browser = std::make_shared<PTPBrowser>(
            icBrowser,
            PTPCameraEnvironment{clock.timerFactory(), temporary.path(), clock.dateOracle()});
        browser->attach();
        finder = TetheredCameraFinder::create(
            browser, mainOperations, logger, [this](std::shared_ptr<PTPCamera> ptpCamera) {
                ++made;
                return std::make_shared<TetheredCamera>(ptpCamera, logger, app, associator,
                                                        clock.timerFactory());
            });
        listToken = finder->devicePublisher().sink([this](const CameraList &list) {
            lists.push_back(list);
        });
    }

    std::shared_ptr<SimulatedUsbDevice> plugIn(std::uint16_t vendor, std::string serial)
    {
        auto usb = std::make_shared<SimulatedUsbDevice>(
            test::stillImageDescription(vendor, 0x0100, "Sim", std::move(serial)), sim);
        monitor->plugIn(usb);
        deviceQueue.runAll();
        return usb;
    }

    void runAll()
    {
        while (deviceQueue.runAll() + mainQueue.runAll() > 0) {
        }
    }

    std::shared_ptr<PTPCamera> ptpCamera() const { return browser->cameras().at(0); }

    /// Browses, plugs one camera in and lets it connect; answers its PTP camera.
    std::shared_ptr<PTPCamera> connectCamera()
    {
        browser->start();
        plugIn(0x1234, "A");
        runAll();
        return ptpCamera();
    }

    ManualQueue deviceQueue;
    ManualQueue mainQueue;
    OperationQueue mainOperations{"kMainQueue", mainQueue};
    // Device queues handed out and not yet let go (each one a thread in the program).
    int liveDeviceQueues = 0;
    FakeClock clock;
    test::TemporaryFolder temporary;
    std::shared_ptr<SimulatedCamera> sim = std::make_shared<SimulatedCamera>();
    SimulatedUsbMonitor *monitor = nullptr;
    std::shared_ptr<TestLogger> logger = std::make_shared<TestLogger>();
    std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
    std::shared_ptr<AgnosticCameraPropertyAssociator> associator =
        std::make_shared<AgnosticCameraPropertyAssociator>(
            std::make_shared<InMemoryUserDefaults>());
    std::shared_ptr<PTPBrowser> browser;
    std::shared_ptr<TetheredCameraFinder> finder;
    int made = 0;
    std::vector<CameraList> lists;
    AnyCancellable listToken;
};

TEST(TetheredCameraFinder, StartsEmptyAndUndeterminedAndBrowsesOnlyWhenAuthorized)
{
    FinderRig rig;
    ASSERT_EQ(rig.lists.size(), 1u);
    EXPECT_TRUE(rig.lists[0].empty());
    std::vector<ICAuthorizationStatus> statuses;
    AnyCancellable token = rig.finder->controlAuthorizationPublisher().sink(
        [&](const ICAuthorizationStatus &status) { statuses.push_back(status); });
    rig.runAll();
    EXPECT_EQ(statuses, std::vector{ICAuthorizationStatus::notDetermined});

    rig.plugIn(0x1234, "A");
    EXPECT_TRUE(rig.browser->cameras().empty()) << "the browser waits for authorization";

    rig.finder->requestControlAuthorization();
    rig.deviceQueue.runAll();
    EXPECT_EQ(rig.lists.size(), 1u) << "published through the main queue";
    rig.runAll();
    EXPECT_EQ(statuses.back(), ICAuthorizationStatus::authorized);
    ASSERT_FALSE(rig.lists.back().empty());
    EXPECT_EQ(rig.lists.back()[0]->name(), "Sim");
    EXPECT_TRUE(rig.lists.back()[0]->canExpose());
}

// A camera offers exposure only once it is connected: not while it connects, nor while it is
// waited for busy, nor once it is found not ready (a connect step refused), until a Retry
// connects it.
TEST(TetheredCameraFinder, ACameraOffersExposureOnlyOnceConnected)
{
    FinderRig rig;
    rig.sim->setClock([&rig] { return rig.deviceQueue.now(); });
    rig.sim->setBusySpell({std::chrono::seconds(5), std::uint16_t{0x1004}, std::nullopt});
    rig.sim->answerNextWith(0x1001, 0x2002);
    rig.browser->start();
    rig.plugIn(0x1234, "A");
    rig.runAll();
    const auto camera = rig.finder->camera(rig.ptpCamera());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->connection().state, CameraConnection::State::notReady);
    EXPECT_NE(camera->connection().reason.find("0x2002"), std::string::npos)
        << camera->connection().reason;
    EXPECT_FALSE(camera->canExpose());

    camera->retryConnection();
    EXPECT_EQ(camera->connection().state, CameraConnection::State::connecting);
    EXPECT_FALSE(camera->canExpose());
    rig.runAll();
    EXPECT_EQ(camera->connection().state, CameraConnection::State::waiting)
        << "GetStorageIDs is answered busy";
    EXPECT_FALSE(camera->canExpose());
    EXPECT_FALSE(rig.lists.back().at(0)->canExpose());

    for (int tick = 0; tick < 60; ++tick) {
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
    }
    EXPECT_EQ(camera->connection().state, CameraConnection::State::ready);
    EXPECT_TRUE(camera->canExpose());
    EXPECT_TRUE(rig.lists.back().at(0)->canExpose());
}

// While a camera is being connected its entry says what is being done, step by step, and says so
// again once a camera that answered busy meanwhile answers: the photographer sees why it cannot
// shoot yet, never a bare "connecting".
TEST(TetheredCameraFinder, ACameraBeingConnectedSaysWhatIsBeingDone)
{
    using State = CameraConnection::State;
    FinderRig rig;
    rig.sim->setClock([&rig] { return rig.deviceQueue.now(); });
    rig.sim->setBusySpell({std::chrono::seconds(5), std::uint16_t{0x1004}, std::nullopt});
    std::vector<CameraConnection> seen;
    AnyCancellable token = rig.finder->devicePublisher().sink([&](const CameraList &list) {
        if (!list.empty() && (seen.empty() || seen.back() != list[0]->connection()))
            seen.push_back(list[0]->connection());
    });
    rig.browser->start();
    rig.plugIn(0x1234, "A");
    rig.runAll();
    for (int tick = 0; tick < 60; ++tick) {
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
    }
    const std::string settings =
        "reading its settings, 0 of " + std::to_string(rig.sim->properties().size());
    const std::vector<CameraConnection> expected = {
        {State::connecting, ""},
        {State::connecting, "opening a session"},
        {State::connecting, "reading its device information"},
        {State::connecting, settings},
        {State::connecting, "reading its storage"},
        {State::waiting, ""},
        {State::connecting, "reading its storage"},
        {State::ready, ""},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].state, expected[i].state);
        EXPECT_EQ(seen[i].reason, expected[i].reason);
    }
}

TEST(TetheredCameraFinder, CallbacksStoreAtOnceAndCarryTheRestToTheMainQueue)
{
    FinderRig rig;
    const auto ptp = rig.connectCamera();
    const auto camera = rig.finder->camera(ptp);
    ASSERT_TRUE(camera);
    const std::size_t published = rig.lists.size();

    struct Case
    {
        const char *name;
        std::function<void(TetheredCameraFinder &)> report;
        std::optional<CameraPropertyList> storedAtOnce; // under code 0x5100
        bool publishes;
        std::optional<std::pair<char, std::string>> logged;
    };
    const Case cases[] = {
        {"list property, absent value and lists",
         [&](TetheredCameraFinder &f) { f.cameraPropertyChanged(ptp, 0x5100, std::nullopt, {}, {}, false); },
         CameraPropertyList{"", {}, 0x5100, {}, false}, true, std::nullopt},
        {"list property",
         [&](TetheredCameraFinder &f) { f.cameraPropertyChanged(ptp, 0x5100, "2", {"1", "2"}, {"a", "b"}, true); },
         CameraPropertyList{"2", {"1", "2"}, 0x5100, {"a", "b"}, true}, true, std::nullopt},
        {"range property",
         [&](TetheredCameraFinder &f) { f.cameraPropertyChanged(ptp, 0x5100, number(5), number(0), number(10), number(5), false); },
         CameraPropertyList{"5", {"0", "5", "10"}, 0x5100, {"0", "5", "10"}, false}, true, std::nullopt},
        {"range without maximum: logged, nothing stored or published",
         [&](TetheredCameraFinder &f) { f.cameraPropertyChanged(ptp, 0x5100, number(5), number(0), PTPValue(), number(5), false); },
         std::nullopt, false,
         std::pair{'D', std::string("Unable to turn Number-based PropertyValueList (code: 0x5100) into "
                                    "a CameraPropertyList, expected non-nil value, min, and max, got "
                                    "(value: 5, min: 0, max: nil")}},
        {"single value",
         [&](TetheredCameraFinder &f) { f.cameraPropertyChanged(ptp, 0x5100, std::string("x"), false); },
         std::nullopt, true, std::nullopt},
        {"no value",
         [&](TetheredCameraFinder &f) { f.cameraPropertyChanged(ptp, 0x5100, false); },
         std::nullopt, true, std::nullopt},
        {"PTP error text", [](TetheredCameraFinder &f) { f.error("boom"); }, std::nullopt, false,
         std::pair{'E', std::string("boom")}},
        {"PTP log text", [](TetheredCameraFinder &f) { f.log("note"); }, std::nullopt, false,
         std::pair{'W', std::string("note")}},
        {"focus and frame reports do nothing",
         [&](TetheredCameraFinder &f) {
             f.cameraCanFocus(ptp);
             f.cameraFocusDone(ptp);
             f.cameraFrame(ptp, 0, 0, 1, 1);
             f.debug("quiet");
         },
         std::nullopt, false, std::nullopt},
    };
    std::size_t lists = published;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CameraProperties before = camera->knownCameraProperties();
        const std::size_t logLines = rig.logger->lines().size();
        c.report(*rig.finder);
        const CameraProperties known = camera->knownCameraProperties();
        if (c.storedAtOnce) {
            ASSERT_TRUE(known.contains(0x5100));
            EXPECT_EQ(known.at(0x5100), *c.storedAtOnce);
        } else {
            EXPECT_EQ(known, before) << "a dropped report leaves the stored list alone";
        }
        if (c.logged && c.logged->first == 'D') {
            EXPECT_EQ(rig.logger->lines().back().text, c.logged->second);
        }
        EXPECT_EQ(rig.lists.size(), lists) << "nothing is published before the main queue runs";
        rig.runAll();
        if (c.publishes)
            ++lists;
        EXPECT_EQ(rig.lists.size(), lists);
        if (c.logged) {
            EXPECT_TRUE(rig.logger->contains(c.logged->first, c.logged->second));
        } else {
            EXPECT_EQ(rig.logger->lines().size(), logLines);
        }
    }
    EXPECT_EQ(rig.made, 1) << "every callback found the same camera";
}

TEST(TetheredCameraFinder, APropertyReportBeforePublishingMakesTheCameraThatIsPublished)
{
    FinderRig rig;
    rig.browser->start();
    rig.plugIn(0x1234, "A"); // reported to the finder, not yet published: the main queue waits
    const auto ptp = rig.ptpCamera();
    rig.finder->cameraPropertyChanged(ptp, 0x5001, "50", {"50"}, {"50%"}, true);
    const auto early = rig.finder->camera(ptp);
    ASSERT_TRUE(early);
    rig.runAll();
    ASSERT_EQ(rig.lists.back().size(), 1u);
    EXPECT_EQ(rig.lists.back()[0].get(), early.get());
    EXPECT_EQ(rig.made, 1);
}

// Device queues report from their own threads while the main thread publishes: no report may
// be lost, and the camera map must not be torn (run under ThreadSanitizer as well).
TEST(TetheredCameraFinder, ReportsFromSeveralThreadsAreAllKept)
{
    FinderRig rig;
    const auto ptp = rig.connectCamera();
    constexpr int perThread = 300;
    auto reporter = [&](int first) {
        for (int code = first; code < first + perThread; ++code)
            rig.finder->cameraPropertyChanged(ptp, static_cast<std::uint32_t>(code), "1", {"1"},
                                              {"one"}, false);
    };
    std::thread a(reporter, 0x6000), b(reporter, 0x7000);
    for (int i = 0; i < 50; ++i)
        rig.mainQueue.runAll();
    a.join();
    b.join();
    rig.runAll();
    const CameraProperties known = rig.finder->camera(ptp)->knownCameraProperties();
    for (const int first : {0x6000, 0x7000}) {
        for (int code = first; code < first + perThread; ++code)
            ASSERT_TRUE(known.contains(code)) << "lost the report of " << code;
    }
    EXPECT_EQ(rig.made, 1);
}

TEST(TetheredCameraFinder, ExposureResultsEndTheCamerasExposure)
{
    FinderRig rig;
    const auto ptp = rig.connectCamera();
    const auto camera = rig.finder->camera(ptp);

    Results results;
    camera->startExposure(results.completion());
    rig.finder->cameraExposureFailed(ptp, "the card is full");
    EXPECT_TRUE(rig.logger->contains('E', "the card is full")) << "logged at once";
    EXPECT_TRUE(results.received.empty());
    rig.runAll();
    ASSERT_EQ(results.received.size(), 1u);
    EXPECT_EQ(results.received[0].error(), CameraError::capture("the card is full"));

    // A result with nothing waiting only resets the camera's flags.
    rig.app->disabled = true;
    rig.finder->cameraExposureDone(ptp, bytes("x"), "X.JPG");
    rig.runAll();
    EXPECT_FALSE(rig.app->disabled);
    EXPECT_FALSE(camera->isExposing());
    EXPECT_EQ(results.received.size(), 1u);
}

// A picture the temporary folder could not take (the disk full, read-only) fails the exposure
// as the program's own refusal, in words that say where room is wanting and why; the camera's
// own failures keep theirs.
TEST(TetheredCameraFinder, APictureTheTemporaryFolderRefusesSaysWhereAndWhy)
{
    const struct
    {
        const char *name;
        std::error_code cause;
        std::string said;
    } cases[] = {
        {"full", std::make_error_code(std::errc::no_space_on_device),
         "The temporary folder /var/tmp could not take the camera's picture: the disk is full."},
        {"read-only", std::make_error_code(std::errc::read_only_file_system),
         "The temporary folder /var/tmp could not take the camera's picture: the disk is "
         "read-only."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FinderRig rig;
        const auto ptp = rig.connectCamera();
        const auto camera = rig.finder->camera(ptp);
        Results results;
        camera->startExposure(results.completion());
        rig.finder->cameraTemporaryFolderRefused(
            ptp, "Could not download DSC_0001.NEF: cannot write", "/var/tmp", c.cause, 0);
        EXPECT_TRUE(rig.logger->contains('E', "Could not download DSC_0001.NEF"));
        rig.runAll();
        ASSERT_EQ(results.received.size(), 1u);
        ASSERT_FALSE(results.received[0].has_value());
        EXPECT_EQ(results.received[0].error().code, CameraError::Code::temporaryFolderRefused);
        EXPECT_EQ(results.received[0].error().message, c.said);
        EXPECT_FALSE(camera->isExposing());
    }
}

// The camera reports its removal at once; the browser drops it from its list on a queue of its
// own. A publish that runs between the two must not list the camera, or it stays listed until
// some later camera event.
TEST(TetheredCameraFinder, ThePublishedListFollowsARemovalWhateverRunsFirst)
{
    for (const bool publishFirst : {true, false}) {
        SCOPED_TRACE(publishFirst ? "publish before the browser drops the camera"
                                  : "browser drops the camera first");
        FinderRig rig;
        rig.browser->start();
        const auto unplugged = rig.plugIn(0x1234, "A");
        rig.runAll();
        const auto kept = rig.plugIn(0x1234, "B");
        rig.runAll();
        ASSERT_EQ(rig.lists.back().size(), 2u);
        const std::shared_ptr<Camera> survivor = rig.lists.back()[1];
        const std::shared_ptr<PTPCamera> removed = rig.browser->cameras()[0];
        const std::size_t published = rig.lists.size();

        rig.monitor->pullOut(unplugged);
        // The device fails what is pending, then tells the camera, which tells the finder; the
        // browser hears of it from a block the device queues after that.
        while (rig.browser->cameras().size() == 2 && rig.deviceQueue.runNext()) {
            if (publishFirst)
                rig.mainQueue.runAll();
        }
        if (publishFirst) {
            ASSERT_GT(rig.lists.size(), published) << "a publish ran during the removal";
            EXPECT_EQ(rig.lists.back().size(), 1u);
        }
        rig.runAll();
        ASSERT_EQ(rig.browser->cameras().size(), 1u);
        ASSERT_EQ(rig.lists.back().size(), 1u);
        EXPECT_EQ(rig.lists.back()[0], survivor);

        // A late report of the removed camera does not bring it back.
        rig.finder->cameraPropertyChanged(removed, 0x5001, "50", {"50"}, {"50%"}, true);
        rig.runAll();
        ASSERT_EQ(rig.lists.back().size(), 1u);
        EXPECT_EQ(rig.lists.back()[0], survivor);
    }
}

// A camera unplugged and plugged in again, night after night: every unplug lets go of the camera
// objects, the device and its queue, and the download folder. One still held by a screen or a
// series lives on until it is let go, and the failure of its frame under way still reaches it.
TEST(TetheredCameraFinder, UnpluggedCamerasAreReleased)
{
    FinderRig rig;
    rig.finder->requestControlAuthorization();
    rig.runAll();
    std::vector<std::weak_ptr<PTPCamera>> ptpCameras;
    std::vector<std::weak_ptr<ICCameraDevice>> devices;
    std::vector<std::weak_ptr<Camera>> cameras;
    std::shared_ptr<Camera> held;
    Results heldResults;
    for (int plug = 1; plug <= 5; ++plug) {
        SCOPED_TRACE(plug);
        auto sim = std::make_shared<SimulatedCamera>();
        auto usb = std::make_shared<SimulatedUsbDevice>(
            test::stillImageDescription(0x1234, 0x0100, "Sim", "A"), sim);
        rig.monitor->plugIn(usb);
        rig.runAll();
        ASSERT_EQ(rig.lists.back().size(), 1u);
        std::shared_ptr<Camera> camera = rig.lists.back()[0];
        ptpCameras.push_back(rig.browser->cameras().at(0));
        devices.push_back(rig.browser->cameras().at(0)->icCamera());
        cameras.push_back(camera);

        // One frame, saved and taken off the card: the camera has made its download folder.
        Results results;
        camera->startExposure(results.completion());
        rig.runAll();
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
        ASSERT_EQ(results.received.size(), 1u);
        ASSERT_TRUE(results.received[0]) << results.received[0].error().message;
        results.received[0]->removeFromCard();
        rig.runAll();

        if (plug == 5) {
            // Unplugged with a frame under way, while the shooting screen holds the camera.
            sim->endNextCaptureWithoutObject(std::nullopt);
            camera->startExposure(heldResults.completion());
            rig.runAll();
            held = camera;
        }
        camera.reset();
        rig.monitor->pullOut(usb);
        rig.runAll();
        EXPECT_TRUE(rig.lists.back().empty());
        rig.lists.clear(); // the sidebar keeps only the latest list
        rig.runAll();
    }
    ASSERT_EQ(heldResults.received.size(), 1u);
    EXPECT_FALSE(heldResults.received[0]) << "the held camera heard of its lost frame";
    EXPECT_FALSE(cameras.back().expired()) << "still held";
    held.reset();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(cameras[i].expired());
        EXPECT_TRUE(ptpCameras[i].expired());
        EXPECT_TRUE(devices[i].expired());
    }
    EXPECT_EQ(rig.liveDeviceQueues, 0);
    EXPECT_TRUE(std::filesystem::is_empty(rig.temporary.path())) << "download folders removed";

    // A late report of an unplugged camera makes no camera again.
    const int made = rig.made;
    rig.plugIn(0x1234, "B");
    rig.runAll();
    const std::shared_ptr<PTPCamera> last = rig.ptpCamera();
    auto lastUsb = rig.monitor->attachedDevices().back();
    rig.monitor->pullOut(lastUsb);
    rig.runAll();
    rig.lists.clear();
    EXPECT_EQ(rig.made, made + 1);
    rig.finder->cameraPropertyChanged(last, 0x5001, "50", {"50"}, {"50%"}, true);
    rig.finder->cameraCanExposure(last);
    rig.runAll();
    EXPECT_EQ(rig.made, made + 1);
    EXPECT_FALSE(rig.finder->camera(last));
}

TEST(TetheredCameraFinder, OnDestructionPublishesAnEmptyListAndCompletes)
{
    FinderRig rig;
    rig.connectCamera();
    bool completed = false;
    AnyCancellable token = rig.finder->devicePublisher().sink([](const CameraList &) {},
                                                              [&] { completed = true; });
    ASSERT_FALSE(rig.lists.back().empty());
    rig.finder.reset();
    EXPECT_TRUE(rig.lists.back().empty());
    EXPECT_TRUE(completed);
}

// The whole road of one exposure: a simulated PTP camera on USB, the PTP layer, the finder's
// published camera, and the bytes the camera stored, handed to the exposure's completion.
TEST(TetheredCameraFinder, OneExposureFromTheUsbCameraToTheCompletion)
{
    FinderRig rig;
    rig.finder->requestControlAuthorization();
    rig.plugIn(0x1234, "E");
    rig.runAll();
    ASSERT_FALSE(rig.lists.back().empty());
    const std::shared_ptr<Camera> camera = rig.lists.back()[0];
    EXPECT_TRUE(camera->canExpose());
    EXPECT_FALSE(camera->properties().empty());

    rig.sim->setCaptureFiles({{"DCIM/100SIM/DSC_0042.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}}});
    Results results;
    camera->startExposure(results.completion());
    EXPECT_TRUE(rig.app->disabled);
    rig.runAll();
    rig.deviceQueue.advance(std::chrono::milliseconds(100));
    rig.runAll();

    ASSERT_EQ(results.received.size(), 1u);
    ASSERT_TRUE(results.received[0]) << results.received[0].error().message;
    EXPECT_EQ(results.received[0]->data, SimulatedCamera::sampleJpeg());
    EXPECT_EQ(results.received[0]->suggestedFileName, "DSC_0042.JPG");
    EXPECT_FALSE(camera->isExposing());
    EXPECT_FALSE(rig.app->disabled);
    EXPECT_EQ(rig.sim->objectCount(), 1u) << "on the card until the receiver has kept it";
    results.received[0]->removeFromCard();
    rig.runAll();
    EXPECT_EQ(rig.sim->objectCount(), 0u) << "deleted on the camera once kept";
}

// Through the whole road from the USB camera to the screen's text: the body turns its aperture
// and answers the read of it busy for 40 s. From the read's give-up at 30 s the aperture is shown
// as waiting for the camera, not as the old f-number, and the log names it as the screens do;
// once the body answers, its new f-number is shown. A Canon body tells its settings in its event
// stream, so all of them wait then.
TEST(TetheredCameraFinder, AnApertureReadBusyPastItsWaitIsShownAsWaitingUntilTheCameraAnswers)
{
    struct Case
    {
        const char *name;
        std::uint16_t vendor;
        std::uint16_t code;
        std::uint16_t read;
        std::int64_t after;
        const char *logged;
    };
    const Case cases[] = {
        {"generic", 0x1234, 0x5007, 0x1014, 560,
         "The camera stayed busy: F Number could not be read"},
        {"Canon", PTPCanonCamera::usbVendorID, 0xD101, 0x9116, 0x30,
         "The camera stayed busy: its settings could not be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FinderRig rig;
        std::shared_ptr<test::CanonPersonality> canon;
        if (c.vendor == PTPCanonCamera::usbVendorID)
            canon = test::CanonPersonality::install(*rig.sim);
        rig.sim->setClock([&rig] { return rig.deviceQueue.now(); });
        rig.finder->requestControlAuthorization();
        rig.plugIn(c.vendor, "F");
        rig.runAll();
        ASSERT_FALSE(rig.lists.back().empty());
        const std::shared_ptr<Camera> camera = rig.lists.back()[0];
        const auto pass = [&rig](int tenths) {
            for (int tick = 0; tick < tenths; ++tick) {
                rig.deviceQueue.advance(std::chrono::milliseconds(100));
                rig.clock.advance(0.1);
                rig.runAll();
            }
        };
        ASSERT_TRUE(camera->aperture());
        EXPECT_EQ(camera->aperture()->currentLabel(), "f/4");

        rig.sim->setBusySpell({std::chrono::seconds(40), c.read, std::nullopt});
        if (canon)
            canon->setValue(c.code, static_cast<std::uint64_t>(c.after));
        else
            rig.sim->changePropertyOnCamera(c.code, c.after);
        pass(310);
        ASSERT_TRUE(camera->aperture());
        EXPECT_EQ(camera->aperture()->currentLabel(), "Waiting for the camera");
        EXPECT_TRUE(rig.logger->contains('W', c.logged));
        pass(50);
        EXPECT_EQ(camera->aperture()->currentLabel(), "Waiting for the camera");

        pass(60);
        EXPECT_EQ(camera->aperture()->currentLabel(), "f/5.6");
        EXPECT_FALSE(camera->aperture()->valueNotRead);
    }
}

// Through the whole road from the USB camera: an exposure given up before its picture came, then
// the next exposure; the first picture comes while the second exposure runs. It goes to the
// exposure that was given up, and the second exposure ends with its own picture.
TEST(TetheredCameraFinder, APictureThatComesAfterItsExposureWasGivenUpGoesToThatExposure)
{
    FinderRig rig;
    rig.finder->requestControlAuthorization();
    rig.plugIn(0x1234, "L");
    rig.runAll();
    ASSERT_FALSE(rig.lists.back().empty());
    const std::shared_ptr<Camera> camera = rig.lists.back()[0];
    const auto announce = [&](const std::string &name, std::string_view content) {
        const auto *begin = reinterpret_cast<const std::byte *>(content.data());
        const std::uint32_t handle =
            rig.sim->addObject({name, 0x3801, {begin, begin + content.size()}, {}});
        rig.sim->queueEvent(0x4002, {handle});
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
    };

    Results givenUp, next;
    rig.sim->endNextCaptureWithoutObject(std::nullopt); // the camera is slow to store it
    camera->startExposure(givenUp.completion());
    rig.runAll();
    camera->giveUpExposure();
    rig.runAll();
    ASSERT_EQ(givenUp.received.size(), 1u);
    EXPECT_EQ(givenUp.received[0].error().code, CameraError::Code::noAnswer);

    rig.sim->endNextCaptureWithoutObject(std::nullopt);
    camera->startExposure(next.completion());
    rig.runAll();
    EXPECT_TRUE(next.received.empty()) << "the camera is free for the next exposure";
    announce("DCIM/100SIM/DSC_0001.JPG", "first");
    ASSERT_EQ(givenUp.received.size(), 2u);
    ASSERT_TRUE(givenUp.received[1]);
    EXPECT_EQ(givenUp.received[1]->suggestedFileName, "DSC_0001.JPG");
    EXPECT_TRUE(next.received.empty()) << "the late picture is not the running exposure's";
    EXPECT_TRUE(camera->isExposing());

    announce("DCIM/100SIM/DSC_0002.JPG", "second");
    ASSERT_EQ(next.received.size(), 1u);
    ASSERT_TRUE(next.received[0]);
    EXPECT_EQ(next.received[0]->suggestedFileName, "DSC_0002.JPG");
    EXPECT_EQ(next.received[0]->data, test::bytes("second"));
    EXPECT_FALSE(camera->isExposing());
}

// A camera on the whole road that keeps its pictures on its card and dates them by a clock hours
// off ours; each picture is stored once its 20 s exposure is over, dated then.
struct DatedExposures
{
    explicit DatedExposures(FinderRig &road)
        : rig(road)
    {
        rig.finder->requestControlAuthorization();
        rig.plugIn(0x1234, "D");
        rig.runAll();
        if (!rig.lists.empty() && !rig.lists.back().empty())
            camera = rig.lists.back()[0];
    }

    /// The camera's date of `secondsAgo` before now.
    std::string cameraDate(double secondsAgo) const
    {
        return SimulatedCamera::dateText(rig.clock.now() - std::chrono::hours(3) +
                                         std::chrono::seconds(41) -
                                         std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::duration<double>(secondsAgo)));
    }
    void announce(const std::string &name, const std::string &date)
    {
        const std::uint32_t handle = rig.sim->addObject({name, 0x3801, test::bytes(name), {}, date});
        rig.sim->queueEvent(0x4002, {handle});
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
    }
    /// One exposure; its picture `name` (none: the camera stores none now).
    void expose(Results &results, const std::string &name)
    {
        rig.sim->endNextCaptureWithoutObject(std::nullopt);
        camera->startExposure(results.completion());
        rig.runAll();
        rig.clock.advance(20);
        rig.runAll();
        if (!name.empty())
            announce(name, cameraDate(0));
    }
    /// Gives the running exposure up 10 s past its time.
    void giveUp()
    {
        rig.clock.advance(10);
        camera->giveUpExposure();
        rig.runAll();
    }
    static std::string fileOf(const Results &results, std::size_t at)
    {
        return results.received.size() > at && results.received[at]
                   ? results.received[at]->suggestedFileName
                   : std::string("(none)");
    }

    FinderRig &rig;
    std::shared_ptr<Camera> camera;
};

// Through the whole road again, with a camera that dates its pictures by a clock hours off ours:
// an exposure is given up and its picture never comes. The picture the camera makes during the
// next exposure is that exposure's, and the given-up one hears nothing more.
TEST(TetheredCameraFinder, APictureMadeDuringTheNextExposureIsItsOwnWhenTheGivenUpOneNeverCame)
{
    FinderRig rig;
    DatedExposures road(rig);
    ASSERT_TRUE(road.camera);
    Results first, second, givenUp, next;
    road.expose(first, "DSC_0001.JPG");
    road.expose(second, "DSC_0002.JPG");
    EXPECT_EQ(road.fileOf(first, 0), "DSC_0001.JPG");
    EXPECT_EQ(road.fileOf(second, 0), "DSC_0002.JPG");

    road.expose(givenUp, ""); // the camera never stores this one
    road.giveUp();
    ASSERT_EQ(givenUp.received.size(), 1u);
    EXPECT_EQ(givenUp.received[0].error().code, CameraError::Code::noAnswer);

    road.expose(next, "DSC_0004.JPG");
    EXPECT_EQ(road.fileOf(next, 0), "DSC_0004.JPG");
    EXPECT_EQ(next.received[0]->data, test::bytes("DSC_0004.JPG"));
    EXPECT_EQ(givenUp.received.size(), 1u) << "nothing of the next exposure's";
    EXPECT_FALSE(road.camera->isExposing());
}

// As above, but the given-up exposure's picture comes after all, late, dated before the next
// exposure began: between exposures, or while a further one runs. It is fetched from the card
// and goes to the exposure it was made for, never to the running one, which ends with its own.
TEST(TetheredCameraFinder, APictureThatComesAfterALaterExposuresGoesToItsOwnExposure)
{
    for (const bool whileAnotherRuns : {false, true}) {
        SCOPED_TRACE(whileAnotherRuns ? "while a further exposure runs" : "between exposures");
        FinderRig rig;
        DatedExposures road(rig);
        ASSERT_TRUE(road.camera);
        // Two pictures show where the camera's clock stands against ours.
        Results first, second, givenUp, next, further;
        road.expose(first, "DSC_0001.JPG");
        road.expose(second, "DSC_0002.JPG");
        road.expose(givenUp, ""); // the camera stores this one only much later
        road.giveUp();
        ASSERT_EQ(givenUp.received.size(), 1u);
        road.expose(next, "DSC_0004.JPG");
        EXPECT_EQ(road.fileOf(next, 0), "DSC_0004.JPG");

        if (whileAnotherRuns) {
            rig.sim->endNextCaptureWithoutObject(std::nullopt);
            road.camera->startExposure(further.completion());
            rig.runAll();
            rig.clock.advance(5);
        }
        // Dated as the given-up exposure ended (the camera dates a picture as its exposure
        // ends), 30 s before the next one's: before the next one began.
        road.announce("DSC_0003.JPG", road.cameraDate(whileAnotherRuns ? 35 : 30));
        EXPECT_EQ(road.fileOf(givenUp, 1), "DSC_0003.JPG") << "fetched, and its own exposure's";
        EXPECT_TRUE(rig.logger->contains('W', "DSC_0003.JPG after a later capture's picture"));
        EXPECT_TRUE(further.received.empty()) << "not the running exposure's";
        if (whileAnotherRuns) {
            rig.clock.advance(15);
            rig.runAll();
            road.announce("DSC_0005.JPG", road.cameraDate(0));
            EXPECT_EQ(road.fileOf(further, 0), "DSC_0005.JPG");
        }
        EXPECT_EQ(givenUp.received.size(), 2u);
        EXPECT_EQ(next.received.size(), 1u);
        EXPECT_FALSE(road.camera->isExposing());
    }
}

TEST(TetheredCameraFinder, ACanonBulbSeriesRunsToTheEndAndKeepsEveryFrame)
{
    FinderRig rig;
    const auto body = test::CanonPersonality::install(*rig.sim);
    rig.finder->requestControlAuthorization();
    rig.plugIn(PTPCanonCamera::usbVendorID, "C");
    rig.runAll();
    ASSERT_FALSE(rig.lists.back().empty());
    const std::shared_ptr<Camera> camera = rig.lists.back()[0];
    EXPECT_EQ(camera->make(), CameraMake::canon);
    EXPECT_TRUE(camera->canExpose());
    EXPECT_TRUE(camera->isBulbExposureMode()) << "Manual with the shutter at Bulb";

    camera->setBulbDuration(30);
    Results results;
    for (std::size_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        camera->startExposure(results.completion());
        rig.runAll();
        EXPECT_TRUE(body->isBulbOpen());
        rig.clock.advance(29.5);
        rig.runAll();
        EXPECT_TRUE(body->isBulbOpen()) << "open for the whole bulb time";
        rig.clock.advance(0.5);
        rig.runAll();
        EXPECT_FALSE(body->isBulbOpen());
        rig.clock.advance(0.5); // the next poll announces the picture
        rig.runAll();
        ASSERT_EQ(results.received.size(), frame);
        ASSERT_TRUE(results.received.back()) << results.received.back().error().message;
        EXPECT_EQ(results.received.back()->suggestedFileName,
                  "IMG_000" + std::to_string(frame) + ".JPG");
        EXPECT_EQ(results.received.back()->data, SimulatedCamera::sampleJpeg());
        EXPECT_FALSE(camera->isExposing());
    }
    EXPECT_EQ(body->picturesTaken(), 3);
    EXPECT_EQ(body->objectCount(), 3u) << "on the card until each is kept";
    for (const auto &result : results.received)
        result->removeFromCard();
    rig.runAll();
    EXPECT_EQ(body->objectCount(), 0u) << "each deleted on the camera once kept";
}

// A camera that answers every property read with change events, and repeats them: the reads
// must neither multiply nor hold up the captures of a running series.
TEST(TetheredCameraFinder, APropertyChangeStormNeitherGrowsNorDelaysASeries)
{
    FinderRig rig;
    rig.finder->requestControlAuthorization();
    rig.plugIn(0x1234, "P");
    rig.runAll();
    ASSERT_FALSE(rig.lists.back().empty());
    const std::shared_ptr<Camera> camera = rig.lists.back()[0];
    ASSERT_TRUE(camera->canExpose());

    rig.sim->setChangeEventsOnEveryRead(2);
    rig.sim->changePropertyOnCamera(0x5001, std::int64_t{40});
    rig.sim->changePropertyOnCamera(0x500F, std::int64_t{800});
    // The storm never ends, so the queues are run a bounded number of blocks at a time; the
    // device's own look at the interrupt pipe comes due at every step.
    const auto step = [&] {
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.deviceQueue.runNext();
        rig.mainQueue.runAll();
    };
    const auto reads = [&] {
        return std::ranges::count(rig.sim->receivedOperations(), std::uint16_t{0x1014});
    };
    const auto readsBefore = reads();
    for (int i = 0; i < 200; ++i)
        step();
    EXPECT_GT(reads(), readsBefore) << "the storm runs";
    EXPECT_LE(rig.deviceQueue.pending(), 4u) << "one read waits per changing property";

    Results results;
    constexpr std::size_t frames = 5;
    for (std::size_t frame = 1; frame <= frames; ++frame) {
        SCOPED_TRACE(frame);
        rig.sim->setCaptureFiles({{"DCIM/100SIM/DSC_000" + std::to_string(frame) + ".JPG", 0x3801,
                                   SimulatedCamera::sampleJpeg(), {}}});
        camera->startExposure(results.completion());
        // Capture, announcement, ObjectInfo, download and hand-over: a few blocks, whatever
        // the property traffic.
        for (int i = 0; i < 12 && results.received.size() < frame; ++i)
            step();
        ASSERT_EQ(results.received.size(), frame);
        ASSERT_TRUE(results.received.back()) << results.received.back().error().message;
        EXPECT_EQ(results.received.back()->suggestedFileName,
                  "DSC_000" + std::to_string(frame) + ".JPG");
        EXPECT_LE(rig.deviceQueue.pending(), 4u);
    }
    EXPECT_EQ(camera->batteryLevel(), 40);

    // Once the camera calms down, only the reads still owed are made: one per property, not a
    // backlog of one per event.
    rig.sim->setChangeEventsOnEveryRead(0);
    const auto readsAtCalm = reads();
    for (int i = 0; i < 10; ++i) {
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
    }
    EXPECT_LE(reads() - readsAtCalm, 2);
}

// Many Nikon bodies announce a new picture only through CheckEvent, never on the interrupt pipe.
TEST(TetheredCameraFinder, ANikonBulbSeriesAnnouncedOnlyThroughCheckEventKeepsEveryFrame)
{
    FinderRig rig;
    const auto body = test::NikonPersonality::install(*rig.sim);
    body->setInterruptEvents(false);
    auto time = *rig.sim->property(0x500D);
    time.current = std::int64_t{0xFFFFFFFF};
    rig.sim->setProperty(time);
    rig.finder->requestControlAuthorization();
    rig.plugIn(PTPNikonCamera::usbVendorID, "N");
    rig.runAll();
    ASSERT_FALSE(rig.lists.back().empty());
    const std::shared_ptr<Camera> camera = rig.lists.back()[0];
    EXPECT_EQ(camera->make(), CameraMake::nikon);
    ASSERT_TRUE(camera->canExpose());

    camera->setBulbDuration(30);
    Results results;
    for (std::size_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        camera->startExposure(results.completion());
        rig.runAll();
        EXPECT_TRUE(body->isBulbOpen());
        rig.clock.advance(30);
        rig.runAll();
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
        EXPECT_FALSE(body->isBulbOpen());
        rig.clock.advance(0.5); // the next CheckEvent learns of the picture
        rig.runAll();
        ASSERT_EQ(results.received.size(), frame);
        ASSERT_TRUE(results.received.back()) << results.received.back().error().message;
        EXPECT_EQ(results.received.back()->suggestedFileName,
                  "DSC_000" + std::to_string(frame) + ".JPG");
        EXPECT_EQ(results.received.back()->data, SimulatedCamera::sampleJpeg());
        EXPECT_FALSE(camera->isExposing());
    }
    const auto operations = rig.sim->receivedOperations();
    EXPECT_EQ(std::ranges::count(operations, std::uint16_t{0x1009}), 3) << "each fetched once";
}

// A Sony body through the whole road: manual focus and bulb, each frame timed by the camera
// object, released with the full press and fetched with the Sony transfer.
TEST(TetheredCameraFinder, ASonyBulbSeriesRunsToTheEnd)
{
    FinderRig rig;
    auto sony = test::SonyPersonality::install(*rig.sim);
    for (auto [code, value] : {std::pair{0x500A, 1}, std::pair{0xD20D, 0}}) {
        auto property = *rig.sim->property(static_cast<std::uint16_t>(code));
        property.current = std::int64_t{value};
        rig.sim->setProperty(property);
    }
    rig.finder->requestControlAuthorization();
    rig.plugIn(0x054C, "S");
    rig.runAll();
    ASSERT_FALSE(rig.lists.back().empty());
    const std::shared_ptr<Camera> camera = rig.lists.back()[0];
    EXPECT_TRUE(camera->canExpose());
    EXPECT_TRUE(camera->isBulbExposureMode());
    camera->setBulbDuration(30);

    Results results;
    for (int frame = 0; frame < 3; ++frame) {
        camera->startExposure(results.completion());
        rig.runAll();
        EXPECT_TRUE(sony->shutterHeld()) << "frame " << frame;
        rig.clock.advance(30);
        rig.runAll();
        rig.deviceQueue.advance(std::chrono::milliseconds(100));
        rig.runAll();
        EXPECT_FALSE(camera->isExposing()) << "frame " << frame;
    }
    ASSERT_EQ(results.received.size(), 3u);
    for (const auto &result : results.received) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->data, SimulatedCamera::sampleRaw());
        EXPECT_EQ(result->suggestedFileName, "image.arw");
    }
    EXPECT_EQ(sony->shotsTaken(), 3u);
}

} // namespace
} // namespace orbiscribe
