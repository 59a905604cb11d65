// Nine rows in a scrolling column; the key commands open the wells' dialogs.
#include "support/ui/ThemeViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedColorWell.h"
#include "foundation/ui/QtColor.h"
#include "support/ui/detail/ScreenParts.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace orbiscribe {

// Qt's F accessors give each channel as a fraction from 0 to 1, so the theme colour is built from
// fractions rather than 0–255 integers.
static Color toColor(const QColor &color)
{
    return Color{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

/// Replaces the role in the current theme with the well's colour and sets the whole theme.
static void didUpdate(ThemeManager &themeManager, Theme::CodingKeys role, const ColorWell &control)
{
    // An invalid colour returns before the manager is touched, so the theme stays as it was.
    const QColor picked = control.selectedColor();
    if (!picked.isValid())
        return;
    // The theme is copied fresh from the manager at each pick, so the other roles keep whatever
    // the manager holds now, not the colours the wells showed when the screen was built.
    Theme theme = themeManager.theme();
    theme.color(role) = toColor(picked);
    themeManager.setTheme(theme);
}

// container_ is created before contents_ because the layout's initialiser installs itself on
// container_; the members are declared in that same order.
ThemeViewController::ThemeViewController(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , themeManager_(themeManager)
    , scrollView_(nullptr)
    , container_(new QWidget)
    , contents_(new QVBoxLayout(container_))
{
    setWindowTitle(text(LocalizedString::themeTitle));
    contents_->setContentsMargins(20, 20, 20, 20);
    contents_->setSpacing(8);

    using Key = Theme::CodingKeys;
    using S = LocalizedString;
    // The rows are added in the same order that rows() returns, so that list matches what is on
    // screen.
    makeRow(backgroundControl_, int(Key::background), S::themeBackgroundTitle,
            S::themeBackgroundAccessibilityLabel);
    makeRow(labelControl_, int(Key::label), S::themeLabelTitle, S::themeLabelAccessibilityLabel);
    makeRow(buttonControl_, int(Key::button), S::themeButtonTitle,
            S::themeButtonAccessibilityLabel);
    makeRow(selectedControl_, int(Key::selected), S::themeSelectedTitle,
            S::themeSelectedAccessibilityLabel);
    makeRow(separatorControl_, int(Key::separator), S::themeSeparatorTitle,
            S::themeSeparatorAccessibilityLabel);
    makeRow(cellControl_, int(Key::cellColor), S::themeCellTitle, S::themeCellAccessibilityLabel);
    makeRow(batteryControl_, int(Key::batteryLevel), S::themeBatteryTitle,
            S::themeBatteryAccessibilityLabel);
    makeRow(progressControl_, int(Key::progressColor), S::themeProgressTitle,
            S::themeProgressAccessibilityLabel);
    makeRow(progressTrackControl_, int(Key::progressTrackColor), S::themeProgressTrackTitle,
            S::themeProgressTrackAccessibilityLabel);
    // The stretch after the last row keeps the nine rows packed at the top when the column is
    // taller than they are.
    contents_->addStretch(1);
    scrollView_ = addScrollingColumn(*this, container_);

    // The screen and each built well subscribe separately: apply here only paints the background,
    // and each well takes its own theme updates. highlightedControl_ is never built, so the null
    // check skips it.
    themeManager_.subscribe(*this);
    for (NamedColorWell *row : {labelControl_, buttonControl_, selectedControl_, cellControl_,
                                separatorControl_, backgroundControl_, highlightedControl_,
                                batteryControl_, progressControl_, progressTrackControl_})
        if (row)
            themeManager_.subscribe(*row);
    // The actions are installed once. The set of commands is fixed, so it never needs rebuilding.
    for (const KeyCommand &command : keyCommands())
        addKeyCommandAction(*this, command);
}

NamedColorWell *ThemeViewController::makeRow(NamedColorWell *&field, int roleIndex,
                                             LocalizedString title,
                                             LocalizedString accessibilityLabel)
{
    // The role travels as an int and is cast back here. The lambda captures the cast role, so each
    // well writes only its own role.
    const auto role = Theme::CodingKeys(roleIndex);
    field = new NamedColorWell(
        title, accessibilityLabel, toQColor(themeManager_.theme().color(role)),
        [this, role](ColorWell &control) { didUpdate(themeManager_, role, control); });
    contents_->addWidget(field);
    return field;
}

std::vector<NamedColorWell *> ThemeViewController::rows() const
{
    return {backgroundControl_, labelControl_,     buttonControl_,
            selectedControl_,   separatorControl_, cellControl_,
            batteryControl_,    progressControl_,  progressTrackControl_};
}

// A null row does nothing. Focus is moved before the click so keyboard focus lands on the well
// whose dialog opens.
void ThemeViewController::update(NamedColorWell *row)
{
    if (!row)
        return;
    row->colorWell()->setFocus(Qt::ShortcutFocusReason);
    row->colorWell()->click();
}

std::vector<KeyCommand> ThemeViewController::keyCommands()
{
    using S = LocalizedString;
    // One letter can serve several rows through its modifiers. For example, Ctrl+B opens
    // background, Ctrl+Alt+B opens button, and Ctrl+Alt+Shift+B opens battery.
    const auto ctrl = Qt::ControlModifier;
    const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const auto ctrlAltShift = ctrlAlt | Qt::ShiftModifier;
    auto command = [this](Qt::Key input, Qt::KeyboardModifiers modifiers, LocalizedString title,
                          NamedColorWell *row) {
        // The command's title is used both as its title and as its discoverability title.
        return KeyCommand{input, modifiers, title, title, [this, row] { update(row); }};
    };
    return {
        command(Qt::Key_B, ctrl, S::themeBackgroundKeyCommand, backgroundControl_),
        command(Qt::Key_L, ctrl, S::themeLabelKeyCommand, labelControl_),
        command(Qt::Key_B, ctrlAlt, S::themeButtonKeyCommand, buttonControl_),
        command(Qt::Key_S, ctrl, S::themeSelectedKeyCommand, selectedControl_),
        command(Qt::Key_C, ctrl, S::themeCellKeyCommand, cellControl_),
        command(Qt::Key_S, ctrlAlt, S::themeSeparatorKeyCommand, separatorControl_),
        command(Qt::Key_B, ctrlAltShift, S::themeBatteryKeyCommand, batteryControl_),
        command(Qt::Key_P, ctrl, S::themeProgressKeyCommand, progressControl_),
        command(Qt::Key_P, ctrlAlt, S::themeProgressTrackKeyCommand, progressTrackControl_),
    };
}

void ThemeViewController::apply(const Theme &theme)
{
    // Only the screen's own background follows the theme here.
    setBackgroundColor(*this, toQColor(theme.background));
}

} // namespace orbiscribe
