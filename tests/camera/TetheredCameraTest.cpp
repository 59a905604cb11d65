// The PTP-backed camera: roles, property changes, bulb timing, and how exposures end.
#include "camera/TetheredCamera.h"

#include "camera/AnyCamera.h"
#include "camera/CameraTestRig.h"
#include "ptp/canon/PTPCanonCamera.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

using test::bytes;
using test::CameraRig;
using test::Results;

CameraPropertyList iso(std::uint16_t code, std::string current = "2")
{
    return {std::move(current), {"1", "2", "3"}, code, {"100", "200", "400"}, false};
}

TEST(TetheredCamera, TakesItsMakeAndIdentityFromThePTPCamera)
{
    CameraRig<PTPCanonCamera> canon;
    EXPECT_EQ(canon.camera->make(), CameraMake::canon);
    EXPECT_EQ(canon.camera->identifier(), canon.device->UUIDString());
    EXPECT_EQ(canon.camera->name(), "SimCam 1");
    EXPECT_FALSE(canon.ptp->deleteDownloadedImage()) << "a frame leaves the card once saved";
    EXPECT_EQ(canon.camera->propertyName(0xD101), "(Canon) Aperture");

    CameraRig<> generic;
    EXPECT_EQ(generic.camera->make(), CameraMake::generic);
    EXPECT_EQ(generic.camera->propertyName(0xD101), "0xd101");
}

TEST(TetheredCamera, RoleLookupPrefersTheUsersChoiceAmongReportedProperties)
{
    struct Case
    {
        const char *name;
        std::vector<std::uint16_t> reported;
        std::optional<int> associated;
        std::optional<std::uint16_t> expected;
    };
    const Case cases[] = {
        {"no association: the Canon default", {0xD103, 0x500F}, std::nullopt, 0xD103},
        {"an association to a reported code wins", {0xD103, 0xD104}, 0xD104, 0xD104},
        {"an association to an unreported code falls back", {0xD103}, 0xD1FF, 0xD103},
        {"nothing reported: none", {}, std::nullopt, std::nullopt},
        {"only the generic code: not a Canon default", {0x500F}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig<PTPCanonCamera> rig;
        for (const std::uint16_t code : c.reported)
            rig.report(iso(code));
        if (c.associated)
            rig.associator->associate(*c.associated, AssociatedProperty::isoSpeed, *rig.camera);
        const auto found = rig.camera->isoSpeed();
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->code, *c.expected);
        }
    }
}

