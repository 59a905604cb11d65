// Labels of a camera property: the current label, the value of a label, and equality.
#include "camera/CameraPropertyList.h"

#include "foundation/LocalizedString.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

// The localized text shown when the current value has no label; the test below pins it to "Unknown
// value".
const std::string unknown() { return localized(LocalizedString::cameraConfigurationPropertyUnknownValue); }

// Builds a list with the code fixed at 0x500D and readOnly false, so cases differ only in the
// current value, the values and the labels.
CameraPropertyList list(std::string current, std::vector<std::string> values,
                        std::vector<std::string> labels)
{
    return {std::move(current), std::move(values), 0x500D, std::move(labels), false};
}

TEST(CameraPropertyList, CurrentLabel)
{
    struct Case
    {
        const char *name;
        CameraPropertyList list;
        std::string expected;
    };
    // currentLabel finds the first index of the current value among the values and returns the
    // label at that index. For example, "2" sits at index 1, giving "b", and a repeated "1"
    // resolves to its first index, 1. An index beyond the labels, an absent value or a value
    // differing only by a trailing space all give the unknown text.
    const Case cases[] = {
        {"label at the value's index", list("2", {"1", "2", "3"}, {"a", "b", "c"}), "b"},
        {"value not listed", list("9", {"1", "2"}, {"a", "b"}), unknown()},
        {"fewer labels than values", list("3", {"1", "2", "3"}, {"a", "b"}), unknown()},
        {"value listed twice: first occurrence", list("1", {"2", "1", "1"}, {"a", "b", "c"}), "b"},
        {"empty list", list("", {}, {}), unknown()},
        {"texts compared exactly", list("1 ", {"1"}, {"a"}), unknown()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.currentLabel(), c.expected);
    }
    EXPECT_EQ(unknown(), "Unknown value");
}

// A value the camera may have changed since it was read (it stayed busy) is not shown as
// current: no label of the list is, and the text says the camera is waited for.
TEST(CameraPropertyList, AValueNotReadHasNoCurrentLabel)
{
    CameraPropertyList notRead = list("2", {"1", "2", "3"}, {"a", "b", "c"});
    // valueNotRead is a plain field, set after construction.
    notRead.valueNotRead = true;
    EXPECT_EQ(notRead.currentLabel(), "Waiting for the camera");
    EXPECT_EQ(notRead.valueForLabel("b"), "2") << "its labels can still be chosen";
    // valueNotRead takes part in equality, so an otherwise identical list compares unequal.
    EXPECT_NE(notRead, list("2", {"1", "2", "3"}, {"a", "b", "c"}));
}

TEST(CameraPropertyList, ValueForLabel)
{
    struct Case
    {
        const char *name;
        CameraPropertyList list;
        std::string label;
        std::optional<std::string> expected;
    };
    // valueForLabel mirrors currentLabel: the first index of the label selects the value at the
    // same index. Label "b" at index 1 with only one value yields nullopt, and raw values are
    // never matched as labels.
    const Case cases[] = {
        {"value at the label's index", list("1", {"1", "2"}, {"a", "b"}), "b", "2"},
        {"label listed twice: first occurrence", list("1", {"1", "2", "3"}, {"a", "b", "b"}), "b",
         "2"},
        {"label not listed", list("1", {"1", "2"}, {"a", "b"}), "c", std::nullopt},
        {"label beyond the values", list("1", {"1"}, {"a", "b"}), "b", std::nullopt},
        {"a raw value is not a label", list("1", {"1", "2"}, {"a", "b"}), "2", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.valueForLabel(c.label), c.expected);
    }
}

TEST(CameraPropertyList, EqualOnlyWhenEveryFieldIsEqual)
{
    // Each copy below changes one field: readOnly, the order of the values, or the code. Every
    // change must break equality.
    const CameraPropertyList base = list("1", {"1", "2"}, {"a", "b"});
    CameraPropertyList readOnly = base;
    readOnly.readOnly = true;
    CameraPropertyList reordered = base;
    reordered.values = {"2", "1"};
    CameraPropertyList otherCode = base;
    otherCode.code = 0x500E;

    EXPECT_EQ(base, list("1", {"1", "2"}, {"a", "b"}));
    EXPECT_NE(base, readOnly);
    EXPECT_NE(base, reordered);
    EXPECT_NE(base, otherCode);
}

} // namespace
} // namespace orbiscribe
