// The rows in one scrolling column, built from the flags of this launch.
#include "support/ui/SettingsViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedButton.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TextStyles.h"
#include "navigation/Router.h"
#include "platform/store/PaymentBackend.h"
#include "support/ui/detail/ScreenParts.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orbiscribe {

namespace {

// Both the icon size of button rows and the size of their symbols.
constexpr int symbolSize = 24;

/// The symbol a button row shows, kept on the row so the theme can repaint it.
constexpr const char *symbolProperty = "orbiscribe.symbol";

// The title doubles as the command's second text.
KeyCommand command(Qt::Key input, Qt::KeyboardModifiers modifiers, LocalizedString title,
                   std::function<void()> action)
{
    return KeyCommand{input, modifiers, title, title, std::move(action)};
}

} // namespace

// The rows are built into a plain widget, and a stretch keeps them at the top before the widget
// goes into the scrolling column. The star-drawing switches are hidden only when the alignment
// switch was built and alignment is off. Key commands are built last, after the rows they mirror.
SettingsViewController::SettingsViewController(Router &router, Settings &settings,
                                               ThemeManager &themeManager, PaymentBackend &payments,
                                               QWidget *parent)
    : QWidget(parent)
    , router_(router)
    , settings_(settings)
    , themeManager_(themeManager)
    , payments_(payments)
    , scrollView_(nullptr)
    , stack_(nullptr)
{
    setWindowTitle(text(LocalizedString::settingsTitle));
    auto *content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(16, 0, 16, 0);
    stack_->setSpacing(8);
    buildRows();
    stack_->addStretch(1);
    scrollView_ = addScrollingColumn(*this, content);

    if (enableStarAlignmentSwitch_ && !settings_.enableImageAlignment)
        updateStarDrawingSwitches();
    themeManager_.subscribe(*this);
    updateKeyCommands();
}

void SettingsViewController::buildRows()
{
    // The symbol name is stored on the row, and its icon is drawn in apply, so it takes the
    // theme's button colour.
    auto button = [this](LocalizedString title, LocalizedString accessibilityLabel,
                         const char *symbol, std::function<void()> action) {
        auto *row =
            new NamedButton(title, accessibilityLabel, std::nullopt, QIcon(), std::move(action));
        row->setProperty(symbolProperty, QString::fromLatin1(symbol));
        row->button()->setIconSize(QSize(symbolSize, symbolSize));
        stack_->addWidget(row);
        return row;
    };
    // Adapts the Switch callback to a plain bool.
    auto toggle = [this](LocalizedString title, LocalizedString accessibilityLabel, bool isOn,
                         std::function<void(bool)> changed) {
        auto *row = new NamedSwitch(title, accessibilityLabel, isOn,
                                    [changed](Switch &control) { changed(control.isOn()); });
        stack_->addWidget(row);
        return row;
    };

    makeSpacer();
    showThemeButton_ = button(LocalizedString::settingsThemeTitle,
                              LocalizedString::settingsThemeAccessibilityLabel, "square.and.pencil",
                              [this] { didTapAdjustTheme(); });
    makeSpacer();
    supportSectionLabel_ = makeHeading(LocalizedString::settingsSupportTitle,
                                       LocalizedString::settingsSupportAccessibilityLabel);
    showAboutButton_ = button(LocalizedString::settingsSupportAboutTitle,
                              LocalizedString::settingsSupportAboutAccessibilityLabel,
                              "info.circle", [this] { didTapShowAbout(); });
    showExternalCameraDocumentationButton_ =
        button(LocalizedString::settingsSupportDocumentationConnectCameraTitle,
               LocalizedString::settingsSupportDocumentationConnectCameraAccessibilityLabel,
               "info.circle", [this] { didTapShowExternalCameraDocumentation(); });
    makeSpacer();
    // Checked again in keyCommands, so the tip jar row and its shortcut appear together.
    if (paymentsAllowed() && settings_.showTipJar) {
        showTipJarButton_ = button(LocalizedString::settingsOtherTipJarTitle,
                                   LocalizedString::settingsOtherTipJarTitle, "creditcard.circle",
                                   [this] { showTipJar(); });
        makeSpacer();
    }
    // The early returns mean the debug rows exist only with showDebugSettings, and the feature
    // switches only with showFeatureFlags as well. apply and toggleSwitch skip rows that are null.
    if (!settings_.showDebugSettings)
        return;
    debugSectionLabel_ = makeHeading(LocalizedString::settingsDebugHeaderTitle,
                                     LocalizedString::settingsDebugHeaderAccessibilityLabel);
    showLogsButton_ = button(LocalizedString::settingsDebugShowLogsTitle,
                             LocalizedString::settingsDebugShowLogsAccessibilityLabel, "tray",
                             [this] { didTapShowLogs(); });
    if (!settings_.showFeatureFlags)
        return;
    // Turning alignment on or off also shows or hides the two drawing switches and rebuilds the
    // key commands, whose presence and titles depend on it.
    enableStarAlignmentSwitch_ =
        toggle(LocalizedString::settingsDebugImageAlignmentTitle,
               LocalizedString::settingsDebugImageAlignmentAccessibilityLabel,
               settings_.enableImageAlignment, [this](bool on) {
                   settings_.enableImageAlignment = on;
                   updateStarDrawingSwitches();
                   updateKeyCommands();
               });
    drawIndividualStarsSwitch_ = toggle(LocalizedString::settingsDebugDrawStarsTitle,
                                        LocalizedString::settingsDebugDrawStarsAccessibilityLabel,
                                        settings_.drawDetectedStars, [this](bool on) {
                                            settings_.drawDetectedStars = on;
                                            updateKeyCommands();
                                        });
    drawMatchedStarsSwitch_ =
        toggle(LocalizedString::settingsDebugDrawMatchedStarsTitle,
               LocalizedString::settingsDebugDrawMatchedStarsAccessibilityLabel,
               settings_.drawMatchedStarPairs, [this](bool on) {
                   settings_.drawMatchedStarPairs = on;
                   updateKeyCommands();
               });
}

