// The simulated finder and camera, on a manual main queue and a fake clock.
#include "camera/MockCamera.h"

#include "camera/CameraTestRig.h"
#include "camera/MockCameraFinder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orbiscribe {
namespace {

using test::Results;
using namespace std::chrono_literals;

// Runs the simulated finder on a manual main queue and a fake clock, recording published lists and
// statuses in one ordered event log.
struct MockRig
{
    explicit MockRig(MockCameraFinder::Configuration configuration = {},
                     std::filesystem::path picture = {})
    {
        // Without a picture path, the rig writes "JPEG bytes" into a temporary file with the
        // finder's resource name. Exposure tests compare against that text.
        if (picture.empty()) {
            picture = temporary.path() / MockCameraFinder::imageResourceName;
            std::ofstream(picture, std::ios::binary) << "JPEG bytes";
        }
        finder = std::make_shared<MockCameraFinder>(std::move(configuration), mainQueue,
                                                    clock.timerFactory(), picture);
        listToken = finder->devicePublisher().sink([this](const CameraList &list) {
            events.push_back("cameras " + std::to_string(list.size()));
            lists.push_back(list);
        });
        statusToken = finder->controlAuthorizationPublisher().sink(
            [this](const ICAuthorizationStatus &status) {
                // Authorized and any other status are told apart only by these two strings.
                events.push_back(status == ICAuthorizationStatus::authorized ? "authorized"
                                                                              : "other status");
            });
        // Anything delivered at subscription is discarded, so tests see only what follows.
        events.clear();
        lists.clear();
    }

    std::shared_ptr<MockCamera> authorizedCamera()
    {
        finder->requestControlAuthorization();
        // Takes the first camera right after the grant. Without a delay, the cameras exist by
        // then.
        return finder->cameras().at(0);
    }

