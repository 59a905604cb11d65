// PTPConnect: the connect's steps, busy waits, refusals, time-outs, not-ready and retry.
#include "ptp/PTPConnect.h"

#include "ptp/PTPResponse.h"

#include <cstdio>
#include <string_view>

namespace orbiscribe {

namespace {

constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t sessionNotOpen = 0x2003;
constexpr std::uint16_t deviceBusy = 0x2019;

// What the step asked the camera for, as the photographer reads it.
std::string stepInWords(std::uint16_t operation)
{
    switch (operation) {
    case 0x1001:
        return "for its device information";
    case 0x1004:
        return "for its storage";
    case 0x1014:
    case 0x1015:
        return "for its settings";
    default:
        return "to get ready for remote control";
    }
}

std::string seconds(std::chrono::milliseconds span)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", std::chrono::duration<double>(span).count());
    return text;
}

} // namespace

std::uint64_t PTPConnect::begin()
{
    busyWaited_ = std::chrono::milliseconds(0);
    stage_ = sessionOpen_ && !sessionSuspect_ ? Stage::reading : Stage::openingSession;
    return ++begun_;
}

PTPConnect::Restart PTPConnect::restart() const
{
    if (!sessionOpen_)
        return Restart::openSession;
    return sessionSuspect_ ? Restart::reopenSession : Restart::readDeviceInfo;
}

std::uint64_t PTPConnect::startReading()
{
    stage_ = Stage::reading;
    return ++reading_;
}

std::uint64_t PTPConnect::readingOfNewCommand() const
{
    return answering_ != 0 && isCurrentReading(answering_) ? answering_ : 0;
}

void PTPConnect::noteBusySpell(const ICBusySpell &spell)
{
    if (spell.over && isUnderWay())
        busyWaited_ += spell.waited;
}

std::optional<ICError> PTPConnect::judge(const std::string &cameraName, std::uint16_t operation,
                                         std::optional<std::uint16_t> code,
                                         const std::optional<ICError> &error, bool optional)
{
    if (!code) {
        // Whatever the camera still had to say of it may come late: its session is opened anew.
        sessionSuspect_ = true;
        return ICError{error && error->code == ICErrorCode::timeout ? ICErrorCode::timeout
                                                                     : ICErrorCode::communicationError,
                       "the camera did not answer when asked " + stepInWords(operation) +
                           " while connecting; it may have gone to sleep or its cable may be "
                           "loose (" +
                           (error ? error->localizedDescription : std::string("no answer")) + ")"};
    }
    if (*code == ok)
        return std::nullopt;
    if (*code == deviceBusy)
        return ICError{ICErrorCode::deviceBusy,
                       "the camera stayed busy for " + seconds(busyWaited_) +
                           " while connecting; it may still be starting up or writing to its "
                           "card"};
    if (optional)
        return std::nullopt;
    if (*code == sessionNotOpen)
        sessionSuspect_ = true;
    return ICError{ICErrorCode::commandRejected, cameraName + " refused when asked " +
                                                     stepInWords(operation) + ": " +
                                                     answerInWords(*code)};
}

ICError PTPConnect::overTime() const
{
    return {ICErrorCode::timeout,
            "the camera did not finish connecting within " + seconds(timeLimit) +
                "; it may still be starting up, or it answers too slowly"};
}

ICError PTPConnect::unreadable(const std::string &what)
{
    return {ICErrorCode::protocolError, "the camera sent " + what + " that could not be read"};
}

std::string PTPConnect::answerInWords(std::uint16_t code)
{
    std::string words;
    switch (code) {
    case 0x2002:
        words = "it reported a general error";
        break;
    case 0x2003:
        words = "it has no session open";
        break;
    case 0x2005:
        words = "it does not support that";
        break;
    case 0x200F:
        words = "it denied access";
        break;
    case 0x2013:
        words = "its memory card is missing or cannot be read";
        break;
    case 0x201E:
        words = "it refused the session";
        break;
    default:
        words = "it answered with an error";
        break;
    }
    std::string name = PTPResponse::responseCodeName(code);
    constexpr std::string_view prefix = "PTPResponseCode";
    if (name.starts_with(prefix))
        name.erase(0, prefix.size());
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    return words + " (" + name + ", " + hex + ")";
}

} // namespace orbiscribe