// A one-pixel line, kept in spacers_ so apply can recolour it with the theme's separator. The grey
// set here shows only until the first theme.
QWidget *SettingsViewController::makeSpacer()
{
    auto *spacer = new QWidget;
    spacer->setFixedHeight(1);
    spacer->setAutoFillBackground(true);
    setBackgroundColor(*spacer, QColor(128, 128, 128, 90));
    stack_->addWidget(spacer);
    spacers_.push_back(spacer);
    return spacer;
}

QLabel *SettingsViewController::makeHeading(LocalizedString title,
                                            LocalizedString accessibilityLabel)
{
    auto *heading = new QLabel(text(title));
    heading->setFont(preferredFont(TextStyle::title));
    heading->setAccessibleName(text(accessibilityLabel));
    heading->setProperty("accessibilityTraits", QStringLiteral("staticText"));
    stack_->addWidget(heading);
    return heading;
}

bool SettingsViewController::paymentsAllowed()
{
    return payments_.canMakePayments();
}

std::vector<KeyCommand> SettingsViewController::keyCommands()
{
    const auto ctrl = Qt::ControlModifier;
    const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    std::vector<KeyCommand> commands = {
        command(Qt::Key_T, ctrl, LocalizedString::settingsThemeKeyCommand,
                [this] { didTapAdjustTheme(); }),
        command(Qt::Key_I, ctrl, LocalizedString::settingsSupportAboutKeyCommand,
                [this] { didTapShowAbout(); }),
        command(Qt::Key_C, ctrlAlt,
                LocalizedString::settingsSupportDocumentationConnectCameraKeyCommand,
                [this] { didTapShowExternalCameraDocumentation(); }),
    };
    // Ctrl+Alt+T opens a terminal on many desktops: the tip jar answers to Ctrl+Alt+J.
    if (paymentsAllowed() && settings_.showTipJar)
        commands.push_back(command(Qt::Key_J, ctrlAlt, LocalizedString::settingsOtherTipJarTitle,
                                   [this] { showTipJar(); }));
    if (!settings_.showDebugSettings)
        return commands;
    commands.push_back(command(Qt::Key_L, ctrlShift,
                               LocalizedString::settingsDebugShowLogsKeyCommand,
                               [this] { didTapShowLogs(); }));
    if (!settings_.showFeatureFlags)
        return commands;
    commands.push_back(command(Qt::Key_A, ctrlShift,
                               settings_.enableImageAlignment
                                   ? LocalizedString::settingsDebugImageAlignmentKeyCommandEnabled
                                   : LocalizedString::settingsDebugImageAlignmentKeyCommandDisabled,
                               [this] { toggleImageAlignment(); }));
    // The drawing commands exist only while alignment is on, matching the switches that
    // updateStarDrawingSwitches hides.
    if (!settings_.enableImageAlignment)
        return commands;
    commands.push_back(command(Qt::Key_I, ctrlShift,
                               settings_.drawDetectedStars
                                   ? LocalizedString::settingsDebugDrawStarsKeyCommandEnabled
                                   : LocalizedString::settingsDebugDrawStarsKeyCommandDisabled,
                               [this] { toggleDrawIndividualStars(); }));
    commands.push_back(
        command(Qt::Key_M, ctrlShift,
                settings_.drawMatchedStarPairs
                    ? LocalizedString::settingsDebugDrawMatchedStarsKeyCommandEnabled
                    : LocalizedString::settingsDebugDrawMatchedStarsKeyCommandDisabled,
                [this] { toggleDrawMatchedStars(); }));
    return commands;
}

