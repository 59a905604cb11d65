// The desktop's position service (GeoClue and the like) through Qt Positioning.
#pragma once

#include "platform/location/LocationManager.h"

#include <memory>

class QGeoPositionInfoSource;

namespace orbiscribe {

/// Main thread only (the answers arrive there). Qt 6.4 has no permission request: a desktop
/// without a position plugin reports location services as disabled, a service that refuses
/// access reports denied, and every other state is authorized, so "not determined" never
/// occurs. Each start asks for one position, bounded by `updateTimeout`; a timeout or another
/// error reaches the delegate as a failure.
class QtLocationManager final : public LocationManager
{
public:
    static constexpr int updateTimeoutMilliseconds = 30'000;

    QtLocationManager();
    /// Uses the given source (may be null: no position service); for tests.
    explicit QtLocationManager(std::unique_ptr<QGeoPositionInfoSource> source);
    ~QtLocationManager() override;

    QtLocationManager(const QtLocationManager &) = delete;
    QtLocationManager &operator=(const QtLocationManager &) = delete;

    LocationManagerDelegate *delegate() const override { return delegate_; }
    void setDelegate(LocationManagerDelegate *delegate) override { delegate_ = delegate; }
    bool locationServicesEnabled() const override;
    LocationAuthorizationStatus authorizationStatus() const override;
    void requestWhenInUseAuthorization() override {}
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

private:
    void connectSource();

    std::unique_ptr<QGeoPositionInfoSource> source_;
    LocationManagerDelegate *delegate_ = nullptr;
    bool accessDenied_ = false;
};

} // namespace orbiscribe
