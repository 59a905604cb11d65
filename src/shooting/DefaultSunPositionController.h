// Shows the sun's phase for the photographer's location, refreshed every minute.
#pragma once

#include "platform/dispatch/AppleTimer.h"
#include "shooting/LocationRetriever.h"
#include "shooting/SunPositionController.h"

#include <memory>
#include <optional>

namespace orbiscribe {

class SunPositionCalculator;

/// Main thread only. Build it as a shared object (location answers hold it weakly). A refresh
/// asks for a location only when no earlier request is still unanswered, so a position service
/// that never answers cannot collect a callback per minute; meanwhile the last place known is
/// used for the current instant.
class DefaultSunPositionController final
    : public SunPositionController
    , public std::enable_shared_from_this<DefaultSunPositionController>
{
public:
    static constexpr double refreshInterval = 60;

    DefaultSunPositionController(const SunPositionCalculator &calculator,
                                 LocationRetriever &locationRetriever, TimerFactory timerFactory);
    ~DefaultSunPositionController() override;

    void start(std::weak_ptr<RowDisplay> container, std::weak_ptr<LabelDisplay> label) override;
    void stop() override;

    /// One refresh, as the timer runs it.
    void update();
    void handleLocationResult(const LocationResult &result);

    bool hasTimer() const { return timer_ != nullptr; }
    std::optional<Location> lastCoordinates() const { return lastCoordinates_; }

private:
    void invalidateTimer();

    const SunPositionCalculator &calculator_;
    LocationRetriever &locationRetriever_;
    TimerFactory timerFactory_;
    std::shared_ptr<AppleTimer> timer_;
    std::optional<Location> lastCoordinates_;
    std::weak_ptr<RowDisplay> timeOfDayContainer_;
    std::weak_ptr<LabelDisplay> timeOfDayLabel_;
    bool awaitingLocation_ = false;
};

} // namespace orbiscribe
