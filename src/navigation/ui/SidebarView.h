// The sidebar: the cameras, Editing and Settings, with Ctrl+digit shortcuts.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "navigation/SidebarViewModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QVBoxLayout;

namespace orbiscribe {

class ThemeManager;

/// One selectable row: the entry's symbol (filled while selected), its title and its shortcut.
class SelectableItemView final : public QAbstractButton
{
    Q_OBJECT

public:
    SelectableItemView(SidebarItem item, QString shortcut, const Theme &theme, bool selected,
                       int indent, QWidget *parent = nullptr);

    const SidebarItem &item() const { return item_; }
    bool isSelectedItem() const { return selected_; }
    QString shortcutText() const { return shortcut_; }
    /// The line under the title (the camera's connection), empty for none.
    QString detailText() const { return QString::fromStdString(item_.detail); }
    /// The button that tries to connect the entry's camera again; none unless it offers that.
    QAbstractButton *retryButton() const { return retryButton_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect detailArea(int width, int height) const;

    SidebarItem item_;
    QAbstractButton *retryButton_ = nullptr;
    QString shortcut_;
    const Theme &theme_;
    bool selected_;
    int indent_;
};

/// Rebuilds its rows whenever the view model's entries or selection change. Its window title is
/// the program's name, for the navigation bar above it. Main thread.
class SidebarView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    SidebarView(SidebarViewModel &sidebarViewModel, ThemeManager &themeManager,
                bool expandCamerasList, QWidget *parent = nullptr);
    ~SidebarView() override;

    SidebarViewModel &viewModel() { return sidebarViewModel_; }
    bool expandCamerasList() const { return expandCamerasList_; }
    void setExpandCamerasList(bool expand);
    /// The rows shown, top to bottom (the cameras section header is not one of them).
    std::vector<SelectableItemView *> rows() const;
    /// The window-wide Ctrl+digit actions, Ctrl+0 first.
    const std::vector<QAction *> &shortcutActions() const { return shortcutActions_; }

    void apply(const Theme &theme) override;

private:
    void rebuild();
    void chooseByDigit(int digit);

    SidebarViewModel &sidebarViewModel_;
    ThemeManager &themeManager_;
    bool expandCamerasList_;
    std::unique_ptr<Theme> theme_; // the one applied last
    QWidget *list_;
    QVBoxLayout *listLayout_;
    std::vector<QAction *> shortcutActions_;
};

} // namespace orbiscribe
