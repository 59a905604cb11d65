// A night on the simulated USB bus, for the late-picture tests: one body of a given make whose
// pictures the test sends itself, so that it can hold any of them back.
#pragma once

#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "fixtures/simcamera/CanonPersonality.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"
#include "shooting/CameraBehavior.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe::test {

/// A night on the simulated USB bus with one body whose pictures the test sends itself: each
/// capture's once its exposure is over, unless it is held back, to be sent later or never. Time
/// moves a quarter of a second a step, as SimulatedUsbProgram::passUntil moves it.
class SimulatedNight
{
public:
    using Make = SimulatedMake;
    using Names = SimulatedCamera::CaptureNames;
    /// Each capture's exposure (the body's exposure time) and the interval between frame starts.
    static constexpr double exposureSeconds = 5;
    static constexpr double secondsPerFrame = 10;
    /// The one handle a body that keeps only its latest picture stores it under (generic and
    /// Nikon bodies).
    static constexpr std::uint32_t latestOnlyHandle = 0x0001F001;

    struct Body
    {
        const char *name;
        Make make;
        /// Keeps only its latest picture, under one handle, as a body without a card does.
        bool latestOnly = false;
        /// How the body names its pictures: apart, or all alike.
        Names names = Names::numbered;
    };
    /// When a held-back capture's picture is sent: `at` seconds after the camera accepted
    /// capture `during`; never where `during` is 0.
    struct Release
    {
        std::uint64_t during = 0;
        double at = 0;
    };

    /// `dated`: the body dates its files by its clock; `named`: its capture events carry the
    /// capture's TransactionID (the generic body only: the Nikon body's events come through its
    /// own poll, the Canon body's through its GetEvent records and the Sony body's on a handle
    /// of its own, none of which names a transaction). Each make's body is set to 5 s exposures
    /// through its own shutter property.
    SimulatedNight(const Body &body, bool dated, bool named)
        : program(SimulatedUsbProgram::SeriesTime::fake)
    {
        camera = std::make_shared<SimulatedCamera>();
        if (dated)
            camera->setCaptureClock(program.clock.dateOracle());
        const auto exposure = static_cast<std::int64_t>(exposureSeconds * 10000);
        switch (body.make) {
        case Make::generic:
            setCurrentValue(*camera, 0x500D, exposure);
            camera->setCaptureFiles({{"DCIM/100SIM/DSC_0001.JPG", 0x3801,
                                      SimulatedCamera::sampleJpeg(), std::nullopt}});
            camera->setNumberedCaptures(true, body.names);
            camera->setHoldCaptures(true);
            camera->setEventTransactionIDs(named);
            if (body.latestOnly)
                camera->setCaptureHandle(latestOnlyHandle);
            accepted_ = [this] { return camera->acceptedCaptures(); };
            release_ = [this](std::uint64_t capture) {
                return camera->releaseHeldCapture(capture);
            };
            pressShutter_ = [this](std::uint64_t tag) { camera->takePictureOnCamera(tag); };
            program.plugIn(camera);
            return;
        case Make::nikon: {
            setCurrentValue(*camera, 0x500D, exposure);
            if (body.latestOnly)
                camera->setCaptureHandle(latestOnlyHandle);
            auto nikon = NikonPersonality::install(*camera);
            nikon->setNumberedCaptures(true, body.names);
            nikon->setHoldCaptures(true);
            accepted_ = [this] { return camera->acceptedCaptures(); };
            release_ = [this, nikon](std::uint64_t capture) {
                return nikon->releaseHeldCapture(*camera, static_cast<unsigned>(capture));
            };
            pressShutter_ = [this, nikon](std::uint64_t tag) {
                nikon->takePictureOnCamera(*camera, tag);
            };
            program.plugIn(camera, PTPNikonCamera::usbVendorID, "D850");
            return;
        }
        case Make::canon: {
            CanonPersonality::Options options;
            if (body.latestOnly)
                options.captureHandle = 0x90000001;
            auto canon = CanonPersonality::install(*camera, options);
            canon->setNumberedCaptures(true, body.names);
            canon->setHoldCaptures(true);
            canon->setValue(0xD102, 0x25); // 5 s
            accepted_ = [canon] { return static_cast<std::uint64_t>(canon->picturesTaken()); };
            release_ = [canon](std::uint64_t capture) {
                return canon->releaseHeldCapture(capture);
            };
            pressShutter_ = [this, canon](std::uint64_t tag) {
                canon->takePictureOnCamera(*camera, tag);
            };
            program.plugIn(camera, PTPCanonCamera::usbVendorID, "Canon EOS 60D");
            return;
        }
        case Make::sony: {
            auto sony = SonyPersonality::install(*camera);
            sony->setNumberedCaptures(true, body.names);
            sony->setHoldCaptures(true);
            setCurrentValue(*camera, 0xD20D, 0x0032000A); // 50/10 s
            accepted_ = [sony] { return static_cast<std::uint64_t>(sony->shotsTaken()); };
            release_ = [sony](std::uint64_t capture) { return sony->releaseHeldCapture(capture); };
            pressShutter_ = [sony](std::uint64_t tag) { sony->takePictureOnCamera(tag); };
            program.plugIn(camera, PTPSonyCamera::usbVendorID, "ILCE-7M3");
            return;
        }
        }
    }

