// The settings screen: the way to the support screens, and the debug switches.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orbiscribe {

class NamedButton;
class NamedSwitch;
class PaymentBackend;
class Router;
class Settings;
class Switch;
class ThemeManager;

/// The rows are decided once, when the screen is built, from the flags and from whether the
/// store takes payments; the key commands follow the flags each time they are rebuilt (after
/// every toggle, and whenever the screen comes on screen). Main thread.
class SettingsViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// The collaborators are borrowed for the life of the screen.
    SettingsViewController(Router &router, Settings &settings, ThemeManager &themeManager,
                           PaymentBackend &payments, QWidget *parent = nullptr);

    NamedButton *showThemeButton() const { return showThemeButton_; }
    NamedButton *showAboutButton() const { return showAboutButton_; }
    NamedButton *showExternalCameraDocumentationButton() const
    {
        return showExternalCameraDocumentationButton_;
    }
    NamedButton *showTipJarButton() const { return showTipJarButton_; }
    NamedButton *showLogsButton() const { return showLogsButton_; }
    QLabel *supportSectionLabel() const { return supportSectionLabel_; }
    QLabel *debugSectionLabel() const { return debugSectionLabel_; }
    NamedSwitch *enableStarAlignmentSwitch() const { return enableStarAlignmentSwitch_; }
    NamedSwitch *drawIndividualStarsSwitch() const { return drawIndividualStarsSwitch_; }
    NamedSwitch *drawMatchedStarsSwitch() const { return drawMatchedStarsSwitch_; }
    const std::vector<QWidget *> &spacers() const { return spacers_; }

    /// The commands the screen offers now, in order.
    std::vector<KeyCommand> keyCommands();
    void updateKeyCommands();

    void didTapAdjustTheme();
    void didTapShowAbout();
    void didTapShowExternalCameraDocumentation();
    void showTipJar();
    void didTapShowLogs();
    void toggleImageAlignment();
    void toggleDrawIndividualStars();
    void toggleDrawMatchedStars();

    /// Each star-drawing switch is hidden exactly when image alignment is off.
    void updateStarDrawingSwitches();

    void apply(const Theme &theme) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildRows();
    QWidget *makeSpacer();
    QLabel *makeHeading(LocalizedString title, LocalizedString accessibilityLabel);
    /// Flips the switch, animated, and runs its handler as a click would; nothing without one.
    void toggleSwitch(NamedSwitch *row);
    bool paymentsAllowed();

    Router &router_;
    Settings &settings_;
    ThemeManager &themeManager_;
    PaymentBackend &payments_;
    QScrollArea *scrollView_;
    QVBoxLayout *stack_;
    std::vector<QWidget *> spacers_;
    NamedButton *showThemeButton_ = nullptr;
    NamedButton *showAboutButton_ = nullptr;
    NamedButton *showExternalCameraDocumentationButton_ = nullptr;
    NamedButton *showTipJarButton_ = nullptr;
    NamedButton *showLogsButton_ = nullptr;
    QLabel *supportSectionLabel_ = nullptr;
    QLabel *debugSectionLabel_ = nullptr;
    NamedSwitch *enableStarAlignmentSwitch_ = nullptr;
    NamedSwitch *drawIndividualStarsSwitch_ = nullptr;
    NamedSwitch *drawMatchedStarsSwitch_ = nullptr;
    std::vector<QAction *> keyActions_;
};

} // namespace orbiscribe
