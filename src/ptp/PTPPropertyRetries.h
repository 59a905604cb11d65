// PTPPropertyRetries: the property reads and sets a camera has under way outside its connect.
#pragma once

#include "ptp/PTPBusyRetries.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orbiscribe {

/// Reads and sets outside the connect, whatever operation the make uses for them: one answered
/// DeviceBusy is tried again after PTPBusyRetries' growing pauses, which the camera schedules so
/// that nothing else waits behind them; a set is judged by its answer and by the value read
/// back after it, so that what is shown is the camera's own. Device queue only.
class PTPPropertyRetries
{
public:
    /// Runs a block after a pause, on the device queue, as long as the camera is there.
    using After = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    using Log = std::function<void(const std::string &)>;

    PTPPropertyRetries(After after, Log log);

    /// The key of a property's set among the busy retries (its read's is the property code).
    static constexpr std::uint32_t setKey(std::uint16_t propertyCode)
    {
        return 0x10000u | propertyCode;
    }

    /// A read or a set answered busy: `again` runs after the key's next pause; false (and the
    /// key forgotten) once it was tried for PTPBusyRetries::limit.
    bool againWhenNotBusy(std::uint32_t key, std::function<void()> again);
    /// The camera answered the read or set of this key otherwise than busy.
    void forgetBusy(std::uint32_t key) { busy_.forget(key); }

    /// A set of the property to `value` is being sent: a later set replaces it, and one still
    /// waiting for a busy camera is not sent again.
    void setAsked(std::uint16_t propertyCode, const std::string &value);
    /// The camera's answer to a set (none: it did not answer). Busy: `sendAgain` sends the value
    /// asked for once more after a pause, unless a later set was asked for meanwhile; refused,
    /// or busy past the limit: logged and given up. Then, or once the last try is answered,
    /// `readBack` asks the camera for its own value.
    void setAnswered(std::uint16_t propertyCode, std::optional<std::uint16_t> answer,
                     std::function<void(const std::string &value)> sendAgain,
                     std::function<void()> readBack);
    /// The camera reported a property's value (`name` for the log): a set of it that the camera
    /// accepted but that this value does not show was not made, and the log says so.
    void valueRead(std::uint16_t propertyCode, const std::string &value, const std::string &name);
    /// The property's value could not be read: a set of it is no longer judged.
    void readGivenUp(std::uint16_t propertyCode) { pendingSets_.erase(propertyCode); }

private:
    /// A set whose read-back has not come yet: the value asked for, and whether the camera
    /// accepted it (only a value read after that says whether the change was made).
    struct PendingSet
    {
        std::string value;
        bool accepted = false;
    };

    After after_;
    Log log_;
    PTPBusyRetries busy_;
    std::map<std::uint16_t, PendingSet> pendingSets_;
};

} // namespace orbiscribe
