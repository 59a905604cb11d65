// PTPSonyCamera: a camera of the Sony family, controlled through its SDIO extension.
#pragma once

#include "ptp/PTPCamera.h"
#include "ptp/sony/PTPSonyRecords.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// A Sony camera: the SDIOConnect handshake, all properties in one dataset, values set outright
/// or moved a step at a time, and the shutter as half and full presses. Bound to its device's
/// queue, like PTPCamera; every wait (live-view warm-up, stepping, focus) is a delayed block on
/// that queue, so completions keep arriving meanwhile.
class PTPSonyCamera : public PTPVendorCamera<PTPSonyRecords>
{
public:
    static constexpr std::uint16_t usbVendorID = 0x054C;

    /// The GetObject handle of the live-view frame.
    static constexpr std::uint32_t liveViewHandle = 0xFFFFC002;
    /// Consecutive refusals of a live-view frame before live view gives up.
    static constexpr std::int32_t liveViewRetries = 100;
    static constexpr std::chrono::milliseconds liveViewRetryDelay{100};
    /// Stepping: the wait between reads of the property data, and the reads per step.
    static constexpr std::chrono::milliseconds iteratePollDelay{100};
    static constexpr int iteratePolls = 10;
    /// How long an autofocus capture waits for the camera's focus status.
    static constexpr std::chrono::seconds focusTimeout{15};

    PTPSonyCamera(std::shared_ptr<ICCameraDevice> device,
                  std::weak_ptr<PTPDelegateProtocol> delegate, PTPCameraEnvironment environment);

    // Session.
    std::string name() const override;
    std::uint16_t extension() const override;
    void requestEnableTethering() override;
    void lock() override;
    void unlock() override;
    void checkForEvent() override;
    void processEvent(const PTPEvent &event) override;
    void processConnect() override;
    bool connectStepMayBeRefused(const PTPRequest &request,
                                 std::uint16_t responseCode) const override;
    PTPConnect::Step connectStep(std::uint16_t operation) const override;
    void processRequest(const PTPRequest &request, const PTPResponse *response,
                        const std::optional<std::vector<std::byte>> &inData) override;

    // Properties.
    void processPropertyDescription(const std::shared_ptr<PTPProperty> &property) override;
    /// Chooses the operation: "-" and "+" step the stepped values, the buttons are pressed,
    /// everything else is set outright.
    void setProperty(std::uint16_t code, const std::string &value) override;
    /// Sends one SDIO control operation for a described property.
    void setProperty(std::uint16_t code, std::uint16_t operation, const std::string &value);
    /// Steps a property towards a target along its ordered values (a -1 ends the list), one
    /// step at a time, checking the camera's answer after each.
    void iterate(std::uint16_t code, std::int64_t target, std::vector<std::int64_t> map);
    std::shared_ptr<PTPProperty> isoSpeedProperty() const override;
    std::shared_ptr<PTPProperty> shutterSpeedProperty() const override;
    std::shared_ptr<PTPProperty> cameraModeProperty() const override;
    std::shared_ptr<PTPProperty> whiteBalanceProperty() const override;
    /// True when the Sony shutter speed is 0 (bulb).
    std::optional<bool> isBulb() const override;
    std::int64_t batteryLevel() const override;

    // Capture.
    double startExposure() override;
    void stopExposure() override;
    bool waitsOutBusy(std::uint16_t operation) const override;
    bool closesBulb(const PTPRequest &request, std::span<const std::byte> data) const override;

    // Preview and focus.
    void startPreview() override;
    void stopPreview() override;
    void getPreviewImage() override;
    void startAutofocus() override;
    void stopAutofocus() override;
    void focus(std::int32_t steps) override;

    /// The label of a Sony shutter value (numerator in the high, denominator in the low half).
    static std::string shutterLabel(std::uint32_t value);

    // Fields.
    std::uint32_t format() const { return format_; }
    std::uint16_t mode() const { return mode_; }
    bool waitForCapture() const { return waitForCapture_; }
    std::uint32_t shutterSpeed() const { return shutterSpeed_; }
    std::uint32_t focusMode() const { return focusMode_; }
    bool liveView() const { return liveView_; }
    std::int32_t retryCount() const { return retryCount_; }
    std::uint16_t iteratedProperty() const { return iteratedProperty_; }
    /// The extension version the extended device info reported (0 before it).
    std::uint16_t extensionVersion() const { return extensionVersion_; }

private:
    struct Iteration
    {
        std::uint16_t code = 0;
        std::vector<std::int64_t> map;
        std::int64_t current = 0;
        std::int64_t target = 0;
        int polls = 0;
        std::uint64_t generation = 0;
    };

    void receiveDeviceInfo(const PTPResponse *response,
                           const std::optional<std::vector<std::byte>> &inData);
    void receiveExtendedDeviceInfo(const std::optional<std::vector<std::byte>> &inData);
    void receiveAllDevicePropData(const std::optional<std::vector<std::byte>> &inData);
    void receiveObjectInfo(const PTPRequest &request, bool ok,
                           const std::optional<std::vector<std::byte>> &inData);
    void receiveObject(const PTPRequest &request, const PTPResponse *response,
                       const std::optional<std::vector<std::byte>> &inData);
    void receiveLiveViewFrame(const PTPResponse *response,
                              const std::optional<std::vector<std::byte>> &inData);
    /// The stored description of a property, or null.
    std::shared_ptr<PTPProperty> storedProperty(std::uint16_t code) const;
    void reportStepped(const PTPProperty &property, std::vector<std::string> labels);
    void reportFixed(const PTPProperty &property, std::vector<std::string> values,
                     std::vector<std::string> labels);
    void focusStep(const PTPProperty &property);
    void pressShutter();
    void focusTimedOut(std::uint64_t generation);
    void stepIteration();
    void pollIteration();
    void checkIteration(std::uint64_t generation);
    void finishIteration();
    std::string objectFilename() const;
    /// Asks for the next file under the shot handle: at once, or once every file handed over
    /// before it is kept (the body keeps nothing of a file it has handed over).
    void fetchNextFile(std::uint32_t handle);
    /// The program has kept a file the body handed over.
    void fileKept();

    // The description of the file asked for: its format, the camera's name for it and its
    // capture date (empty where none was read).
    std::uint32_t format_ = 0;
    std::string objectName_;
    std::string captureDate_;
    std::uint16_t mode_ = 0;
    bool waitForCapture_ = false;
    std::uint32_t shutterSpeed_ = 0;
    std::uint32_t focusMode_ = 0;
    bool liveView_ = false;
    std::int32_t retryCount_ = 0;
    std::uint16_t iteratedProperty_ = 0;
    std::uint16_t extensionVersion_ = 0;
    std::uint64_t liveViewGeneration_ = 0;
    std::uint64_t focusGeneration_ = 0;
    std::optional<Iteration> iteration_;
    std::uint64_t iterationGeneration_ = 0;
    /// Files handed over that the program has not kept yet, and the handle whose next file
    /// waits for them.
    int filesNotKept_ = 0;
    std::optional<std::uint32_t> fetchWaiting_;
};

} // namespace orbiscribe
