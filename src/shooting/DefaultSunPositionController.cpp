// The "Time of Day" row: location, then phase, then a refresh every minute.
#include "shooting/DefaultSunPositionController.h"

#include "shooting/Displays.h"
#include "shooting/SunPositionCalculator.h"

#include <utility>

namespace orbiscribe {

DefaultSunPositionController::DefaultSunPositionController(const SunPositionCalculator &calculator,
                                                           LocationRetriever &locationRetriever,
                                                           TimerFactory timerFactory)
    : calculator_(calculator)
    , locationRetriever_(locationRetriever)
    , timerFactory_(std::move(timerFactory))
{}

DefaultSunPositionController::~DefaultSunPositionController()
{
    invalidateTimer();
}

void DefaultSunPositionController::start(std::weak_ptr<RowDisplay> container,
                                         std::weak_ptr<LabelDisplay> label)
{
    timeOfDayContainer_ = std::move(container);
    timeOfDayLabel_ = std::move(label);
    // The row stays hidden until a location answers; handleLocationResult shows it.
    if (const auto row = timeOfDayContainer_.lock())
        row->setHidden(true);
    update();
}

void DefaultSunPositionController::stop()
{
    invalidateTimer();
}

void DefaultSunPositionController::update()
{
    const auto row = timeOfDayContainer_.lock();
    // Once either display is gone there is nothing to refresh, so the timer is dropped and later
    // ticks stop asking.
    if (!row || timeOfDayLabel_.expired()) {
        invalidateTimer();
        return;
    }
    // A row outside a window is skipped, but the timer keeps running, so the next tick tries
    // again.
    if (!row->isInWindow())
        return;
    // While a lookup is still outstanding, a tick does not start another; it recomputes from the
    // last coordinates so the label still follows the clock.
    if (awaitingLocation_) {
        if (lastCoordinates_)
            handleLocationResult(*lastCoordinates_);
        return;
    }
    awaitingLocation_ = true;
    // Callbacks hold only a weak pointer, so one arriving after the controller is destroyed does
    // nothing; weak_from_this needs the controller owned by a shared_ptr.
    std::weak_ptr<DefaultSunPositionController> weakSelf = weak_from_this();
    locationRetriever_.retrieveLocation([weakSelf](const LocationResult &result) {
        if (const auto self = weakSelf.lock()) {
            self->awaitingLocation_ = false;
            self->handleLocationResult(result);
        }
    });
}

void DefaultSunPositionController::handleLocationResult(const LocationResult &result)
{
    // A failed lookup with no earlier fix hides the row; with an earlier fix, the last coordinates
    // stand in.
    if (!result && !lastCoordinates_) {
        if (const auto row = timeOfDayContainer_.lock())
            row->setHidden(true);
        return;
    }
    const Location coordinates = result ? *result : *lastCoordinates_;
    lastCoordinates_ = coordinates;

    const auto row = timeOfDayContainer_.lock();
    const auto label = timeOfDayLabel_.lock();
    if (row)
        row->setHidden(false);
    if (label)
        label->setText(
            localized(text(calculator_.timeOfDay(coordinates.latitude, coordinates.longitude))));
    if (row)
        row->setAccessibilityValue(label ? label->text() : std::nullopt);

    // The repeating timer is created once, on the first result shown; later results reuse it.
    if (timer_)
        return;
    std::weak_ptr<DefaultSunPositionController> weakSelf = weak_from_this();
    timer_ = timerFactory_(refreshInterval, /*repeats=*/true, [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->update();
    });
}

void DefaultSunPositionController::invalidateTimer()
{
    // timer_ is cleared before invalidating, so a second call finds nothing and a later result can
    // create a fresh timer.
    if (auto timer = std::exchange(timer_, nullptr))
        timer->invalidate();
}

} // namespace orbiscribe