TEST(TetheredCamera, RefusesChangesItCannotOrNeedNotMake)
{
    struct Case
    {
        const char *name;
        CameraPropertyList list;
        std::string label;
        bool exposing;
        char level;
        std::string logged;
    };
    CameraPropertyList readOnly = iso(0xD103);
    readOnly.readOnly = true;
    const Case cases[] = {
        {"read-only comes first", readOnly, "nope", false, 'W',
         "Trying to change readonly property with code d103"},
        {"a label without a value", iso(0x500F), "nope", false, 'E',
         "Trying to change property 500f to unknown value nope"},
        {"the current value, even while exposing", iso(0xD103), "200", true, 'W',
         "Trying to set property d103 to it's same value: 200"},
        {"while exposing", iso(0xD103), "400", true, 'W',
         "Trying to set property d103 when the camera is exposing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig<> rig;
        if (c.exposing)
            rig.camera->startExposure({});
        rig.camera->setPropertyValue(c.list, c.label);
        rig.runDevice();
        EXPECT_TRUE(rig.ptp->sent.empty());
        ASSERT_FALSE(rig.logger->lines().empty());
        EXPECT_EQ(rig.logger->lines().back().level, c.level);
        EXPECT_EQ(rig.logger->lines().back().text, c.logged);
    }

    CameraRig<> rig;
    rig.camera->setPropertyValue(iso(0xD103), "400");
    EXPECT_TRUE(rig.ptp->sent.empty()) << "sent on the device queue, not from the caller";
    rig.runDevice();
    ASSERT_EQ(rig.ptp->sent.size(), 1u);
    EXPECT_EQ(rig.ptp->sent[0], std::make_pair(std::uint16_t{0xD103}, std::string("3")));

    // The value last read may not be the camera's any more (it stayed busy): its label is no
    // longer the same value, and choosing it is sent.
    CameraPropertyList notRead = iso(0xD103);
    notRead.valueNotRead = true;
    rig.camera->setPropertyValue(notRead, "200");
    rig.runDevice();
    ASSERT_EQ(rig.ptp->sent.size(), 2u);
    EXPECT_EQ(rig.ptp->sent[1], std::make_pair(std::uint16_t{0xD103}, std::string("2")));
}

TEST(TetheredCamera, BulbExposureLastsTheBulbTimeAfterTheMirrorLockupDelay)
{
    struct Case
    {
        const char *name;
        double lockupDelay;
    };
    for (const Case &c : {Case{"no mirror lock-up", 0}, Case{"mirror lock-up", 2}}) {
        SCOPED_TRACE(c.name);
        CameraRig<> rig;
        rig.ptp->bulb = true;
        rig.ptp->lockupDelay = c.lockupDelay;
        rig.camera->setBulbDuration(30);
        rig.camera->startExposure({});
        EXPECT_TRUE(rig.app->disabled);
        EXPECT_TRUE(rig.camera->isExposing());
        rig.runDevice();
        EXPECT_EQ(rig.ptp->starts, 1);

        rig.clock.advance(c.lockupDelay + 29.9);
        rig.runDevice();
        EXPECT_EQ(rig.ptp->stops, 0);
        rig.clock.advance(0.1);
        rig.runDevice();
        EXPECT_EQ(rig.ptp->stops, 1);
        EXPECT_TRUE(rig.camera->isExposing()) << "ends when the file arrives";
    }
}

// A bulb's time is the photograph: it counts from the camera's acceptance of the start, which a
// busy camera (or work queued before the start) may hold back, never from when it was asked for.
TEST(TetheredCamera, TheBulbTimeCountsFromTheCamerasAcceptanceOfTheStart)
{
    struct Case
    {
        const char *name;
        double acceptedAfter; ///< seconds between the start and the camera's acceptance
        double lockupDelay;
    };
    const Case cases[] = {
        {"accepted at once", 0, 0},
        {"the camera busy for 2.5 s at the start", 2.5, 0},
        {"the start behind a minute of busy answers", 59, 0},
        {"busy at the start, with mirror lock-up", 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig<> rig;
        rig.ptp->bulb = true;
        rig.ptp->acceptsAtOnce = false;
        rig.ptp->lockupDelay = c.lockupDelay;
        rig.camera->setBulbDuration(2);
        rig.camera->startExposure({});
        rig.runDevice();
        rig.clock.advance(c.acceptedAfter);
        rig.runDevice();
        EXPECT_EQ(rig.ptp->stops, 0) << "never stopped before the camera took the start";
        rig.deviceQueue.async([&] { rig.ptp->acceptStart(); });
        rig.runDevice();
        rig.clock.advance(c.lockupDelay + 1.99);
        rig.runDevice();
        EXPECT_EQ(rig.ptp->stops, 0);
        rig.clock.advance(0.01);
        rig.runDevice();
        EXPECT_EQ(rig.ptp->stops, 1) << "stopped the time asked after the acceptance";
    }

    // Stopped by the user while the camera still holds the start: the acceptance that follows
    // starts no timer.
    CameraRig<> rig;
    rig.ptp->bulb = true;
    rig.ptp->acceptsAtOnce = false;
    rig.camera->startExposure({});
    rig.runDevice();
    rig.camera->stopExposure();
    rig.deviceQueue.async([&] { rig.ptp->acceptStart(); });
    rig.runDevice();
    const std::size_t timers = rig.clock.liveTimers();
    rig.clock.advance(5);
    rig.runDevice();
    EXPECT_EQ(rig.ptp->stops, 1);
    EXPECT_EQ(rig.clock.liveTimers(), timers);
}

// A frame lost to a busy camera says so and is the busy camera's, not a capture failure: the
// wait for the camera ran out, or the camera held a stopped bulb's end back (the picture is then
// not of the time asked). A busy start that was waited out leaves the frame's failures alone.
TEST(TetheredCamera, AFailureAfterTheCameraStayedBusyIsTheBusyCamerasOwn)
{
    struct Case
    {
        const char *name;
        std::function<void(CameraRig<> &)> spell;
        CameraError::Code expected;
        std::string message;
    };
    const Case cases[] = {
        {"no busy spell", [](CameraRig<> &) {}, CameraError::Code::capture, "late end"},
        {"the wait for the camera ran out",
         [](CameraRig<> &rig) {
             rig.camera->setBusy(true, false);
             rig.camera->setBusy(false, true);
         },
         CameraError::Code::busy, "The camera stayed busy: late end"},
        {"busy at the start, ready again before the bulb opened",
         [](CameraRig<> &rig) {
             rig.camera->setBusy(true, false);
             rig.camera->setBusy(false, false);
             rig.clock.advance(2);
             rig.runDevice();
         },
         CameraError::Code::capture, "late end"},
        {"busy at the bulb's end",
         [](CameraRig<> &rig) {
             rig.clock.advance(2);
             rig.runDevice();
             rig.camera->setBusy(true, false);
             rig.camera->setBusy(false, false);
         },
         CameraError::Code::busy, "late end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig<> rig;
        rig.ptp->bulb = true;
        rig.camera->setBulbDuration(2);
        Results results;
        rig.camera->startExposure(results.completion());
        rig.runDevice();
        c.spell(rig);
        rig.camera->finishExposures(std::unexpected(CameraError::capture("late end")), std::nullopt,
                                    rig.ptp->captureNumber());
        ASSERT_EQ(results.received.size(), 1u);
        ASSERT_FALSE(results.received[0]);
        EXPECT_EQ(results.received[0].error().code, c.expected);
        EXPECT_EQ(results.received[0].error().message, c.message);
    }
}

TEST(TetheredCamera, AUserStopEndsTheBulbTimer)
{
    CameraRig<> rig;
    rig.ptp->bulb = true;
    rig.camera->setBulbDuration(30);
    rig.camera->startExposure({});
    rig.runDevice();
    rig.clock.advance(10);
    rig.camera->stopExposure();
    rig.runDevice();
    EXPECT_EQ(rig.ptp->stops, 1);
    rig.clock.advance(25);
    rig.runDevice();
    EXPECT_EQ(rig.ptp->stops, 1) << "the bulb timer never fires";

    // A stop that reaches the camera before the exposure has begun leaves no timer behind.
    CameraRig<> early;
    early.ptp->bulb = true;
    early.camera->startExposure({});
    early.camera->stopExposure();
    early.runDevice();
    early.clock.advance(5);
    early.runDevice();
    EXPECT_EQ(early.ptp->stops, 1);
}

TEST(TetheredCamera, WithoutABulbAnswerNoBulbTimerRuns)
{
    CameraRig<> rig;
    rig.camera->setBulbDuration(5);
    rig.camera->startExposure({});
    rig.runDevice();
    const std::size_t timers = rig.clock.liveTimers();
    rig.clock.advance(10);
    rig.runDevice();
    EXPECT_EQ(rig.ptp->stops, 0);
    EXPECT_EQ(rig.clock.liveTimers(), timers);
    EXPECT_FALSE(rig.camera->isBulbExposureMode());
}

TEST(TetheredCamera, ASecondStartIsAnsweredAtOnceAndTheFirstKeepsItsResult)
{
    CameraRig<> rig;
    Results first, second;
    rig.camera->startExposure(first.completion());
    rig.camera->startExposure(second.completion());
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0].error().code, CameraError::Code::alreadyExposing);
    rig.runDevice();
    EXPECT_EQ(rig.ptp->starts, 1);

    rig.camera->finishExposures(CameraExposure{bytes("jpeg"), "DSC_0001.JPG"});
    ASSERT_EQ(first.received.size(), 1u);
    ASSERT_TRUE(first.received[0]);
    EXPECT_EQ(first.received[0]->data, bytes("jpeg"));
    EXPECT_EQ(first.received[0]->suggestedFileName, "DSC_0001.JPG");
    EXPECT_EQ(second.received.size(), 1u);
    EXPECT_FALSE(rig.camera->isExposing());
    EXPECT_FALSE(rig.app->disabled);
}

// A downloaded file stays on the card until whoever keeps it has saved it; a caller that
// wants the bytes alone keeps no file, so the card's copy goes at once.
TEST(TetheredCamera, AFileLeavesTheCardOnlyWhenTheReceiverRemovesIt)
{
    CameraRig<> rig;
    Results series;
    rig.camera->startExposure(series.completion());
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("raw"), "DSC_0001.NEF"}, 41);
    ASSERT_EQ(series.received.size(), 1u);
    ASSERT_TRUE(series.received[0] && series.received[0]->removeFromCard);
    rig.runDevice();
    EXPECT_TRUE(rig.ptp->deleted.empty()) << "not before the receiver says so";
    series.received[0]->removeFromCard();
    series.received[0]->removeFromCard();
    rig.runDevice();
    EXPECT_EQ(rig.ptp->deleted, std::vector<std::uint32_t>{41}) << "once, on the camera's queue";

    // The second file of the shot, handed out as an extra file, carries its own removal.
    std::vector<CameraExposure> extra;
    auto token = rig.camera->observeExtraFiles(
        [&](const CameraExposure &file) { extra.push_back(file); });
    rig.camera->finishExposures(CameraExposure{bytes("jpeg"), "DSC_0001.JPG"}, 42);
    ASSERT_EQ(extra.size(), 1u);
    ASSERT_TRUE(extra[0].removeFromCard);
    extra[0].removeFromCard();
    rig.runDevice();
    EXPECT_EQ(rig.ptp->deleted, (std::vector<std::uint32_t>{41, 42}));

    // A file the camera did not leave on a card has nothing to remove.
    Results unnamed;
    rig.camera->startExposure(unnamed.completion());
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("x"), "DSC_0003.JPG"});
    ASSERT_TRUE(unnamed.received.at(0));
    EXPECT_FALSE(unnamed.received[0]->removeFromCard);

    std::vector<DataExposureResult> preview;
    rig.camera->startDataExposure([&](DataExposureResult result) { preview.push_back(result); });
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("look"), "DSC_0004.JPG"}, 44);
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(*preview[0], bytes("look"));
    rig.runDevice();
    EXPECT_EQ(rig.ptp->deleted, (std::vector<std::uint32_t>{41, 42, 44}));
}

