// A desktop position source: the operations the location retriever drives, and its answers.
#pragma once

#include <string>
#include <vector>

namespace orbiscribe {

/// A place on the Earth in degrees; north and east are positive.
struct Location
{
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const Location &, const Location &) = default;
};

/// The values keep the numbers desktop position services use for the same states.
enum class LocationAuthorizationStatus {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

/// Receives a LocationManager's answers on the main thread.
class LocationManagerDelegate
{
public:
    virtual ~LocationManagerDelegate() = default;

    virtual void locationManagerDidChangeAuthorization(LocationAuthorizationStatus status) = 0;
    virtual void locationManagerDidUpdateLocations(const std::vector<Location> &locations) = 0;
    virtual void locationManagerDidFail(const std::string &description) = 0;
};

/// A position source, used on the main thread only. The delegate is borrowed: it must outlive
/// the manager or be reset before it goes.
class LocationManager
{
public:
    virtual ~LocationManager() = default;

    virtual LocationManagerDelegate *delegate() const = 0;
    virtual void setDelegate(LocationManagerDelegate *delegate) = 0;
    /// Whether the desktop has a position service at all.
    virtual bool locationServicesEnabled() const = 0;
    virtual LocationAuthorizationStatus authorizationStatus() const = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
};

} // namespace orbiscribe