    ManualQueue mainQueue;
    FakeClock clock;
    test::TemporaryFolder temporary;
    std::shared_ptr<MockCameraFinder> finder;
    std::vector<std::string> events;
    std::vector<CameraList> lists;
    AnyCancellable listToken, statusToken;
};

MockCameraFinder::Configuration cameras(int count,
                                        std::optional<std::chrono::nanoseconds> delay = {},
                                        ICAuthorizationStatus granted =
                                            ICAuthorizationStatus::authorized)
{
    MockCameraFinder::Configuration configuration;
    configuration.totalCameras = count;
    configuration.timeDelay = delay;
    configuration.grantedAuthorizationStatus = granted;
    return configuration;
}

// Without a delay, the camera list is published before the authorized status. A denied grant
// publishes no list, and zero cameras publish only the status.
TEST(MockCameraFinder, GrantsThenOffersCameras)
{
    MockRig now(cameras(2));
    now.finder->requestControlAuthorization();
    EXPECT_EQ(now.events, (std::vector<std::string>{"cameras 2", "authorized"}));
    EXPECT_EQ(now.lists.back()[0]->name(), "MockCamera 1");
    EXPECT_EQ(now.lists.back()[1]->name(), "MockCamera 2");
    now.finder->requestControlAuthorization();
    // A second grant publishes the very same camera objects.
    EXPECT_EQ(now.lists.back()[0].get(), now.lists[0][0].get()) << "a second grant reuses them";

    MockRig denied(cameras(2, std::nullopt, ICAuthorizationStatus::denied));
    denied.finder->requestControlAuthorization();
    EXPECT_EQ(denied.events, std::vector<std::string>{"other status"});

    MockRig none(cameras(0));
    none.finder->requestControlAuthorization();
    EXPECT_EQ(none.events, std::vector<std::string>{"authorized"});

    MockRig later(cameras(1, 2s));
    later.finder->requestControlAuthorization();
    // With a 2s delay, nothing is delivered 1ns before 2s. The status comes at exactly 2s, and the
    // cameras come after another 2s.
    later.mainQueue.advance(2s - 1ns);
    later.mainQueue.runAll();
    EXPECT_TRUE(later.events.empty());
    later.mainQueue.advance(1ns);
    later.mainQueue.runAll();
    EXPECT_EQ(later.events, std::vector<std::string>{"authorized"});
    later.mainQueue.advance(2s);
    later.mainQueue.runAll();
    EXPECT_EQ(later.events, (std::vector<std::string>{"authorized", "cameras 1"}));
}

TEST(MockCamera, StartsWithItsFixedProperties)
{
    MockRig rig(cameras(1));
    const auto camera = rig.authorizedCamera();
    EXPECT_EQ(camera->isoSpeed()->currentLabel(), "800");
    EXPECT_EQ(camera->shutterSpeed()->currentLabel(), "1/4s");
    EXPECT_EQ(camera->aperture()->currentLabel(), "f/2.8");
    EXPECT_EQ(camera->mode()->currentLabel(), "Manual");
    EXPECT_FALSE(camera->imageFormat());
    EXPECT_EQ(camera->batteryLevel(), 75);
    // Property 0x5001 is read-only and reads "0", and is named "Battery Level" below.
    EXPECT_EQ(camera->properties().at(0x5001).currentLabel(), "0");
    EXPECT_EQ(camera->identifier(), "MockCamera 1");
    EXPECT_EQ(camera->make(), CameraMake::canon);
    EXPECT_EQ(camera->propertyName(0x5001), "Battery Level");
    // Names follow the standard codes whatever the make: this Canon-made camera still shows vendor
    // code 0xD101 as hex.
    EXPECT_EQ(camera->propertyName(0xD101), "0xd101") << "the standard names, whatever the make";
}

TEST(MockCamera, AnswersAnExposureAfterFourSecondsOrWhenStopped)
{
    MockRig rig(cameras(1));
    const auto camera = rig.authorizedCamera();
    Results results;
    camera->startExposure(results.completion());
    EXPECT_TRUE(camera->isExposing());
    // An exposure completes after 4 seconds of fake time: 3.9s gives nothing, and 0.1s more
    // delivers the picture's bytes under "whatever.jpg".
    rig.clock.advance(3.9);
    EXPECT_TRUE(results.received.empty());
    rig.clock.advance(0.1);
    ASSERT_EQ(results.received.size(), 1u);
    ASSERT_TRUE(results.received[0]);
    EXPECT_EQ(results.received[0]->data, test::bytes("JPEG bytes"));
    EXPECT_EQ(results.received[0]->suggestedFileName, "whatever.jpg");
    EXPECT_FALSE(camera->isExposing());

    Results stopped, refused;
    camera->startExposure(stopped.completion());
    // A start while exposing is refused at once with alreadyExposing, and the running exposure is
    // unaffected.
    camera->startExposure(refused.completion());
    ASSERT_EQ(refused.received.size(), 1u);
    EXPECT_EQ(refused.received[0].error().code, CameraError::Code::alreadyExposing);
    rig.clock.advance(1);
    // Stopping answers the running exposure at once and cancels its timer, so no second answer
    // comes and no timer stays alive.
    camera->stopExposure();
    ASSERT_EQ(stopped.received.size(), 1u);
    rig.clock.advance(10);
    EXPECT_EQ(stopped.received.size(), 1u) << "the timer never fires after a stop";
    camera->stopExposure(); // while idle: nothing to answer
    EXPECT_EQ(rig.clock.liveTimers(), 0u);
}

TEST(MockCamera, AMissingPictureFailsTheExposure)
{
    // A picture path with no file fails the data exposure with unavailable when the 4 seconds
    // pass.
    MockRig rig(cameras(1), "/nonexistent/betelguese_bahtinov.jpg");
    const auto camera = rig.authorizedCamera();
    std::vector<DataExposureResult> received;
    camera->startDataExposure([&](DataExposureResult result) { received.push_back(result); });
    rig.clock.advance(4);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_FALSE(received[0]);
    EXPECT_EQ(received[0].error().code, CameraError::Code::unavailable);
}

TEST(MockCamera, ChangesAPropertyAndRepublishes)
{
    MockRig rig(cameras(1));
    const auto camera = rig.authorizedCamera();
    const std::size_t published = rig.lists.size();

    // Choosing the current label, an unknown label, or a label of the read-only 0x5001 changes
    // nothing and publishes nothing.
    camera->setPropertyValue(*camera->shutterSpeed(), "1/4s");
    EXPECT_EQ(rig.lists.size(), published) << "the current label changes nothing";
    camera->setPropertyValue(*camera->shutterSpeed(), "2 hours");
    EXPECT_EQ(rig.lists.size(), published);
    camera->setPropertyValue(camera->properties().at(0x5001), "25");
    EXPECT_EQ(rig.lists.size(), published) << "read-only";

    // "1/10s" maps to the value "5", and the change republishes the list exactly once.
    camera->setPropertyValue(*camera->shutterSpeed(), "1/10s");
    EXPECT_EQ(camera->shutterSpeed()->currentValue, "5");
    EXPECT_FALSE(camera->shutterSpeed()->readOnly);
    EXPECT_EQ(rig.lists.size(), published + 1);

    EXPECT_FALSE(camera->isBulbExposureMode());
    // Choosing the "Bulb" label of the mode property switches the camera to bulb exposure mode.
    camera->setPropertyValue(*camera->mode(), "Bulb");
    EXPECT_TRUE(camera->isBulbExposureMode());
}

TEST(MockCamera, NeitherKeepsTheOtherAlive)
{
    std::weak_ptr<MockCamera> camera;
    std::weak_ptr<MockCameraFinder> finder;
    {
        MockRig rig(cameras(1));
        camera = rig.authorizedCamera();
        finder = rig.finder;
        rig.lists.clear();
    }
    // Both expire when the rig goes out of scope, so the finder and camera do not keep each other
    // alive.
    EXPECT_TRUE(finder.expired());
    EXPECT_TRUE(camera.expired());
}

} // namespace
} // namespace orbiscribe
