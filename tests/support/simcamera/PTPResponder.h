// The device side of PTP as the simulated USB pipes see it: containers in, containers out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orbiscribe::test {

/// Answers host transactions with whole containers. SimulatedCamera is one; a responder that
/// replays a recorded trace is another.
class PTPResponder
{
public:
    virtual ~PTPResponder() = default;

    /// One command container and, when the host sent one, its data container. Returns the
    /// containers to send on bulk-in, in order (an optional data container, then the response).
    virtual std::vector<std::vector<std::byte>>
    respond(std::span<const std::byte> command, std::optional<std::span<const std::byte>> data) = 0;
    /// The next event container for the interrupt pipe, if one is waiting.
    virtual std::optional<std::vector<std::byte>> takeEvent() = 0;
    /// The host cancelled the transaction (still-image class request).
    virtual void cancelTransaction(std::uint32_t transactionID) { (void)transactionID; }
};

} // namespace orbiscribe::test
