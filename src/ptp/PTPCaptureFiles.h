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
#include <vector>

namespace orbiscribe {

/// The rule of whose a file is, read whole: the camera (PTPCamera) tells it how its series and
/// captures begin and end, and asks it of every file that comes (or could not be fetched).
///
/// A capture that ended without its file (given up, or begun over) keeps a claim on it: every
/// such capture of the running series, however many, with the TransactionID of its start. A
/// claim lives no longer than its series: a new series begins with none, and once its series
/// has ended a claim takes a file only for as long as the camera could still send that
/// capture's picture (see claimLasts), or where the camera's date of the file places it inside
/// that capture. In order:
/// - a file whose announcing TransactionID names the running capture, or one with a claim, is
///   that capture's, always;
/// - a file of the same name as the last file with an extension that shot has not had yet is
///   that shot's other file (raw and JPEG), also where every shot's files are named alike;
/// - with no claim, the file is the running capture's; but no capture's while a bulb is still
///   open (it has made no file yet), when the latest capture has had its file or was refused,
///   when it came too soon for the running capture's exposure, or when the camera names its
///   captures' files and this one came without the running capture's name;
/// - where the camera dates its files (and its dates stand still against our clock), the date
///   decides: the file is the capture's it was made during, a claim's or the running one's, and
///   no capture's where it was made during none that may still send one (before an owed
///   capture began, say);
/// - else the order decides, as a camera sends its files in the order it took them: the
///   earliest claim takes the file, unless the file may be the running capture's: then a
///   running exposure that could have ended (long enough to tell) takes it, and the claims are
///   passed over (a later capture's picture came first); a claim passed over takes a file only
///   where it cannot be the running capture's.
/// Whatever goes to no capture is handed on as no capture's (noCapture), never as another's.
/// The log says what each file was taken as, and why, wherever a claim or a doubt was in play.
/// Device queue only, as the camera.
class PTPCaptureFiles
{
public:
    using Log = std::function<void(const std::string &)>;

    /// `now`: our clock, which times the captures; `log`: where the decisions are told.
    PTPCaptureFiles(DateOracle now, Log log);

    /// How far (seconds) the camera's date of a file may stray from when its capture began, as
    /// the camera's dates of the files before it place that moment on the camera's clock.
    static constexpr double captureDateTolerance = 10;
    /// The shortest exposure (seconds) whose length tells a late file of a given-up capture from
    /// the running capture's own: no camera sends a picture before its exposure could have ended.
    static constexpr double shortestTellingExposure = 2;
    /// How much sooner (seconds) than its exposure time a capture's file may come (clocks and
    /// the camera's rounding of its times).
    static constexpr double exposureSlack = 1;
    /// The capture number of a file that is no capture's: none is owed it, or it cannot be the
    /// running capture's. Never a capture's number (captures count from 1).
    static constexpr std::uint64_t noCapture = std::numeric_limits<std::uint64_t>::max();

    // What the camera tells of its series and captures.
    /// A series begins: no claim of an earlier capture holds in it (a capture still under way
    /// keeps its own file, but claims none once it ends without it).
    void seriesBegun();
    /// The series has ended: its claims hold only as long as their pictures may still come.
    void seriesEnded();
    /// A capture begins now, with how long its shutter is open when known, and whether it is a
    /// bulb left open until it is stopped. The capture before it, when it ended without its file
    /// and was not refused, keeps a claim on it.
    void captureBegun(std::uint64_t capture, std::optional<double> exposure, bool bulb);
    /// The running capture's start waited for a busy camera: it begins only now.
    void captureBegunAgain();
    /// The running bulb was told to stop, open `open` seconds (none: it was not open, or no
    /// capture runs).
    void bulbStopped(std::optional<double> open);
    /// The running capture ended, with a file or a failure; without its file, and not refused,
    /// it keeps a claim on it.
    void captureEnded();
    /// The running capture will send no file of its own (refused, or failed at the camera).
    void captureRefused() { running_.owesAFile = false; }
    /// The camera accepted a capture's start in the transaction with this ID: events that carry
    /// it name the capture's files.
    void startAccepted(std::uint32_t transactionID, std::uint64_t capture);
    /// How many captures that ended without their file may still send it.
    std::size_t capturesOwingAFile() const { return claims_.size(); }
    /// A capture that ended without its file may still send it.
    bool mayHaveLateFiles() const { return !claims_.empty(); }
    /// The running capture is under way and has had no file of its own yet.
    bool runningOwesAFile() const { return running_.underWay && running_.owesAFile; }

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
        /// No capture's (its capture is noCapture): no capture may still send it.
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
        /// Captures still owed a file were passed over: the running capture's file came first.
        bool debtsDropped = false;
        /// The picture of a capture that a later capture's picture came before.
        bool late = false;
    };

