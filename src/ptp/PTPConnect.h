// PTPConnect: how far a camera's connect has got, and what each step's answer means for it.
#pragma once

#include "platform/imagecapture/ICCameraDevice.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orbiscribe {

/// One camera's connect: its session is opened, then its device information and what each make
/// reads after it (properties, storage) are read, step by step, each step sent by the answer to
/// the one before. A step the camera refuses, does not answer, or answers busy for longer than
/// the connect may wait ends the connect as not ready, with the reason in plain words and the
/// camera's name; so does a connect that is still under way after `timeLimit`, which is looked at
/// before each step is sent (a slow camera's queued reads must not hold it back). A retry begins
/// again from the first step that did not complete. Device queue only; PTPCamera drives it and
/// tells the delegate.
class PTPConnect
{
public:
    enum class Stage {
        openingSession,
        reading, ///< the session is open; the device information and the make's steps are read
        connected,
        notReady,
    };

    /// What a step of the connect asks the camera for.
    enum class Step {
        openingSession,
        deviceInformation,
        settingsList, ///< a make's own list of the settings it has
        settings,     ///< one setting's description or value, or a make's read of them all
        storage,
        remoteControl, ///< a make's own step that readies the camera to be driven
    };

    /// How long a connect may take in all, from its first request until its last step is sent:
    /// the connect's busy waits (ICCameraDeviceOptions::connectBusyWaitLimit, shared by all its
    /// steps) and the answers' own time. A step already sent still has its own time-out.
    static constexpr std::chrono::seconds timeLimit{60};

    /// What a retry does first.
    enum class Restart {
        openSession,      ///< the session is not open
        reopenSession,    ///< a step went unanswered, or the camera lost the session: close and open
        readDeviceInfo,   ///< the session is open and answers: read everything after it again
    };

    Stage stage() const { return stage_; }
    bool isConnected() const { return stage_ == Stage::connected; }
    bool isNotReady() const { return stage_ == Stage::notReady; }
    bool isUnderWay() const { return stage_ == Stage::openingSession || stage_ == Stage::reading; }

    /// A connect begins (the first, or a retry from not ready) at `now`: returns its number, which
    /// its time limit carries, and for a retry what to do first. The retry of a connect that ran
    /// out of time is not timed: the photographer asked to wait for a camera known to answer
    /// slowly, and each of its steps still has its own time-out and busy bound.
    std::uint64_t begin(std::chrono::steady_clock::time_point now);
    Restart restart() const;
    /// Whether the connect of this number is still under way (its time limit then ends it).
    bool isRunning(std::uint64_t begun) const { return begun == begun_ && isUnderWay(); }
    /// Whether the connect under way is timed and has run for its time limit by `now`.
    bool isOverTime(std::chrono::steady_clock::time_point now) const
    {
        return isUnderWay() && timed_ && now - started_ >= timeLimit;
    }
    bool isTimed() const { return timed_; }
    /// How long no step has been sent, by `now` (each is sent once the one before it answered):
    /// a connect that is not timed goes on only while its steps do.
    std::chrono::steady_clock::duration quietFor(std::chrono::steady_clock::time_point now) const
    {
        return now - lastStep_;
    }

    void sessionOpened() { sessionOpen_ = true; sessionSuspect_ = false; }
    void sessionClosed() { sessionOpen_ = false; sessionSuspect_ = false; }
    bool isSessionOpen() const { return sessionOpen_; }

    /// The session is open and its device information is asked for: returns the number the
    /// steps of this reading carry.
    std::uint64_t startReading();
    /// The steps sent while `reading`'s answers are handled belong to it (0: to no connect).
    void setAnswering(std::uint64_t reading) { answering_ = reading; }
    std::uint64_t answering() const { return answering_; }
    /// The reading a command sent now belongs to: the running one while its steps' answers are
    /// handled, else none (0).
    std::uint64_t readingOfNewCommand() const;
    /// Whether a step of this reading may still be sent (it was not given up).
    bool isCurrentReading(std::uint64_t reading) const
    {
        return reading == reading_ && stage_ == Stage::reading;
    }
    /// An answer to a step of a connect that was given up, or begun again: not to be acted on.
    bool isStale(std::uint64_t reading) const
    {
        return reading != 0 && !isCurrentReading(reading);
    }

    // How far the connect has got, for the photographer: the step under way, and of the settings
    // asked for so far, how many were answered.
    /// A step of the running reading waits for its turn.
    void stepQueued(Step step);
    /// The step under way now (it is being sent at `now`, or the session being opened).
    void stepSent(Step step, std::chrono::steady_clock::time_point now)
    {
        step_ = step;
        lastStep_ = now;
    }
    /// A step of the running reading was answered.
    void stepAnswered(Step step);
    Step step() const { return step_; }
    /// What the connect is doing, in words: "reading its settings, 12 of 100".
    std::string progress() const;

    /// A busy spell ended while the connect was under way: counted into how long it waited.
    void noteBusySpell(const ICBusySpell &spell);
    std::chrono::milliseconds busyWaited() const { return busyWaited_; }

    /// What the answer to a step of the running connect means: none when the connect goes on,
    /// else why the camera is not ready. `code`: the camera's response code, none when it sent no
    /// answer (`error` then says what happened); `optional`: the camera may refuse this step
    /// without harm.
    std::optional<ICError> judge(const std::string &cameraName, Step step,
                                 std::optional<std::uint16_t> code,
                                 const std::optional<ICError> &error, bool optional);

    void connected() { stage_ = Stage::connected; }
    void notReady() { stage_ = Stage::notReady; }

    /// The reason of a connect over its time limit; the retry that follows is not timed.
    ICError overTime(const std::string &cameraName);
    /// The reason of a connect that is not timed and sent no step for as long as `timeLimit`.
    ICError stalled(const std::string &cameraName) const;
    /// The reason of a connect whose camera sent an answer that cannot be read.
    static ICError unreadable(const std::string &cameraName, const std::string &what);
    /// The reason of a connect whose camera's device information ended before its lists did,
    /// after `fieldsRead` of its fields (PTPDeviceInfo::fieldsRead).
    static ICError deviceInformationCutShort(const std::string &cameraName, int fieldsRead);

    /// The camera's response code in plain words ("its memory card is missing or cannot be
    /// read"), with the code itself.
    static std::string answerInWords(std::uint16_t code);
    /// What a step asks the camera for ("for its settings") and what is being done while it is
    /// under way ("reading its settings").
    static std::string askedFor(Step step);
    static std::string doing(Step step);

private:
    Stage stage_ = Stage::openingSession;
    bool sessionOpen_ = false;
    /// A step went unanswered, or the camera said it has no session: a retry opens it anew.
    bool sessionSuspect_ = false;
    std::uint64_t begun_ = 0;
    std::uint64_t reading_ = 0;
    std::uint64_t answering_ = 0;
    std::chrono::milliseconds busyWaited_{0};
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastStep_;
    bool timed_ = true;
    /// The last connect ran out of time: the next is not timed.
    bool ranOverTime_ = false;
    Step step_ = Step::openingSession;
    int settingsAsked_ = 0;
    int settingsAnswered_ = 0;
};

} // namespace orbiscribe
