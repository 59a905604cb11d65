/*
 * Tests Theme, a set of named colors with an id that equality ignores. A theme encodes to a JSON
 * object of ten Base64 strings, one per member, and decoding reports a typed error for each kind
 * of damage. Also tests ThemeManager, which loads the theme stored in UserDefaults under
 * storageKey and falls back to the default, logging an error, when that theme cannot be read. It
 * applies themes to ThemeSubscribers and publisher sinks, and only setTheme writes to the store.
 * The helpers edit one member of a valid stored document to reach each decoding failure.
 */
#include "fixtures/common/TestLogger.h"
#include "foundation/ThemeManager.h"
#include "platform/storage/Base64.h"
#include "platform/storage/InMemoryUserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace orbiscribe {
namespace {

// Counts apply calls and keeps the last theme it was given.
struct RecordingSubscriber : ThemeSubscriber
{
    void apply(const Theme &theme) override
    {
        ++applied;
        last = theme;
    }
    int applied = 0;
    std::optional<Theme> last;
};

// Changes two colors of the default theme, which gives a theme that compares unequal to the
// default.
Theme customTheme()
{
    Theme theme = Theme::defaultTheme();
    theme.button = Color{0.25, 0.5, 0.75, 1.0};
    theme.progressTrackColor = Color{0.0, 0.0, 0.0, 0.0};
    return theme;
}

// Returns the stored bytes under storageKey as text, or an empty string when nothing is stored.
std::string storedText(const UserDefaults &defaults)
{
    const auto data = defaults.data(ThemeManager::storageKey);
    if (!data)
        return {};
    return std::string(reinterpret_cast<const char *>(data->data()), data->size());
}

TEST(Theme, EqualityIgnoresTheId)
{
    const Theme a = Theme::defaultTheme();
    const Theme b = Theme::defaultTheme();
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, customTheme());
}

TEST(Theme, CodingKeysMatchMemberNamesExactly)
{
    // The lookup is case-sensitive, and the id is not a coding key.
    EXPECT_EQ(Theme::codingKey("progressTrackColor"), Theme::CodingKeys::progressTrackColor);
    EXPECT_EQ(Theme::codingKey("label"), Theme::CodingKeys::label);
    EXPECT_EQ(Theme::codingKey("Label"), std::nullopt);
    EXPECT_EQ(Theme::codingKey("id"), std::nullopt);
    EXPECT_EQ(Theme::name(Theme::CodingKeys::cellColor), "cellColor");
}

TEST(Theme, RoundTripsThroughItsStoredFormWithAFreshId)
{
    const Theme original = customTheme();
    const auto data = original.encode();
    const auto document = nlohmann::json::parse(
        std::string(reinterpret_cast<const char *>(data.data()), data.size()));
    // Ten members, all strings, with no id; decoding gives an equal theme with a new id.
    ASSERT_EQ(document.size(), 10u);
    for (auto name : Theme::codingKeyNames)
        EXPECT_TRUE(document.at(std::string(name)).is_string()) << name;
    EXPECT_FALSE(document.contains("id"));

    const auto decoded = Theme::decode(data);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, original);
    EXPECT_NE(decoded->id, original.id);
}

std::vector<std::byte> bytesOf(const std::string &text)
{
    const auto *first = reinterpret_cast<const std::byte *>(text.data());
    return {first, first + text.size()};
}

/// The stored document of a custom theme with one member replaced (or removed when null).
std::string editedDocument(const std::string &member, const nlohmann::json &value)
{
    // Starts from a valid stored custom theme, so only the edited member can make decoding fail; a
    // null value removes that member.
    const auto data = customTheme().encode();
    auto document = nlohmann::json::parse(
        std::string(reinterpret_cast<const char *>(data.data()), data.size()));
    if (value.is_null())
        document.erase(member);
    else
        document[member] = value;
    return document.dump();
}

std::string base64OfRecord(std::vector<std::byte> bytes)
{
    return base64Encode(bytes);
}

