// Late pictures through the program's own assembly over the simulated USB bus, from bodies whose
// capture events name no transaction (TransactionID 0): a frame given up, whose picture the body
// holds back until later frames have had theirs, is saved under its own frame's number however
// many captures late it comes, during a capture or between captures, whether the body names its
// pictures apart or alike; no picture goes under another frame's number, none stays on the card,
// and the log says what came late.
#include "SimulatedNight.h"
#include "SimulatedUsbProgram.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "foundation/LogRecorder.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>

namespace orbiscribe {
namespace {

using Make = test::SimulatedMake;
using test::SimulatedCamera;
using Names = SimulatedCamera::CaptureNames;

using Night = test::SimulatedNight;
constexpr double exposureSeconds = Night::exposureSeconds;
constexpr double secondsPerFrame = Night::secondsPerFrame;

TEST(LatePictures, EachIsSavedUnderItsOwnFramesNumberHoweverManyCapturesLate)
{
    struct Body
    {
        Make make;
        /// Keeps only its latest picture, under one handle, as a body without a card does.
        bool latestOnly;
    };
    for (const Body body : {Body{Make::generic, false}, Body{Make::generic, true},
                            Body{Make::nikon, false}}) {
        const Make make = body.make;
        for (const std::uint64_t later : {1, 4, 5, 8}) {
            for (const bool during : {true, false}) {
                for (const Names names : {Names::numbered, Names::repeated}) {
                    SCOPED_TRACE(std::string(make == Make::nikon ? "Nikon" : "generic") +
                                 (body.latestOnly ? " keeping its latest picture only" : "") +
                                 ", " + std::to_string(later) + " captures late, " +
                                 (during ? "during a capture" : "between captures") +
                                 (names == Names::repeated ? ", every picture named alike" : ""));
                    test::SimulatedUsbProgram program(
                        test::SimulatedUsbProgram::SeriesTime::fake);
                    auto camera = std::make_shared<SimulatedCamera>();
                    test::setCurrentValue(*camera, 0x500D,
                                          static_cast<std::int64_t>(exposureSeconds * 10000));
                    std::shared_ptr<test::NikonPersonality> nikon;
                    if (make == Make::nikon) {
                        nikon = test::NikonPersonality::install(*camera);
                        nikon->setNumberedCaptures(true, names);
                        nikon->setHoldCaptures(true);
                        program.plugIn(camera, PTPNikonCamera::usbVendorID, "D850");
                    } else {
                        camera->setCaptureFiles({{"DCIM/100SIM/DSC_0001.JPG", 0x3801,
                                                  SimulatedCamera::sampleJpeg(), std::nullopt}});
                        camera->setNumberedCaptures(true, names);
                        camera->setHoldCaptures(true);
                        if (body.latestOnly)
                            camera->setCaptureHandle(0x0001F001);
                        program.plugIn(camera);
                    }
                    ASSERT_EQ(program.cameras.size(), 1u);
                    const std::uint64_t frames = later + 2;
                    auto session = program.seriesSession(static_cast<int>(frames), secondsPerFrame);
                    test::ObservedSeries series(*session);

                    // The body: every capture's picture comes once its exposure is over, but the
                    // first one's only once `later` captures have had theirs, 2 s into the next
                    // capture's exposure, or 2 s after the last of them sent its picture.
                    double now = 0;
                    std::map<std::uint64_t, double> accepted, released;
                    const auto release = [&](std::uint64_t capture) {
                        const bool done = nikon ? nikon->releaseHeldCapture(
                                                      *camera, static_cast<unsigned>(capture))
                                                : camera->releaseHeldCapture(capture);
                        if (done)
                            released[capture] = now;
                    };
                    const auto sends = [&] {
                        for (std::uint64_t capture = accepted.size() + 1;
                             capture <= camera->acceptedCaptures(); ++capture)
                            accepted[capture] = now;
                        for (const auto &[capture, at] : accepted)
                            if (capture > 1 && !released.contains(capture) &&
                                now - at >= exposureSeconds)
                                release(capture);
                        if (!released.contains(1) &&
                            (during ? accepted.contains(later + 2) &&
                                          now - accepted.at(later + 2) >= 2
                                    : released.contains(later + 1) &&
                                          now - released.at(later + 1) >= 2))
                            release(1);
                        now += 0.25;
                    };
                    ASSERT_TRUE(session->begin());
                    ASSERT_TRUE(program.passUntil([&] { return series.finished; },
                                                  60 + secondsPerFrame * (frames + 2), sends));
                    ASSERT_TRUE(released.contains(1)) << "the late picture was sent";
                    // Each saved frame leaves the card.
                    EXPECT_TRUE(program.passUntil([&] { return camera->objectCount() == 0; }, 10))
                        << camera->objectCount() << " pictures left on the card";

                    ASSERT_EQ(series.frames.size(), frames);
                    EXPECT_FALSE(series.frames[0].has_value()) << "frame 1 was given up";
                    const test::SavedFrames saved = test::savedFrames(program.home.documents());
                    EXPECT_EQ(saved.saved, frames);
                    EXPECT_EQ(saved.mislabelled, 0u) << "none under another frame's number";
                    std::set<std::uint64_t> all;
                    for (std::uint64_t capture = 1; capture <= frames; ++capture)
                        all.insert(capture);
                    EXPECT_EQ(saved.captures, all);
                    EXPECT_TRUE(std::filesystem::exists(program.home.documents() /
                                                        "img_000001.JPG"));
                    EXPECT_TRUE(program.logSays("after a later capture's picture: it is "
                                                "capture 1's, late"));
                    EXPECT_TRUE(program.logSays("frame 1 arrived after it had been given up; it "
                                                "is saved all the same"));
                }
            }
        }
    }
}

const Night::Body bodies[] = {
    {"generic with a card", Make::generic},
    {"generic keeping its latest picture only", Make::generic, true},
    {"Nikon", Make::nikon},
    {"Canon with a card", Make::canon},
    {"Canon keeping its latest picture only", Make::canon, true},
    {"Sony", Make::sony},
};

// Each capture's picture that came is saved once, under its own capture's number, in `folder`;
// the numbers of those that never came are left unused.
void expectEachFrameItsOwn(Night &night, std::uint64_t captures,
                           const std::filesystem::path &folder)
{
    for (std::uint64_t capture = 1; capture <= captures; ++capture) {
        SCOPED_TRACE("capture " + std::to_string(capture));
        const auto number = night.numberOf(capture);
        if (!night.wasSent(capture)) {
            EXPECT_FALSE(number.has_value()) << "never sent";
            EXPECT_EQ(night.saved().count(capture), 0u) << "its number is left unused";
            continue;
        }
        ASSERT_TRUE(number.has_value()) << "saved once";
        EXPECT_EQ(*number, capture) << "under its own frame's number";
        const auto saved = night.saved();
        const auto files = saved.equal_range(capture);
        for (auto file = files.first; file != files.second; ++file)
            EXPECT_EQ(file->second.second, folder);
    }
}

// A claim lives no longer than its series. Capture 1 of a series of 6 makes no picture; after
// the series the photographer takes one with the camera's own button: long after the series'
// end where the body dates nothing, at once where it dates its pictures. It is no frame's: saved
// past every number of the collection set now (the top of the Documents folder where none is
// set), and the log says so and where; frame 1's number stays unused. A picture of capture 1
// that comes soon after the end is still frame 1's. In a later series, a picture the earlier
// series' capture 1 sends at last is no frame's either, and the later series' frames follow in
// order, no number unused.
TEST(LatePictures, AGivenUpFramesClaimEndsWithItsSeries)
{
    enum class After { buttonLongAfter, buttonAtOnce, ownSoonAfter, ownInTheNextSeries };
    const std::pair<After, const char *> afters[] = {
        {After::buttonLongAfter, "the button long after"},
        {After::buttonAtOnce, "the button at once"},
        {After::ownSoonAfter, "its own soon after"},
        {After::ownInTheNextSeries, "its own in the next series"},
    };
    for (const Night::Body &body : bodies) {
        for (const bool dated : {false, true}) {
            for (const auto &[after, afterName] : afters) {
                // Pressed at once, only a dated picture can be told from capture 1's.
                if (after == After::buttonAtOnce && !dated)
                    continue;
                for (const bool collectionSet : {true, false}) {
                    // The next series has its collection set.
                    if (after == After::ownInTheNextSeries && !collectionSet)
                        continue;
                    SCOPED_TRACE(std::string(body.name) + (dated ? ", dated, " : ", undated, ") +
                                 afterName + (collectionSet ? "" : ", no collection set after"));
                    Night night(body, dated, false);
                    const auto documents = night.program.home.documents();
                    const auto collection = documents / "M42";
                    const bool own =
                        after == After::ownSoonAfter || after == After::ownInTheNextSeries;
                    night.holdBack(1, after == After::ownInTheNextSeries ? Night::Release{8, 2}
                                                                         : Night::Release{});
                    ASSERT_TRUE(night.series(6, collection));
                    std::uint64_t captures = 6;
                    const std::uint64_t tag = own ? 1 : 99;
                    const auto strayFolder = collectionSet ? collection : documents;
                    if (!collectionSet)
                        night.setCollection(std::nullopt);
                    switch (after) {
                    case After::buttonLongAfter:
                        night.pass(90);
                        night.pressShutter(tag);
                        break;
                    case After::buttonAtOnce:
                        night.pass(1);
                        night.pressShutter(tag);
                        break;
                    case After::ownSoonAfter:
                        night.pass(2);
                        night.send(1);
                        break;
                    case After::ownInTheNextSeries:
                        ASSERT_TRUE(night.series(3, collection));
                        captures = 9;
                        break;
                    }
                    ASSERT_TRUE(
                        night.passUntil([&] { return night.numberOf(tag).has_value(); }, 60))
                        << "the picture is saved once";
                    const std::uint64_t number = *night.numberOf(tag);
                    if (after == After::ownSoonAfter) {
                        EXPECT_EQ(number, 1u) << "frame 1's own picture";
                        EXPECT_TRUE(night.logSays("frame 1 arrived after it had been given up"));
                        expectEachFrameItsOwn(night, captures, collection);
                        continue;
                    }
                    EXPECT_TRUE(night.logSays("it is no capture's"));
                    EXPECT_TRUE(night.logSays("which no frame is known to have taken"));
                    EXPECT_TRUE(night.logSays("; it is saved past every number of collection "
                                              "\"img\" of " +
                                              strayFolder.string()));
                    const auto files = night.saved();
                    const auto stray = std::ranges::find_if(
                        files, [&](const auto &file) { return file.second.first == tag; });
                    EXPECT_EQ(stray->second.second, strayFolder);
                    // Capture 1's number stays unused; every other picture is saved once in the
                    // collection, in the order taken, the stray past every frame before it, and
                    // no number unused after 1.
                    std::vector<std::uint64_t> numbers;
                    for (const auto &[frame, file] : night.saved())
                        if (file.second == collection)
                            numbers.push_back(frame);
                    std::uint64_t last = 1;
                    for (std::uint64_t capture = 2; capture <= captures; ++capture) {
                        SCOPED_TRACE("capture " + std::to_string(capture));
                        const auto its = night.numberOf(capture);
                        ASSERT_TRUE(its.has_value());
                        EXPECT_GT(*its, last);
                        last = *its;
                        if (after != After::ownInTheNextSeries) {
                            EXPECT_EQ(*its, capture);
                        }
                    }
                    if (strayFolder == collection) {
                        EXPECT_GT(number, 6u) << "past every number of the series";
                    }
                    std::vector<std::uint64_t> expected(numbers.size());
                    std::iota(expected.begin(), expected.end(), 2);
                    EXPECT_EQ(numbers, expected) << "no number unused after 1";
                }
            }
        }
    }
}

// Captures given up in a row (1, 2, 3 or 5) whose pictures the body held back, beside two
// captures that make no picture at all: the held pictures then come in order, from 1.5 s into a
// later capture, one of them never where so set (where the body dates nothing, the last of the run:
// only a date tells a missing one in the middle). Each picture that came is saved under its own
// frame's number, and the log says which capture each late one went to.
TEST(LatePictures, FramesGivenUpInARowGetTheirOwnPicturesInTheOrderTaken)
{
    for (const Night::Body &body : bodies) {
        for (const bool dated : {false, true}) {
            for (const std::uint64_t run : {1, 2, 3, 5}) {
                for (const bool oneNeverSent : {false, true}) {
                    // A Canon body's pictures show at its next poll (0.5 s): undated, the 5th,
                    // sent 3.5 s into a 5 s exposure, may come as late as that exposure's own.
                    if (body.make == Make::canon && !dated && run == 5 && !oneNeverSent)
                        continue;
                    SCOPED_TRACE(std::string(body.name) + (dated ? ", dated, " : ", undated, ") +
                                 std::to_string(run) + " given up in a row" +
                                 (oneNeverSent ? ", one picture never sent" : ""));
                    Night night(body, dated, false);
                    const auto collection = night.program.home.documents() / "Orion";
                    // Capture 1 on time, then the run held back, one on time, two that never
                    // send a picture, and the capture during which the run's pictures come.
                    const std::uint64_t sentDuring = run + 5;
                    const std::uint64_t never = !oneNeverSent ? 0 : dated ? 2 + run / 2 : run + 1;
                    // Half a second apart: a body that keeps only its latest picture stores
                    // each under the handle of the one before, once that one is fetched.
                    for (std::uint64_t capture = 2; capture <= run + 1; ++capture)
                        night.holdBack(
                            capture,
                            capture == never
                                ? Night::Release{}
                                : Night::Release{sentDuring,
                                                 1.5 + 0.5 * static_cast<double>(capture - 2)});
                    night.holdBack(run + 3, {});
                    night.holdBack(run + 4, {});
                    const std::uint64_t frames = run + 6;
                    ASSERT_TRUE(night.series(static_cast<int>(frames), collection));
                    expectEachFrameItsOwn(night, frames, collection);
                    for (std::uint64_t capture = 2; capture <= run + 1; ++capture) {
                        if (capture != never) {
                            EXPECT_TRUE(
                                night.logSays("it is capture " + std::to_string(capture) + "'s"))
                                << "capture " << capture;
                        }
                    }
                }
            }
        }
    }
}

// A body that names its captures' files with the TransactionID of their start: a picture 1, 5
// or 10 captures late that comes in the last second of a running exposure is never taken as the
// running capture's, whether it is named or its capture alone went unnamed; the running
// capture's own, named, then is its own. Each is saved under its own frame's number.
TEST(LatePictures, WhereTheBodyNamesItsCapturesALatePictureInTheLastSecondIsNotTheRunningOnes)
{
    for (const Night::Body &body : {bodies[0], bodies[1]}) {
        for (const std::uint64_t later : {1, 5, 10}) {
            for (const bool lateNamed : {true, false}) {
                SCOPED_TRACE(std::string(body.name) + ", " + std::to_string(later) +
                             " captures late, " +
                             (lateNamed ? "every picture named" : "the late one unnamed"));
                Night night(body, false, true);
                if (!lateNamed)
                    night.camera->setUnnamedCapture(1);
                const auto collection = night.program.home.documents() / "Pleiades";
                night.holdBack(1, {later + 2, 4.25});
                const std::uint64_t frames = later + 2;
                ASSERT_TRUE(night.series(static_cast<int>(frames), collection));
                expectEachFrameItsOwn(night, frames, collection);
                EXPECT_TRUE(night.logSays("it is capture 1's, late"));
                EXPECT_TRUE(night.logSays("frame 1 arrived after it had been given up"));
            }
        }
    }
}

} // namespace
} // namespace orbiscribe
