// Raw+JPEG series of every make's simulated body through the program's own assembly over the
// simulated USB bus: each shot's two files are saved under its frame's number, whether the body
// names every shot's files alike or not and whichever of the two it sends first, and no frame
// fails.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "fixtures/simcamera/CanonPersonality.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "platform/dispatch/WorkerThreads.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using Make = test::SimulatedMake;
using test::SimulatedCamera;
using test::SimulatedObject;
using Names = SimulatedCamera::CaptureNames;

constexpr int frameCount = 21;

// A shot's raw and JPEG, in the order the body sends them.
std::vector<SimulatedObject> shotFiles(const std::string &stem, const std::string &rawExtension,
                                       std::uint16_t rawFormat, bool rawFirst)
{
    std::vector<SimulatedObject> files{
        {stem + rawExtension, rawFormat, SimulatedCamera::sampleRaw(), std::nullopt},
        {stem + ".JPG", 0x3801, SimulatedCamera::sampleJpeg(), std::nullopt}};
    if (!rawFirst)
        std::ranges::reverse(files);
    return files;
}

// Makes `camera` a body of the make, set to raw+JPEG and a timed shutter, whose every capture's
// files carry its number; plugs it in.
void plugInRawAndJpegBody(test::SimulatedUsbProgram &program,
                          const std::shared_ptr<SimulatedCamera> &camera, Make make, Names names,
                          bool rawFirst)
{
    switch (make) {
    case Make::generic:
        camera->setCaptureFiles(shotFiles("DCIM/100SIM/DSC_0001", ".NEF", 0x3000, rawFirst));
        camera->setNumberedCaptures(true, names);
        test::setCurrentValue(*camera, 0x5004, 5); // RAW + JPEG Basic
        program.plugIn(camera);
        return;
    case Make::nikon: {
        auto nikon = test::NikonPersonality::install(*camera);
        nikon->setCaptureFiles(shotFiles("DSC_0001", ".NEF", 0x3000, rawFirst));
        nikon->setNumberedCaptures(true, names);
        test::setCurrentValue(*camera, 0x5004, 12); // NEF + JPEG fine
        program.plugIn(camera, PTPNikonCamera::usbVendorID, "D850");
        return;
    }
    case Make::canon: {
        test::CanonPersonality::Options options;
        options.jpegBeforeRaw = !rawFirst;
        auto canon = test::CanonPersonality::install(*camera, options);
        canon->setNumberedCaptures(true, names);
        canon->setValue(0xD120, (std::uint64_t{0x10060004} << 32) | 0x10010003); // RAW + JPEG
        canon->setValue(0xD102, 0x58);                                           // 1/30 s
        program.plugIn(camera, PTPCanonCamera::usbVendorID, "Canon EOS 60D");
        return;
    }
    case Make::sony: {
        auto sony = test::SonyPersonality::install(*camera);
        sony->setShotFiles(shotFiles("DSC00001", ".ARW", test::SonyPersonality::formatARW,
                                     rawFirst));
        sony->setNumberedCaptures(true, names);
        test::setCurrentValue(*camera, 0x5004, 19); // RAW + JPEG
        program.plugIn(camera, PTPSonyCamera::usbVendorID, "ILCE-7M3");
        return;
    }
    }
}

std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The extensions of the files saved under each frame number, and the files whose picture is of
// another capture than their number says.
struct FramesOnDisk
{
    std::map<std::uint64_t, std::multiset<std::string>> extensions;
    std::vector<std::string> mislabelled;
};

FramesOnDisk framesOnDisk(const std::filesystem::path &folder)
{
    FramesOnDisk frames;
    test::forEachSavedFile(
        folder, [&](const std::filesystem::path &file, const std::vector<std::byte> &bytes) {
            const std::uint64_t number = test::frameNumberOf(file);
            frames.extensions[number].insert(lowercase(file.extension().string()));
            if (SimulatedCamera::captureNumberOf(bytes) != number)
                frames.mislabelled.push_back(file.filename().string());
        });
    return frames;
}

// A series of the make's body set so, through the program's own assembly; the program has ended
// when this returns.
void shootRawAndJpegSeries(Make make, Names names, bool rawFirst,
                           const std::multiset<std::string> &pair)
{
    test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
    auto camera = std::make_shared<SimulatedCamera>();
    plugInRawAndJpegBody(program, camera, make, names, rawFirst);
    ASSERT_EQ(program.cameras.size(), 1u);
    auto session = program.seriesSession(frameCount, 0);
    test::ObservedSeries series(*session);
    ASSERT_TRUE(session->begin());
    EXPECT_TRUE(program.passUntil([&] { return series.finished; }, 60))
        << "no frame waits for its watchdog";
    // The last shot's other file.
    (void)program.passUntil([] { return false; }, 2);

    ASSERT_EQ(series.frames.size(), static_cast<std::size_t>(frameCount));
    for (std::size_t frame = 0; frame < series.frames.size(); ++frame)
        EXPECT_TRUE(series.frames[frame].has_value()) << "frame " << frame + 1;
    const FramesOnDisk saved = framesOnDisk(program.home.documents());
    EXPECT_EQ(saved.mislabelled, std::vector<std::string>{});
    ASSERT_EQ(saved.extensions.size(), static_cast<std::size_t>(frameCount));
    std::uint64_t number = 1;
    for (const auto &[frame, extensions] : saved.extensions) {
        EXPECT_EQ(frame, number++);
        EXPECT_EQ(extensions, pair) << "frame " << frame;
    }
}

TEST(RawAndJpegSeries, EveryShotsPairIsSavedUnderItsFramesNumberForEveryMake)
{
    const std::map<Make, std::multiset<std::string>> pairOf{
        {Make::generic, {".jpg", ".nef"}},
        {Make::nikon, {".jpg", ".nef"}},
        {Make::canon, {".cr2", ".jpg"}},
        {Make::sony, {".arw", ".jpeg"}}};
    const std::size_t threadsBefore = workerThreadCount();
    for (const Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        for (const Names names : {Names::numbered, Names::repeated}) {
            for (const bool rawFirst : {true, false}) {
                SCOPED_TRACE(std::string(test::nameOf(make)) +
                             (names == Names::repeated ? ", every shot named alike"
                                                       : ", a name for every shot") +
                             (rawFirst ? ", raw first" : ", JPEG first"));
                shootRawAndJpegSeries(make, names, rawFirst, pairOf.at(make));
                // The next case's home sets the environment that a decoder's start reads:
                // nothing of this case's program runs on (its last preview's decoder was one).
                EXPECT_EQ(workerThreadCount(), threadsBefore)
                    << "a queue's thread outlived the program";
            }
        }
    }
}

} // namespace
} // namespace orbiscribe
