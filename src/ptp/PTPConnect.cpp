// PTPConnect: the connect's steps, busy waits, refusals, time-outs, not-ready and retry.
#include "ptp/PTPConnect.h"

#include "ptp/PTPResponse.h"

#include <cstdio>
#include <string_view>

namespace orbiscribe {

namespace {

// Response codes that judge treats specially; any other code is a refusal, described by
// answerInWords.
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t sessionNotOpen = 0x2003;
constexpr std::uint16_t deviceBusy = 0x2019;

// Rounds to whole seconds with %.0f, so 60000 ms gives "60 s" and 59600 ms also gives "60 s".
std::string seconds(std::chrono::milliseconds span)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", std::chrono::duration<double>(span).count());
    return text;
}

} // namespace

// A connect is timed unless the one before it ran out of time. Clearing ranOverTime_ leaves only
// that one retry untimed. An open session that is not suspect goes straight to reading device
// information; otherwise the connect opens the session first. Incrementing begun_ makes isRunning
// false for any earlier connect's time limit.
std::uint64_t PTPConnect::begin(std::chrono::steady_clock::time_point now)
{
    busyWaited_ = std::chrono::milliseconds(0);
    started_ = now;
    lastStep_ = now;
    timed_ = !ranOverTime_;
    ranOverTime_ = false;
    stage_ = sessionOpen_ && !sessionSuspect_ ? Stage::reading : Stage::openingSession;
    step_ = stage_ == Stage::reading ? Step::deviceInformation : Step::openingSession;
    return ++begun_;
}

// Makes the same choice as begin: with no session, open one; with a suspect session, close it and
// open it again; otherwise only the reads are redone.
PTPConnect::Restart PTPConnect::restart() const
{
    if (!sessionOpen_)
        return Restart::openSession;
    return sessionSuspect_ ? Restart::reopenSession : Restart::readDeviceInfo;
}

// Clearing the counts makes progress count only this reading's settings. Incrementing reading_
// makes answers that carry an earlier number stale in isStale.
std::uint64_t PTPConnect::startReading()
{
    stage_ = Stage::reading;
    step_ = Step::deviceInformation;
    settingsAsked_ = 0;
    settingsAnswered_ = 0;
    return ++reading_;
}

// Only settings steps are counted; progress uses these counts.
void PTPConnect::stepQueued(Step step)
{
    if (step == Step::settings)
        ++settingsAsked_;
}

void PTPConnect::stepAnswered(Step step)
{
    if (step == Step::settings)
        ++settingsAnswered_;
}

// The count is shown only while settings are read and more than one was asked for. For example,
// 100 asked and 12 answered gives "reading its settings, 12 of 100".
std::string PTPConnect::progress() const
{
    std::string words = doing(step_);
    if (step_ == Step::settings && settingsAsked_ > 1)
        words += ", " + std::to_string(settingsAnswered_) + " of " + std::to_string(settingsAsked_);
    return words;
}

// While handling the answers of a reading that was given up or replaced, this gives 0, so commands
// sent then join no connect.
std::uint64_t PTPConnect::readingOfNewCommand() const
{
    return answering_ != 0 && isCurrentReading(answering_) ? answering_ : 0;
}

// Counts only spells that have ended, and only while the connect is under way; the total is quoted
// when judge reports a busy refusal.
void PTPConnect::noteBusySpell(const ICBusySpell &spell)
{
    if (spell.over && isUnderWay())
        busyWaited_ += spell.waited;
}

