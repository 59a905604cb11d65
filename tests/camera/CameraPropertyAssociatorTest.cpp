// Property roles: default codes, and the ties stored per camera as JSON in the user defaults.
#include "camera/CameraPropertyAssociator.h"

#include "camera/StubCamera.h"
#include "platform/storage/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::StubCamera;

// Returns the bytes kept under the associator's storage key as text, or an empty string when
// nothing is stored, so tests can compare the exact JSON the associator wrote.
std::string stored(const UserDefaults &defaults)
{
    const auto bytes = defaults.data(AgnosticCameraPropertyAssociator::storageKey);
    if (!bytes)
        return {};
    return {reinterpret_cast<const char *>(bytes->data()), bytes->size()};
}

// Checks the per-make default codes of a role, and which role a code takes by default for a
// camera's make.
TEST(AssociatedProperty, DefaultCodesAndDefaultProperty)
{
    using enum AssociatedProperty;
    // Canon's image format has four default codes, while Nikon has none for it, and notAssociated
    // has none even for Canon.
    EXPECT_EQ(defaultCodes(imageFormat, CameraMake::canon),
              (std::vector<int>{0xD120, 0xD121, 0xD122, 0xD123}));
    EXPECT_TRUE(defaultCodes(imageFormat, CameraMake::nikon).empty());
    EXPECT_TRUE(defaultCodes(notAssociated, CameraMake::canon).empty());

    struct Case
    {
        const char *name;
        CameraMake make;
        int code;
        AssociatedProperty expected;
    };
    // Each case pairs a make and a code with the role expected. The same code can mean different
    // things by make: 0xD0B5 is ISO on Nikon but takes no role on Sony.
    const Case cases[] = {
        {"Sony aperture is the standard FNumber", CameraMake::sony, 0x5007, aperture},
        {"Nikon ISO code is no default for Sony", CameraMake::sony, 0xD0B5, notAssociated},
        {"Nikon ISO", CameraMake::nikon, 0xD0B5, isoSpeed},
        {"Canon shutter speed", CameraMake::canon, 0xD102, shutterSpeed},
        {"Canon SD image format", CameraMake::canon, 0xD122, imageFormat},
        {"generic ISO is ExposureIndex", CameraMake::generic, 0x500F, isoSpeed},
        {"Nikon shutter speed is ExposureTime", CameraMake::nikon, 0x500D, shutterSpeed},
        {"Sony shutter speed", CameraMake::sony, 0xD20D, shutterSpeed},
        {"Canon mode", CameraMake::canon, 0xD105, exposureMode},
        {"generic mode", CameraMake::generic, 0x500E, exposureMode},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the make and the code vary between cases; the camera's name is a fixed placeholder.
        EXPECT_EQ(defaultProperty(StubCamera("x", c.make), c.code), c.expected);
    }
}

// With empty defaults, no role has a code, and associatedProperty hands back the fallback given as
// its third argument.
TEST(AgnosticCameraPropertyAssociator, NothingStoredGivesDefaults)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AgnosticCameraPropertyAssociator associator(defaults);
    const StubCamera camera("A");
    EXPECT_EQ(associator.code(AssociatedProperty::isoSpeed, camera), std::nullopt);
    EXPECT_EQ(associator.associatedProperty(0xD103, camera, AssociatedProperty::aperture),
              AssociatedProperty::aperture);
}

