// One USB camera: its PTP session, pass-through commands, events and file downloads.
#pragma once

#include "platform/imagecapture/ICCameraItem.h"
#include "platform/imagecapture/PTPUsbTransport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe {

class DispatchQueue;
class ICCameraDevice;
class UsbDevice;

/// A time the camera answered DeviceBusy to an operation that is sent again until it is ready.
struct ICBusySpell
{
    std::uint16_t operation = 0;
    /// How long the operation has been waited for so far (the pauses between its sends).
    std::chrono::milliseconds waited{0};
    /// The camera answered otherwise, or the wait ran out (`gaveUp`).
    bool over = false;
    bool gaveUp = false;
};

/// Receives what a camera device reports. Every call arrives on the device's queue, one at a time.
class ICCameraDeviceDelegate
{
public:
    virtual ~ICCameraDeviceDelegate() = default;

    virtual void didOpenSessionWithError(ICCameraDevice &device,
                                         const std::optional<ICError> &error) = 0;
    virtual void deviceDidBecomeReady(ICCameraDevice &device) = 0;
    virtual void didCloseSessionWithError(ICCameraDevice &device,
                                          const std::optional<ICError> &error) = 0;
    virtual void didEncounterError(ICCameraDevice &device, const ICError &error) = 0;
    virtual void didRemoveDevice(ICCameraDevice &device) = 0;
    /// An event container, when no event handler is installed.
    virtual void didReceivePTPEvent(ICCameraDevice &device, std::span<const std::byte> event) = 0;
    /// A new object on the camera (after ObjectAdded and its ObjectInfo).
    virtual void didAddItem(ICCameraDevice &device, std::shared_ptr<ICCameraItem> item) = 0;
    virtual void didChangeCapability(ICCameraDevice &device) = 0;
    /// An operation the device waits out was answered DeviceBusy (`spell.over` false), and
    /// later the camera answered it otherwise or the wait ran out (`spell.over` true).
    virtual void didWaitForBusyDevice(ICCameraDevice &device, const ICBusySpell &spell)
    {
        (void)device;
        (void)spell;
    }
};

struct ICCameraDeviceOptions
{
    PTPTransportTimeouts timeouts;
    /// How often the device loop looks at the interrupt pipe while a session is open (it also
    /// looks after every transaction).
    std::chrono::milliseconds eventPollInterval{100};
    /// How long one look at the interrupt pipe may wait.
    std::chrono::milliseconds eventReadTimeout{1};
    /// Session ID sent with OpenSession.
    std::uint32_t sessionID = 1;
    /// The pause before an operation answered DeviceBusy is sent again; each further pause is
    /// twice the one before, up to longestBusyPause.
    std::chrono::milliseconds firstBusyPause{100};
    std::chrono::milliseconds longestBusyPause{1000};
    /// How long in all the operations that connect the camera (OpenSession, then each read of
    /// the connect: the battery level, the device information and what its owner reads after
    /// it) are sent again while the camera answers DeviceBusy: one wait shared by every step of
    /// a connect, so that a camera just switched on, or still writing its card, is waited for
    /// this long in all before it counts as not ready, however its busy spells fall.
    std::chrono::milliseconds connectBusyWaitLimit{30000};
};

/// Whether an operation answered DeviceBusy is sent again until the camera is ready.
enum class ICBusyWait {
    answer,  ///< the busy answer is the completion's
    waitOut, ///< sent again after growing pauses, within the device's busy wait limit
    /// Likewise, within the connect wait limit (the camera is being connected).
    waitOutWhileConnecting,
};

/// Where a command takes its turn on the device loop.
enum class ICCommandTurn {
    inOrder, ///< after every request made before it
    /// before the requests still waiting for their turn, and past an operation the device waits
    /// out for a busy camera (a bulb's end must not wait behind reads, downloads or deletes);
    /// after the requests made before it that went first too
    first,
};

/// How far an operation answered busy has been waited for (the device's own bookkeeping).
struct ICBusyWaitProgress
{
    ICBusyWait mode = ICBusyWait::answer;
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds nextPause{0};
    ICCommandTurn turn = ICCommandTurn::inOrder;
    /// Asked again before each send after a busy answer (requestSendPTPCommandIf's condition).
    std::function<bool()> stillWanted = nullptr;
};

