// Holds the current theme, persists it, and pushes every change to the themed objects.
#pragma once

#include "foundation/Theme.h"
#include "foundation/ThemeSubscriber.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orbiscribe {

class Logger;
class UserDefaults;

/// One per process. Main thread only: construction, subscription, changes and every apply.
class ThemeManager
{
public:
    static constexpr std::string_view storageKey = "com.tarnwik.umbravigil.theme";

    /// Starts from the stored theme, else the default one. Notifies nobody and writes nothing.
    /// Without a store the theme is never read nor written. A stored theme that cannot be read
    /// is reported to `logger` and left in the store until the next setTheme.
    explicit ThemeManager(UserDefaults *userDefaults, Logger *logger = nullptr);

    ThemeManager(const ThemeManager &) = delete;
    ThemeManager &operator=(const ThemeManager &) = delete;

    const Theme &theme() const { return theme_; }
    /// Stores the theme and notifies every subscriber; does not persist.
    void assignTheme(const Theme &theme);
    /// assignTheme, then saves the theme in the store (when there is one).
    void setTheme(const Theme &theme);

    /// Keeps a weak reference to the subscriber (once, however often it subscribes) and calls
    /// its apply at once with the current theme.
    void subscribe(ThemeSubscriber &subscriber);
    /// Calls apply with the current theme on every live subscriber, in no defined order.
    /// Objects subscribing meanwhile are not visited by this round.
    void notifySubscribers();
    /// Live subscribers.
    std::size_t subscriberCount();

    /// The current theme at once, then every new theme after its store.
    Publisher<Theme> &themePublisher() { return published_; }

    /// The stored theme; none when nothing is stored or it cannot be read (reported to logger).
    static std::optional<Theme> loadTheme(const UserDefaults &userDefaults, Logger *logger);
    static void saveTheme(const Theme &theme, UserDefaults &userDefaults);

private:
    struct Entry
    {
        ThemeSubscriber *subscriber;
        std::weak_ptr<const int> lifetime;
    };

    void dropFreedSubscribers();

    UserDefaults *userDefaults_;
    Logger *logger_;
    std::vector<Entry> subscribers_;
    Theme theme_;
    CurrentValueSubject<Theme> published_;
};

} // namespace orbiscribe
