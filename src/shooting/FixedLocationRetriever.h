// A location the photographer typed into the settings, for desktops without a position service.
#pragma once

#include "shooting/LocationRetriever.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

class Logger;
class UserDefaults;

/// Answers at once with the location stored under `storageKey`, read afresh on every request.
/// Without one it asks `fallback` (the position service), or answers `unavailable` when there
/// is none. A stored value that is not a valid place is logged (once per value) and treated as
/// absent. Main thread only.
class FixedLocationRetriever final : public LocationRetriever
{
public:
    /// The text "latitude,longitude" in decimal degrees with a point, e.g. "52.37,4.89".
    static constexpr std::string_view storageKey = "com.tarnwik.umbravigil.fixedLocation";

    FixedLocationRetriever(const UserDefaults &userDefaults, Logger &logger,
                           std::unique_ptr<LocationRetriever> fallback = nullptr);

    void retrieveLocation(std::function<void(const LocationResult &)> callback) override;

    /// Reads "latitude,longitude"; none unless both are finite and on the globe.
    static std::optional<Location> parse(std::string_view text);

private:
    std::optional<Location> storedLocation();

    const UserDefaults &userDefaults_;
    Logger &logger_;
    std::unique_ptr<LocationRetriever> fallback_;
    std::string lastRefusedText_;
};

} // namespace orbiscribe
