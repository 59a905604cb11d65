// PTPCaptureFiles: which of a camera's captures each file it sends belongs to.
#include "ptp/PTPCaptureFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace orbiscribe {

namespace {

/// The latest captures that had their file, kept for what a TransactionID naming one of them
/// means: a camera that repeats names names one of the last few.
constexpr std::size_t answeredKept = 16;

PTPDate onOurClock(std::chrono::system_clock::time_point time)
{
    return std::chrono::floor<std::chrono::milliseconds>(time);
}

std::chrono::milliseconds inMilliseconds(double seconds)
{
    return std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
}

std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string captureList(const std::vector<std::uint64_t> &captures)
{
    std::string list;
    for (std::size_t i = 0; i < captures.size(); ++i)
        list += (i == 0                     ? ""
                 : i + 1 == captures.size() ? " and "
                                            : ", ") +
                std::to_string(captures[i]);
    return (captures.size() == 1 ? "capture " : "captures ") + list;
}

} // namespace

PTPCaptureFiles::PTPCaptureFiles(DateOracle now, Log log)
    : now_(std::move(now))
    , log_(std::move(log))
{}

std::string PTPCaptureFiles::fileName(const File &file)
{
    return file.name.empty() ? std::string("a file") : file.name;
}

void PTPCaptureFiles::seriesBegun()
{
    // A picture an earlier series' capture still sends would otherwise be taken for one of this
    // series' frames: its claim ends here, and the picture, should it come, is no capture's.
    std::vector<std::uint64_t> ended;
    for (const Claim &claim : claims_)
        ended.push_back(claim.capture);
    if (!ended.empty())
        log_("A new series begins: " + captureList(ended) +
             " of an earlier one ended without a file; a picture still sent for " +
             (ended.size() == 1 ? "it" : "them") + " is no capture's");
    claims_.clear();
    // A capture still under way keeps its own file (its series' frame still waits for it), but
    // ended without it, it claims none in this series.
    running_.ofEarlierSeries = running_.capture != 0;
    inSeries_ = true;
    seriesEnd_.reset();
}

void PTPCaptureFiles::seriesEnded()
{
    inSeries_ = false;
    seriesEnd_ = onOurClock(now_());
}

void PTPCaptureFiles::captureBegun(std::uint64_t capture, std::optional<double> exposure,
                                   bool bulb)
{
    keepRunningClaim();
    running_ = RunningCapture{capture, true, true, bulb, now_(), exposure};
}

void PTPCaptureFiles::captureBegunAgain()
{
    if (running_.underWay)
        running_.started = now_();
}

void PTPCaptureFiles::bulbStopped(std::optional<double> open)
{
    running_.bulbOpen = false;
    if (open)
        running_.exposure = open;
}

void PTPCaptureFiles::captureEnded()
{
    running_.bulbOpen = false;
    if (!std::exchange(running_.underWay, false))
        return;
    keepRunningClaim();
}

void PTPCaptureFiles::keepRunningClaim()
{
    if (running_.capture == 0 || !std::exchange(running_.owesAFile, false))
        return;
    const std::string capture = std::to_string(running_.capture);
    if (running_.ofEarlierSeries) {
        log_("Capture " + capture +
             " of an earlier series ended without its file: a picture "
             "still sent for it is no capture's");
        return;
    }
    // Where the order of the files was guessing, a capture that saw only files given to the
    // captures before it most likely had its own taken for theirs: it is owed none, so that one
    // file the camera never sends does not move every later file onto the capture before it.
    if (running_.guessedForClaims > 0) {
        log_("Capture " + capture +
             " ended without a file of its own after files went to the "
             "captures before it: its own most likely went among them, so it is owed none");
        return;
    }
    // A capture whose file came without its name, and never with it: the camera does not name
    // every capture's files after all.
    if (running_.refusedUnnamed && std::exchange(namesCaptures_, false))
        log_("Capture " + capture +
             " ended without a file of its own after one came without its "
             "name: the camera's events do not always name their capture");
    // Likewise a file its date placed elsewhere: the camera's clock has moved, and where it
    // stands is learnt again.
    if (running_.refusedByDate && !cameraDateReadings_.empty()) {
        cameraDateReadings_.clear();
        log_("Capture " + capture +
             " ended without a file of its own after one its date placed "
             "elsewhere: the camera's dates are read again once its files show its clock");
    }
    claims_.push_back({running_.capture, onOurClock(running_.started), onOurClock(now_()),
                       running_.exposure, running_.transaction});
}