    void holdBack(std::uint64_t capture, Release release) { held_[capture] = release; }
    /// Sends a held-back capture's picture now.
    void send(std::uint64_t capture)
    {
        if (release_(capture))
            released_[capture] = now_;
    }
    bool wasSent(std::uint64_t capture) const { return released_.contains(capture); }

    /// Runs a series of `count` frames 10 s apart, saved in `folder`, to its end.
    [[nodiscard]] bool series(int count, const std::filesystem::path &folder)
    {
        std::filesystem::create_directories(folder);
        auto session = program.seriesSession(count, secondsPerFrame);
        session->behavior().setCollectionDirectoryUrl(folder);
        ObservedSeries observed(*session);
        const bool ended =
            session->begin() && passUntil([&] { return observed.finished; }, 120 + 70.0 * count);
        frames = observed.frames;
        return ended;
    }
    /// The shooting screen's collection folder, as the photographer sets it (none: cleared).
    void setCollection(std::optional<std::filesystem::path> folder)
    {
        program.sessions->session(std::make_shared<AnyCamera>(program.cameras.at(0)))
            ->behavior()
            .setCollectionDirectoryUrl(std::move(folder));
    }
    [[nodiscard]] bool passUntil(const std::function<bool()> &done, double seconds)
    {
        return program.passUntil(done, seconds, [this] { step(); });
    }
    void pass(double seconds)
    {
        (void)passUntil([] { return false; }, seconds);
    }
    /// The photographer takes a picture with the camera's own button.
    void pressShutter(std::uint64_t tag) { pressShutter_(tag); }
    /// The files saved anywhere in the Documents folder: by frame number, the capture each
    /// picture is of, and where it is.
    std::multimap<std::uint64_t, std::pair<std::uint64_t, std::filesystem::path>> saved() const
    {
        std::multimap<std::uint64_t, std::pair<std::uint64_t, std::filesystem::path>> files;
        forEachSavedFile(program.home.documents(), [&](const std::filesystem::path &file,
                                                       const std::vector<std::byte> &bytes) {
            files.insert({frameNumberOf(file),
                          {SimulatedCamera::captureNumberOf(bytes), file.parent_path()}});
        });
        return files;
    }
    /// The frame number the picture of `capture` was saved under, where it was saved once.
    std::optional<std::uint64_t> numberOf(std::uint64_t capture) const
    {
        std::optional<std::uint64_t> number;
        int times = 0;
        for (const auto &[frame, file] : saved())
            if (file.first == capture) {
                number = frame;
                ++times;
            }
        return times == 1 ? number : std::nullopt;
    }
    bool logSays(const std::string &text) const { return program.logSays(text); }

    SimulatedUsbProgram program;
    std::shared_ptr<SimulatedCamera> camera;
    /// The frames the last series reported.
    std::vector<SeriesFrameResult> frames;

private:
    void step()
    {
        for (std::uint64_t capture = acceptedAt_.size() + 1; capture <= accepted_(); ++capture)
            acceptedAt_[capture] = now_;
        for (const auto &[capture, at] : acceptedAt_) {
            if (released_.contains(capture))
                continue;
            const auto held = held_.find(capture);
            const bool due =
                held == held_.end()
                    ? now_ - at >= exposureSeconds
                    : held->second.during != 0 && acceptedAt_.contains(held->second.during) &&
                          now_ - acceptedAt_.at(held->second.during) >= held->second.at;
            if (due && release_(capture))
                released_[capture] = now_;
        }
        now_ += 0.25;
    }

    /// The make's body: how many captures it accepted, the release of a held capture's picture,
    /// and its own shutter button.
    std::function<std::uint64_t()> accepted_;
    std::function<bool(std::uint64_t)> release_;
    std::function<void(std::uint64_t)> pressShutter_;
    double now_ = 0;
    std::map<std::uint64_t, Release> held_;
    std::map<std::uint64_t, double> acceptedAt_, released_;
};

} // namespace orbiscribe::test
