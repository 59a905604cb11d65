// PTPCaptureFiles: which of a camera's captures each file it sends belongs to.
#include "ptp/PTPCaptureFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace orbiscribe {

PTPCaptureFiles::PTPCaptureFiles(DateOracle now, Log log)
    : now_(std::move(now))
    , log_(std::move(log))
{}

void PTPCaptureFiles::captureBegun(std::uint64_t capture, std::optional<double> exposure,
                                   bool bulb)
{
    // The capture before this one, when it ended without its file and was not refused, may still
    // send it: that file is its own, never this capture's. One that saw only files of captures
    // before it most likely had its own taken for theirs: it owes none, so that one file the
    // camera never sends does not move every later file onto the capture before it.
    if (running_.owesAFile && filesForEarlierCaptures_ == 0) {
        owed_.push_back(
            {running_.capture, std::chrono::floor<std::chrono::milliseconds>(running_.started)});
        if (owed_.size() > maxCapturesOwingAFile)
            owed_.pop_front();
    }
    filesForEarlierCaptures_ = 0;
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
    running_.underWay = false;
    running_.bulbOpen = false;
}

void PTPCaptureFiles::startAccepted(std::uint32_t transactionID, std::uint64_t capture)
{
    if (transactionID == 0)
        return;
    captureTransactions_.push_back({transactionID, capture});
    // Far more than the captures that may still send a file.
    if (captureTransactions_.size() > 8)
        captureTransactions_.pop_front();
}

static std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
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
    const auto date = ptpDateTime(file.captureDate);
    if (date &&
        date->time_since_epoch() % std::chrono::minutes(1) != std::chrono::milliseconds::zero())
        cameraDatesShowSeconds_ = true;
    Owner owner;
    if (const auto named = captureNamedBy(file.announcingTransaction)) {
        owner = takeNamedCapture(*named, date);
    } else if (isOfLastShot(file.name)) {
        owner = {Whose::sameShot, lastShot_.capture};
    } else if (const auto earlier =
                   earlierCaptureOf(file.name, date, file.captureDate, owner.debtsDropped)) {
        owner.whose = Whose::earlier;
        owner.capture = *earlier;
    } else if (const auto late = lateCaptureOf(file.name, date)) {
        owner.whose = Whose::earlier;
        owner.capture = *late;
        owner.late = true;
    } else if (const auto why = whyNoCapturesFile(file.name)) {
        // Handed on as no capture's, so that it is kept without taking another's place; a shot's
        // other file follows it there.
        log_(*why);
        owner.whose = Whose::none;
        owner.capture = noCapture;
    } else {
        owner.whose = Whose::running;
        owner.capture = takeRunningCapture(date);
        owner.endsRunningCapture = true;
    }
    noteShotOf(file.name, owner.capture);
    return owner;
}

// A file that could not be fetched: an earlier capture's, or the other file of a shot that had
// its picture, is only logged; the running one fails. Whose it is, is decided as for a file that
// came, so that a shot's lost other file never fails the capture after it.
PTPCaptureFiles::Owner PTPCaptureFiles::fileFailed(const File &file)
{
    Owner owner;
    const auto named = captureNamedBy(file.announcingTransaction);
    if (named && *named != running_.capture) {
        std::erase_if(owed_, [capture = *named](const OwedCapture &owed) {
            return owed.capture == capture;
        });
        return {Whose::earlier, *named, false, true};
    }
    if (!named && isOfLastShot(file.name)) {
        // Its place in the shot is taken: the shot's next file under that name is a later one's.
        noteShotOf(file.name, lastShot_.capture);
        return {Whose::sameShot, lastShot_.capture};
    }
    if (!named) {
        const auto date = ptpDateTime(file.captureDate);
        if (const auto earlier =
                earlierCaptureOf(file.name, date, file.captureDate, owner.debtsDropped)) {
            owner.whose = Whose::earlier;
            owner.capture = *earlier;
            return owner;
        }
        if (const auto late = lateCaptureOf(file.name, date)) {
            owner.whose = Whose::earlier;
            owner.capture = *late;
            owner.late = true;
            return owner;
        }
        // A file that is not the running capture's never fails it.
        if (const auto why = whyNoCapturesFile(file.name)) {
            log_(*why);
            owner.whose = Whose::none;
            owner.capture = noCapture;
            return owner;
        }
    }
    running_.owesAFile = false;
    owner.whose = Whose::running;
    owner.capture = running_.capture;
    return owner;
}

