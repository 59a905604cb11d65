// Qt Positioning behind the location manager interface.
#include "platform/location/QtLocationManager.h"

#include <QGeoPositionInfoSource>

namespace orbiscribe {

// Gives the text passed to locationManagerDidFail. The return after the switch covers values
// outside the listed cases.
static std::string describe(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return "access to the position service was refused";
    case QGeoPositionInfoSource::ClosedError:
        return "the position service closed the connection";
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return "no position arrived in time";
    case QGeoPositionInfoSource::UnknownSourceError:
        return "the position service reported an unknown error";
    case QGeoPositionInfoSource::NoError:
        return "no error";
    }
    return "the position service reported an unknown error";
}

// createDefaultSource gives null when no position plugin is available. source_ is then empty:
// locationServicesEnabled is false, and starting or stopping does nothing.
QtLocationManager::QtLocationManager()
    : QtLocationManager(std::unique_ptr<QGeoPositionInfoSource>(
          QGeoPositionInfoSource::createDefaultSource(nullptr)))
{}

QtLocationManager::QtLocationManager(std::unique_ptr<QGeoPositionInfoSource> source)
    : source_(std::move(source))
{
    connectSource();
}

// Cuts the source's connections before it is destroyed, so that no signal reaches the lambdas that
// capture `this` while the manager is going.
QtLocationManager::~QtLocationManager()
{
    if (source_)
        source_->disconnect();
}

bool QtLocationManager::locationServicesEnabled() const
{
    return source_ != nullptr;
}

LocationAuthorizationStatus QtLocationManager::authorizationStatus() const
{
    // The service is never asked. The status is denied only once an AccessError has arrived, and
    // it stays so; before that it is authorizedWhenInUse, even before any request.
    return accessDenied_ ? LocationAuthorizationStatus::denied
                         : LocationAuthorizationStatus::authorizedWhenInUse;
}

void QtLocationManager::startUpdatingLocation()
{
    // requestUpdate asks for one position, not a stream. If none arrives within the timeout,
    // errorOccurred brings UpdateTimeoutError, which reaches the delegate as a failure.
    if (source_)
        source_->requestUpdate(updateTimeoutMilliseconds);
}

void QtLocationManager::stopUpdatingLocation()
{
    if (source_)
        source_->stopUpdates();
}

void QtLocationManager::connectSource()
{
    if (!source_)
        return;
    // Using the source as the context object ties the connection's life to the source's.
    QObject::connect(source_.get(), &QGeoPositionInfoSource::positionUpdated, source_.get(),
                     [this](const QGeoPositionInfo &info) {
                         if (!delegate_)
                             return;
                         const auto coordinate = info.coordinate();
                         // Some services send no timestamp; the coordinate is what counts.
                         if (!coordinate.isValid()) {
                             // A position without a valid coordinate reaches the delegate as an
                             // empty list, not as a failure.
                             delegate_->locationManagerDidUpdateLocations({});
                             return;
                         }
                         delegate_->locationManagerDidUpdateLocations(
                             {Location{coordinate.latitude(), coordinate.longitude()}});
                     });
    QObject::connect(source_.get(), &QGeoPositionInfoSource::errorOccurred, source_.get(),
                     [this](QGeoPositionInfoSource::Error error) {
                         // Refused access is reported as an authorization change to denied, not
                         // through locationManagerDidFail. The flag makes authorizationStatus
                         // answer denied from then on.
                         if (error == QGeoPositionInfoSource::AccessError) {
                             accessDenied_ = true;
                             if (delegate_)
                                 delegate_->locationManagerDidChangeAuthorization(
                                     LocationAuthorizationStatus::denied);
                             return;
                         }
                         if (delegate_)
                             delegate_->locationManagerDidFail(describe(error));
                     });
}

} // namespace orbiscribe
