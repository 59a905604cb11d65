// PTPEvent: one PTP event, from an event container or from a camera that polls for events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

/// An event, parsed from an event container (12 to 24 bytes) or made by a camera that polls for
/// its events. Vendor subclasses override only the code names.
class PTPEvent
{
public:
    PTPEvent() = default;
    /// An event with one parameter and transaction ID 0, for cameras that poll for their events.
    PTPEvent(std::uint16_t code, std::uint32_t firstParameter);
    virtual ~PTPEvent() = default;
    // Records are values: copied into reports, moved out of parsers.
    PTPEvent(const PTPEvent &) = default;
    PTPEvent(PTPEvent &&) = default;
    PTPEvent &operator=(const PTPEvent &) = default;
    PTPEvent &operator=(PTPEvent &&) = default;

    /// The event in a container, or nothing when the bytes are not an acceptable event
    /// container.
    [[nodiscard]] static std::optional<PTPEvent> fromData(std::span<const std::byte> container);
    /// Fills this record (a vendor subclass too) from a container; false, leaving it unchanged,
    /// when the bytes are not an acceptable event container.
    [[nodiscard]] bool readContainer(std::span<const std::byte> container);

    /// The standard name of an event code, or "PTPEventCodeCode0x%04x".
    static std::string eventCodeName(std::uint16_t code);
    /// The name of this event's code.
    virtual std::string eventCodeName() const;
    /// The code name, then the parameters in hex: "PTPEventCodeName[0x00005007]".
    virtual std::string description() const;

    std::uint16_t eventCode = 0;
    std::uint16_t numberOfParameters = 0;
    /// Stored; nothing reads it.
    std::uint32_t transactionID = 0;
    std::uint32_t parameter1 = 0;
    std::uint32_t parameter2 = 0;
    std::uint32_t parameter3 = 0;

private:
    std::vector<std::uint32_t> parameters() const;
};

} // namespace orbiscribe
