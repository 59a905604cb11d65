// A Sony body for the simulated camera: the SDIO handshake, the bulk property data, the control
// operations with their half and full presses, its object and property events, and live view.
#pragma once

#include "support/simcamera/SimulatedCamera.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe::test {

class SonyPersonality final : public SimulatedPersonality
{
public:
    /// The handle under which a shot's files are offered, one after the other.
    static constexpr std::uint32_t shotHandle = 0xFFFFC001;
    static constexpr std::uint32_t liveViewHandle = 0xFFFFC002;
    static constexpr std::uint16_t formatARW = 0xB101;
    static constexpr std::uint16_t formatJPEG = 0x3801;

    /// Turns the camera into a Sony body (identity, the Sony properties in place of the generic
    /// ones) and installs the personality. A shot gives one ARW file; manual exposure, autofocus.
    static std::shared_ptr<SonyPersonality> install(SimulatedCamera &camera);
    static std::vector<SimulatedProperty> sonyProperties();
    /// A small ARW stand-in (a TIFF header and some bytes).
    static std::vector<std::byte> sampleRaw();
    /// The sample JPEG as live view sends it: SOI directly followed by the quantization table.
    static std::vector<std::byte> liveViewJpeg();

    explicit SonyPersonality(SimulatedCamera &camera);

    // Configuration.
    /// The version the extended device info answers; from 300 every enumeration has two lists.
    void setExtensionVersion(std::uint16_t version);
    /// Replaces the extended device info's whole answer.
    void setExtendedInfo(std::optional<std::vector<std::byte>> data);
    /// The focus status a half-press leads to (2 focused, 3 failed), none for a body that never
    /// reports one.
    void setFocusResult(std::optional<std::int64_t> status);
    /// The files each shot offers, in order.
    void setShotFiles(std::vector<SimulatedObject> files);
    /// Live-view requests refused with AccessDenied before the first frame.
    void setLiveViewWarmUp(int refusals);
    /// Live-view frames lose their end marker.
    void setLiveViewFramesCut(bool cut);
    /// Steps (SetControlDeviceB with -1 or 1) are accepted but change nothing.
    void setIgnoreSteps(bool ignore);
    /// Changes a value on the camera's dial: PropertyChanged follows.
    void turnDial(std::uint16_t code, std::int64_t value);

    // Observation.
    /// Every command the personality saw, in order.
    std::vector<SimulatedCommand> commands() const;
    /// The commands with a code, in order.
    std::vector<SimulatedCommand> commands(std::uint16_t code) const;
    std::size_t shotsTaken() const;
    bool shutterHeld() const;
    std::size_t liveViewFramesSent() const;

    /// The value of a host data phase for a property of the given data type.
    static std::int64_t decodeValue(std::uint16_t dataType, const std::vector<std::byte> &data);
    /// The signed data type of the same width (SetControlDeviceB values are signed).
    static std::uint16_t signedType(std::uint16_t dataType);

    std::optional<SimulatedReply> handle(SimulatedCamera &camera,
                                         const SimulatedCommand &command) override;

private:
    std::vector<std::byte> extendedInfo(const SimulatedCamera &camera) const;
    std::vector<std::byte> allDevicePropData(const SimulatedCamera &camera) const;
    SimulatedReply controlA(SimulatedCamera &camera, const SimulatedCommand &command);
    SimulatedReply controlB(SimulatedCamera &camera, const SimulatedCommand &command);
    SimulatedReply liveViewFrame();
    void setCurrent(SimulatedCamera &camera, std::uint16_t code, std::int64_t value);

    SimulatedCamera &camera_;
    mutable std::mutex mutex_;
    std::vector<std::uint16_t> codes_;
    std::uint16_t extensionVersion_ = 200;
    std::optional<std::vector<std::byte>> extendedInfo_;
    std::optional<std::int64_t> focusResult_ = 2;
    std::vector<SimulatedObject> shotFiles_;
    std::vector<SimulatedObject> pending_;
    int liveViewWarmUp_ = 3;
    bool liveViewCut_ = false;
    bool ignoreSteps_ = false;
    bool shutterHeld_ = false;
    std::size_t shots_ = 0;
    std::size_t liveViewFrames_ = 0;
    std::vector<SimulatedCommand> commands_;
};

} // namespace orbiscribe::test