std::optional<std::uint64_t> PTPCaptureFiles::takeEarlierCapture()
{
    if (owed_.empty())
        return std::nullopt;
    const std::uint64_t capture = owed_.front().capture;
    owed_.pop_front();
    ++filesForEarlierCaptures_;
    return capture;
}

// The camera's clock is not ours: it may be unset, hours off or in another zone. Where its dates
// stand against our clock is learnt from the files that ended their own capture, so a date is
// only compared with the camera's earlier dates. Whatever cannot be told keeps the file with the
// earliest capture still owing one, as the order of the files says.
std::optional<bool>
PTPCaptureFiles::madeByRunningCapture(std::optional<PTPDate> date,
                                      const std::deque<OwedCapture> &earlier) const
{
    using namespace std::chrono;
    if (!date || earlier.empty() || !running_.underWay || !running_.owesAFile ||
        running_.bulbOpen || !cameraDatesShowSeconds_ || cameraDateReadings_.size() < 2)
        return std::nullopt;
    const auto tolerance = round<milliseconds>(duration<double>(captureDateTolerance));
    const PTPDate started = floor<milliseconds>(running_.started);
    // Two readings that disagree: a clock that jumps, or dates that mean something else.
    const auto ahead =
        cameraDateReadings_.back().cameraDate - cameraDateReadings_.back().captureStarted;
    const auto aheadBefore =
        cameraDateReadings_.front().cameraDate - cameraDateReadings_.front().captureStarted;
    if (ahead - aheadBefore > tolerance || aheadBefore - ahead > tolerance)
        return std::nullopt;
    // Captures begun close together cannot be told apart by a date.
    if (started - earlier.back().started <= 2 * tolerance)
        return std::nullopt;
    // When the file was made, on our clock; never later than now.
    const auto made = *date - ahead;
    if (made > floor<milliseconds>(now_()) + tolerance)
        return std::nullopt;
    return made >= started - tolerance;
}

// A camera sends no picture before its exposure could have ended, whatever its clock says: a
// file that comes sooner is an earlier capture's, one that comes later may be the running one's.
bool PTPCaptureFiles::runningExposureCouldHaveEnded() const
{
    if (owed_.empty() || !running_.underWay || !running_.owesAFile || running_.bulbOpen ||
        !running_.exposure || *running_.exposure < shortestTellingExposure)
        return false;
    const double underWay = std::chrono::duration<double>(now_() - running_.started).count();
    return underWay >= *running_.exposure - exposureSlack;
}

std::optional<std::uint64_t> PTPCaptureFiles::earlierCaptureOf(const std::string &filename,
                                                               std::optional<PTPDate> date,
                                                               const std::string &captureDate,
                                                               bool &debtsDropped)
{
    const auto made = madeByRunningCapture(date, owed_);
    if (!(made ? *made : runningExposureCouldHaveEnded()))
        return takeEarlierCapture();
    // Files come in the order they were made: the captures still owing one sent none.
    const std::string file = filename.empty() ? std::string("a file") : filename;
    const std::string running = std::to_string(running_.capture);
    for (const OwedCapture &owed : owed_)
        log_(made ? "The camera made " + file + " (" + captureDate + ") after capture " + running +
                        " began: capture " + std::to_string(owed.capture) + " sent no file"
                  : "The camera sent " + file + " after capture " + running +
                        "'s exposure could have ended: it is that capture's, and capture " +
                        std::to_string(owed.capture) + " sent no file");
    // Should the camera send their pictures after all, late, they are still theirs, however many
    // captures come between.
    dropped_.insert(dropped_.end(), owed_.begin(), owed_.end());
    while (dropped_.size() > maxLateCaptures)
        dropped_.pop_front();
    owed_.clear();
    debtsDropped = true;
    return std::nullopt;
}

