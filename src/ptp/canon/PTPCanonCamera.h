// PTPCanonCamera: a camera of the Canon family.
#pragma once

#include "ptp/PTPCamera.h"
#include "ptp/canon/PTPCanonRecords.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe {

/// A Canon EOS camera: remote and event mode, changes pulled with GetEvent, properties written
/// with SetDevicePropValueEx, pictures taken with the remote release and fetched with GetObject,
/// live view from GetViewFinderData and the lens driven step by step. Bound to its device's
/// queue, like PTPCamera: the 100 ms waits between live-view frames and lens steps are delayed
/// blocks on that queue.
class PTPCanonCamera : public PTPVendorCamera<PTPCanonRecords>
{
public:
    static constexpr std::uint16_t usbVendorID = 0x04A9;
    /// The shutter-speed code of Bulb, and the exposure mode of the same name.
    static constexpr std::int32_t bulbShutterSpeed = 0x0C;
    static constexpr std::int32_t bulbMode = 4;
    static constexpr std::int32_t manualMode = 3;

    PTPCanonCamera(std::shared_ptr<ICCameraDevice> device,
                   std::weak_ptr<PTPDelegateProtocol> delegate, PTPCameraEnvironment environment);

    // Session.
    std::uint16_t extension() const override;
    void requestCloseSession() override;
    void requestEnableTethering() override;
    void lock() override;
    void unlock() override;
    void didRemoveDevice(ICCameraDevice &device) override;
    void checkForEvent() override;
    void processConnect() override;
    bool connectStepMayBeRefused(const PTPRequest &request,
                                 std::uint16_t responseCode) const override;
    PTPConnect::Step connectStep(std::uint16_t operation) const override;
    void processRequest(const PTPRequest &request, const PTPResponse *response,
                        const std::optional<std::vector<std::byte>> &inData) override;

    // Properties.
    void setProperty(std::uint16_t code, const std::string &value) override;
    std::shared_ptr<PTPProperty> isoSpeedProperty() const override;
    std::shared_ptr<PTPProperty> shutterSpeedProperty() const override;
    std::shared_ptr<PTPProperty> cameraModeProperty() const override;
    std::shared_ptr<PTPProperty> apertureProperty() const override;
    std::shared_ptr<PTPProperty> whiteBalanceProperty() const override;
    std::shared_ptr<PTPProperty> exposureCompensationProperty() const override;
    std::shared_ptr<PTPProperty> imageFormatProperty() const override;
    std::shared_ptr<PTPProperty> mirrorLockupProperty() const override;
    /// True in the Bulb mode and whenever the shutter is at Bulb (Manual with Bulb too), none in
    /// Program AE and before the camera reported a mode, false otherwise.
    std::optional<bool> isBulb() const override;
    /// BatteryLevel when the camera describes it, else the level of its own battery report.
    std::int64_t batteryLevel() const override;

    // Capture.
    double startExposure() override;
    void stopExposure() override;
    bool waitsOutBusy(std::uint16_t operation) const override;
    bool closesBulb(const PTPRequest &request, std::span<const std::byte> data) const override;
    void startBurst() override;
    void stopBurst() override;
    void deleteObjectOnCard(std::uint32_t handle) override;

    // Preview and focus.
    void startPreview() override;
    void stopPreview() override;
    void getPreviewImage() override;
    void setZoomPreview(bool zoomPreview) override;
    void startAutofocus() override;
    void stopAutofocus() override;
    void focus(std::int32_t steps) override;

    // State, for the connection's owner and for tests.
    bool isStartingPreview() const { return startPreview_; }
    bool isTemporaryLiveView() const { return tempLiveView_; }
    bool isInPreview() const { return inPreview_; }
    bool downloadsImages() const { return doImageDownload_; }
    std::int32_t currentMode() const { return currentMode_; }
    std::int32_t currentShutterSpeed() const { return currentShutterSpeed_; }
    std::int32_t focusSteps() const { return focusSteps_; }
    /// A download announced and not yet received: the object's file name, whether it is asked
    /// for (not after the camera refused it), whether its ObjectInfo is asked for first, and the
    /// capture date read from that (empty where none was).
    struct PendingDownload
    {
        std::string name;
        bool requested = false;
        bool describing = false;
        std::string captureDate{};
    };
    /// The pending downloads by handle, in the order the camera announced them.
    const std::map<std::uint32_t, std::deque<PendingDownload>> &pendingDownloads() const
    {
        return addedFileName_;
    }
    /// The kept CustomFuncEx buffer of a group (0-9), as 32-bit words; null when none.
    const std::vector<std::uint32_t> *customFuncGroup(std::uint32_t group) const;