TEST(TetheredCamera, AFailedCaptureReachesTheCompletionAsACaptureError)
{
    CameraRig<> rig;
    std::vector<DataExposureResult> received;
    rig.camera->startDataExposure([&](DataExposureResult result) { received.push_back(result); });
    rig.camera->finishExposures(std::unexpected(CameraError::capture("card full")));
    ASSERT_EQ(received.size(), 1u);
    ASSERT_FALSE(received[0]);
    EXPECT_EQ(received[0].error(), CameraError::capture("card full"));
    EXPECT_TRUE(rig.logger->contains('E', "Error getting camera image: CameraError.capture"));
    EXPECT_FALSE(rig.camera->isExposing());

    // A result with nothing waiting resets the flags and calls nothing.
    rig.app->disabled = true;
    rig.camera->finishExposures(std::unexpected(CameraError::capture("late")));
    EXPECT_FALSE(rig.app->disabled);
    EXPECT_EQ(received.size(), 1u);
}

TEST(TetheredCamera, FilesOfNoWaitingExposureAreHandedOnNeverToTheNextExposure)
{
    CameraRig<> rig;
    rig.ptp->setImagesPerShot(2); // raw + JPEG
    std::vector<std::string> extra, unknown;
    AnyCancellable token = rig.camera->observeExtraFiles([&](const CameraExposure &file) {
        extra.push_back(file.suggestedFileName);
        if (file.frameUnknown)
            unknown.push_back(file.suggestedFileName);
    });

    Results shot1, shot2;
    rig.camera->startExposure(shot1.completion());
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("live"), "preview.jpeg"});
    EXPECT_TRUE(shot1.received.empty()) << "a live-view frame is no exposure's result";
    rig.camera->finishExposures(CameraExposure{bytes("raw1"), "DSC_0001.NEF"});
    ASSERT_EQ(shot1.received.size(), 1u);

    // The loop starts the next exposure at once; the first shot's JPEG arrives after that.
    rig.camera->startExposure(shot2.completion());
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("jpg1"), "DSC_0001.JPG"});
    EXPECT_TRUE(shot2.received.empty());
    rig.camera->finishExposures(CameraExposure{bytes("raw2"), "DSC_0002.NEF"});
    ASSERT_EQ(shot2.received.size(), 1u);
    EXPECT_EQ(shot2.received[0]->suggestedFileName, "DSC_0002.NEF");
    rig.camera->finishExposures(CameraExposure{bytes("jpg2"), "DSC_0002.JPG"});

    // A file with no exposure waiting and no shot to belong to is still kept, and logged; no
    // frame is known to have taken it, so it goes beside none.
    rig.camera->finishExposures(CameraExposure{bytes("x"), "DSC_0007.NEF"});
    EXPECT_EQ(extra, (std::vector<std::string>{"DSC_0001.JPG", "DSC_0002.JPG", "DSC_0007.NEF"}));
    EXPECT_TRUE(rig.logger->contains('W', "DSC_0007.NEF arrived while no exposure was waiting"));
    EXPECT_EQ(unknown, std::vector<std::string>{"DSC_0007.NEF"}) << "a shot's other file goes "
                                                                    "beside its first";

    // A file the PTP camera names no capture's, while an exposure waits: never its result.
    Results shot3;
    rig.camera->startExposure(shot3.completion());
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("y"), "DSC_0008.NEF"}, 9,
                                PTPCaptureFiles::noCapture);
    EXPECT_TRUE(shot3.received.empty());
    EXPECT_EQ(unknown, (std::vector<std::string>{"DSC_0007.NEF", "DSC_0008.NEF"}));
    EXPECT_TRUE(rig.logger->contains('W', "DSC_0008.NEF belongs to no exposure the camera could "
                                          "tell"));
    rig.camera->finishExposures(CameraExposure{bytes("raw3"), "DSC_0009.NEF"}, 10, 3);
    ASSERT_EQ(shot3.received.size(), 1u);
    EXPECT_EQ(shot3.received[0]->suggestedFileName, "DSC_0009.NEF");
}

