// PTPPropertyRetries: busy reads and sets tried again, and sets judged by what the camera reads.
#include "ptp/PTPPropertyRetries.h"

#include "ptp/PTPConnect.h"

#include <utility>

namespace orbiscribe {

namespace {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t deviceBusy = 0x2019;
} // namespace

PTPPropertyRetries::PTPPropertyRetries(After after, Log log)
    : after_(std::move(after))
    , log_(std::move(log))
{}

bool PTPPropertyRetries::againWhenNotBusy(std::uint32_t key, std::function<void()> again)
{
    const auto pause = busy_.nextPause(key);
    if (!pause)
        return false;
    after_(*pause, std::move(again));
    return true;
}

void PTPPropertyRetries::setAsked(std::uint16_t propertyCode, const std::string &value)
{
    // A later set of the property is the one that counts; one waiting for a busy camera is not
    // sent again.
    forgetBusy(setKey(propertyCode));
    pendingSets_[propertyCode] = PendingSet{value, false};
}

void PTPPropertyRetries::setAnswered(std::uint16_t propertyCode,
                                     std::optional<std::uint16_t> answer,
                                     std::function<void(const std::string &)> sendAgain,
                                     std::function<void()> readBack)
{
    const auto asked = pendingSets_.find(propertyCode);
    if (answer == deviceBusy && asked != pendingSets_.end()) {
        // Sent again once the camera is ready, unless another set of it was asked for meanwhile.
        if (againWhenNotBusy(setKey(propertyCode), [this, propertyCode,
                                                    value = asked->second.value,
                                                    sendAgain = std::move(sendAgain)] {
                const auto latest = pendingSets_.find(propertyCode);
                if (latest == pendingSets_.end() || latest->second.value != value ||
                    latest->second.accepted)
                    return;
                sendAgain(value);
            }))
            return;
        log_("The camera stayed busy: property " + std::to_string(propertyCode) +
             " was not set to " + asked->second.value);
        pendingSets_.erase(asked);
    } else {
        forgetBusy(setKey(propertyCode));
        if (answer != ok) {
            log_("The camera did not set property " + std::to_string(propertyCode) + " to " +
                 (asked != pendingSets_.end() ? asked->second.value
                                              : std::string("the value asked")) +
                 ": " +
                 (answer ? PTPConnect::answerInWords(*answer) : std::string("it did not answer")));
            if (asked != pendingSets_.end())
                pendingSets_.erase(asked);
        } else if (asked != pendingSets_.end()) {
            asked->second.accepted = true;
        }
    }
    // Whatever came of it, the value shown is the camera's own.
    readBack();
}

void PTPPropertyRetries::valueRead(std::uint16_t propertyCode, const std::string &value,
                                   const std::string &name)
{
    const auto asked = pendingSets_.find(propertyCode);
    // A value read before the camera accepted the set may be the one it had before.
    if (asked == pendingSets_.end() || !asked->second.accepted)
        return;
    if (value != asked->second.value)
        log_("The camera did not make the change: " + name + " is " + value + ", not " +
             asked->second.value);
    pendingSets_.erase(asked);
}

} // namespace orbiscribe
