// The fixed location from the settings, with the position service behind it.
#include "shooting/FixedLocationRetriever.h"

#include "foundation/Logger.h"
#include "platform/storage/UserDefaults.h"

#include <charconv>
#include <cmath>

namespace orbiscribe {

static std::string_view trimmed(std::string_view text)
{
    // Only spaces, tabs and line breaks are trimmed.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

static std::optional<double> parseDegrees(std::string_view text)
{
    text = trimmed(text);
    // The '+' is removed because std::from_chars rejects it, so " +52.37 " reads as 52.37.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

FixedLocationRetriever::FixedLocationRetriever(const UserDefaults &userDefaults, Logger &logger,
                                               std::unique_ptr<LocationRetriever> fallback)
    : userDefaults_(userDefaults)
    , logger_(logger)
    , fallback_(std::move(fallback))
{}

void FixedLocationRetriever::retrieveLocation(std::function<void(const LocationResult &)> callback)
{
    // A stored place answers synchronously, before this call returns; otherwise the callback is
    // handed on to the fallback.
    if (const auto location = storedLocation()) {
        callback(*location);
        return;
    }
    if (fallback_) {
        fallback_->retrieveLocation(std::move(callback));
        return;
    }
    callback(std::unexpected(LocationError::unavailable));
}

std::optional<Location> FixedLocationRetriever::parse(std::string_view text)
{
    // The text is split at the first comma; a second comma ends up in the longitude text and fails
    // to parse.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto latitude = parseDegrees(text.substr(0, comma));
    const auto longitude = parseDegrees(text.substr(comma + 1));
    // The bounds are inclusive, so 90 and -180 are accepted, while 90.5 is refused.
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
        return std::nullopt;
    return Location{*latitude, *longitude};
}

std::optional<Location> FixedLocationRetriever::storedLocation()
{
    const auto bytes = userDefaults_.data(storageKey);
    if (!bytes)
        return std::nullopt;
    const std::string text(reinterpret_cast<const char *>(bytes->data()), bytes->size());
    auto location = parse(text);
    // Only the most recent refused text is remembered, so two bad values stored in turn are each
    // logged again, while a bad value that comes back after a valid one is not.
    if (!location && text != lastRefusedText_) {
        logger_.warning("fixed location \"" + text + "\" under " + std::string(storageKey) +
                        " is not \"latitude,longitude\" in degrees; it is ignored");
        lastRefusedText_ = text;
    }
    return location;
}

} // namespace orbiscribe