void PTPCaptureFiles::startAccepted(std::uint32_t transactionID, std::uint64_t capture)
{
    if (transactionID == 0)
        return;
    if (capture == running_.capture) {
        running_.transaction = transactionID;
        return;
    }
    const auto claim = std::ranges::find(claims_, capture, &Claim::capture);
    if (claim != claims_.end())
        claim->transaction = transactionID;
}

// The second file of a raw+JPEG shot has the first file's name with another extension. A body
// that names every shot's files alike (image.arw, image.jpeg) gives no other sign of a new shot
// than an extension its last shot has had already.
bool PTPCaptureFiles::isOfLastShot(const std::string &filename) const
{
    if (lastShot_.capture == 0)
        return false;
    const std::filesystem::path file(filename);
    return file.stem() == lastShot_.stem &&
           std::ranges::find(lastShot_.extensions, lowercase(file.extension().string())) ==
               lastShot_.extensions.end();
}

void PTPCaptureFiles::noteShotOf(const std::string &filename, std::uint64_t capture)
{
    const std::filesystem::path file(filename);
    std::string extension = lowercase(file.extension().string());
    if (capture != 0 && capture == lastShot_.capture && file.stem() == lastShot_.stem) {
        lastShot_.extensions.push_back(std::move(extension));
        return;
    }
    lastShot_ = {capture, file.stem().string(), {std::move(extension)}};
}

PTPCaptureFiles::Owner PTPCaptureFiles::fileCame(const File &file)
{
    const Owner owner = assign(file, false);
    noteShotOf(file.name, owner.capture);
    return owner;
}

// A file that could not be fetched: an earlier capture's, or the other file of a shot that had
// its picture, is only logged; the running one fails. Whose it is, is decided as for a file that
// came, so that a shot's lost other file never fails the capture after it.
PTPCaptureFiles::Owner PTPCaptureFiles::fileFailed(const File &file)
{
    const Owner owner = assign(file, true);
    // Its place in the shot is taken: the shot's next file under that name is a later one's.
    if (owner.whose == Whose::sameShot)
        noteShotOf(file.name, owner.capture);
    return owner;
}

PTPCaptureFiles::Owner PTPCaptureFiles::assign(const File &file, bool failed)
{
    const auto date = ptpDateTime(file.captureDate);
    if (!failed && date &&
        date->time_since_epoch() % std::chrono::minutes(1) != std::chrono::milliseconds::zero())
        cameraDatesShowSeconds_ = true;
    if (auto named = namedOwner(file, date, failed))
        return *named;
    if (isOfLastShot(file.name))
        return {Whose::sameShot, lastShot_.capture};
    if (auto answered = namedAnswered(file))
        return *answered;
    if (auto byDate = ownerByDate(file, date, failed))
        return *byDate;
    return ownerByOrder(file, date, failed);
}

// A camera that names its captures' files names them with the TransactionID of the capture's
// start. Once it has named one with a capture that had its file already (a stale TransactionID,
// or one it repeats on every event), its names name nothing.
std::optional<PTPCaptureFiles::Owner>
PTPCaptureFiles::namedOwner(const File &file, std::optional<PTPDate> date, bool failed)
{
    const std::uint32_t transaction = file.announcingTransaction;
    if (transaction == 0 || staleNames_)
        return std::nullopt;
    if (running_.capture != 0 && running_.transaction == transaction && running_.underWay &&
        running_.owesAFile) {
        namesCaptures_ = true;
        // An open bulb has made no file yet: handed on as the running capture's, which goes on.
        if (running_.bulbOpen)
            return Owner{Whose::running, running_.capture, false, true};
        return takeRunning(file, date, failed, true, {});
    }
    const auto claim = std::ranges::find(claims_, transaction, &Claim::transaction);
    if (claim == claims_.end())
        return std::nullopt;
    namesCaptures_ = true;
    const std::string capture = std::to_string(claim->capture);
    return takeClaim(claim, true,
                     "The camera sent " + fileName(file) + " announced with capture " + capture +
                         "'s TransactionID" +
                         (claim->passed ? ", after a later capture's picture" : "") +
                         ": it is capture " + capture + "'s" + (claim->passed ? ", late" : ""));
}