/// The work one turn of the device loop holds back while it waits out a busy camera: the
/// operation sent again after the pause, and the work requested meanwhile, in order. Device
/// loop only.
class ICBusyHold
{
public:
    /// True while an operation waits for its pause to pass.
    bool isHolding() const { return static_cast<bool>(retry_); }
    bool hasHeldWork() const { return !held_.empty(); }
    void hold(std::function<void()> work) { held_.push_back(std::move(work)); }
    /// Holds from now until the retry is taken; returns the generation its timer carries.
    std::uint64_t holdFor(std::function<void()> retry)
    {
        retry_ = std::move(retry);
        return ++generation_;
    }
    bool isCurrent(std::uint64_t generation) const { return generation_ == generation; }
    /// Ends the hold and hands over the retry (none when nothing waits); a timer still due for
    /// it then does nothing.
    std::function<void()> takeRetry()
    {
        ++generation_;
        return std::exchange(retry_, nullptr);
    }
    std::function<void()> takeHeldWork()
    {
        auto work = std::move(held_.front());
        held_.pop_front();
        return work;
    }

private:
    std::function<void()> retry_;
    std::uint64_t generation_ = 0;
    std::deque<std::function<void()>> held_;
};

/// A still-image device driven through its own serial queue (the device loop): the transfers,
/// the delegate calls, the event handler and the completions all run there, one at a time and in
/// the order the requests were made. Requests may be made from any thread.
class ICCameraDevice : public std::enable_shared_from_this<ICCameraDevice>
{
public:
    /// Data phase from the camera (or none), response container (or none), error (or none).
    using PTPCompletion = std::function<void(std::optional<std::vector<std::byte>> inData,
                                             std::optional<std::vector<std::byte>> response,
                                             std::optional<ICError> error)>;
    using PTPEventHandler = std::function<void(std::span<const std::byte> event)>;
    using DownloadCompletion =
        std::function<void(std::shared_ptr<ICCameraFile> file, std::optional<ICError> error,
                           ICDownloadOptions options)>;

    ICCameraDevice(std::shared_ptr<UsbDevice> usbDevice, std::shared_ptr<DispatchQueue> queue,
                   ICCameraDeviceOptions options = {});
    ~ICCameraDevice();

    ICCameraDevice(const ICCameraDevice &) = delete;
    ICCameraDevice &operator=(const ICCameraDevice &) = delete;

    /// The USB product string, else "USB camera 04b0:0428".
    const std::string &name() const { return name_; }
    /// Battery level in percent, read when the session opens and again whenever the camera
    /// reports a change of it; 0 while unknown (a camera without the BatteryLevel property).
    int batteryLevel() const { return batteryLevel_.load(); }
    std::uint16_t usbVendorID() const;
    /// Stable for one physical camera: derived from vendor, product and serial number.
    const std::string &UUIDString() const { return uuid_; }
    DispatchQueue &queue() const { return *queue_; }
    const UsbDevice &usbDevice() const { return *usbDevice_; }

    /// The delegate is not owned; it is usually the object that owns this device.
    void setDelegate(std::weak_ptr<ICCameraDeviceDelegate> delegate);
    /// Receives every event container instead of the delegate's didReceivePTPEvent.
    void setPtpEventHandler(PTPEventHandler handler);

