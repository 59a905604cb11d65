// A PTP camera in memory: session rules, DeviceInfo, properties, objects, capture and faults.
#pragma once

#include "support/simcamera/PTPResponder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orbiscribe::test {

/// An integer of any PTP width, or a text for the string type.
using SimulatedValue = std::variant<std::int64_t, std::string>;

struct SimulatedProperty
{
    enum class Form {
        none,
        range,
        enumeration,
    };

    std::uint16_t code = 0;
    std::uint16_t dataType = 0;
    bool settable = false;
    SimulatedValue factoryDefault = std::int64_t{0};
    SimulatedValue current = std::int64_t{0};
    Form form = Form::none;
    SimulatedValue min = std::int64_t{0};
    SimulatedValue max = std::int64_t{0};
    SimulatedValue step = std::int64_t{0};
    std::vector<SimulatedValue> values;
    /// False for a vendor property that the camera names only through an operation of its own.
    bool inDeviceInfo = true;
};

struct SimulatedObject
{
    std::string filename;
    std::uint16_t format = 0x3801; // EXIF/JPEG
    std::vector<std::byte> bytes;
    /// Declared in ObjectInfo instead of the real size, to simulate a lying camera.
    std::optional<std::uint32_t> declaredSize;
};

/// One operation as the camera receives it.
struct SimulatedCommand
{
    std::uint16_t code = 0;
    std::uint32_t transactionID = 0;
    std::vector<std::uint32_t> parameters;
    std::optional<std::vector<std::byte>> data; ///< payload of the host's data phase
};

/// What the camera answers.
struct SimulatedReply
{
    std::uint16_t responseCode = 0x2001;
    std::vector<std::uint32_t> parameters;
    std::optional<std::vector<std::byte>> data; ///< payload of the camera's data phase
};

class SimulatedCamera;

/// A vendor's behaviour on top of the standard camera: it may answer operations of its own and
/// adjust the DeviceInfo. Anything it leaves (nullopt) gets the standard answer.
class SimulatedPersonality
{
public:
    virtual ~SimulatedPersonality() = default;

    virtual std::optional<SimulatedReply> handle(SimulatedCamera &camera,
                                                 const SimulatedCommand &command) = 0;
    /// Sees every event the camera raises; false keeps it off the interrupt pipe (for a vendor
    /// whose events are fetched with an operation of its own).
    virtual bool raiseEvent(std::uint16_t code, const std::vector<std::uint32_t> &parameters)
    {
        (void)code;
        (void)parameters;
        return true;
    }
};

/// The standard PTP responder. Thread-safe: tests may change it while a device loop talks to it.
class SimulatedCamera final : public PTPResponder
{
public:
    struct Identity
    {
        std::uint16_t standardVersion = 100;
        std::uint32_t vendorExtensionID = 6;
        std::uint16_t vendorExtensionVersion = 100;
        std::string vendorExtensionDesc = "microsoft.com: 1.0";
        std::string manufacturer = "Orbiscribe Test Optics";
        std::string model = "SimCam 1";
        std::string deviceVersion = "1.0";
        std::string serialNumber = "0000001";
        std::vector<std::uint16_t> operations;
        std::vector<std::uint16_t> events;
        std::vector<std::uint16_t> captureFormats{0x3801};
        std::vector<std::uint16_t> imageFormats{0x3801};
    };

    /// A generic camera: the standard operations, ObjectAdded/DevicePropChanged/CaptureComplete,
    /// and a set of settable properties (see defaultProperties).
    SimulatedCamera();

    static std::vector<SimulatedProperty> defaultProperties();
    /// A small real JPEG (32 x 24), the picture every capture produces by default.
    static std::vector<std::byte> sampleJpeg();

