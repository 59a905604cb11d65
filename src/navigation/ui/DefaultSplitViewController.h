// The window's root: three columns side by side, collapsing to one in a narrow window.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "navigation/SizeClassRegistry.h"
#include "navigation/SplitViewController.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QSplitter;
class QToolButton;

namespace orbiscribe {

class ThemeManager;

enum class SplitViewStyle { doubleColumn, tripleColumn };
enum class SplitBehavior { automatic, tile, overlay, displace };

/// The columns are a sidebar (primary), a middle column (supplementary) and a detail column
/// (secondary). Size classes are regular from 700 pixels wide and 500 pixels high; a window
/// narrower than that shows one column at a time. It is also the program's only
/// SizeClassDetector. Main thread, except the callback registration, which is thread-safe.
class DefaultSplitViewController final : public QWidget,
                                         public SplitViewController,
                                         public SizeClassDetector,
                                         public ThemeSubscriber
{
    Q_OBJECT

public:
    static constexpr int regularWidth = 700;
    static constexpr int regularHeight = 500;

    explicit DefaultSplitViewController(SplitViewStyle style, ThemeManager *themeManager = nullptr,
                                        QWidget *parent = nullptr);
    ~DefaultSplitViewController() override;

    /// The size classes of a window of that size.
    static SizeClass sizeClassFor(QSize size);

    void setViewController(Screen screen, SplitViewColumn column) override;
    Screen viewController(SplitViewColumn column) const override;
    void showColumn(SplitViewColumn column) override;
    void setShowsSecondaryOnlyButton(bool shows) override;
    void setPreferredDisplayMode(SplitViewDisplayMode mode) override;
    void present(Screen screen, bool animated) override;
    void setDelegate(SplitViewControllerDelegate *delegate) override;

    int addSizeClassCallback(SizeClassCallback callback) override;
    void removeSizeClassCallback(int token) override;
    std::optional<SizeClass> currentSizeClass() const override { return sizeClass(); }

    SplitViewDisplayMode preferredDisplayMode() const { return preferredDisplayMode_; }
    /// What is on screen now: secondaryOnly while the secondary-only button hides the others.
    SplitViewDisplayMode displayMode() const;
    bool showsSecondaryOnlyButton() const { return showsSecondaryOnlyButton_; }
    void setPreferredSplitBehavior(SplitBehavior behavior) { splitBehavior_ = behavior; }
    void setPrimaryBackgroundStyleSidebar(bool sidebar);
    bool isCollapsed() const { return collapsed_; }
    /// The column shown while collapsed.
    SplitViewColumn compactTopColumn() const { return compactTopColumn_; }
    bool isColumnVisible(SplitViewColumn column) const;
    SizeClass sizeClass() const { return sizeClassFor(size()); }
    QWidget *presentedScreen() const { return presented_; }
    /// Shown at the leading edge of the first visible column whenever the sidebar is hidden in
    /// a wide window: the way back to it.
    QToolButton *showSidebarButton() const { return showSidebarButton_; }
    /// Brings the sidebar back beside the other columns (a collapsed split view shows it alone).
    void showSidebar();
    /// The answer to the collapse question of two-column split views; nothing sets it true.
    bool showMaster = false;

    void apply(const Theme &theme) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class ColumnHost;

    ColumnHost *host(SplitViewColumn column) const;
    void updateColumns();
    void updateSizeClass();
    void toggleSecondaryOnly();
    /// In a collapsed split view, gives the keyboard to the column shown when the widget that
    /// had it is no longer visible.
    void keepKeysInView();

    SplitViewStyle style_;
    QSplitter *splitter_;
    std::array<ColumnHost *, 3> hosts_{};
    QToolButton *secondaryOnlyButton_;
    QToolButton *compactBackButton_;
    QToolButton *showSidebarButton_;
    SplitViewControllerDelegate *delegate_ = nullptr;
    SplitViewDisplayMode preferredDisplayMode_ = SplitViewDisplayMode::automatic;
    SplitBehavior splitBehavior_ = SplitBehavior::automatic;
    bool showsSecondaryOnlyButton_ = false;
    bool secondaryOnly_ = false;
    bool collapsed_ = false;
    bool sidebarBackground_ = false;
    SplitViewColumn compactTopColumn_ = SplitViewColumn::secondary;
    std::optional<SizeClass> sizeClass_;
    SizeClassRegistry callbacks_;
    QPointer<QWidget> presented_;
    ThemeManager *themeManager_;
};

/// The split view that holds `widget` (directly or further up), if any.
DefaultSplitViewController *splitViewControllerOf(QWidget *widget);

} // namespace orbiscribe
