// PTPCaptureFiles: which of a camera's captures each file it sends belongs to.
#pragma once

#include "platform/dispatch/Clock.h"
#include "ptp/PTPDateTime.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe {

/// The rule of whose a file is, read whole: the camera (PTPCamera) tells it how its captures
/// begin and end, and asks it of every file that comes (or could not be fetched). In order:
/// - a capture the file's announcing TransactionID names (the running one, or one still owing a
///   file) has it;
/// - a file of the same name as the last file with an extension that shot has not had yet is
///   that shot's other file (raw and JPEG), also where every shot's files are named alike;
/// - while captures that ended without their file (given up, or begun over) may still send it,
///   the file is the earliest of them's, since a camera sends its files in the order it took
///   them; unless the camera's date of the file says it was made after the running capture
///   began, or (where the dates cannot tell) the running capture has been under way as long as
///   its exposure: then those captures' files never came, and the file is the running one's;
/// - a file that comes after a later capture's picture, from a capture taken for one that sent
///   no file: that capture's, where no running capture is owed a file, or where the file's date
///   or the running capture's exposure says it is not the running one's; such a capture stays
///   owed its file for as long as the camera's session lasts (its series may still run), not for
///   a count of captures;
/// - else the file is the running capture's; but no capture's while a bulb is still open (it has
///   made no file yet), when the latest capture has had its file or was refused, or when it came
///   too soon for the running capture's exposure: the file is then handed on as no capture's,
///   never as another's.
/// Device queue only, as the camera.
class PTPCaptureFiles
{
public:
    using Log = std::function<void(const std::string &)>;

    /// `now`: our clock, which times the captures; `log`: where the decisions that drop a debt
    /// are told.
    PTPCaptureFiles(DateOracle now, Log log);

    /// How many captures that ended without their file may still send it; an older one's file
    /// stays on the card.
    static constexpr std::size_t maxCapturesOwingAFile = 2;
    /// How far (seconds) the camera's date of a file may stray from when its capture began, as
    /// the camera's dates of the files before it place that moment on the camera's clock.
    static constexpr double captureDateTolerance = 10;
    /// The shortest exposure (seconds) whose length tells a late file of a given-up capture from
    /// the running capture's own: no camera sends a picture before its exposure could have ended.
    static constexpr double shortestTellingExposure = 2;
    /// How much sooner (seconds) than its exposure time a capture's file may come (clocks and
    /// the camera's rounding of its times).
    static constexpr double exposureSlack = 1;

    // What the camera tells of its captures.
    /// A capture begins now, with how long its shutter is open when known, and whether it is a
    /// bulb left open until it is stopped. The capture before it, when it ended without its file
    /// and was not refused, may still send it.
    void captureBegun(std::uint64_t capture, std::optional<double> exposure, bool bulb);
    /// The running capture's start waited for a busy camera: it begins only now.
    void captureBegunAgain();
    /// The running bulb was told to stop, open `open` seconds (none: it was not open, or no
    /// capture runs).
    void bulbStopped(std::optional<double> open);
    /// The running capture ended, with a file or a failure.
    void captureEnded();
    /// The running capture will send no file of its own (refused, or failed at the camera).
    void captureRefused() { running_.owesAFile = false; }
    /// The camera accepted a capture's start in the transaction with this ID: events that carry
    /// it name the capture's files.
    void startAccepted(std::uint32_t transactionID, std::uint64_t capture);
    /// How many earlier captures may still send their file.
    std::size_t capturesOwingAFile() const { return owed_.size(); }
    /// A capture taken for one that sent no file (a later capture's picture came first) may
    /// still send it late.
    bool mayHaveLateFiles() const { return !dropped_.empty(); }
    /// The running capture is under way and has had no file of its own yet.
    bool runningOwesAFile() const { return running_.underWay && running_.owesAFile; }
    /// How many captures taken for ones that sent no file are remembered for their late picture,
    /// however many captures follow them (as many as a series keeps the places of frames that
    /// ended without their picture); an older one's picture is handed on as no capture's.
    static constexpr std::size_t maxLateCaptures = 64;
    /// The capture number of a file that is no capture's: none is owed it, or it cannot be the
    /// running capture's. Never a capture's number (captures count from 1).
    static constexpr std::uint64_t noCapture = std::numeric_limits<std::uint64_t>::max();

    /// A file as the camera announced it.
    struct File
    {
        std::string name;
        /// ObjectInfo's CaptureDate, as the camera wrote it (empty when none).
        std::string captureDate{};
        /// The TransactionID of the event that announced it (0 when none).
        std::uint32_t announcingTransaction = 0;
    };

    enum class Whose {
        /// The running capture's (with none running, the latest capture's).
        running,
        /// An earlier capture's that ended without it.
        earlier,
        /// Another file of the shot the last file was of (its capture has had its picture).
        sameShot,
        /// No capture's (its capture is noCapture): it came while a bulb was open, when no
        /// capture was owed a file, or too soon for the running capture's exposure.
        none,
    };

    struct Owner
    {
        Whose whose = Whose::none;
        /// The capture's number; 0 for none.
        std::uint64_t capture = 0;
        /// The file is the running capture's result: the capture ends with it.
        bool endsRunningCapture = false;
        /// The file's announcing TransactionID named the capture.
        bool named = false;
        /// The earlier captures' debts were dropped: no file is fetched for them any more.
        bool debtsDropped = false;
        /// The late picture of a capture taken for one that sent no file: it came outside what
        /// the captures were owed.
        bool late = false;
    };

