// The untyped part of the list selection screen: the table, the highlight and the key commands.
#pragma once

#include "foundation/Theme.h"
#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QListWidget;

namespace orbiscribe {

class Logger;
class ThemeManager;

/// Offers labelled rows, starts with the current row highlighted, and reports the row the user
/// clicks or confirms with Return; the arrows move the highlight and Escape asks the presenter
/// to dismiss. It never dismisses itself after a choice. Main thread only.
/// (No Q_OBJECT: it has no signals, and moc cannot read the theme's headers.)
class ListSelectionScreen : public QWidget, public ThemeSubscriber
{
public:
    ~ListSelectionScreen() override;

    QListWidget *tableView() const { return tableView_; }
    const std::optional<Theme> &theme() const { return theme_; }

    /// Rebuilt on every call from the highlighted row.
    std::vector<KeyCommand> keyCommands() const;
    void dismissSelf();
    void moveSelectionUp();
    void moveSelectionDown();
    void selectHighlightedOption();
    /// The table again, with the current row highlighted and scrolled to the middle.
    void applySnapshot(bool animated);

    void apply(const Theme &theme) override;

protected:
    /// Subscribes to the theme manager (which applies the theme at once).
    ListSelectionScreen(Logger &logger, ThemeManager &themeManager, std::vector<QString> labels,
                        std::optional<std::size_t> currentIndex,
                        std::function<void(std::size_t)> selectIndex);

    void showEvent(QShowEvent *event) override;

private:
    std::optional<int> selectedRow() const;
    void selectRow(int row);
    void updateActions();

    Logger &logger_;
    std::vector<QString> labels_;
    std::optional<std::size_t> currentIndex_;
    std::function<void(std::size_t)> selectIndex_;
    QListWidget *tableView_;
    std::optional<Theme> theme_;
    std::vector<QAction *> actions_;
};

} // namespace orbiscribe