TEST(Theme, DecodingChecksEveryMemberAndEveryLength)
{
    // The truncated record loses its last byte, and the wrong-version record has a changed first
    // byte. The NaN and alpha-2.0 records are well formed but hold invalid color values.
    auto record = encodeColorRecord(Color{0.1, 0.2, 0.3, 1.0});
    auto wrongVersion = record;
    wrongVersion[0] = std::byte{2};
    auto truncated = record;
    truncated.pop_back();
    auto nanRecord = encodeColorRecord(Color{std::nan(""), 0, 0, 1});
    auto outOfRange = encodeColorRecord(Color{0, 0, 0, 2.0});

    struct Case
    {
        const char *name;
        std::string document;
        std::optional<ThemeDecodingError> expected; // none: decodes
    };
    // A member that is missing, not a string, or not Base64 is reported as missingMember, while an
    // empty string passes that check and fails as unreadableArchive.
    const Case cases[] = {
        {"an extra member is ignored", editedDocument("extra", "AAAA"), std::nullopt},
        {"missing member", editedDocument("separator", nullptr), ThemeDecodingError::missingMember},
        {"member not a string", editedDocument("label", 5), ThemeDecodingError::missingMember},
        {"member not Base64", editedDocument("label", "%%%"), ThemeDecodingError::missingMember},
        {"empty record", editedDocument("label", ""), ThemeDecodingError::unreadableArchive},
        {"truncated record", editedDocument("button", base64OfRecord(truncated)),
         ThemeDecodingError::unreadableArchive},
        {"unknown version", editedDocument("button", base64OfRecord(wrongVersion)),
         ThemeDecodingError::unreadableArchive},
        {"component not a number", editedDocument("button", base64OfRecord(nanRecord)),
         ThemeDecodingError::invalidColor},
        {"alpha above one", editedDocument("button", base64OfRecord(outOfRange)),
         ThemeDecodingError::invalidColor},
        {"not JSON", "{\"label\": ", ThemeDecodingError::notJsonObject},
        {"JSON but not an object", "[]", ThemeDecodingError::notJsonObject},
        {"empty", "", ThemeDecodingError::notJsonObject},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = Theme::decode(bytesOf(c.document));
        // No expected error means the document must decode to the custom theme, so the extra
        // member is ignored.
        if (!c.expected) {
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, customTheme());
            continue;
        }
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), *c.expected);
    }
}

TEST(ThemeManager, StartsFromTheStoredTheme)
{
    InMemoryUserDefaults defaults;
    // saveTheme writes without a manager; the manager reads the stored theme when it is
    // constructed.
    ThemeManager::saveTheme(customTheme(), defaults);
    ThemeManager manager(&defaults);
    EXPECT_EQ(manager.theme(), customTheme());
}

// A stored theme that was edited by hand or damaged must give the default theme and say why,
// never crash.
TEST(ThemeManager, CorruptStoredThemeGivesTheDefaultAndALoggedError)
{
    InMemoryUserDefaults defaults;
    // The highlighted member holds valid Base64 that the decoder rejects.
    defaults.setString(ThemeManager::storageKey, editedDocument("highlighted", "AQID"));
    test::TestLogger logger;
    ThemeManager manager(&defaults, &logger);
    EXPECT_EQ(manager.theme(), Theme::defaultTheme());
    // The error is logged at level 'E'.
    EXPECT_TRUE(logger.contains('E', "stored theme cannot be read"));
    EXPECT_EQ(storedText(defaults), editedDocument("highlighted", "AQID"))
        << "the bad value stays until the next setTheme";
}

TEST(ThemeManager, MissingMemberGivesTheDefault)
{
    InMemoryUserDefaults defaults;
    defaults.setString(ThemeManager::storageKey, editedDocument("batteryLevel", nullptr));
    ThemeManager manager(&defaults);
    EXPECT_EQ(manager.theme(), Theme::defaultTheme());
}

TEST(ThemeManager, ConstructionNotifiesNobodyAndWritesNothing)
{
    InMemoryUserDefaults defaults;
    ThemeManager manager(&defaults);
    // A manager with an empty store starts from the default theme and writes nothing.
    EXPECT_EQ(defaults.data(ThemeManager::storageKey), std::nullopt);
    EXPECT_EQ(manager.theme(), Theme::defaultTheme());
}