    /// Whose a file that came is. A capture it goes to owes no file any more.
    Owner fileCame(const File &file);
    /// Whose a file that could not be fetched or read is: the running capture's (which then owes
    /// no file), or an earlier one's, or the other file of a shot that had its picture (then it
    /// is only logged).
    Owner fileFailed(const File &file);

private:
    /// A capture that ended without its file, and when it began (our clock).
    struct OwedCapture
    {
        std::uint64_t capture = 0;
        PTPDate started;
    };

    /// The capture an arriving file belongs to when an earlier capture still owes files (and
    /// counts the file as that capture's), else none: the file is the running capture's.
    std::optional<std::uint64_t> takeEarlierCapture();
    /// True when the camera's date of a file shows it was made after the running capture began
    /// (so not by any earlier capture still owing a file), false when it was made before; none
    /// whenever the dates cannot tell.
    std::optional<bool> madeByRunningCapture(std::optional<PTPDate> date,
                                             const std::deque<OwedCapture> &earlier) const;
    /// True when the running capture, while an earlier one still owes a file, has been under
    /// way as long as its exposure (less the slack): a file now may be its own. False when its
    /// exposure is unknown or too short to tell, or a bulb shutter is still open.
    bool runningExposureCouldHaveEnded() const;
    /// True when the running capture owes a file and its exposure, long enough to tell, could
    /// not have ended yet: a file now is not its own, whatever the camera's events say.
    bool tooSoonForRunning() const;
    /// Why a file no earlier capture has taken is not the running capture's either, in words
    /// for the log: a bulb is open, the latest capture is owed no file, or the file came too
    /// soon for the running exposure. None: it is the running capture's.
    std::optional<std::string> whyNoCapturesFile(const std::string &filename) const;
    /// The capture taken for one that sent no file whose late picture a file that no earlier
    /// capture owes is (and it is taken off the list), or none: the file is the running
    /// capture's.
    std::optional<std::uint64_t> lateCaptureOf(const std::string &filename,
                                               std::optional<PTPDate> date);
    /// Whose an arriving file (or one that could not be fetched) is, while earlier captures may
    /// still owe files: the earliest of them (counted as its file), or none, when it is the
    /// running capture's. The camera's date of the file decides where it can tell, else the
    /// running capture's exposure, else the order of the files. A file the running capture's
    /// drops the earlier captures' debts, each with a log line (and `debtsDropped` is set).
    std::optional<std::uint64_t> earlierCaptureOf(const std::string &filename,
                                                  std::optional<PTPDate> date,
                                                  const std::string &captureDate,
                                                  bool &debtsDropped);
    /// Whether the file is another file of the last file's shot.
    bool isOfLastShot(const std::string &filename) const;
    /// The file went to `capture` (0: to none): it is of the last shot, or begins a new one.
    void noteShotOf(const std::string &filename, std::uint64_t capture);
    /// Ends the running capture with a file of its own and returns its number.
    std::uint64_t takeRunningCapture(std::optional<PTPDate> date);
    /// The capture of this session whose accepted start had this TransactionID, if any.
    std::optional<std::uint64_t> captureNamedBy(std::uint32_t transactionID) const;
    /// A file the capture's TransactionID names: the running capture ends with it (unless its
    /// bulb is still open); an earlier one owes no file any more.
    Owner takeNamedCapture(std::uint64_t capture, std::optional<PTPDate> date);

    DateOracle now_;
    Log log_;

    /// The latest capture begun.
    struct RunningCapture
    {
        std::uint64_t capture = 0;
        /// Neither a file nor a failure has ended it.
        bool underWay = false;
        /// It may still send a file of its own: it has neither had one nor been refused.
        bool owesAFile = false;
        /// A bulb not yet told to stop.
        bool bulbOpen = false;
        /// When it began (our clock).
        std::chrono::system_clock::time_point started;
        /// How long its shutter is open (seconds), when known.
        std::optional<double> exposure;
    };
    RunningCapture running_;
    /// How many files came for earlier captures while the running one ran.
    int filesForEarlierCaptures_ = 0;
    /// Earlier captures that ended without their file (given up, or begun over while they
    /// waited) and may still send it, oldest first, with when each began (our clock).
    std::deque<OwedCapture> owed_;
    /// Captures taken for ones that sent no file since a later capture's picture came first,
    /// oldest first: the camera may still send their picture late.
    std::deque<OwedCapture> dropped_;
    /// The TransactionIDs of the latest accepted capture starts, with their captures.
    std::deque<std::pair<std::uint32_t, std::uint64_t>> captureTransactions_;
    /// The camera's dates of the last files that ended their own running capture, with when
    /// that capture began (our clock): where the camera's clock stands against ours. Oldest first.
    struct CameraDateReading
    {
        PTPDate cameraDate;
        PTPDate captureStarted;
    };
    std::deque<CameraDateReading> cameraDateReadings_;
    /// A camera date has named a second other than a whole minute: the dates are not cut to
    /// the minute.
    bool cameraDatesShowSeconds_ = false;
    /// The shot of the last file handed over as a capture's: its capture, the name its files
    /// share, and the extensions (lower case) of the files it has had, fetched or not. A file of
    /// that name with another extension is the same shot's (raw and JPEG); one with an extension
    /// the shot has had is a later shot's, where a body names every shot's files alike.
    struct Shot
    {
        std::uint64_t capture = 0;
        std::string stem;
        std::vector<std::string> extensions;
    };
    Shot lastShot_;
};

} // namespace orbiscribe