std::optional<PTPCaptureFiles::Owner> PTPCaptureFiles::namedAnswered(const File &file)
{
    const std::uint32_t transaction = file.announcingTransaction;
    if (transaction == 0 || staleNames_)
        return std::nullopt;
    const auto answered = std::ranges::find(answered_.rbegin(), answered_.rend(), transaction,
                                            &Answered::transaction);
    if (answered == answered_.rend())
        return std::nullopt;
    const std::string capture = std::to_string(answered->capture);
    if (answered->byName) {
        staleNames_ = true;
        namesCaptures_ = false;
        log_("The camera sent " + fileName(file) + " announced with capture " + capture +
             "'s TransactionID, though that capture had its own file: its events' "
             "TransactionIDs name no capture");
        return std::nullopt;
    }
    // The capture took another file by the order of the files; this, named, is its own. That
    // frame has its file already, so this one goes past every number rather than on another's.
    return noCapturesFile("The camera sent " + fileName(file) + " announced with capture " +
                          capture +
                          "'s TransactionID after another file had been taken as "
                          "capture " +
                          capture + "'s: it is no capture's");
}

// The camera's clock is not ours: it may be unset, hours off or in another zone. Where its dates
// stand against our clock is learnt from the files that ended their own capture, so a date is
// only compared with the camera's earlier dates. Whatever cannot be told is left to the order of
// the files.
std::optional<PTPDate> PTPCaptureFiles::madeOnOurClock(std::optional<PTPDate> date) const
{
    using namespace std::chrono;
    if (!date || !cameraDatesShowSeconds_ || cameraDateReadings_.size() < 2)
        return std::nullopt;
    const auto tolerance = inMilliseconds(captureDateTolerance);
    // Two readings that disagree: a clock that jumps, or dates that mean something else.
    const auto ahead =
        cameraDateReadings_.back().cameraDate - cameraDateReadings_.back().captureStarted;
    const auto aheadBefore =
        cameraDateReadings_.front().cameraDate - cameraDateReadings_.front().captureStarted;
    if (ahead - aheadBefore > tolerance || aheadBefore - ahead > tolerance)
        return std::nullopt;
    // When the capture that made it began, on our clock; never later than now.
    const PTPDate made = *date - ahead;
    if (made > onOurClock(now_()) + tolerance)
        return std::nullopt;
    return made;
}

// The dates of a camera's files place each at the start of the capture that made it (as the
// files before showed). A file made during a capture with a claim is that capture's; one made
// since the running capture began is the running one's; one made during no capture that may
// still send a file (before the earliest claim, while a capture that had its file ran, after
// the series) is no capture's.
std::optional<PTPCaptureFiles::Owner>
PTPCaptureFiles::ownerByDate(const File &file, std::optional<PTPDate> date, bool failed)
{
    const auto made = madeOnOurClock(date);
    if (!made)
        return std::nullopt;
    const auto tolerance = inMilliseconds(captureDateTolerance);
    std::vector<std::deque<Claim>::iterator> during;
    for (auto claim = claims_.begin(); claim != claims_.end(); ++claim)
        if (*made >= claim->started - tolerance && *made <= claim->started + tolerance)
            during.push_back(claim);
    const bool sinceRunning =
        running_.capture != 0 && *made >= onOurClock(running_.started) - tolerance;
    // Captures begun too close together cannot be told apart by a date.
    if (during.size() + (sinceRunning ? 1 : 0) > 1)
        return std::nullopt;
    const std::string dated = fileName(file) + " (" + file.captureDate + ")";
    if (during.size() == 1) {
        const auto claim = during.front();
        const std::string capture = std::to_string(claim->capture);
        // The captures before it still owed a file sent none before it: theirs, should it come
        // after all, comes late.
        std::vector<std::uint64_t> before;
        for (auto earlier = claims_.begin(); earlier != claim; ++earlier) {
            before.push_back(earlier->capture);
            earlier->passed = true;
        }
        const std::string how = claim->passed
                                    ? "The camera sent " + fileName(file) +
                                          " after a later capture's picture, made (" +
                                          file.captureDate + ") during capture " + capture
                                    : "The camera made " + dated + " during capture " + capture;
        return takeClaim(claim, false,
                         how + ", which ended without its file: it is capture " + capture + "'s" +
                             (claim->passed ? ", late" : "") +
                             (before.empty()
                                  ? std::string()
                                  : "; " + captureList(before) + " sent no file before it"));
    }
    const std::string running = std::to_string(running_.capture);
    if (!sinceRunning) {
        running_.refusedByDate = running_.underWay && running_.owesAFile;
        return noCapturesFile("The camera made " + dated +
                              " during no capture that may still send a file: it is no capture's");
    }
    // Too soon for the running exposure, its date is not to be trusted: the order decides.
    if (tooSoonForRunning())
        return std::nullopt;
    if (const auto why = whyNotRunning(file)) {
        running_.refusedUnnamed = running_.refusedUnnamed || unnamedForRunning(file);
        return noCapturesFile("The camera made " + dated + " after capture " + running +
                              " began, and sent it " + *why + ": it is no capture's");
    }
    const bool claimsInLine = std::ranges::any_of(
        claims_, [this](const Claim &claim) { return !claim.passed && claimLasts(claim); });
    return takeRunning(file, date, failed, false,
                       !claimsInLine ? std::string()
                                     : "The camera made " + dated + " after capture " + running +
                                           " began: it is that capture's");
}

