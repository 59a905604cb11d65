// A body that keeps only its latest picture, under one handle, through the program's own assembly
// over the simulated USB bus: a frame given up, whose picture the body holds back and then sends
// at once after a later frame's picture, before the program has removed that frame's copy from
// the handle. The removal finds the late picture under the handle and leaves it: no picture is
// lost, each file holds its own frame's picture, nothing stays on the camera, and the log says
// that the removal was skipped.
#include "SimulatedNight.h"
#include "SimulatedUsbProgram.h"
#include "fixtures/simcamera/SimulatedMake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace orbiscribe {
namespace {

using Night = test::SimulatedNight;
using Make = test::SimulatedMake;
using Names = test::SimulatedCamera::CaptureNames;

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
            Night night({body.name, body.make, true, body.names}, body.dated, false);
            ASSERT_EQ(night.program.cameras.size(), 1u);
            // Past the series' first frames, whose removal the program holds back until the
            // next picture shows whether the body keeps its frames.
            constexpr std::uint64_t late = 3;
            const std::uint64_t after = late + later;
            const std::uint64_t frames = after + 1;

            // The body: every capture's picture comes once its exposure is over, but capture
            // `late`'s only at once after capture `after` has sent its own, before the program
            // removes that one's copy from the handle.
            night.holdBack(late, {});
            night.camera->afterPictureSent(after, [&] { night.send(late); });
            ASSERT_TRUE(night.series(static_cast<int>(frames), night.program.home.documents()));
            ASSERT_TRUE(night.wasSent(late)) << "the late picture was sent";
            EXPECT_TRUE(
                night.program.passUntil([&] { return night.camera->objectCount() == 0; }, 10))
                << night.camera->objectCount() << " pictures left on the camera";

            ASSERT_EQ(night.frames.size(), frames);
            for (std::uint64_t frame = 1; frame <= frames; ++frame)
                EXPECT_EQ(night.frames[frame - 1].has_value(), frame != late)
                    << "frame " << frame << (frame == late ? " was given up" : " was taken");
            const test::SavedFrames saved = test::savedFrames(night.program.home.documents());
            EXPECT_EQ(saved.saved, frames) << "no picture lost";
            EXPECT_EQ(saved.mislabelled, 0u) << "each file holds its own frame's picture";
            std::set<std::uint64_t> all;
            for (std::uint64_t capture = 1; capture <= frames; ++capture)
                all.insert(capture);
            EXPECT_EQ(saved.captures, all);
            EXPECT_TRUE(night.logSays("Skipped the removal of"));
            EXPECT_TRUE(night.logSays("(object " + std::to_string(Night::latestOnlyHandle) +
                                      ") from the camera: it holds another picture now"))
                << "the removal found the late picture under the handle";
            EXPECT_FALSE(night.logSays("no usable ObjectInfo"));
        }
    }
}

} // namespace
} // namespace orbiscribe
