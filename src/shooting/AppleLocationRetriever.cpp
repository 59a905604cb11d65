// Location requests: refusals answer at once, everything else waits for the position source.
#include "shooting/AppleLocationRetriever.h"

#include "foundation/Logger.h"
#include "platform/dispatch/OperationQueue.h"

#include <utility>

namespace orbiscribe {

AppleLocationRetriever::AppleLocationRetriever(Logger &logger, OperationQueue &mainQueue,
                                               std::unique_ptr<LocationManager> locationManager)
    : logger_(logger)
    , mainQueue_(mainQueue)
    , locationManager_(std::move(locationManager))
{
    locationManager_->setDelegate(this);
}

// Stops updates and clears the delegate before the owned manager goes, so no delegate call reaches
// a retriever being destroyed.
AppleLocationRetriever::~AppleLocationRetriever()
{
    locationManager_->stopUpdatingLocation();
    locationManager_->setDelegate(nullptr);
}

// Services off or access refused answer at once, synchronously; otherwise the callback joins the
// waiting list and every request before the next fix shares one answer.
void AppleLocationRetriever::retrieveLocation(std::function<void(const LocationResult &)> callback)
{
    if (!locationManager_->locationServicesEnabled()) {
        callback(std::unexpected(LocationError::unavailable));
        return;
    }
    switch (locationManager_->authorizationStatus()) {
    case LocationAuthorizationStatus::restricted:
    case LocationAuthorizationStatus::denied:
        callback(std::unexpected(LocationError::unauthorized));
        return;
    // Asking for permission answers nothing: the callback waits for the authorization change,
    // which starts updates or answers all waiting callbacks with unauthorized.
    case LocationAuthorizationStatus::notDetermined:
        locationManager_->requestWhenInUseAuthorization();
        break;
    case LocationAuthorizationStatus::authorizedAlways:
    case LocationAuthorizationStatus::authorizedWhenInUse:
        break;
    }
    locationCallbacks_.push_back(std::move(callback));
    locationManager_->startUpdatingLocation();
}

void AppleLocationRetriever::locationManagerDidChangeAuthorization(
    LocationAuthorizationStatus status)
{
    // notDetermined leaves the waiting callbacks queued; granted access starts updates again so
    // they get a fix.
    switch (status) {
    case LocationAuthorizationStatus::authorizedAlways:
    case LocationAuthorizationStatus::authorizedWhenInUse:
        locationManager_->startUpdatingLocation();
        return;
    case LocationAuthorizationStatus::restricted:
    case LocationAuthorizationStatus::denied:
        answerAll(std::unexpected(LocationError::unauthorized));
        return;
    case LocationAuthorizationStatus::notDetermined:
        return;
    }
}

void AppleLocationRetriever::locationManagerDidUpdateLocations(
    const std::vector<Location> &locations)
{
    // Only the newest location answers; an empty list answers unavailable rather than leaving
    // callbacks waiting with updates stopped.
    if (locations.empty()) {
        logger_.warning("LocationManager(:didUpdateWithLocations:) was called with no locations");
        answerAll(std::unexpected(LocationError::unavailable));
    } else {
        answerAll(locations.back());
    }
    // Updates stop after each answer; the next retrieveLocation starts them again.
    locationManager_->stopUpdatingLocation();
}

void AppleLocationRetriever::locationManagerDidFail(const std::string &description)
{
    logger_.error("Location manager failed to get location with error: " + description);
    // A source that keeps failing would otherwise collect one waiting callback per refresh for
    // as long as the program runs: answer them now, and ask afresh on the next request.
    answerAll(std::unexpected(LocationError::unavailable));
    locationManager_->stopUpdatingLocation();
}

void AppleLocationRetriever::answerAll(const LocationResult &result)
{
    // The list is taken before posting, so a request made while these answers wait on the main
    // queue starts a fresh list and is not answered with this result.
    auto callbacks = std::exchange(locationCallbacks_, {});
    if (callbacks.empty())
        return;
    // Answers always run later on the main queue, unlike the refusals in retrieveLocation, which
    // call back at once.
    mainQueue_.addOperation([callbacks = std::move(callbacks), result] {
        for (const auto &callback : callbacks)
            callback(result);
    });
}

} // namespace orbiscribe
