// Title-accessory rows: the help text and what the title does with it.
#include "foundation/ui/TitleAccessoryUIView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/TitleButton.h"
#include "foundation_ui/QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

// A row with no help text leaves the title inert. Clicking it shows nothing, there is no info
// symbol, the cursor is an arrow, the title takes no Tab focus, and activation is refused.
TEST(TitleAccessoryUIView, WithoutHelpTheTitleDoesNothing)
{
    TitleAccessoryUIView<Switch> row;
    row.labelButton()->setText(text(LocalizedString::cameraControlMirrorLockupTitle));
    row.labelButton()->click();
    EXPECT_TRUE(row.helpLabel()->isHidden());
    EXPECT_FALSE(row.labelButton()->showsInfoSymbol());
    EXPECT_EQ(row.labelButton()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(row.labelButton()->focusPolicy(), Qt::NoFocus) << "no Tab stop that does nothing";
    EXPECT_FALSE(row.accessibilityActivate());
}

TEST(TitleAccessoryUIView, OnlyTheTitleShowsAndHidesTheHelp)
{
    TitleAccessoryUIView<Switch> row;
    row.labelButton()->setText(text(LocalizedString::cameraControlMirrorLockupTitle));
    // Setting the same help twice must not show it. The help stays hidden until the title is
    // clicked.
    row.setHelpText(LocalizedString::cameraControlMirrorLockupHelp);
    row.setHelpText(LocalizedString::cameraControlMirrorLockupHelp);
    EXPECT_TRUE(row.helpLabel()->isHidden());
    EXPECT_TRUE(row.labelButton()->showsInfoSymbol());
    EXPECT_EQ(row.labelButton()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(row.labelButton()->focusPolicy(), Qt::TabFocus) << "Tab reaches the ⓘ";
    EXPECT_EQ(row.helpLabel()->text(), text(LocalizedString::cameraControlMirrorLockupHelp));

    // The height is measured for width 360 before and after the title click expands the help.
    row.resize(360, 10);
    const int collapsed = row.heightForWidth(360);
    row.labelButton()->click();
    EXPECT_FALSE(row.helpLabel()->isHidden());
    const int expanded = row.heightForWidth(360);
    // The expanded row must be at least the collapsed height plus an 8-pixel gap plus the help
    // label's height, less one pixel of slack. For example, collapsed 40 and help 34 require at
    // least 81.
    EXPECT_GE(expanded, collapsed + 8 + row.helpLabel()->heightForWidth(360) - 1);

    // Clearing the help leaves a shown label shown, but empty.
    row.setHelpText(std::nullopt);
    // Clearing the help empties a shown label without hiding it, and a later title click no longer
    // hides it either.
    EXPECT_FALSE(row.helpLabel()->isHidden());
    EXPECT_TRUE(row.helpLabel()->text().isEmpty());
    row.labelButton()->click();
    EXPECT_FALSE(row.helpLabel()->isHidden());
}

TEST(TitleAccessoryUIView, LongTitlesWrapInsteadOfBeingCut)
{
    TitleAccessoryUIView<Switch> row;
    row.labelButton()->setText(text(LocalizedString::cameraControlCooldownTimeTitle) +
                               QStringLiteral(" and a good deal more words to wrap"));
    // The added words make the title long enough to wrap. A narrower width must therefore need
    // more height, and after layout at 180 the title gets at least the height it asks for at its
    // width.
    TitleButton &title = *row.labelButton();
    EXPECT_GT(title.heightForWidth(80), title.heightForWidth(800));
    row.resize(180, row.heightForWidth(180));
    layoutIfNeeded(row);
    EXPECT_GE(title.height(), title.heightForWidth(title.width()));
}

TEST(TitleAccessoryUIView, ConfiguresItsControlOnceAndAnswersActivation)
{
    int configured = 0;
    // The configure closure runs exactly once, during construction, on the accessory, which is
    // placed inside the row's stack view.
    TitleAccessoryUIView<CollectionDirectoryPicker> row(
        [&configured](CollectionDirectoryPicker &picker) {
            ++configured;
            picker.documentNameField()->setText(QStringLiteral("Orion"));
        });
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(row.accessory()->parentWidget(), row.stackView());
    EXPECT_EQ(row.accessory()->documentNameField()->text(), QStringLiteral("Orion"));
    // Activation answers with whatever the closure assigned here returns.
    row.onAccessibilityActivate = [] { return true; };
    EXPECT_TRUE(row.accessibilityActivate());
}

TEST(TitleAccessoryUIView, ApplyColoursTitleHelpAndSymbol)
{
    // The title takes the label colour, its info symbol the button colour, and the help text the
    // label colour.
    TitleAccessoryUIView<Switch> row;
    Theme theme = Theme::defaultTheme();
    row.apply(theme);
    EXPECT_EQ(row.labelButton()->titleColor(), toQColor(theme.label));
    EXPECT_EQ(row.labelButton()->tintColor(), toQColor(theme.button));
    EXPECT_EQ(row.helpLabel()->palette().color(QPalette::WindowText), toQColor(theme.label));
}

} // namespace
} // namespace orbiscribe
