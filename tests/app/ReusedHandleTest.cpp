// A body that keeps only its latest picture, under one handle, through the program's own assembly
// over the simulated USB bus: a frame given up, whose picture the body holds back and then sends
// at once after a later frame's picture, before the program has removed that frame's copy from
// the handle. The removal finds the late picture under the handle and leaves it: no picture is
// lost, each file holds its own frame's picture, nothing stays on the camera, and the log says
// that the removal was skipped.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "foundation/LogRecorder.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace orbiscribe {
namespace {

using Make = test::SimulatedMake;
using test::SimulatedCamera;
using Names = SimulatedCamera::CaptureNames;

/// The one handle the body stores every picture under.
constexpr std::uint32_t memoryHandle = 0x0001F001;
/// Each capture's exposure (the body's ExposureTime) and the interval between frame starts.
constexpr double exposureSeconds = 5;
constexpr double secondsPerFrame = 10;

TEST(ReusedHandle, ALatePictureSentRightAfterALaterFramesIsNeitherDeletedNorLost)
{
    struct Body
    {
        const char *name;
        Make make;
        Names names;
        /// The body dates its pictures, so that pictures named alike are told apart.
        bool dated;
    };
    const Body bodies[] = {
        {"generic", Make::generic, Names::numbered, false},
        {"generic, every picture named alike and dated", Make::generic, Names::repeated, true},
        {"Nikon", Make::nikon, Names::numbered, false},
    };
    for (const Body &body : bodies) {
        for (const std::uint64_t later : {1, 4, 8}) {
            SCOPED_TRACE(std::string(body.name) + ", " + std::to_string(later) + " captures late");
            test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
            auto camera = std::make_shared<SimulatedCamera>();
            test::setCurrentValue(*camera, 0x500D,
                                  static_cast<std::int64_t>(exposureSeconds * 10000));
            camera->setCaptureHandle(memoryHandle);
            std::shared_ptr<test::NikonPersonality> nikon;
            if (body.make == Make::nikon) {
                nikon = test::NikonPersonality::install(*camera);
                nikon->setNumberedCaptures(true, body.names);
                nikon->setHoldCaptures(true);
                program.plugIn(camera, PTPNikonCamera::usbVendorID, "D850");
            } else {
                camera->setCaptureFiles({{"DCIM/100SIM/DSC_0001.JPG", 0x3801,
                                          SimulatedCamera::sampleJpeg(), std::nullopt}});
                camera->setNumberedCaptures(true, body.names);
                camera->setHoldCaptures(true);
                if (body.dated)
                    camera->setCaptureClock(program.clock.dateOracle());
                program.plugIn(camera);
            }
            ASSERT_EQ(program.cameras.size(), 1u);
            // Past the series' first frames, whose removal the program holds back until the
            // next picture shows whether the body keeps its frames.
            constexpr std::uint64_t late = 3;
            const std::uint64_t after = late + later;
            const std::uint64_t frames = after + 1;
            auto session = program.seriesSession(static_cast<int>(frames), secondsPerFrame);
            test::ObservedSeries series(*session);

            // The body: every capture's picture comes once its exposure is over, but capture
            // `late`'s only at once after capture `after` has sent its own, before the program
            // removes that one's copy from the handle.
            double now = 0;
            std::map<std::uint64_t, double> accepted, released;
            const auto release = [&](std::uint64_t capture) {
                const bool done =
                    nikon ? nikon->releaseHeldCapture(*camera, static_cast<unsigned>(capture))
                          : camera->releaseHeldCapture(capture);
                if (done)
                    released[capture] = now;
            };
            camera->afterPictureSent(after, [&] { release(late); });
            const auto sends = [&] {
                for (std::uint64_t capture = accepted.size() + 1;
                     capture <= camera->acceptedCaptures(); ++capture)
                    accepted[capture] = now;
                for (const auto &[capture, at] : accepted)
                    if (capture != late && !released.contains(capture) &&
                        now - at >= exposureSeconds)
                        release(capture);
                now += 0.25;
            };
            ASSERT_TRUE(session->begin());
            ASSERT_TRUE(program.passUntil([&] { return series.finished; },
                                          60 + secondsPerFrame * (frames + 2), sends));
            ASSERT_TRUE(released.contains(late)) << "the late picture was sent";
            EXPECT_TRUE(program.passUntil([&] { return camera->objectCount() == 0; }, 10))
                << camera->objectCount() << " pictures left on the camera";

            ASSERT_EQ(series.frames.size(), frames);
            for (std::uint64_t frame = 1; frame <= frames; ++frame)
                EXPECT_EQ(series.frames[frame - 1].has_value(), frame != late)
                    << "frame " << frame << (frame == late ? " was given up" : " was taken");
            const test::SavedFrames saved = test::savedFrames(program.home.documents());
            EXPECT_EQ(saved.saved, frames) << "no picture lost";
            EXPECT_EQ(saved.mislabelled, 0u) << "each file holds its own frame's picture";
            std::set<std::uint64_t> all;
            for (std::uint64_t capture = 1; capture <= frames; ++capture)
                all.insert(capture);
            EXPECT_EQ(saved.captures, all);
            EXPECT_TRUE(program.logSays("Skipped the removal of"));
            EXPECT_TRUE(program.logSays("(object " + std::to_string(memoryHandle) +
                                        ") from the camera: it holds another picture now"))
                << "the removal found the late picture under the handle";
            EXPECT_FALSE(program.logSays("no usable ObjectInfo"));
        }
    }
}

} // namespace
} // namespace orbiscribe
