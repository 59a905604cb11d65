// The theme editor: one colour well per colour role, each pick applied and saved at once.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"

#include <QWidget>

#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace orbiscribe {

class NamedColorWell;
class ThemeManager;
enum class LocalizedString;

/// Keeps no theme of its own: every pick reads the manager's current theme, replaces one role
/// and hands the whole theme back. The wells take their colours once, when the screen is
/// built. The highlighted colour has no row. Main thread.
class ThemeViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    /// The manager is borrowed for the life of the screen.
    explicit ThemeViewController(ThemeManager &themeManager, QWidget *parent = nullptr);

    NamedColorWell *labelControl() const { return labelControl_; }
    NamedColorWell *buttonControl() const { return buttonControl_; }
    NamedColorWell *selectedControl() const { return selectedControl_; }
    NamedColorWell *cellControl() const { return cellControl_; }
    NamedColorWell *separatorControl() const { return separatorControl_; }
    NamedColorWell *backgroundControl() const { return backgroundControl_; }
    NamedColorWell *highlightedControl() const { return highlightedControl_; }
    NamedColorWell *batteryControl() const { return batteryControl_; }
    NamedColorWell *progressControl() const { return progressControl_; }
    NamedColorWell *progressTrackControl() const { return progressTrackControl_; }
    /// The rows in the order shown.
    std::vector<NamedColorWell *> rows() const;

    /// The nine commands; each opens its row's colour dialog.
    std::vector<KeyCommand> keyCommands();

    void apply(const Theme &theme) override;

private:
    /// `role` is a Theme::CodingKeys, as a number: moc cannot read the theme's header.
    NamedColorWell *makeRow(NamedColorWell *&field, int role, LocalizedString title,
                            LocalizedString accessibilityLabel);
    /// Opens the colour dialog of the row, as a click on its well does.
    void update(NamedColorWell *row);

    ThemeManager &themeManager_;
    NamedColorWell *labelControl_ = nullptr;
    NamedColorWell *buttonControl_ = nullptr;
    NamedColorWell *selectedControl_ = nullptr;
    NamedColorWell *cellControl_ = nullptr;
    NamedColorWell *separatorControl_ = nullptr;
    NamedColorWell *backgroundControl_ = nullptr;
    NamedColorWell *highlightedControl_ = nullptr;
    NamedColorWell *batteryControl_ = nullptr;
    NamedColorWell *progressControl_ = nullptr;
    NamedColorWell *progressTrackControl_ = nullptr;
    QScrollArea *scrollView_;
    QWidget *container_;
    QVBoxLayout *contents_;
};

} // namespace orbiscribe