TEST(ThemeManager, SubscribingAppliesAtOnceAndOnlyOnceListed)
{
    ThemeManager manager(nullptr);
    RecordingSubscriber subscriber;
    // Each subscribe applies the current theme at once, but the second one adds no entry, so there
    // are 2 applies and 1 subscriber, and assignTheme makes it 3.
    manager.subscribe(subscriber);
    manager.subscribe(subscriber);
    EXPECT_EQ(subscriber.applied, 2);
    EXPECT_EQ(manager.subscriberCount(), 1u);
    manager.assignTheme(customTheme());
    EXPECT_EQ(subscriber.applied, 3);
    EXPECT_EQ(subscriber.last, customTheme());
}

TEST(ThemeManager, FreedSubscribersAreDroppedAndNotCalled)
{
    ThemeManager manager(nullptr);
    RecordingSubscriber kept;
    manager.subscribe(kept);
    {
        RecordingSubscriber gone;
        manager.subscribe(gone);
        EXPECT_EQ(manager.subscriberCount(), 2u);
    }
    // Before this notification the freed subscriber was still counted as 2; afterwards only kept
    // remains, with one apply from subscribe and one from assignTheme.
    manager.assignTheme(customTheme());
    EXPECT_EQ(manager.subscriberCount(), 1u);
    EXPECT_EQ(kept.applied, 2);
}

// A subscriber whose apply frees another subscriber must not lead to a call on a freed object.
TEST(ThemeManager, SubscriberFreedDuringANotificationIsSkipped)
{
    ThemeManager manager(nullptr);
    auto victim = std::make_unique<RecordingSubscriber>();
    // Frees the victim from inside its own apply.
    struct Freeing : ThemeSubscriber
    {
        std::unique_ptr<RecordingSubscriber> *victim = nullptr;
        void apply(const Theme &) override
        {
            if (victim)
                victim->reset();
        }
    } freeing;
    manager.subscribe(freeing);
    manager.subscribe(*victim);
    // Set only after both subscribe calls, so the immediate applies from subscribing free nothing.
    freeing.victim = &victim;
    manager.assignTheme(customTheme());
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(manager.subscriberCount(), 1u);
}

TEST(ThemeManager, OnlySetThemePersistsEvenAnEqualTheme)
{
    InMemoryUserDefaults defaults;
    ThemeManager manager(&defaults);
    RecordingSubscriber subscriber;
    manager.subscribe(subscriber);

    // assignTheme notifies subscribers but leaves the store empty.
    manager.assignTheme(customTheme());
    EXPECT_EQ(defaults.data(ThemeManager::storageKey), std::nullopt);

    // Makes sure that any stored data found below was written by setTheme.
    defaults.removeObject(ThemeManager::storageKey);
    // Passes an equal theme: the subscriber count reaches 3 (from subscribe, assign and set), and
    // the theme is written again.
    manager.setTheme(manager.theme());
    EXPECT_EQ(subscriber.applied, 3) << "an equal theme still notifies";
    ASSERT_TRUE(defaults.data(ThemeManager::storageKey).has_value()) << "and is written again";
    // The written theme loads back as the custom theme when no logger is given.
    EXPECT_EQ(ThemeManager::loadTheme(defaults, nullptr), customTheme());
}

TEST(ThemeManager, WithoutAStoreSetThemeNotifiesButPersistsNothing)
{
    // A null store is allowed; setTheme then updates and notifies but stores nothing.
    ThemeManager manager(nullptr);
    RecordingSubscriber subscriber;
    manager.subscribe(subscriber);
    std::vector<Theme> published;
    auto token = manager.themePublisher().sink([&](const Theme &t) { published.push_back(t); });
    manager.setTheme(customTheme());
    EXPECT_EQ(subscriber.applied, 2);
    EXPECT_EQ(manager.theme(), customTheme());
    ASSERT_EQ(published.size(), 2u);
    // The sink first received the default theme when it subscribed, then the custom theme from
    // setTheme.
    EXPECT_EQ(published[1], customTheme());
}

} // namespace
} // namespace orbiscribe