TEST(TetheredCamera, AStoppedExposureWithoutAnswerEndsAfterTheBulbTimeAndAMargin)
{
    CameraRig<> rig;
    rig.ptp->bulb = true;
    rig.camera->setBulbDuration(20);
    Results results;
    rig.camera->startExposure(results.completion());
    rig.runDevice();
    rig.clock.advance(20); // the bulb timer sends the stop
    rig.runDevice();
    ASSERT_EQ(rig.ptp->stops, 1);

    rig.clock.advance(20 + TetheredCamera::noAnswerMargin - 1);
    EXPECT_TRUE(results.received.empty());
    rig.clock.advance(1);
    ASSERT_EQ(results.received.size(), 1u);
    EXPECT_EQ(results.received[0].error().code, CameraError::Code::noAnswer);
    EXPECT_FALSE(rig.camera->isExposing());
    EXPECT_FALSE(rig.app->disabled);

    // The file that finally comes is kept, not given to anyone as a result.
    std::vector<std::string> extra;
    AnyCancellable token = rig.camera->observeExtraFiles(
        [&](const CameraExposure &file) { extra.push_back(file.suggestedFileName); });
    rig.camera->finishExposures(CameraExposure{bytes("late"), "IMG_0001.CR2"});
    EXPECT_EQ(extra, std::vector<std::string>{"IMG_0001.CR2"});
    EXPECT_EQ(results.received.size(), 1u);

    // An answer in time disarms the watchdog.
    Results next;
    rig.camera->startExposure(next.completion());
    rig.camera->stopExposure();
    rig.camera->finishExposures(CameraExposure{bytes("ok"), "IMG_0002.CR2"});
    rig.clock.advance(1000);
    ASSERT_EQ(next.received.size(), 1u);
    EXPECT_TRUE(next.received[0]);
}

