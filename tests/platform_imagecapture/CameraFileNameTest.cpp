/*
 * Tests the function that reduces a name the camera reports to a base name it is safe to save
 * under, and the fallback name built from an object handle. Only the last component after a slash
 * or a backslash is kept. Names that are empty, ".", "..", or that hold control characters or
 * broken UTF-8 are refused. Long names are cut to the length limit and keep their extension.
 */
#include "platform/imagecapture/CameraFileName.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

TEST(CameraFileName, KeepsOnlySafeBaseNames)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::optional<std::string> expected;
    };
    // std::nullopt in expected means the name is refused, not emptied; "../../.bashrc" keeps
    // ".bashrc" because only what follows the last separator is judged.
    const Case cases[] = {
        {"plain name kept", "DSC_0001.JPG", "DSC_0001.JPG"},
        {"folders dropped", "DCIM/100NIKON/DSC_0001.NEF", "DSC_0001.NEF"},
        {"parent path dropped", "../../.bashrc", ".bashrc"},
        {"backslash path dropped", "..\\..\\evil.jpg", "evil.jpg"},
        {"empty refused", "", std::nullopt},
        {"trailing separator refused", "DCIM/", std::nullopt},
        {"dot-dot refused", "..", std::nullopt},
        {"dot refused", ".", std::nullopt},
        {"newline refused", "a\nb.jpg", std::nullopt},
        {"escape refused", "a\x1b[2J.jpg", std::nullopt},
        {"delete refused", "a\x7f.jpg", std::nullopt},
        {"C1 control refused", "a\xc2\x85.jpg", std::nullopt},
        {"broken UTF-8 refused", "a\xff.jpg", std::nullopt},
        {"UTF-8 kept", "\xc3\xa9toile.jpg", "\xc3\xa9toile.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitizedCameraFileName(c.input), c.expected);
    }
}

TEST(CameraFileName, CapsLengthKeepingTheExtension)
{
    // 300 'a' plus ".NEF" is 304 bytes, longer than maxCameraFileNameLength; the result fills the
    // limit exactly and still ends in the extension.
    const std::string longName = std::string(300, 'a') + ".NEF";
    const auto name = sanitizedCameraFileName(longName);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), maxCameraFileNameLength);
    EXPECT_TRUE(name->ends_with(".NEF"));

    // Cut at a character boundary, never inside a two-byte sequence.
    std::string accented;
    for (int i = 0; i < 100; ++i)
        accented += "\xc3\xa9";
    const auto cut = sanitizedCameraFileName(accented + ".jpg");
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->size(), maxCameraFileNameLength);
    // Sanitizing the cut name again checks that it is still valid UTF-8, since a cut between
    // "\xc3" and "\xa9" would leave a broken sequence that is refused.
    EXPECT_TRUE(sanitizedCameraFileName(*cut));
}

TEST(CameraFileName, FallbackNamesTheHandle)
{
    // 0x2a is 42, written after "IMG_" as eight uppercase hexadecimal digits.
    EXPECT_EQ(fallbackCameraFileName(0x2a), "IMG_0000002A");
}

} // namespace
} // namespace orbiscribe
