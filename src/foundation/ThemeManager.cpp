// Holds the current theme, persists it, and pushes every change to the themed objects.
#include "foundation/ThemeManager.h"

#include "foundation/Logger.h"
#include "platform/storage/UserDefaults.h"

#include <algorithm>

namespace orbiscribe {

namespace {

// Turns each decoding error into the phrase that loadTheme puts in its log line.
std::string describe(ThemeDecodingError error)
{
    switch (error) {
    case ThemeDecodingError::notJsonObject:
        return "not a JSON object";
    case ThemeDecodingError::missingMember:
        return "a colour member is missing or not Base64 text";
    case ThemeDecodingError::unreadableArchive:
        return "a colour record has an unknown length or version";
    case ThemeDecodingError::invalidColor:
        return "a colour component is outside 0 to 1";
    }
    // Reached only for a value outside the listed enumerators, since each listed one returns
    // above.
    return "unknown error";
}

// Falls back to the default when there is no store, when nothing is stored, or when the stored
// theme cannot be read.
Theme initialTheme(const UserDefaults *userDefaults, Logger *logger)
{
    if (!userDefaults)
        return Theme::defaultTheme();
    return ThemeManager::loadTheme(*userDefaults, logger).value_or(Theme::defaultTheme());
}

} // namespace

// Members are built in declaration order, so theme_ is ready before published_ takes it as its
// first value.
ThemeManager::ThemeManager(UserDefaults *userDefaults, Logger *logger)
    : userDefaults_(userDefaults)
    , logger_(logger)
    , theme_(initialTheme(userDefaults, logger))
    , published_(theme_)
{}

// theme_ is set before publishing and notifying, so anything that reads theme() in response
// already sees the new value.
void ThemeManager::assignTheme(const Theme &theme)
{
    theme_ = theme;
    published_.send(theme_);
    notifySubscribers();
}

void ThemeManager::setTheme(const Theme &theme)
{
    // Saves even a theme equal to the stored one, which overwrites any unreadable record.
    assignTheme(theme);
    if (userDefaults_)
        saveTheme(theme_, *userDefaults_);
}

void ThemeManager::subscribe(ThemeSubscriber &subscriber)
{
    // Pruning first keeps a freed subscriber's entry from matching a new object that reuses its
    // address.
    dropFreedSubscribers();
    const bool known = std::ranges::any_of(
        subscribers_, [&](const Entry &entry) { return entry.subscriber == &subscriber; });
    if (!known)
        subscribers_.push_back({&subscriber, subscriber.lifetime_});
    // Runs on repeat subscriptions too, so the caller is styled at once either way.
    subscriber.apply(theme_);
}

void ThemeManager::notifySubscribers()
{
    dropFreedSubscribers();
    // Every subscriber in this round gets the same theme, even if one of them assigns another
    // during apply.
    const Theme theme = theme_;
    // A snapshot that also keeps each subscriber's lifetime token, so one freed by an earlier
    // subscriber's apply is skipped rather than called.
    std::vector<std::pair<ThemeSubscriber *, std::weak_ptr<const int>>> snapshot;
    // Iterating a copy lets apply subscribe new objects without invalidating this loop.
    for (const auto &entry : subscribers_)
        snapshot.emplace_back(entry.subscriber, entry.lifetime);
    for (const auto &[subscriber, lifetime] : snapshot)
        if (!lifetime.expired())
            subscriber->apply(theme);
}

std::size_t ThemeManager::subscriberCount()
{
    // Prunes first so that only live subscribers are counted, which is why the method is not
    // const.
    dropFreedSubscribers();
    return subscribers_.size();
}

void ThemeManager::dropFreedSubscribers()
{
    std::erase_if(subscribers_, [](const Entry &entry) { return entry.lifetime.expired(); });
}

std::optional<Theme> ThemeManager::loadTheme(const UserDefaults &userDefaults, Logger *logger)
{
    const auto data = userDefaults.data(storageKey);
    // Nothing stored is not an error and is not logged.
    if (!data)
        return std::nullopt;
    auto theme = Theme::decode(*data);
    if (!theme) {
        if (logger)
            logger->error("stored theme cannot be read (" + describe(theme.error()) +
                          "); using the default theme");
        return std::nullopt;
    }
    return *theme;
}

void ThemeManager::saveTheme(const Theme &theme, UserDefaults &userDefaults)
{
    userDefaults.setData(storageKey, theme.encode());
}

} // namespace orbiscribe
