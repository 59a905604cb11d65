// PTPPropertyRetries: busy reads and sets tried again, reads owed until the camera answers them,
// and sets judged by what the camera reads.
#include "ptp/PTPPropertyRetries.h"

#include "ptp/PTPConnect.h"

#include <utility>
#include <vector>

namespace orbiscribe {

namespace {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t deviceBusy = 0x2019;
} // namespace

PTPPropertyRetries::PTPPropertyRetries(After after, Log log, Label label)
    : after_(std::move(after))
    , log_(std::move(log))
    , label_(std::move(label))
{}

bool PTPPropertyRetries::againWhenNotBusy(std::uint32_t key, std::function<void()> again)
{
    const auto pause = busy_.nextPause(key);
    if (!pause)
        return false;
    after_(*pause, std::move(again));
    return true;
}

PTPPropertyRetries::BusyRead PTPPropertyRetries::readBusy(std::uint32_t key,
                                                          std::function<void()> readAgain)
{
    WaitingRead &read = reads_[key];
    read.readAgain = std::move(readAgain);
    if (read.owed) {
        // Asked again at the camera's next answer, or by the poll under way.
        read.asked = false;
        return BusyRead::waiting;
    }
    if (const auto pause = busy_.nextPause(key)) {
        after_(*pause, [this, key, turn = ++read.turn] {
            const auto waiting = reads_.find(key);
            if (waiting == reads_.end() || waiting->second.turn != turn)
                return;
            const auto again = waiting->second.readAgain;
            again();
        });
        return BusyRead::waiting;
    }
    // Never dropped: the value shown must become the camera's once it can say it.
    read.owed = true;
    read.asked = false;
    pollOwed(key);
    return BusyRead::givenUp;
}

void PTPPropertyRetries::pollOwed(std::uint32_t key)
{
    // An answer may be lost, and a camera that sends nothing else would never be asked again.
    after_(PTPBusyRetries::longestPause, [this, key, turn = ++reads_.at(key).turn] {
        const auto waiting = reads_.find(key);
        if (waiting != reads_.end() && waiting->second.turn == turn)
            askOwed(key);
    });
}

void PTPPropertyRetries::askOwed(std::uint32_t key)
{
    WaitingRead &read = reads_.at(key);
    read.asked = true;
    pollOwed(key);
    const auto readAgain = read.readAgain;
    readAgain();
}

bool PTPPropertyRetries::readAnswered(std::uint32_t key)
{
    busy_.forget(key);
    const auto waiting = reads_.find(key);
    if (waiting == reads_.end())
        return false;
    const bool owed = waiting->second.owed;
    reads_.erase(waiting);
    return owed;
}

bool PTPPropertyRetries::readOwed(std::uint32_t key) const
{
    const auto waiting = reads_.find(key);
    return waiting != reads_.end() && waiting->second.owed;
}

void PTPPropertyRetries::cameraAnswered()
{
    std::vector<std::uint32_t> due;
    for (const auto &[key, read] : reads_) {
        if (read.owed && !read.asked)
            due.push_back(key);
    }
    for (std::uint32_t key : due) {
        if (reads_.contains(key))
            askOwed(key);
    }
}

void PTPPropertyRetries::polledReadBusy(std::uint32_t key, std::function<void()> givenUp)
{
    if (polledSpells_.contains(key))
        return;
    const std::uint64_t spell = ++spells_;
    polledSpells_[key] = PolledSpell{spell, false};
    after_(PTPBusyRetries::limit, [this, key, spell, givenUp = std::move(givenUp)] {
        const auto busy = polledSpells_.find(key);
        if (busy == polledSpells_.end() || busy->second.spell != spell)
            return;
        busy->second.givenUp = true;
        givenUp();
    });
}

bool PTPPropertyRetries::polledReadAnswered(std::uint32_t key)
{
    const auto busy = polledSpells_.find(key);
    if (busy == polledSpells_.end())
        return false;
    const bool givenUp = busy->second.givenUp;
    polledSpells_.erase(busy);
    return givenUp;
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
        log_("The camera stayed busy: " + label_(propertyCode) + " was not set to " +
             asked->second.value);
        pendingSets_.erase(asked);
    } else {
        forgetBusy(setKey(propertyCode));
        if (answer != ok) {
            log_("The camera did not set " + label_(propertyCode) + " to " +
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

void PTPPropertyRetries::valueRead(std::uint16_t propertyCode, const std::string &value)
{
    readAnswered(propertyCode);
    const auto asked = pendingSets_.find(propertyCode);
    // A value read before the camera accepted the set may be the one it had before.
    if (asked == pendingSets_.end() || !asked->second.accepted)
        return;
    if (value != asked->second.value)
        log_("The camera did not make the change: " + label_(propertyCode) + " is " + value +
             ", not " + asked->second.value);
    pendingSets_.erase(asked);
}

} // namespace orbiscribe
