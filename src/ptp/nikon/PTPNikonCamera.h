// PTPNikonCamera: a camera of the Nikon family.
#pragma once

#include "ptp/PTPCamera.h"
#include "ptp/nikon/PTPNikonRecords.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// A Nikon camera: learns the vendor property codes, polls its events with CheckEvent, captures
/// with InitiateCaptureRecInMedia, and runs live view and manual focus steps. Bound to its
/// device's queue, like PTPCamera; waits for a busy camera are timers on that queue.
class PTPNikonCamera : public PTPVendorCamera<PTPNikonRecords>
{
public:
    static constexpr std::uint16_t usbVendorID = 0x04B0;
    /// A busy camera is asked again this often, this far apart (5 s in all), before the wait is
    /// given up and reported.
    static constexpr int busyRetryLimit = 50;
    static constexpr std::chrono::milliseconds busyRetryInterval{100};
    /// Live-view frames are fetched this often while live view runs.
    static constexpr double previewInterval = 0.07;
    /// The lens settles this long after a focus step before live view ends again.
    static constexpr double focusSettleDelay = 0.5;
    /// The most values a flash compensation list gets, whatever range the camera gives.
    static constexpr std::size_t flashCompensationMaxValues = 256;

    /// The base initialiser, then the sensor size of a known model.
    PTPNikonCamera(std::shared_ptr<ICCameraDevice> device,
                   std::weak_ptr<PTPDelegateProtocol> delegate, PTPCameraEnvironment environment);
    ~PTPNikonCamera() override;

    // Session.
    std::string name() const override;
    std::uint16_t extension() const override;
    void lock() override;
    void unlock() override;
    void didRemoveDevice(ICCameraDevice &device) override;
    void checkForEvent() override;
    void processEvent(const PTPEvent &event) override;
    void processForwardedEvent(const PTPEvent &event) override;
    void processConnect() override;
    bool connectStepMayBeRefused(const PTPRequest &request,
                                 std::uint16_t responseCode) const override;
    PTPConnect::Step connectStep(std::uint16_t operation) const override;
    void processRequest(const PTPRequest &request, const PTPResponse *response,
                        const std::optional<std::vector<std::byte>> &inData) override;
    void didSendPTPCommand(std::span<const std::byte> command,
                           const std::optional<std::vector<std::byte>> &inData,
                           const std::optional<std::vector<std::byte>> &response,
                           const std::optional<ICError> &error,
                           const std::shared_ptr<PTPRequest> &contextInfo) override;

    // Properties.
    void processPropertyDescription(const std::shared_ptr<PTPProperty> &property) override;
    std::shared_ptr<PTPProperty> isoSpeedProperty() const override;
    std::int64_t batteryLevel() const override;

    // Capture.
    /// Starts a capture; the seconds before it starts (2 with mirror lock-up).
    double startExposure() override;
    void stopExposure() override;
    bool waitsOutBusy(std::uint16_t operation) const override;
    bool startsCapture(std::uint16_t operation) const override;
    bool closesBulb(const PTPRequest &request, std::span<const std::byte> data) const override;

    // Preview and focus.
    void startPreview() override;
    void stopPreview() override;
    void getPreviewImage() override;
    void setZoomPreview(bool zoomPreview) override;
    void focus(std::int32_t steps) override;

    // State, for the screens and tests.
    bool isPreviewing() const { return ptpPreviewTimer_ != nullptr; }
    bool tempLiveView() const { return tempLiveView_; }
    std::int32_t focusSteps() const { return focusSteps_; }
    std::int32_t focusMode() const { return focusMode_; }
    const std::optional<std::string> &delayModeOn() const { return delayModeOn_; }
    const std::optional<std::string> &delayModeOff() const { return delayModeOff_; }

private:
    enum class EventRoute {
        interruptPipe,
        checkEvent,
    };
    struct RecentEvent
    {
        std::uint16_t code = 0;
        std::uint32_t parameter = 0;
        EventRoute route = EventRoute::checkEvent;
        int age = 0;
    };

    void connect(const PTPResponse *response, const std::optional<std::vector<std::byte>> &inData);
    void requestPropertyDescriptions();
    void receiveVendorPropCodes(bool ok, const std::optional<std::vector<std::byte>> &inData);
    void receiveEvents(const std::optional<std::vector<std::byte>> &inData);
    void admitEvent(const PTPEvent &event, EventRoute route);
    void receiveProhibitCondition(const PTPResponse *response,
                                  const std::optional<std::vector<std::byte>> &inData);
    void receiveLiveViewImage(const PTPRequest &request, const PTPResponse *response,
                              const std::optional<std::vector<std::byte>> &inData);
    void receiveCapture(const PTPResponse *response);
    void receiveFocusDrive(const PTPResponse *response);
    void finishFocusDrive();
    void startLiveViewFor(bool temporary);
    void endLiveViewAndRestore();
    void reactToLiveViewStatus(const PTPProperty &property);
    void driveLens(std::int32_t steps);
    void stopPreviewTimer();
    void reportLiveViewFailed(const std::string &message);
    void reportFlashCompensation(const PTPProperty &property);
    void reportFocusModeChoices(const PTPProperty &property);
    std::shared_ptr<PTPProperty> storedProperty(std::uint16_t code) const;
    /// Sends a request and returns it, so its completion can be recognised.
    std::shared_ptr<PTPRequest> send(std::uint16_t code, std::vector<std::uint32_t> parameters);
    /// Sends the request again after busyRetryInterval; false once busyRetryLimit tries are used.
    /// Unbounded (DeviceReady): for as long as the camera answers busy.
    bool retryWhileBusy(const PTPRequest &request, bool bounded = true);

    std::shared_ptr<AppleTimer> ptpPreviewTimer_;
    bool tempLiveView_ = false;
    std::int32_t focusSteps_ = 0;
    std::int32_t focusMode_ = 0;
    std::optional<std::string> delayModeOn_;
    std::optional<std::string> delayModeOff_;

    // The last request of the running event poll (CheckEvent or a sweep of descriptions):
    // a tick that finds one still outstanding is skipped.
    std::shared_ptr<PTPRequest> pollInFlight_;
    // A frame request still outstanding: timer ticks do not add more behind it.
    std::shared_ptr<PTPRequest> frameInFlight_;
    // Tries so far of each request that repeats one the camera answered busy.
    std::map<const PTPRequest *, int> busyTries_;
    int completionTries_ = 0;
    // Events seen lately on one route, so that the same event on the other is not handled twice.
    std::vector<RecentEvent> recentEvents_;
};

} // namespace orbiscribe