// A series that gives a frame up ends the camera's wait for it, timed or bulb, so the next frame
// starts at once, and the given-up exposure's wait never ends the next one. Its picture, when it
// comes after all, goes to the exposure that was given up, never to the next one.
TEST(TetheredCamera, AGivenUpExposureFreesTheCameraAndGetsItsLatePicture)
{
    for (const bool bulb : {false, true}) {
        SCOPED_TRACE(bulb ? "bulb" : "timed");
        CameraRig<> rig;
        rig.ptp->bulb = bulb;
        rig.camera->setBulbDuration(2);
        Results givenUp, next;
        rig.camera->startExposure(givenUp.completion());
        rig.runDevice();
        rig.clock.advance(32);
        rig.runDevice();
        rig.camera->giveUpExposure();
        ASSERT_EQ(givenUp.received.size(), 1u);
        EXPECT_EQ(givenUp.received[0].error().code, CameraError::Code::noAnswer);
        EXPECT_FALSE(rig.camera->isExposing());
        EXPECT_FALSE(rig.app->disabled);

        rig.camera->startExposure(next.completion());
        EXPECT_TRUE(next.received.empty()) << "not refused as already running";
        EXPECT_TRUE(rig.camera->isExposing());
        rig.runDevice();
        EXPECT_EQ(rig.ptp->starts, 2);
        rig.clock.advance(2 + TetheredCamera::noAnswerMargin);
        rig.runDevice();
        if (!bulb) {
            EXPECT_TRUE(next.received.empty());
            EXPECT_TRUE(rig.camera->isExposing());
        }

        // The first capture's picture, late; then the second's.
        rig.camera->finishExposures(CameraExposure{bytes("late"), "IMG_0001.CR2"}, 7, 1);
        ASSERT_EQ(givenUp.received.size(), 2u);
        ASSERT_TRUE(givenUp.received[1]);
        EXPECT_EQ(givenUp.received[1]->suggestedFileName, "IMG_0001.CR2");
        EXPECT_TRUE(givenUp.received[1]->removeFromCard) << "it leaves the card once saved";
        if (!bulb) {
            EXPECT_TRUE(next.received.empty()) << "the late picture is not the next one's";
            rig.camera->finishExposures(CameraExposure{bytes("own"), "IMG_0002.CR2"}, 8, 2);
            ASSERT_EQ(next.received.size(), 1u);
            ASSERT_TRUE(next.received[0]);
            EXPECT_EQ(next.received[0]->suggestedFileName, "IMG_0002.CR2");
        }
        EXPECT_EQ(givenUp.received.size(), 2u);
    }
}