    /// Claims the device and opens a PTP session; the delegate then gets didOpenSessionWithError
    /// and, on success, deviceDidBecomeReady. A camera that answers DeviceBusy is asked again
    /// after growing pauses, within the connect wait limit; past it the session fails with
    /// ICErrorCode::deviceBusy, and a later request may try again.
    void requestOpenSession();
    /// A connect begins again on the open session (a retry): the operations sent after this
    /// request while connecting wait for a busy camera within a fresh connectBusyWaitLimit.
    /// Opening a session starts that wait over too.
    void requestNewConnect();
    /// Closes the session and releases the device; the delegate then gets didCloseSessionWithError.
    void requestCloseSession();
    /// Tethering is a platform request of its own that USB PTP devices here do not offer.
    bool offersEnableTethering() const { return false; }
    void requestEnableTethering() {}
    bool offersTakePicture() const { return true; }
    /// Sends InitiateCapture (a busy camera is waited out); the completion (optional) learns
    /// whether the camera accepted it.
    void requestTakePicture(std::function<void(std::optional<ICError>)> completion = {});
    /// Likewise, and the completion learns the capture's TransactionID (0 when there was no
    /// answer), which the capture's events may name.
    void requestTakePicture(
        std::function<void(std::optional<ICError>, std::uint32_t transactionID)> completion);
    /// Sends one command container (its transaction ID is filled in here) with an optional data
    /// phase. Completions come one at a time, in the order of the requests.
    /// With ICBusyWait::waitOut a DeviceBusy answer is not the completion's: the command is
    /// sent again once the camera is ready, and every request made after it in its turn waits
    /// behind it. With ICCommandTurn::first the command goes before the requests still waiting
    /// (those of its own turn excepted), as soon as the transaction under way is over.
    void requestSendPTPCommand(std::vector<std::byte> command,
                               std::optional<std::vector<std::byte>> outData,
                               PTPCompletion completion, ICBusyWait busyWait = ICBusyWait::answer,
                               ICCommandTurn turn = ICCommandTurn::inOrder);
    /// Runs `work` on the device loop at its next turn, before the requests still waiting for
    /// theirs (after the work asked to go first before it, and after the transaction under way):
    /// for work whose command must be the next on the wire, such as a bulb's stop once its time
    /// is up. A command that the work sends with ICCommandTurn::first goes out at once. Any thread.
    void requestFirstTurn(std::function<void()> work);
    /// Like requestSendPTPCommand, but `stillWanted` is asked on the device loop right before
    /// the command would go out, after whatever was requested before it, and again before each
    /// send after a busy answer: when it answers false nothing is sent and the completion gets a
    /// commandRejected error. For a command whose point may pass while it waits its turn
    /// (deleting an object whose handle a newer one took, a step of a connect given up).
    /// With ICCommandTurn::first it goes as requestSendPTPCommand's does, and `stillWanted` is
    /// asked when that turn comes: for a command that must follow the answer it depends on
    /// with as little as possible between them.
    void requestSendPTPCommandIf(std::function<bool()> stillWanted, std::vector<std::byte> command,
                                 std::optional<std::vector<std::byte>> outData,
                                 PTPCompletion completion, ICBusyWait busyWait = ICBusyWait::answer,
                                 ICCommandTurn turn = ICCommandTurn::inOrder);
    /// Like requestSendPTPCommand, for reads nothing waits on in order (a property that changed):
    /// they run one at a time, each after whatever was requested before it ran, so that a
    /// capture, a stop or a watchdog never waits behind a run of them. Their completions are not
    /// ordered with those of other requests.
    void requestSendPTPCommandInBackground(std::vector<std::byte> command,
                                           std::optional<std::vector<std::byte>> outData,
                                           PTPCompletion completion);
    /// Downloads a file with GetObject into options.downloadsDirectory under the item's name,
    /// never through a symbolic link, then deletes it on the camera when asked. A busy camera
    /// is waited out, as it is for the ObjectInfo of an announced object.
    void requestDownloadFile(std::shared_ptr<ICCameraFile> file, ICDownloadOptions options,
                             DownloadCompletion completion);

    /// Reports an object the camera announced some other way than an ObjectAdded event on the
    /// interrupt pipe (a vendor's event poll): its ObjectInfo is read and the delegate gets
    /// didAddItem, exactly as for the event. Each way reports every object once, so a report
    /// that answers an earlier one from the other way is that object's twin and is dropped;
    /// any other report is a new object, even under a handle seen before (cameras reuse them).
    /// Pass every report of the poll, twins included, so that the pairs stay matched.
    void requestAddedObject(std::uint32_t handle);

    /// Whether the device loop is waiting out a busy camera: an operation waits for its pause,
    /// or work waits behind one (an object's announcement among it, perhaps). Device loop only.
    bool isWaitingOutBusyCamera() const
    {
        return inOrderHold_.isHolding() || inOrderHold_.hasHeldWork() ||
               firstTurnHold_.isHolding() || firstTurnHold_.hasHeldWork();
    }

    /// How long in all one operation answered DeviceBusy is sent again before its busy answer
    /// is taken (the owner sets the time a capture may take). Any thread.
    void setBusyWaitLimit(std::chrono::milliseconds limit) { busyWaitLimit_.store(limit.count()); }
    std::chrono::milliseconds busyWaitLimit() const
    {
        return std::chrono::milliseconds(busyWaitLimit_.load());
    }

