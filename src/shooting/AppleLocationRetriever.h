// The location retriever over a desktop position source.
#pragma once

#include "platform/location/LocationManager.h"
#include "shooting/LocationRetriever.h"

#include <functional>
#include <memory>
#include <vector>

namespace orbiscribe {

class Logger;
class OperationQueue;

/// Collects waiting callbacks and answers all of them with the next location, refusal or
/// failure. Main thread only. Becomes the manager's delegate for its whole life.
class AppleLocationRetriever final : public LocationRetriever, private LocationManagerDelegate
{
public:
    AppleLocationRetriever(Logger &logger, OperationQueue &mainQueue,
                           std::unique_ptr<LocationManager> locationManager);
    ~AppleLocationRetriever() override;

    AppleLocationRetriever(const AppleLocationRetriever &) = delete;
    AppleLocationRetriever &operator=(const AppleLocationRetriever &) = delete;

    void retrieveLocation(std::function<void(const LocationResult &)> callback) override;

    std::size_t waitingCallbackCount() const { return locationCallbacks_.size(); }

private:
    using Callback = std::function<void(const LocationResult &)>;

    void locationManagerDidChangeAuthorization(LocationAuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(const std::vector<Location> &locations) override;
    void locationManagerDidFail(const std::string &description) override;

    /// Empties the waiting list and answers every taken callback, in order, on the main queue.
    void answerAll(const LocationResult &result);

    Logger &logger_;
    OperationQueue &mainQueue_;
    std::unique_ptr<LocationManager> locationManager_;
    std::vector<Callback> locationCallbacks_;
};

} // namespace orbiscribe