PTPCaptureFiles::Owner PTPCaptureFiles::ownerByOrder(const File &file, std::optional<PTPDate> date,
                                                     bool failed)
{
    const auto why = whyNotRunning(file);
    const bool runningMay = !why;
    const std::string running = std::to_string(running_.capture);
    // Said where it passes over a capture still in line.
    const bool claimsInLine = std::ranges::any_of(
        claims_, [this](const Claim &claim) { return !claim.passed && claimLasts(claim); });
    // No camera sends a picture before its exposure could have ended; once it could have, a file
    // may be the running capture's own, and it is taken as such.
    if (runningMay && runningExposureCouldHaveEnded())
        return takeRunning(file, date, failed, false,
                           claimsInLine
                               ? "The camera sent " + fileName(file) + " after capture " + running +
                                     "'s exposure could have ended: it is that capture's"
                               : std::string());
    // Files come in the order the camera took them: the earliest capture still owed one. One
    // that a later capture's picture came before takes a file only where it cannot be the
    // running capture's.
    for (auto claim = claims_.begin(); claim != claims_.end(); ++claim) {
        if (!claimLasts(*claim) || (claim->passed && runningMay))
            continue;
        const std::string capture = std::to_string(claim->capture);
        // Where the exposure is too short to tell, the file may as well be the latest capture's
        // own, late; one file a camera never sends must not move every later file onto the
        // capture before it (see keepRunningClaim).
        if (runningMay) {
            ++running_.guessedForClaims;
        } else if (const auto latest = claims_.end() - 1;
                   latest != claim && latest->capture == running_.capture &&
                   (!latest->exposure || *latest->exposure < shortestTellingExposure)) {
            log_("The camera sent " + fileName(file) + " after capture " +
                 std::to_string(latest->capture) +
                 " ended without its file: it is taken as "
                 "capture " +
                 capture + "'s, the earliest owed one, so capture " +
                 std::to_string(latest->capture) + "'s own most likely came and it is owed none");
            claims_.erase(latest);
        }
        return takeClaim(claim, false,
                         claim->passed
                             ? "The camera sent " + fileName(file) +
                                   " after a later capture's picture: it is capture " + capture +
                                   "'s, late"
                             : "The camera sent " + fileName(file) + " while capture " + capture +
                                   ", which ended without its file, was the earliest owed one: it "
                                   "is capture " +
                                   capture + "'s");
    }
    if (runningMay)
        return takeRunning(file, date, failed, false, {});
    running_.refusedUnnamed = running_.refusedUnnamed || unnamedForRunning(file);
    std::string tail = ": it is no capture's";
    if (!claims_.empty())
        tail = ", and the captures of the ended series that sent no file are past the time their "
               "pictures could come" +
               tail;
    else if (running_.bulbOpen || tooSoonForRunning() || unnamedForRunning(file))
        tail = ", and no earlier capture is owed a file" + tail;
    return noCapturesFile("The camera sent " + fileName(file) + " " + *why + tail);
}

