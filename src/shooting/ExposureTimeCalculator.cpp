// Remaining time: time spent so far plus the frames left at exposure plus average transfer.
#include "shooting/ExposureTimeCalculator.h"

#include "camera/Camera.h"
#include "shooting/Displays.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace orbiscribe {

// Negative when `to` comes before `from`; callers subtract exposure from such intervals without
// clamping.
static double secondsBetween(std::chrono::steady_clock::time_point from,
                             std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

/// A decimal number that fills the whole text, read without locale; none otherwise.
static std::optional<double> parseWholeNumber(std::string_view text)
{
    // std::from_chars accepts neither leading whitespace nor a '+', so " 30" or "+1" gives none;
    // an out-of-range value such as "1e400" fails with an error code and also gives none.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Strips the six ASCII whitespace characters from both ends, so pieces of "1 / 250" read as "1"
// and "250".
static std::string_view trimmedWhitespace(std::string_view text)
{
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

ExposureTimeCalculator::ExposureTimeCalculator(MonotonicOracle clock, TimerFactory timerFactory,
                                               double initialTransferEstimate)
    : transferTimeCalculator_(initialTransferEstimate)
    , clock_(std::move(clock))
    , timerFactory_(std::move(timerFactory))
{}

ExposureTimeCalculator::~ExposureTimeCalculator()
{
    invalidateTimer();
}

void ExposureTimeCalculator::start(std::weak_ptr<Camera> camera, std::int64_t totalImages,
                                   std::weak_ptr<ProgressDisplay> progressView,
                                   std::weak_ptr<LabelDisplay> label)
{
    label_ = std::move(label);
    progressView_ = std::move(progressView);
    camera_ = std::move(camera);
    totalImages_ = totalImages;
    currentImage_ = 0;
    // scheduleRefresh keeps an existing timer, so the old one is dropped first to let the new
    // displays start a fresh one.
    invalidateTimer();

    // Both times come from one reading, so the first frame's interval is measured from the very
    // start of the series.
    const auto now = clock_();
    startTime_ = now;
    lastImageStartTime_ = now;
    scheduleRefresh();
    updateProgress(/*animated=*/false);
}

void ExposureTimeCalculator::show(std::weak_ptr<ProgressDisplay> progressView,
                                  std::weak_ptr<LabelDisplay> label)
{
    progressView_ = std::move(progressView);
    label_ = std::move(label);
    // Before any start, or after stop, only the displays are remembered; the next start refreshes
    // them.
    if (!startTime_)
        return;
    scheduleRefresh();
    updateProgress(/*animated=*/false);
}

void ExposureTimeCalculator::scheduleRefresh()
{
    // With either display gone there is nothing to draw, so no timer runs until show brings new
    // ones.
    if (progressView_.expired() || label_.expired()) {
        invalidateTimer();
        return;
    }
    if (timer_)
        return;
    // weak_from_this is empty unless the object is owned by a std::shared_ptr, in which case lock
    // always fails and the timer never refreshes anything.
    std::weak_ptr<ExposureTimeCalculator> weakSelf = weak_from_this();
    timer_ = timerFactory_(refreshInterval, /*repeats=*/true, [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // The screen that showed the estimate has gone: nothing to refresh until another
        // one shows it.
        if (self->progressView_.expired() || self->label_.expired()) {
            self->invalidateTimer();
            return;
        }
        self->updateProgress(/*animated=*/true);
    });
}

void ExposureTimeCalculator::imageReceived()
{
    const auto camera = camera_.lock();
    const auto exposure = camera ? exposureTime(*camera) : std::nullopt;
    // Without an earlier start time or a readable exposure, no transfer time can be derived, so
    // only the timestamp moves and the frame is not counted.
    if (!lastImageStartTime_ || !exposure) {
        lastImageStartTime_ = clock_();
        return;
    }
    // Transfer time is the interval since the previous frame began minus the exposure: a frame
    // begun at 0 s, arriving at 32.5 s with a 30 s exposure, adds 2.5 s.
    transferTimeCalculator_.add(secondsBetween(*lastImageStartTime_, clock_()) - *exposure);
    ++currentImage_;
    lastImageStartTime_ = clock_();
}

void ExposureTimeCalculator::stop()
{
    invalidateTimer();
    startTime_.reset();
    if (const auto label = label_.lock())
        label->setText(std::nullopt);
}

void ExposureTimeCalculator::updateProgress(bool animated)
{
    const auto progressView = progressView_.lock();
    const auto label = label_.lock();
    if (!progressView || !label || !startTime_)
        return;

    // The bar shows the larger of the time and count fractions: 10 of 40 frames gives 0.25, 300 s
    // of a 1000 s estimate gives 0.3, so the bar shows 0.3.
    const double elapsed = secondsBetween(*startTime_, clock_());
    const double estimate = estimatedDuration();
    const float countFraction =
        totalImages_ > 0 ? static_cast<float>(currentImage_) / static_cast<float>(totalImages_)
                         : 0.0f;
    // Without an estimate (no exposure time known) the bar follows the count alone, and the
    // label says nothing rather than a made-up time.
    const bool hasEstimate = estimate > 0 && std::isfinite(estimate);
    const float timeFraction = hasEstimate ? static_cast<float>(elapsed / estimate) : 0.0f;
    const float progress = std::clamp(std::max(timeFraction, countFraction), 0.0f, 1.0f);
    progressView->setProgress(progress, animated);
    label->setText(hasEstimate ? std::optional(timeRemainingSentence(estimate - elapsed))
                               : std::nullopt);
}

double ExposureTimeCalculator::estimatedDuration() const
{
    const auto camera = camera_.lock();
    const auto exposure = camera ? exposureTime(*camera) : std::nullopt;
    if (!exposure)
        return 0;
    const double perFrame = transferTimeCalculator_.average() + *exposure;
    // lastImageStartTime_ is set by start and stop does not clear it, so this branch only runs
    // when there is no start time.
    if (!startTime_ || !lastImageStartTime_)
        return static_cast<double>(totalImages_) * perFrame;
    // With 2 s average transfer and 30 s exposure, each frame takes 32 s; 40 frames with 10 done
    // and the last begun 320 s in gives 320 + 30 × 32 = 1280 s.
    return secondsBetween(*startTime_, *lastImageStartTime_) +
           static_cast<double>(totalImages_ - currentImage_) * perFrame;
}

std::optional<double> ExposureTimeCalculator::exposureTime(const Camera &camera)
{
    // In bulb mode the shutter label is ignored.
    if (camera.isBulbExposureMode())
        return camera.bulbDuration();
    const auto shutterSpeed = camera.shutterSpeed();
    if (!shutterSpeed)
        return std::nullopt;
    return parseShutterSpeed(shutterSpeed->currentLabel());
}

std::optional<double> ExposureTimeCalculator::parseShutterSpeed(std::string_view label)
{
    // Characters other than digits, '/' and '.' are cut from both ends, so "30\"" becomes "30".
    const auto kept = [](char c) { return (c >= '0' && c <= '9') || c == '/' || c == '.'; };
    while (!label.empty() && !kept(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && !kept(label.back()))
        label.remove_suffix(1);

    std::vector<std::string_view> pieces;
    // Empty pieces are dropped; when no slash remains, find gives npos, which is clamped to the
    // size, and start then passes the end. For "1/250" the pieces are "1" and "250", giving 0.004
    // s.
    for (std::size_t start = 0; start <= label.size();) {
        const auto slash = std::min(label.find('/', start), label.size());
        if (slash > start)
            pieces.push_back(label.substr(start, slash - start));
        start = slash + 1;
    }

    std::optional<double> seconds;
    if (pieces.size() == 1) {
        // The whole label is parsed, not the piece, so a stray slash as in "250/" still fails.
        seconds = parseWholeNumber(label);
    } else if (pieces.size() == 2) {
        const auto numerator = parseWholeNumber(trimmedWhitespace(pieces[0]));
        const auto denominator = parseWholeNumber(trimmedWhitespace(pieces[1]));
        if (numerator && denominator)
            seconds = *numerator / *denominator;
    }
    // "1/0" and overflowing digit strings are no exposure time.
    if (seconds && !std::isfinite(*seconds))
        return std::nullopt;
    return seconds;
}

std::string ExposureTimeCalculator::timeRemainingSentence(double seconds)
{
    struct Unit
    {
        std::int64_t seconds;
        const char *singular;
        const char *plural;
    };
    static constexpr std::array<Unit, 4> units{{{86400, "day", "days"},
                                                {3600, "hour", "hours"},
                                                {60, "minute", "minutes"},
                                                {1, "second", "seconds"}}};
    // Past the estimate the series is overdue: nothing remains to count down. A century caps
    // what an absurd estimate can ask of the integer arithmetic.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 100.0 * 365 * 86400)
                                                  : 0.0;
    // The century bound keeps the rounded value near 3.2e9, well within std::int64_t.
    std::int64_t rest = std::llround(bounded);

    const auto spelled = [](std::int64_t count, const Unit &unit) {
        return std::to_string(count) + " " + (count == 1 ? unit.singular : unit.plural);
    };
    std::size_t first = 0;
    // Walks down to the largest unit that fits, stopping at seconds, so 0 gives "0 seconds
    // remaining".
    while (first + 1 < units.size() && rest < units[first].seconds)
        ++first;
    const std::int64_t leading = rest / units[first].seconds;
    std::string sentence = spelled(leading, units[first]);
    rest -= leading * units[first].seconds;
    // Only the next smaller unit is added, and only when it is non-zero; anything smaller is
    // dropped. 7530 s gives "2 hours, 5 minutes remaining", and 90061 s gives "1 day, 1 hour
    // remaining".
    if (first + 1 < units.size()) {
        const std::int64_t second = rest / units[first + 1].seconds;
        if (second > 0)
            sentence += ", " + spelled(second, units[first + 1]);
    }
    return sentence + " remaining";
}

void ExposureTimeCalculator::invalidateTimer()
{
    // The member is cleared before invalidate runs, so a call made during invalidation finds no
    // timer.
    if (auto timer = std::exchange(timer_, nullptr))
        timer->invalidate();
}

} // namespace orbiscribe
