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
/// the connect may wait ends the connect as not ready, with the reason in plain words; so does
/// a connect still under way after `timeLimit`. A retry begins again from the first step that
/// did not complete. Device queue only; PTPCamera drives it and tells the delegate.
class PTPConnect
{
public:
    enum class Stage {
        openingSession,
        reading, ///< the session is open; the device information and the make's steps are read
        connected,
        notReady,
    };

    /// How long a connect may take in all, from its first request to the answer that connects
    /// the camera: the connect's busy waits (ICCameraDeviceOptions::connectBusyWaitLimit, shared
    /// by all its steps) and the answers' own time.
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

    /// A connect begins (the first, or a retry from not ready): returns its number, which its
    /// time limit carries, and for a retry what to do first.
    std::uint64_t begin();
    Restart restart() const;
    /// Whether the connect of this number is still under way (its time limit then ends it).
    bool isRunning(std::uint64_t begun) const { return begun == begun_ && isUnderWay(); }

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

    /// A busy spell ended while the connect was under way: counted into how long it waited.
    void noteBusySpell(const ICBusySpell &spell);
    std::chrono::milliseconds busyWaited() const { return busyWaited_; }

    /// What the answer to a step of the running connect means: none when the connect goes on,
    /// else why the camera is not ready. `step`: the step's code name (for the log); `code`: the
    /// camera's response code, none when it sent no answer (`error` then says what happened);
    /// `optional`: the camera may refuse this step without harm.
    std::optional<ICError> judge(const std::string &cameraName, std::uint16_t operation,
                                 std::optional<std::uint16_t> code,
                                 const std::optional<ICError> &error, bool optional);

    void connected() { stage_ = Stage::connected; }
    void notReady() { stage_ = Stage::notReady; }

    /// The reason of a connect over its time limit.
    ICError overTime() const;
    /// The reason of a connect whose camera sent an answer that cannot be read.
    static ICError unreadable(const std::string &what);

    /// The camera's response code in plain words ("its memory card is missing or cannot be
    /// read"), with the code itself.
    static std::string answerInWords(std::uint16_t code);

private:
    Stage stage_ = Stage::openingSession;
    bool sessionOpen_ = false;
    /// A step went unanswered, or the camera said it has no session: a retry opens it anew.
    bool sessionSuspect_ = false;
    std::uint64_t begun_ = 0;
    std::uint64_t reading_ = 0;
    std::uint64_t answering_ = 0;
    std::chrono::milliseconds busyWaited_{0};
};

} // namespace orbiscribe
