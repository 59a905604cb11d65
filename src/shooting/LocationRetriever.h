// Where the photographer is: one answer per request, from whatever source the desktop has.
#pragma once

#include "platform/location/LocationManager.h"

#include <expected>
#include <functional>

namespace orbiscribe {

enum class LocationError {
    unavailable,
    unauthorized,
};

using LocationResult = std::expected<Location, LocationError>;

class LocationRetriever
{
public:
    virtual ~LocationRetriever() = default;

    /// Answers once, on the main thread: at once when the answer is known, or later.
    virtual void retrieveLocation(std::function<void(const LocationResult &)> callback) = 0;
};

} // namespace orbiscribe