void SettingsViewController::updateKeyCommands()
{
    // The actions added last time, held in keyActions_, are swapped for the new list.
    replaceKeyCommandActions(*this, keyActions_, keyCommands());
}

void SettingsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rebuilt on each show, so the titles follow the settings values at that moment.
    updateKeyCommands();
}

void SettingsViewController::didTapAdjustTheme()
{
    router_.showThemeConfigurer();
}

void SettingsViewController::didTapShowAbout()
{
    router_.showAboutApp();
}

void SettingsViewController::didTapShowExternalCameraDocumentation()
{
    router_.showDocumentation(Documentation::useExternalCamera);
}

void SettingsViewController::showTipJar()
{
    router_.showTipJar();
}

void SettingsViewController::didTapShowLogs()
{
    router_.showLogs();
}

void SettingsViewController::toggleImageAlignment()
{
    toggleSwitch(enableStarAlignmentSwitch_);
}

void SettingsViewController::toggleDrawIndividualStars()
{
    toggleSwitch(drawIndividualStarsSwitch_);
}

void SettingsViewController::toggleDrawMatchedStars()
{
    toggleSwitch(drawMatchedStarsSwitch_);
}

// Flips the switch with animation, then sends valueChanged, so the same callback as a tap runs and
// updates the settings and key commands. A row that was never built is ignored.
void SettingsViewController::toggleSwitch(NamedSwitch *row)
{
    if (!row)
        return;
    Switch &control = *row->switch_();
    control.setOn(!control.isOn(), /*animated=*/true);
    control.sendValueChanged();
}

void SettingsViewController::updateStarDrawingSwitches()
{
    const bool alignment = settings_.enableImageAlignment;
    // Rows that were not built are skipped.
    for (NamedSwitch *row : {drawIndividualStarsSwitch_, drawMatchedStarsSwitch_})
        if (row)
            row->setVisible(alignment);
}

// Button icons are redrawn from the symbol stored on each row in the theme's button colour. Rows
// and headings that were not built are skipped.
void SettingsViewController::apply(const Theme &theme)
{
    setBackgroundColor(*this, toQColor(theme.background));
    for (NamedButton *row :
         {showThemeButton_, showAboutButton_, showExternalCameraDocumentationButton_,
          showTipJarButton_, showLogsButton_}) {
        if (!row)
            continue;
        row->apply(theme);
        row->button()->setIcon(
            symbolIcon(row->property(symbolProperty).toString(), toQColor(theme.button)));
    }
    for (NamedSwitch *row :
         {enableStarAlignmentSwitch_, drawIndividualStarsSwitch_, drawMatchedStarsSwitch_})
        if (row)
            row->apply(theme);
    for (QLabel *heading : {supportSectionLabel_, debugSectionLabel_}) {
        if (heading)
            setTextColor(*heading, toQColor(theme.label));
    }
    for (QWidget *spacer : spacers_)
        setBackgroundColor(*spacer, toQColor(theme.separator));
}

} // namespace orbiscribe
