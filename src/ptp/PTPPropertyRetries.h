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
/// that nothing else waits behind them; a read busy past the limit is owed, and asked again
/// until the camera answers it; a set is judged by its answer and by the value read back after
/// it, so that what is shown is the camera's own. Device queue only.
class PTPPropertyRetries
{
public:
    /// Runs a block after a pause, on the device queue, as long as the camera is there.
    using After = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    using Log = std::function<void(const std::string &)>;
    /// The name the screens give a property, for the log.
    using Label = std::function<std::string(std::uint16_t propertyCode)>;

    PTPPropertyRetries(After after, Log log, Label label);

    /// The key of a property's set among the busy retries (its read's is the property code).
    static constexpr std::uint32_t setKey(std::uint16_t propertyCode)
    {
        return 0x10000u | propertyCode;
    }
    /// The key of a make's read of all its settings at once, by the operation that reads them.
    static constexpr std::uint32_t allSettingsKey(std::uint16_t operation)
    {
        return 0x20000u | operation;
    }

    /// A set (or a make's own operation) answered busy: `again` runs after the key's next pause;
    /// false (and the key forgotten) once it was tried for PTPBusyRetries::limit.
    bool againWhenNotBusy(std::uint32_t key, std::function<void()> again);
    /// The camera answered the set of this key otherwise than busy.
    void forgetBusy(std::uint32_t key) { busy_.forget(key); }

    /// What became of a read the camera answered busy.
    enum class BusyRead {
        waiting, ///< it is asked again (after the next pause, or, owed, when the camera answers)
        givenUp, ///< busy for PTPBusyRetries::limit: from now on it is owed
    };
    /// A read answered busy (`key`: the property code, or the allSettingsKey of a make's read
    /// of all its settings): `readAgain` runs after the key's next pause. Once it was tried for
    /// PTPBusyRetries::limit it is given up for now but owed: asked again as soon as the camera
    /// answers anything otherwise than busy, and every PTPBusyRetries::longestPause until then,
    /// until the camera says the value (the make calls readAnswered then).
    BusyRead readBusy(std::uint32_t key, std::function<void()> readAgain);
    /// The read of this key was answered otherwise than busy (one owed: with the value), or the
    /// value came another way: nothing is waited for any more. True when it was owed.
    bool readAnswered(std::uint32_t key);
    /// Whether the read of this key was given up and is still owed.
    bool readOwed(std::uint32_t key) const;
    /// The camera answered something otherwise than busy: every owed read that is not waiting
    /// for an answer of its own is asked again.
    void cameraAnswered();

    /// A read that the make's own poll sends again anyway (an event stream that carries the
    /// settings) answered busy: once it has been answered nothing but busy for
    /// PTPBusyRetries::limit, `givenUp` runs, once a spell.
    void polledReadBusy(std::uint32_t key, std::function<void()> givenUp);
    /// The polled read of this key was answered otherwise than busy: its busy spell is over.
    /// True when the spell had lasted past the limit.
    bool polledReadAnswered(std::uint32_t key);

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
    /// The camera reported a property's value: its read is no longer waited for, and a set of it
    /// that the camera accepted but that this value does not show was not made (logged).
    void valueRead(std::uint16_t propertyCode, const std::string &value);
    /// The property's value will not be read: a set of it is no longer judged.
    void readGivenUp(std::uint16_t propertyCode) { pendingSets_.erase(propertyCode); }

private:
    /// A set whose read-back has not come yet: the value asked for, and whether the camera
    /// accepted it (only a value read after that says whether the change was made).
    struct PendingSet
    {
        std::string value;
        bool accepted = false;
    };
    /// A read the camera answered busy and that is still wanted. `turn` counts the tries, so
    /// that a try scheduled before a later one (or before the value came) does nothing.
    struct WaitingRead
    {
        std::function<void()> readAgain;
        std::uint64_t turn = 0;
        bool owed = false;  ///< busy past the limit
        bool asked = false; ///< owed, and asked again since its last busy answer
    };

    /// Asks an owed read again now, and again after the longest pause unless it was answered.
    void askOwed(std::uint32_t key);
    /// Asks an owed read again after the longest pause, unless it is asked or answered sooner.
    void pollOwed(std::uint32_t key);

    After after_;
    Log log_;
    Label label_;
    PTPBusyRetries busy_;
    std::map<std::uint32_t, WaitingRead> reads_;
    /// Busy spells of polled reads: whether each was given up, and which spell it is.
    struct PolledSpell
    {
        std::uint64_t spell = 0;
        bool givenUp = false;
    };
    std::map<std::uint32_t, PolledSpell> polledSpells_;
    std::uint64_t spells_ = 0;
    std::map<std::uint16_t, PendingSet> pendingSets_;
};

} // namespace orbiscribe