// A role belongs to one code per camera, and ties are kept apart by camera identifier.
TEST(AgnosticCameraPropertyAssociator, ARoleMovesToTheNewestCodeAndCamerasStayApart)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AgnosticCameraPropertyAssociator associator(defaults);
    const StubCamera a("A"), b("B");

    associator.associate(0xD103, AssociatedProperty::isoSpeed, a);
    associator.associate(0xD104, AssociatedProperty::isoSpeed, a);
    associator.associate(0xD103, AssociatedProperty::isoSpeed, b);
    // An explicit notAssociated tie is stored too, so the lookup below returns notAssociated
    // rather than the fallback.
    associator.associate(0xD105, AssociatedProperty::notAssociated, a);

    EXPECT_EQ(associator.code(AssociatedProperty::isoSpeed, a), 0xD104);
    EXPECT_EQ(associator.code(AssociatedProperty::isoSpeed, b), 0xD103);
    // Camera A's 0xD103 no longer has an entry, so the fallback comes back.
    EXPECT_EQ(associator.associatedProperty(0xD103, a, AssociatedProperty::aperture),
              AssociatedProperty::aperture); // lost its role when 0xD104 took it
    EXPECT_EQ(associator.associatedProperty(0xD105, a, AssociatedProperty::exposureMode),
              AssociatedProperty::notAssociated);
    // Keys are decimal codes and values are role numbers: 0xD104 = 53508 and 0xD105 = 53509 for A,
    // and 0xD103 = 53507 for B. isoSpeed is stored as 4 and notAssociated as 0, and 53507 is
    // absent from A because it lost its role.
    EXPECT_EQ(stored(*defaults),
              R"({"A":{"53508":4,"53509":0},"B":{"53507":4}})");
}

// Ties are keyed by identifier, so a camera without one gets no entry and nothing is remembered
// for it.
TEST(AgnosticCameraPropertyAssociator, ACameraWithoutIdentifierStoresNothing)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AgnosticCameraPropertyAssociator associator(defaults);
    const StubCamera anonymous(std::nullopt);
    associator.associate(0xD103, AssociatedProperty::isoSpeed, anonymous);
    EXPECT_FALSE(defaults->data(AgnosticCameraPropertyAssociator::storageKey));
    EXPECT_EQ(associator.code(AssociatedProperty::isoSpeed, anonymous), std::nullopt);
}

TEST(AgnosticCameraPropertyAssociator, ReadsWhatIsReadableOfStoredData)
{
    struct Case
    {
        const char *name;
        std::string json;
        std::optional<int> isoOfA;
        std::optional<int> isoOfB;
    };
    // Parsing keeps whatever is valid. Text that is not JSON or not an object drops everything. A
    // bad code key ("abc", "53507x") drops only that entry, so the whole key must parse as a
    // number. A role of 9, or the string "4", drops that entry. A camera entry that is not an
    // object drops only that camera, and B's "1":4 still gives ISO code 1.
    const Case cases[] = {
        {"not JSON", "{\"A\":", std::nullopt, std::nullopt},
        {"not an object", "[1,2]", std::nullopt, std::nullopt},
        {"a code that is not an integer", R"({"A":{"abc":4,"53507":4},"B":{"1":4}})", 53507, 1},
        {"a role out of range", R"({"A":{"53507":9},"B":{"1":4}})", std::nullopt, 1},
        {"a role that is not an integer", R"({"A":{"53507":"4"},"B":{"1":4}})", std::nullopt, 1},
        {"a camera whose entry is not an object", R"({"A":4,"B":{"1":4}})", std::nullopt, 1},
        {"a code with trailing text", R"({"A":{"53507x":4},"B":{"1":4}})", std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        // The JSON is written as a string, and the associator reads it back through the same key
        // in its constructor.
        defaults->setString(AgnosticCameraPropertyAssociator::storageKey, c.json);
        AgnosticCameraPropertyAssociator associator(defaults);
        EXPECT_EQ(associator.code(AssociatedProperty::isoSpeed, StubCamera("A")), c.isoOfA);
        EXPECT_EQ(associator.code(AssociatedProperty::isoSpeed, StubCamera("B")), c.isoOfB);
    }
}

// Associating rewrites the whole JSON from what was readable. A's unreadable "abc" entry
// disappears, A's 53507 (0xD103) changes from role 1 to 4, and B's entry stays as it was.
TEST(AgnosticCameraPropertyAssociator, AnUpdateKeepsTheOtherCamerasGoodEntries)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    defaults->setString(AgnosticCameraPropertyAssociator::storageKey,
                        R"({"A":{"abc":4,"53507":1},"B":{"1":5}})");
    AgnosticCameraPropertyAssociator associator(defaults);
    associator.associate(0xD103, AssociatedProperty::isoSpeed, StubCamera("A"));
    EXPECT_EQ(stored(*defaults), R"({"A":{"53507":4},"B":{"1":5}})");
}

} // namespace
} // namespace orbiscribe