std::optional<ICError> PTPConnect::judge(const std::string &cameraName, Step step,
                                         std::optional<std::uint16_t> code,
                                         const std::optional<ICError> &error, bool optional)
{
    if (!code) {
        // Whatever the camera still had to say of it may come late: its session is opened anew.
        sessionSuspect_ = true;
        // With no error given, the failure is worded as a USB communication failure.
        const ICErrorCode what = error ? error->code : ICErrorCode::communicationError;
        switch (what) {
        case ICErrorCode::timeout:
            return ICError{ICErrorCode::timeout,
                           cameraName + " did not answer when asked " + askedFor(step) +
                               " while connecting; it may have gone to sleep or its cable may be "
                               "loose"};
        case ICErrorCode::protocolError:
            return ICError{ICErrorCode::protocolError,
                           cameraName + " sent an answer that could not be read when asked " +
                               askedFor(step) + " while connecting; its cable may be loose"};
        default:
            return ICError{ICErrorCode::communicationError,
                           "the USB connection to " + cameraName + " failed when it was asked " +
                               askedFor(step) + " while connecting; its cable may be loose"};
        }
    }
    if (*code == ok)
        return std::nullopt;
    // Busy is checked before `optional`, so it ends the connect even on a step the camera may
    // otherwise refuse.
    if (*code == deviceBusy)
        return ICError{ICErrorCode::deviceBusy,
                       cameraName + " stayed busy for " + seconds(busyWaited_) +
                           " while connecting; it may still be starting up or writing to its "
                           "card",
                       *code};
    // A refused optional step neither ends the connect nor marks the session suspect.
    if (optional)
        return std::nullopt;
    // The camera saying it has no session makes the next restart reopen the session.
    if (*code == sessionNotOpen)
        sessionSuspect_ = true;
    return ICError{
        ICErrorCode::commandRejected,
        cameraName + " refused when asked " + askedFor(step) + ": " + answerInWords(*code), *code};
}

ICError PTPConnect::overTime(const std::string &cameraName)
{
    // Makes the next begin untimed.
    ranOverTime_ = true;
    return {ICErrorCode::timeout,
            cameraName + " answers too slowly to connect within " + seconds(timeLimit) +
                " (still " + progress() +
                "); a Retry waits for it for as long as it goes on answering"};
}

ICError PTPConnect::stalled(const std::string &cameraName) const
{
    return {ICErrorCode::timeout,
            cameraName + " stopped answering while connecting (still " + progress() +
                "); it may have gone to sleep or its cable may be loose"};
}

ICError PTPConnect::unreadable(const std::string &cameraName, const std::string &what)
{
    return {ICErrorCode::protocolError, cameraName + " sent " + what + " that could not be read"};
}

// Any count above 6 is reported as falling in the list of settings.
ICError PTPConnect::deviceInformationCutShort(const std::string &cameraName, int fieldsRead)
{
    // The fields before the lists (versions, the extension, the functional mode), then the lists.
    const char *where = fieldsRead < 5    ? "before its list of operations"
                        : fieldsRead == 5 ? "in its list of operations"
                        : fieldsRead == 6 ? "in its list of events"
                                          : "in its list of settings";
    return {ICErrorCode::protocolError,
            cameraName + " sent its device information cut short, " + where +
                "; it may still be starting up, or its cable may be loose"};
}

std::string PTPConnect::askedFor(Step step)
{
    switch (step) {
    case Step::openingSession:
        return "to open a session";
    case Step::deviceInformation:
        return "for its device information";
    case Step::settingsList:
        return "for the list of its settings";
    case Step::settings:
        return "for its settings";
    case Step::storage:
        return "for its storage";
    case Step::remoteControl:
        // remoteControl and any value outside the enumerators fall through to the final return.
        break;
    }
    return "to get ready for remote control";
}

std::string PTPConnect::doing(Step step)
{
    switch (step) {
    case Step::openingSession:
        return "opening a session";
    case Step::deviceInformation:
        return "reading its device information";
    case Step::settingsList:
        return "reading the list of its settings";
    case Step::settings:
        return "reading its settings";
    case Step::storage:
        return "reading its storage";
    case Step::remoteControl:
        // As in askedFor, remoteControl falls through to the final return.
        break;
    }
    return "getting it ready for remote control";
}

// An unlisted code gets a generic phrase. Each result then appends the response code's name
// without its PTPResponseCode prefix and the code in four upper-case hex digits, such as "0x2013".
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
    // A name without the prefix is kept whole.
    if (name.starts_with(prefix))
        name.erase(0, prefix.size());
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    return words + " (" + name + ", " + hex + ")";
}

} // namespace orbiscribe