    /// The device is gone. Fails whatever is pending with deviceRemoved, then tells the delegate
    /// once. Callable from any thread, any number of times.
    void handleRemoval();
    bool isRemoved() const { return removed_.load(); }
    /// Called once on the device queue after the delegate learnt of the removal (the browser's
    /// hook).
    void setRemovalHandler(std::function<void()> handler);
    /// Reads the pending events now (the device loop also does this on its own).
    void pollEvents();

private:
    std::shared_ptr<ICCameraDeviceDelegate> delegate() const;
    void runOpenSession(ICBusyWaitProgress busy = {ICBusyWait::waitOutWhileConnecting});
    void runCloseSession();
    using BusyWait = ICBusyWaitProgress;
    void runCommand(const std::vector<std::byte> &command,
                    const std::optional<std::vector<std::byte>> &outData,
                    const PTPCompletion &completion, BusyWait busy = {});
    void runDownload(const std::shared_ptr<ICCameraFile> &file, ICDownloadOptions options,
                     const DownloadCompletion &completion,
                     BusyWait busy = {ICBusyWait::waitOut});
    /// Runs `work` on the device loop, after the commands that were asked to go first.
    void post(std::function<void(ICCameraDevice &)> work);
    /// Runs the commands that were asked to go first, in the order they were asked.
    void runFirstTurnWork();
    /// Runs the work now, or after the operation the device is waiting out for a busy camera
    /// (and whatever waits before it), so that requests still run in the order they were made:
    /// work that goes first waits only behind an operation of its own turn, work in order behind
    /// either.
    void whenNotBusy(std::function<void()> work, ICCommandTurn turn = ICCommandTurn::inOrder);
    ICBusyHold &busyHold(ICCommandTurn turn);
    /// True when a transaction answered `responseCode` is to be sent again later; then
    /// `again` is run after the pause, while the device's other work of its turn waits.
    bool waitOutBusy(std::uint16_t operation, std::uint16_t responseCode, BusyWait &busy,
                     std::function<void(BusyWait)> again);
    /// Ends the busy spell (if one was running) once the operation was answered otherwise.
    void endBusySpell(std::uint16_t operation, const BusyWait &busy, std::uint16_t responseCode);
    void runBusyRetry(ICCommandTurn turn);
    void resumeHeldWork();
    void finishRemoval();
    void runNextBackgroundCommand();
    void learnBatteryLevel(std::uint16_t operation, std::span<const std::uint32_t> parameters,
                           std::span<const std::byte> response, std::span<const std::byte> data);
    void drainEvents();
    void scheduleEventPoll();
    void deliverEvent(std::span<const std::byte> event);
    enum class ObjectRoute {
        interruptPipe,
        request,
    };
    /// `eventTransaction`: the TransactionID of the event that announced the object.
    void announceObject(std::uint32_t handle, ObjectRoute route, std::uint32_t eventTransaction = 0,
                        BusyWait busy = {ICBusyWait::waitOut});
    bool isTwinOfReportedObject(std::uint32_t handle, ObjectRoute route);
    void readBatteryLevel(BusyWait busy = {});
    std::optional<ICError> unavailableError() const;
    ICError errorFor(PTPTransportError error);

    std::shared_ptr<UsbDevice> usbDevice_;
    std::shared_ptr<DispatchQueue> queue_;
    ICCameraDeviceOptions options_;
    std::string name_;
    std::string uuid_;

    mutable std::mutex mutex_; // guards the delegate, handler, removal hook and background reads
    std::weak_ptr<ICCameraDeviceDelegate> delegate_;
    PTPEventHandler eventHandler_;
    std::function<void()> removalHandler_;
    struct BackgroundCommand
    {
        std::vector<std::byte> command;
        std::optional<std::vector<std::byte>> outData;
        PTPCompletion completion;
    };
    std::deque<BackgroundCommand> backgroundCommands_;
    bool backgroundScheduled_ = false;
    // Commands asked to go first, not yet on their turn.
    std::deque<std::function<void()>> firstTurnWork_;

    std::atomic<bool> removed_{false};
    std::atomic<int> batteryLevel_{0};
    std::atomic<std::int64_t> busyWaitLimit_{60000};
    // Device loop only:
    std::unique_ptr<UsbPipes> pipes_;
    std::unique_ptr<PTPUsbTransport> transport_;
    bool sessionOpen_ = false;
    bool eventPollScheduled_ = false;
    bool removalFinished_ = false;
    /// How long the connect under way has waited for a busy camera, all its steps together.
    std::chrono::milliseconds connectBusyWaited_{0};
    // Objects reported one way whose report from the other way has not come yet, oldest first,
    // so that an object announced both on the interrupt pipe and by a poll is downloaded once.
    struct ObjectReport
    {
        std::uint32_t handle = 0;
        ObjectRoute route = ObjectRoute::interruptPipe;
    };
    std::deque<ObjectReport> unpairedReports_;
    // What waits for a busy camera, for each turn (device loop only).
    ICBusyHold inOrderHold_;
    ICBusyHold firstTurnHold_;
};

/// Reads ObjectInfo far enough to learn the format, compressed size, file name and capture date.
struct PTPObjectInfoSummary
{
    std::uint16_t objectFormat = 0;
    std::uint32_t compressedSize = 0;
    std::string filename;    ///< UTF-8, as the camera gave it
    std::string captureDate; ///< as the camera gave it; empty when missing or cut off
};
std::optional<PTPObjectInfoSummary> readObjectInfoSummary(std::span<const std::byte> dataset);

} // namespace orbiscribe