    // Configuration.
    void setIdentity(Identity identity);
    Identity identity() const;
    /// Adds or replaces a property; the DeviceInfo lists properties in the order first added.
    void setProperty(SimulatedProperty property);
    void removeProperty(std::uint16_t code);
    std::optional<SimulatedProperty> property(std::uint16_t code) const;
    std::vector<SimulatedProperty> properties() const;
    /// Changes a value as if the user turned a dial: DevicePropChanged follows.
    void changePropertyOnCamera(std::uint16_t code, SimulatedValue value);
    void setPersonality(std::shared_ptr<SimulatedPersonality> personality);
    /// Files a capture produces (each becomes one object with ObjectAdded).
    void setCaptureFiles(std::vector<SimulatedObject> files);

    // Objects.
    std::uint32_t addObject(SimulatedObject object);
    bool hasObject(std::uint32_t handle) const;
    std::size_t objectCount() const;
    /// Every object still on the card.
    std::vector<SimulatedObject> objects() const;
    void queueEvent(std::uint16_t code, std::vector<std::uint32_t> parameters = {});

    // Faults, each for the next operation with that code.
    void answerNextWith(std::uint16_t operationCode, std::uint16_t responseCode);
    void truncateNextData(std::uint16_t operationCode, std::size_t bytes);
    /// Answers every property read with `events` DevicePropChanged of that property, as some
    /// bodies (and virtual cameras) do, repeating them: a host that reads again on each change
    /// is never done, and one that reads once per event multiplies its reads.
    void setChangeEventsOnEveryRead(std::size_t events);
    /// The next capture is accepted but makes no object: the camera then sends only `event`
    /// (CaptureComplete out of sequence, StoreFull), or nothing at all when none.
    void endNextCaptureWithoutObject(std::optional<std::uint16_t> event);

    // Observation.
    bool isSessionOpen() const;
    /// Operation codes received, in order.
    std::vector<std::uint16_t> receivedOperations() const;
    /// Transaction-ID violations seen (each answered InvalidTransactionID).
    std::size_t transactionIDErrors() const;
    std::optional<std::vector<std::byte>> lastDataReceived(std::uint16_t operationCode) const;

    /// The DevicePropDesc dataset of a property, as the camera sends it.
    static std::vector<std::byte> encodePropertyDescription(const SimulatedProperty &property);
    static std::vector<std::byte> encodeValue(std::uint16_t dataType, const SimulatedValue &value);
    static std::vector<std::byte> encodeString(const std::string &text);
    /// The ObjectInfo dataset of an object, as the camera sends it.
    static std::vector<std::byte> objectInfoDataset(const SimulatedObject &object);

    // PTPResponder
    std::vector<std::vector<std::byte>>
    respond(std::span<const std::byte> command,
            std::optional<std::span<const std::byte>> data) override;
    std::optional<std::vector<std::byte>> takeEvent() override;
    void cancelTransaction(std::uint32_t transactionID) override;

private:
    SimulatedReply handle(const SimulatedCommand &command);
    SimulatedReply handleStandard(const SimulatedCommand &command);
    SimulatedReply setPropertyValue(const SimulatedCommand &command);
    SimulatedReply capture(const SimulatedCommand &command);
    std::vector<std::byte> deviceInfoDataset() const;
    void queueEventLocked(std::uint16_t code, std::vector<std::uint32_t> parameters);

    mutable std::recursive_mutex mutex_;
    Identity identity_;
    std::vector<SimulatedProperty> properties_;
    std::shared_ptr<SimulatedPersonality> personality_;
    std::vector<SimulatedObject> captureFiles_;
    std::map<std::uint32_t, SimulatedObject> objects_;
    std::uint32_t nextHandle_ = 1;
    std::deque<std::vector<std::byte>> events_;
    bool sessionOpen_ = false;
    std::uint32_t expectedTransactionID_ = 1;
    std::map<std::uint16_t, std::uint16_t> answerNextWith_;
    std::map<std::uint16_t, std::size_t> truncateNext_;
    std::optional<std::optional<std::uint16_t>> nextCaptureEndsWithout_;
    std::size_t changeEventsOnEveryRead_ = 0;
    std::vector<std::uint16_t> received_;
    std::size_t transactionIDErrors_ = 0;
    std::map<std::uint16_t, std::vector<std::byte>> lastData_;
};

} // namespace orbiscribe::test