    /// Whose a file that came is. A capture it goes to owes no file any more.
    Owner fileCame(const File &file);
    /// Whose a file that could not be fetched or read is: the running capture's (which then owes
    /// no file), or an earlier one's, or the other file of a shot that had its picture, or no
    /// capture's (then it is only logged).
    Owner fileFailed(const File &file);

private:
    /// A capture that ended without its file and may still send it.
    struct Claim
    {
        std::uint64_t capture = 0;
        /// When it began and ended (our clock).
        PTPDate started;
        PTPDate ended;
        /// How long its shutter was open (seconds), when known.
        std::optional<double> exposure;
        /// The TransactionID of its accepted start (0: none known).
        std::uint32_t transaction = 0;
        /// A later capture's picture came before its own.
        bool passed = false;
    };
    /// A capture that had its file: what its TransactionID names from now on.
    struct Answered
    {
        std::uint64_t capture = 0;
        std::uint32_t transaction = 0;
        /// Its file came named by that TransactionID (not taken by the order or a date).
        bool byName = false;
    };

    /// Whose the file is; `failed`: it could not be fetched, and the running capture whose it
    /// is fails rather than ends with it.
    Owner assign(const File &file, bool failed);
    /// The owner of a file that names a capture with a claim, or the running one; none when its
    /// TransactionID names neither.
    std::optional<Owner> namedOwner(const File &file, std::optional<PTPDate> date, bool failed);
    /// What a TransactionID that names a capture that had its file means: the camera repeats
    /// names (they name nothing from now on), or the capture's own file comes after another was
    /// taken for it (the file is no capture's).
    std::optional<Owner> namedAnswered(const File &file);
    /// Whose the file is by the camera's date of it, where the date tells.
    std::optional<Owner> ownerByDate(const File &file, std::optional<PTPDate> date, bool failed);
    /// Whose the file is by the order of the files and the running exposure's time.
    Owner ownerByOrder(const File &file, std::optional<PTPDate> date, bool failed);
    /// The file is the running capture's: it ends with it (or fails), and the claims still in
    /// line are passed over, each said in the log with `why`.
    Owner takeRunning(const File &file, std::optional<PTPDate> date, bool failed, bool named,
                      const std::string &why);
    /// The file is this claim's, which ends; `why` is said in the log.
    Owner takeClaim(std::deque<Claim>::iterator claim, bool named, const std::string &why);
    /// The file is no capture's, for `why`, said in the log.
    Owner noCapturesFile(const std::string &why);
    /// The running capture, under way or ended without its file, becomes a claim (unless its
    /// own file most likely went to an earlier capture).
    void keepRunningClaim();
    /// The claim still takes a file the date cannot place: its series runs, or it ended so
    /// recently that the picture may still come.
    bool claimLasts(const Claim &claim) const;
    /// When the camera made a file dated `date`, on our clock, where its dates can tell.
    std::optional<PTPDate> madeOnOurClock(std::optional<PTPDate> date) const;
    /// True when the running capture is under way, owes a file, and its exposure, long enough to
    /// tell, could have ended: a file now may be its own.
    bool runningExposureCouldHaveEnded() const;
    /// True when the running capture owes a file and its exposure, long enough to tell, could
    /// not have ended yet: a file now is not its own, whatever the camera's events say.
    bool tooSoonForRunning() const;
    /// The camera names its captures' files, and this one does not name the running capture.
    bool unnamedForRunning(const File &file) const;
    /// Why a file is not the running capture's, in words for the log; none: it may be.
    std::optional<std::string> whyNotRunning(const File &file) const;
    /// Whether the file is another file of the last file's shot.
    bool isOfLastShot(const std::string &filename) const;
    /// The file went to `capture` (0: to none): it is of the last shot, or begins a new one.
    void noteShotOf(const std::string &filename, std::uint64_t capture);
    /// "DSC_0001.JPG", or "a file" for one the camera did not name.
    static std::string fileName(const File &file);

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
        /// The TransactionID of its accepted start (0: none known).
        std::uint32_t transaction = 0;
        /// Files went to a claim while they might have been this capture's own.
        int guessedForClaims = 0;
        /// A file came without its name while the camera names its captures' files.
        bool refusedUnnamed = false;
        /// A file's date placed it before this capture while it was owed its own.
        bool refusedByDate = false;
        /// It began before the running series did.
        bool ofEarlierSeries = false;
    };
    RunningCapture running_;
    /// Every capture of the series that ended without its file and may still send it, in the
    /// order they were taken.
    std::deque<Claim> claims_;
    /// The latest captures that had their file, newest last.
    std::deque<Answered> answered_;
    /// A series has begun and not ended (true as well while the camera has been told of none).
    bool inSeries_ = true;
    /// When the last series ended (our clock).
    std::optional<PTPDate> seriesEnd_;
    /// The camera's capture events carry the TransactionID of the capture's start.
    bool namesCaptures_ = false;
    /// The camera named a file with a capture that had its own: its TransactionIDs name nothing.
    bool staleNames_ = false;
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