    /// Time the camera waits before lenses and mirrors settle with mirror lock-up.
    static constexpr double mirrorLockupDelay = 2.0;

private:
    using PropertyPointer = std::shared_ptr<PTPProperty>;

    void processDeviceInfo(const PTPResponse *response,
                           const std::optional<std::vector<std::byte>> &inData);
    void processDeviceInfoEx(const PTPResponse *response,
                             const std::optional<std::vector<std::byte>> &inData);
    /// Asks for an announced object: its ObjectInfo first where the camera answers it, then the
    /// object itself.
    void requestDownload(std::uint32_t handle, PendingDownload &download);
    void processObjectInfo(const PTPRequest &request, const PTPResponse *response,
                           const std::optional<std::vector<std::byte>> &inData);
    void processObject(const PTPRequest &request, const PTPResponse *response,
                       const std::optional<std::vector<std::byte>> &inData);
    void processViewFinderData(const PTPResponse *response,
                               const std::optional<std::vector<std::byte>> &inData);
    void processDriveLens(const PTPResponse *response);

    // The GetEvent answer: parsing, then reporting each changed property in order.
    void processEvents(std::span<const std::byte> data);
    void processPropertyValue(std::uint16_t code, std::span<const std::byte> value,
                              std::uint32_t recordSize, std::vector<PropertyPointer> &changed);
    void processCustomFunctions(std::span<const std::byte> value,
                                std::vector<PropertyPointer> &changed);
    void processObjectAdded(std::uint32_t type, std::uint32_t handle, const std::string &name);
    void reportProperty(PTPProperty &property);
    void reportImageFormat(const PTPProperty &property);
    void reportGeneric(const PTPProperty &property);
    void reportAuto(const PTPProperty &property, const std::string &text);
    void applyViewfinderOutput(std::int32_t output);

    PropertyPointer storedProperty(std::uint16_t code) const;
    bool setCustomFunction(std::uint16_t code, const std::string &value);
    void sendPropertyValue(std::uint16_t code, const std::vector<std::byte> &value);
    /// Sends a set of `value` (its words in `data`) that the camera's answer and read-back judge.
    void askPropertyValue(std::uint16_t code, const std::string &value,
                          const std::vector<std::byte> &data);
    /// The answer to SetDevicePropValueEx: busy is sent again later, a refusal logged; the
    /// camera's own value is asked for either way.
    void setValueAnswered(const PTPRequest &request, const PTPResponse *response);
    /// Asks the camera for a property's value (it comes in the next GetEvent answer).
    void readValue(std::uint16_t code);
    /// The answer to RequestDevicePropValue once connected: busy is asked again later.
    void valueRequestAnswered(const PTPRequest &request, const PTPResponse *response);
    /// Runs a block on the device queue after the 100 ms a Canon body needs between steps.
    void afterStepDelay(std::function<void(PTPCanonCamera &)> block);
    void driveLensStep(std::int32_t direction);

    bool startPreview_ = false;
    bool tempLiveView_ = false;
    bool inPreview_ = false;
    bool doImageDownload_ = false;
    std::map<std::uint32_t, std::deque<PendingDownload>> addedFileName_;
    // The objects fetched in the capture downloadedCapture_, by handle and name, so that the
    // camera announcing one of them again does not fetch it twice.
    std::set<std::pair<std::uint32_t, std::string>> downloaded_;
    std::uint64_t downloadedCapture_ = 0;
    std::int32_t currentMode_ = 0;
    std::int32_t currentShutterSpeed_ = 0;
    std::int32_t focusSteps_ = 0;
    std::array<std::optional<std::vector<std::uint32_t>>, 10> customFuncGroup_;
    /// The last value sent in a set of each property, as written in its data phase.
    std::map<std::uint16_t, std::vector<std::byte>> valuesSent_;
};

} // namespace orbiscribe