// A camera sends its files in the order it took them, but one taken for lost may still come
// after a later capture's. Nobody else is owed a file then; or its date, or the running
// capture's exposure not yet over, says it is not the running capture's own.
std::optional<std::uint64_t> PTPCaptureFiles::lateCaptureOf(const std::string &filename,
                                                            std::optional<PTPDate> date)
{
    if (dropped_.empty() || !owed_.empty())
        return std::nullopt;
    // The latest capture, ended without its file, is owed the next one first: files come in the
    // order they were taken.
    if (!running_.underWay && running_.owesAFile)
        return std::nullopt;
    const bool runningOwes = running_.underWay && running_.owesAFile && !running_.bulbOpen;
    // Too soon for the running exposure, a file is never its own, whatever its date says.
    if (runningOwes && !tooSoonForRunning() &&
        madeByRunningCapture(date, dropped_).value_or(true))
        return std::nullopt;
    const std::uint64_t capture = dropped_.front().capture;
    dropped_.pop_front();
    log_("The camera sent " + (filename.empty() ? std::string("a file") : filename) +
         " after a later capture's picture: it is capture " + std::to_string(capture) +
         "'s, late");
    return capture;
}

bool PTPCaptureFiles::tooSoonForRunning() const
{
    if (!running_.underWay || !running_.owesAFile || running_.bulbOpen || !running_.exposure ||
        *running_.exposure < shortestTellingExposure)
        return false;
    const double underWay = std::chrono::duration<double>(now_() - running_.started).count();
    return underWay < *running_.exposure - exposureSlack;
}

std::optional<std::string> PTPCaptureFiles::whyNoCapturesFile(const std::string &filename) const
{
    const std::string file = filename.empty() ? std::string("a file") : filename;
    const std::string running = std::to_string(running_.capture);
    if (running_.bulbOpen)
        return "The camera sent " + file + " while capture " + running +
               "'s bulb was open, and no earlier capture is owed a file: it is no capture's";
    if (running_.capture == 0)
        return "The camera sent " + file + " before any capture: it is no capture's";
    if (!running_.owesAFile)
        return "The camera sent " + file + " when no capture was owed a file (capture " +
               running + " had its own, or sent none): it is no capture's";
    if (tooSoonForRunning()) {
        const double underWay = std::chrono::duration<double>(now_() - running_.started).count();
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.1f s into capture %s's exposure of %g s",
                      underWay, running.c_str(), *running_.exposure);
        return "The camera sent " + file + " " + seconds +
               ", too soon to be its own, and no earlier capture is owed a file: it is no "
               "capture's";
    }
    return std::nullopt;
}

std::uint64_t PTPCaptureFiles::takeRunningCapture(std::optional<PTPDate> date)
{
    if (date && running_.underWay) {
        cameraDateReadings_.push_back(
            {*date, std::chrono::floor<std::chrono::milliseconds>(running_.started)});
        if (cameraDateReadings_.size() > 2)
            cameraDateReadings_.pop_front();
    }
    running_.owesAFile = false;
    captureEnded();
    return running_.capture;
}

// A camera may name a capture that has already had its file (a stale TransactionID, or one it
// repeats on every event): that names nothing, and the dates and times decide whose file it is.
std::optional<std::uint64_t> PTPCaptureFiles::captureNamedBy(std::uint32_t transactionID) const
{
    if (transactionID == 0)
        return std::nullopt;
    const auto found = std::ranges::find(captureTransactions_, transactionID,
                                         &std::pair<std::uint32_t, std::uint64_t>::first);
    if (found == captureTransactions_.end())
        return std::nullopt;
    const std::uint64_t capture = found->second;
    const bool running =
        capture == running_.capture && running_.underWay && running_.owesAFile;
    const bool owing = std::ranges::find(owed_, capture, &OwedCapture::capture) != owed_.end();
    if (!running && !owing)
        return std::nullopt;
    return capture;
}

PTPCaptureFiles::Owner PTPCaptureFiles::takeNamedCapture(std::uint64_t capture,
                                                         std::optional<PTPDate> date)
{
    if (capture == running_.capture && running_.underWay && !running_.bulbOpen)
        return {Whose::running, takeRunningCapture(date), true, true};
    std::erase_if(owed_, [capture](const OwedCapture &owed) { return owed.capture == capture; });
    return {capture == running_.capture ? Whose::running : Whose::earlier, capture, false, true};
}

} // namespace orbiscribe