// Ending an exposure whose shutter has closed (the user ends the series during a long exposure's
// noise reduction) does not give it up: it still ends with its own picture.
TEST(TetheredCamera, AStopDuringNoiseReductionStillEndsWithThePicture)
{
    CameraRig<> rig;
    rig.ptp->bulb = true;
    rig.camera->setBulbDuration(30);
    Results results;
    std::vector<std::string> extra;
    AnyCancellable token = rig.camera->observeExtraFiles(
        [&](const CameraExposure &file) { extra.push_back(file.suggestedFileName); });
    rig.camera->startExposure(results.completion());
    rig.runDevice();
    rig.clock.advance(30); // the bulb timer closes the shutter; the dark frame begins
    rig.runDevice();
    ASSERT_EQ(rig.ptp->stops, 1);

    rig.clock.advance(10);
    rig.camera->stopExposure();
    rig.camera->stopExposure();
    rig.runDevice();
    EXPECT_TRUE(results.received.empty());
    EXPECT_TRUE(rig.camera->isExposing());
    rig.clock.advance(19);
    rig.camera->finishExposures(CameraExposure{bytes("dark-subtracted"), "IMG_0001.CR2"}, 3, 1);
    ASSERT_EQ(results.received.size(), 1u);
    ASSERT_TRUE(results.received[0]);
    EXPECT_EQ(results.received[0]->suggestedFileName, "IMG_0001.CR2");
    EXPECT_TRUE(extra.empty());

    // The wait a stop sets is still bounded.
    Results silent;
    rig.camera->startExposure(silent.completion());
    rig.runDevice();
    rig.camera->stopExposure();
    rig.clock.advance(30 + TetheredCamera::noAnswerMargin);
    ASSERT_EQ(silent.received.size(), 1u);
    EXPECT_EQ(silent.received[0].error().code, CameraError::Code::noAnswer);
}