PTPCaptureFiles::Owner PTPCaptureFiles::takeRunning(const File &file, std::optional<PTPDate> date,
                                                    bool failed, bool named, const std::string &why)
{
    Owner owner{Whose::running, running_.capture, !failed, named};
    // The running capture's file came before the claims still in line: should theirs come
    // after all, a later capture's picture came first.
    std::vector<std::uint64_t> passed;
    for (Claim &claim : claims_)
        if (!claim.passed && claimLasts(claim)) {
            claim.passed = true;
            passed.push_back(claim.capture);
        }
    owner.debtsDropped = !passed.empty();
    if (!why.empty() || !passed.empty())
        log_((why.empty() ? "The camera sent " + fileName(file) + ", capture " +
                                std::to_string(running_.capture) + "'s"
                          : why) +
             (passed.empty() ? std::string() : ", and " + captureList(passed) + " sent no file"));
    running_.owesAFile = false;
    if (failed)
        return owner;
    if (date && running_.underWay) {
        cameraDateReadings_.push_back({*date, onOurClock(running_.started)});
        if (cameraDateReadings_.size() > 2)
            cameraDateReadings_.pop_front();
    }
    answered_.push_back({running_.capture, running_.transaction, named});
    if (answered_.size() > answeredKept)
        answered_.pop_front();
    captureEnded();
    return owner;
}

PTPCaptureFiles::Owner PTPCaptureFiles::takeClaim(std::deque<Claim>::iterator claim, bool named,
                                                  const std::string &why)
{
    const Owner owner{Whose::earlier, claim->capture, false, named, false, claim->passed};
    log_(why);
    claims_.erase(claim);
    return owner;
}

PTPCaptureFiles::Owner PTPCaptureFiles::noCapturesFile(const std::string &why)
{
    log_(why);
    return {Whose::none, noCapture};
}

// After its series a capture given up may still send its picture, for as long again as the
// series waited for it before giving it up (itself at least twice the exposure and a margin for
// a dark frame and the transfer), and for at least one more exposure past the series' end. A
// camera that holds a picture back longer has lost it, and a picture it takes later (with its own
// shutter button, say) is not that capture's.
bool PTPCaptureFiles::claimLasts(const Claim &claim) const
{
    if (inSeries_ || !seriesEnd_)
        return true;
    const auto waited = claim.ended - claim.started;
    const PTPDate lasts =
        std::max(claim.started + 2 * waited,
                 *seriesEnd_ + inMilliseconds(claim.exposure.value_or(0) + exposureSlack));
    return onOurClock(now_()) < lasts;
}

// A camera sends no picture before its exposure could have ended, whatever its clock says: a
// file that comes sooner is an earlier capture's, one that comes later may be the running one's.
bool PTPCaptureFiles::runningExposureCouldHaveEnded() const
{
    if (!running_.underWay || !running_.owesAFile || running_.bulbOpen || !running_.exposure ||
        *running_.exposure < shortestTellingExposure)
        return false;
    const double underWay = std::chrono::duration<double>(now_() - running_.started).count();
    return underWay >= *running_.exposure - exposureSlack;
}

bool PTPCaptureFiles::tooSoonForRunning() const
{
    if (!running_.underWay || !running_.owesAFile || running_.bulbOpen || !running_.exposure ||
        *running_.exposure < shortestTellingExposure)
        return false;
    const double underWay = std::chrono::duration<double>(now_() - running_.started).count();
    return underWay < *running_.exposure - exposureSlack;
}

bool PTPCaptureFiles::unnamedForRunning(const File &file) const
{
    return namesCaptures_ && !staleNames_ && running_.transaction != 0 &&
           file.announcingTransaction != running_.transaction;
}

std::optional<std::string> PTPCaptureFiles::whyNotRunning(const File &file) const
{
    const std::string running = std::to_string(running_.capture);
    if (running_.bulbOpen)
        return "while capture " + running + "'s bulb was open";
    if (running_.capture == 0)
        return std::string("before any capture");
    if (!running_.owesAFile)
        return "when no capture was owed a file (capture " + running +
               " had its own, or sent none)";
    if (tooSoonForRunning()) {
        const double underWay = std::chrono::duration<double>(now_() - running_.started).count();
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.1f s into capture %s's exposure of %g s",
                      underWay, running.c_str(), *running_.exposure);
        return std::string(seconds) + ", too soon to be its own";
    }
    if (unnamedForRunning(file))
        return "without capture " + running +
               "'s TransactionID, with which the camera names its captures' files";
    return std::nullopt;
}

} // namespace orbiscribe
