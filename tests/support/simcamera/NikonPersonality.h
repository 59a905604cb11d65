// The simulated camera as a Nikon body: vendor property codes, CheckEvent, busy answers, capture
// into the card, bulb, live view frames and manual focus steps.
#pragma once

#include "support/simcamera/SimulatedCamera.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe::test {

class NikonPersonality final : public SimulatedPersonality
{
public:
    /// Where a live-view answer puts its JPEG: after a header of 64, 128 or 384 bytes; the
    /// shifted 384 layout starts with 0x78010000 and has its fields 8 bytes further on.
    enum class LiveViewLayout {
        header64,
        header128,
        header384,
        header384Shifted,
    };

    /// Makes `camera` a Nikon body of that model (its DeviceInfo, vendor operations and
    /// properties) and installs a personality on it, which is returned.
    static std::shared_ptr<NikonPersonality> install(SimulatedCamera &camera,
                                                     std::string model = "D850");
    /// A property with a range that the camera names through GetVendorPropCodes only.
    static SimulatedProperty vendorProperty(std::uint16_t code, std::uint16_t dataType,
                                            std::int64_t current, std::int64_t min,
                                            std::int64_t max, bool settable = true);
    /// The Nikon properties the camera names through GetVendorPropCodes.
    static std::vector<SimulatedProperty> vendorProperties();
    /// A GetLiveViewImg answer with that layout, frame size, centre and JPEG.
    static std::vector<std::byte> liveViewData(LiveViewLayout layout, std::uint16_t width,
                                               std::uint16_t height, std::uint16_t centreX,
                                               std::uint16_t centreY,
                                               const std::vector<std::byte> &jpeg);

    // Behaviour.
    /// Events also go out on the interrupt pipe (as some bodies do), not only through CheckEvent.
    void setInterruptEvents(bool interruptEvents);
    /// The next `times` requests of the operation are answered DeviceBusy.
    void answerBusy(std::uint16_t operation, int times);
    void setLiveViewLayout(LiveViewLayout layout, std::uint16_t width, std::uint16_t height,
                           std::uint16_t centreX, std::uint16_t centreY);
    /// Answers GetLiveViewImg with these bytes instead of a frame (to send malformed ones).
    void setLiveViewData(std::optional<std::vector<std::byte>> data);
    /// What one capture stores on the card.
    void setCaptureFiles(std::vector<SimulatedObject> files);

    // Observation.
    /// Parameters of every MfDrive received: direction, then steps.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> focusDrives() const;
    /// The parameters of the last request of an operation (empty when none came).
    std::vector<std::uint32_t> lastParameters(std::uint16_t operation) const;
    bool isBulbOpen() const;
    bool isLiveViewOn() const;
    /// Events waiting for the next CheckEvent.
    std::size_t pendingEvents() const;

    std::optional<SimulatedReply> handle(SimulatedCamera &camera,
                                         const SimulatedCommand &command) override;
    bool raiseEvent(std::uint16_t code, const std::vector<std::uint32_t> &parameters) override;

private:
    SimulatedReply checkEvent();
    SimulatedReply capture(SimulatedCamera &camera, const SimulatedCommand &command);
    void storeCapture(SimulatedCamera &camera, std::uint32_t transactionID);
    SimulatedReply liveViewImage(SimulatedCamera &camera);

    mutable std::recursive_mutex mutex_;
    bool interruptEvents_ = true;
    std::deque<std::pair<std::uint16_t, std::uint32_t>> events_;
    std::map<std::uint16_t, int> busy_;
    LiveViewLayout layout_ = LiveViewLayout::header128;
    std::uint16_t frameWidth_ = 640;
    std::uint16_t frameHeight_ = 424;
    std::uint16_t centreX_ = 320;
    std::uint16_t centreY_ = 212;
    std::optional<std::vector<std::byte>> liveViewData_;
    std::vector<SimulatedObject> captureFiles_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> focusDrives_;
    std::map<std::uint16_t, std::vector<std::uint32_t>> lastParameters_;
    bool bulbOpen_ = false;
    std::uint32_t bulbTransaction_ = 0;
    bool liveViewOn_ = false;
    unsigned captures_ = 0;
};

} // namespace orbiscribe::test