// The camera gave no answer in time, so the exposure failed and the loop went on; the file then
// comes while the next bulb exposure is open. It is kept and logged, and the next exposure still
// gets its own file.
TEST(TetheredCamera, AFileOfAnExposureThatTimedOutIsKeptAndNeverTheNextExposuresResult)
{
    CameraRig<> rig;
    rig.ptp->bulb = true;
    rig.camera->setBulbDuration(600);
    std::vector<std::string> extra;
    AnyCancellable token = rig.camera->observeExtraFiles(
        [&](const CameraExposure &file) { extra.push_back(file.suggestedFileName); });

    Results timedOut, next;
    rig.camera->startExposure(timedOut.completion());
    rig.runDevice();
    rig.clock.advance(600 + 600 + TetheredCamera::noAnswerMargin);
    rig.runDevice();
    ASSERT_EQ(timedOut.received.size(), 1u);
    EXPECT_EQ(timedOut.received[0].error().code, CameraError::Code::noAnswer);

    rig.camera->startExposure(next.completion());
    rig.runDevice();
    rig.clock.advance(100);
    rig.camera->finishExposures(CameraExposure{bytes("late"), "DSC_0001.NEF"});
    EXPECT_TRUE(next.received.empty()) << "the open exposure has made no file yet";
    EXPECT_EQ(extra, std::vector<std::string>{"DSC_0001.NEF"});
    EXPECT_TRUE(rig.logger->contains(
        'W', "DSC_0001.NEF arrived while the exposure was still open; it belongs to an earlier"));
    EXPECT_TRUE(rig.camera->isExposing());

    rig.clock.advance(500); // the bulb timer ends the exposure
    rig.runDevice();
    rig.camera->finishExposures(CameraExposure{bytes("own"), "DSC_0002.NEF"});
    ASSERT_EQ(next.received.size(), 1u);
    ASSERT_TRUE(next.received[0]);
    EXPECT_EQ(next.received[0]->suggestedFileName, "DSC_0002.NEF");
    EXPECT_EQ(extra.size(), 1u);
    EXPECT_EQ(timedOut.received.size(), 1u);
}

TEST(TetheredCamera, MirrorLockupFollowsThePTPCamera)
{
    CameraRig<> rig;
    std::vector<bool> seen;
    AnyCancellable token = AnyCamera(rig.camera).observeMirrorLockup(
        [&](bool value) { seen.push_back(value); });
    EXPECT_FALSE(rig.camera->mirrorLockup());
    rig.camera->setMirrorLockup(true);
    EXPECT_TRUE(rig.ptp->useMirrorLockup());
    EXPECT_TRUE(rig.camera->mirrorLockup());
    rig.ptp->setUseMirrorLockup(false);
    EXPECT_FALSE(rig.camera->mirrorLockup());
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(TetheredCamera, BatteryAndBulbStateAreReadOnTheDeviceQueueWhenPropertiesChange)
{
    CameraRig<> rig;
    EXPECT_FALSE(rig.camera->isBulbExposureMode());
    rig.ptp->bulb = true;
    rig.ptp->battery = 140; // out of range from a confused camera
    rig.report(iso(0x500D));
    EXPECT_TRUE(rig.camera->isBulbExposureMode());
    EXPECT_EQ(rig.camera->batteryLevel(), 100);
}

} // namespace
} // namespace orbiscribe
