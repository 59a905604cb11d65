// Column hosts in a splitter; display modes hide columns; a narrow window shows one column.
#include "navigation/ui/DefaultSplitViewController.h"

#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Symbol.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/PresentedScreen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace orbiscribe {

using Column = SplitViewColumn;

/// Holds one column's screen under a bar for the split view's own buttons (shown only while it
/// has one). It parents each screen it is given: a replaced screen is deleted, unless it is kept,
/// which stays here hidden until it is shown again.
class DefaultSplitViewController::ColumnHost final : public QWidget
{
public:
    // Lays out the button bar above the screen; the bar stays hidden until updateColumns finds it
    // holding a visible button.
    explicit ColumnHost(QWidget *parent)
        : QWidget(parent)
        , bar_(new QWidget(this))
        , barLayout_(new QHBoxLayout(bar_))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar_);
        barLayout_->setContentsMargins(6, 4, 6, 0);
        // The stretch is always the bar's last item, so addBarButton's insertion at count() - 1
        // keeps buttons packed at the leading edge in the order they arrive.
        barLayout_->addStretch(1);
        bar_->hide();
        setAutoFillBackground(true);
    }

    void setScreen(const Screen &screen)
    {
        // The same widget given again keeps its place and only takes the new kept flag; a null
        // screen on an empty host also ends here.
        if (screen.get() == shown_) {
            // Given again, it is kept as it now comes: a screen its maker gives up goes once
            // replaced.
            if (shown_)
                kept_ = screen.isKept();
            return;
        }
        // The previous screen is hidden, and deleted unless it was kept.
        letGo();
        // A null screen just empties the column.
        if (!screen)
            return;
        shown_ = screen.get();
        kept_ = screen.isKept();
        // A kept screen shown before is still in the layout, hidden, so it is not added a second
        // time.
        if (layout()->indexOf(shown_) < 0)
            layout()->addWidget(shown_);
        shown_->show();
    }

    // The handle is rebuilt from the widget and its kept flag; an empty column gives null.
    Screen screen() const { return shown_ ? Screen::shownBy(shown_, kept_) : nullptr; }

    /// Puts a button at the end of the bar's leading buttons (a button already in another bar
    /// moves here).
    void addBarButton(QToolButton *button)
    {
        if (barLayout_->indexOf(button) >= 0)
            return;
        // With only the stretch the button goes to index 0; after one button, count() is 2 and the
        // next goes to index 1.
        barLayout_->insertWidget(barLayout_->count() - 1, button);
    }
    /// Puts a button first in the bar.
    void addLeadingBarButton(QToolButton *button)
    {
        // A button that is already first stays where it is.
        if (barLayout_->indexOf(button) == 0)
            return;
        barLayout_->insertWidget(0, button);
    }
    void setBarVisible(bool visible) { bar_->setVisible(visible); }

private:
    void letGo()
    {
        // Nothing is shown, so nothing is given up.
        if (!shown_)
            return;
        shown_->hide();
        // A kept screen stays in the layout, hidden, and can be shown again by setScreen; any
        // other is removed and deleted later, since the replacement may come from one of its own
        // signal handlers.
        if (!kept_) {
            layout()->removeWidget(shown_);
            deleteWidgetLater(shown_);
        }
        shown_ = nullptr;
    }

    QWidget *bar_;
    QHBoxLayout *barLayout_;
    // A QPointer, so a screen deleted elsewhere reads as null rather than dangling.
    QPointer<QWidget> shown_;
    bool kept_ = false;
};

DefaultSplitViewController::DefaultSplitViewController(SplitViewStyle style,
                                                       ThemeManager *themeManager, QWidget *parent)
    : QWidget(parent)
    , style_(style)
    , splitter_(new QSplitter(Qt::Horizontal, this))
    , secondaryOnlyButton_(new QToolButton(this))
    , compactBackButton_(new QToolButton(this))
    , showSidebarButton_(new QToolButton(this))
    , themeManager_(themeManager)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    // Narrower than the three columns need: the split view then shows one column at a time.
    setMinimumSize(320, 240);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    // Splitter order is primary, supplementary, secondary; the middle host exists in both styles
    // but stays hidden in doubleColumn.
    for (auto &columnHost : hosts_) {
        columnHost = new ColumnHost(splitter_);
        splitter_->addWidget(columnHost);
    }
    // The minimum widths add up to 180 + 280 + 240 = 700, which is regularWidth, the width below
    // which the split view collapses.
    hosts_[0]->setMinimumWidth(180);
    hosts_[1]->setMinimumWidth(280);
    hosts_[2]->setMinimumWidth(240);
    // Only the detail column takes extra width when the window grows.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    splitter_->setSizes({230, 400, 600});
    if (style_ == SplitViewStyle::doubleColumn)
        hosts_[1]->hide();
    // The secondary-only button always sits in the detail column's bar; updateColumns only shows
    // or hides it.
    hosts_[2]->addBarButton(secondaryOnlyButton_);

    secondaryOnlyButton_->setObjectName(QStringLiteral("secondaryOnlyButton"));
    secondaryOnlyButton_->setAutoRaise(true);
    secondaryOnlyButton_->setAccessibleName(tr("Show only this column"));
    secondaryOnlyButton_->setCheckable(true);
    secondaryOnlyButton_->hide();
    connect(secondaryOnlyButton_, &QToolButton::clicked, this,
            &DefaultSplitViewController::toggleSecondaryOnly);
    compactBackButton_->setObjectName(QStringLiteral("compactBackButton"));
    compactBackButton_->setAutoRaise(true);
    compactBackButton_->setAccessibleName(tr("Back"));
    compactBackButton_->hide();
    // Back from the detail column goes to the middle column in tripleColumn style; every other
    // case goes to the sidebar.
    connect(compactBackButton_, &QToolButton::clicked, this, [this] {
        showColumn(compactTopColumn_ == Column::secondary && style_ == SplitViewStyle::tripleColumn
                       ? Column::supplementary
                       : Column::primary);
    });

    showSidebarButton_->setObjectName(QStringLiteral("showSidebarButton"));
    showSidebarButton_->setAutoRaise(true);
    showSidebarButton_->setAccessibleName(tr("Show Sidebar"));
    showSidebarButton_->setToolTip(tr("Show Sidebar"));
    showSidebarButton_->setCursor(Qt::PointingHandCursor);
    showSidebarButton_->hide();
    connect(showSidebarButton_, &QToolButton::clicked, this,
            &DefaultSplitViewController::showSidebar);

    if (themeManager_)
        themeManager_->subscribe(*this);
    // Sets the first visibility of columns, buttons and bars before any resize.
    updateColumns();
}

DefaultSplitViewController::~DefaultSplitViewController()
{
    // The screens go while the split view is whole: on their way they may still call it (their
    // size-class callbacks).
    delete presented_.data();
    // Each host takes its screens with it, and this happens before the QWidget base deletes the
    // remaining children.
    for (auto *columnHost : hosts_)
        delete columnHost;
}

SizeClass DefaultSplitViewController::sizeClassFor(QSize size)
{
    // Width and height are judged separately: 699 × 800 is compact horizontally and regular
    // vertically.
    const auto horizontal = size.width() >= regularWidth ? UserInterfaceSizeClass::regular
                                                         : UserInterfaceSizeClass::compact;
    const auto vertical = size.height() >= regularHeight ? UserInterfaceSizeClass::regular
                                                         : UserInterfaceSizeClass::compact;
    return SizeClass{horizontal, vertical};
}

DefaultSplitViewController::ColumnHost *DefaultSplitViewController::host(Column column) const
{
    // Null means the column has no host here: supplementary in doubleColumn style, and compact
    // always; callers ignore such columns.
    switch (column) {
    case Column::primary:
        return hosts_[0];
    case Column::supplementary:
        return style_ == SplitViewStyle::tripleColumn ? hosts_[1] : nullptr;
    case Column::secondary:
        return hosts_[2];
    case Column::compact:
        return nullptr;
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

void DefaultSplitViewController::setViewController(Screen screen, Column column)
{
    // A screen for a column without a host is ignored, but the visibility pass still runs.
    if (auto *columnHost = host(column))
        columnHost->setScreen(screen);
    updateColumns();
}

Screen DefaultSplitViewController::viewController(Column column) const
{
    if (auto *columnHost = host(column))
        return columnHost->screen();
    return nullptr;
}

void DefaultSplitViewController::showColumn(Column column)
{
    if (!host(column))
        return;
    // Collapsed, the requested column becomes the single one shown; wide, a column other than the
    // detail column can only appear once secondary-only mode ends.
    if (collapsed_)
        compactTopColumn_ = column;
    else if (column != Column::secondary)
        secondaryOnly_ = false;
    updateColumns();
}

void DefaultSplitViewController::setShowsSecondaryOnlyButton(bool shows)
{
    showsSecondaryOnlyButton_ = shows;
    // Hiding the button also ends secondary-only mode, so the columns it hid come back.
    if (!shows)
        secondaryOnly_ = false;
    updateColumns();
}

void DefaultSplitViewController::setPreferredDisplayMode(SplitViewDisplayMode mode)
{
    preferredDisplayMode_ = mode;
    // Any mode other than secondaryOnly clears the flag, so the previous secondary-only state does
    // not linger.
    secondaryOnly_ = mode == SplitViewDisplayMode::secondaryOnly;
    updateColumns();
}

SplitViewDisplayMode DefaultSplitViewController::displayMode() const
{
    if (secondaryOnly_)
        return SplitViewDisplayMode::secondaryOnly;
    // automatic is shown as the sidebar and middle column beside the detail column.
    if (preferredDisplayMode_ == SplitViewDisplayMode::automatic)
        return SplitViewDisplayMode::twoBesideSecondary;
    return preferredDisplayMode_;
}

void DefaultSplitViewController::showSidebar()
{
    // Collapsed, the sidebar becomes the single column shown; wide, the mode is set so that
    // updateColumns shows the sidebar.
    if (collapsed_) {
        compactTopColumn_ = Column::primary;
    } else {
        secondaryOnly_ = false;
        preferredDisplayMode_ = SplitViewDisplayMode::twoBesideSecondary;
    }
    updateColumns();
}

void DefaultSplitViewController::toggleSecondaryOnly()
{
    secondaryOnly_ = !secondaryOnly_;
    updateColumns();
}

bool DefaultSplitViewController::isColumnVisible(Column column) const
{
    auto *columnHost = host(column);
    // isHidden rather than isVisible: this reports what updateColumns chose even before the split
    // view itself is shown.
    return columnHost && !columnHost->isHidden();
}

void DefaultSplitViewController::updateColumns()
{
    const bool triple = style_ == SplitViewStyle::tripleColumn;
    // Collapsed, only the host matching compactTopColumn_ is visible; the middle host only in
    // tripleColumn style.
    if (collapsed_) {
        hosts_[0]->setVisible(compactTopColumn_ == Column::primary);
        hosts_[1]->setVisible(triple && compactTopColumn_ == Column::supplementary);
        hosts_[2]->setVisible(compactTopColumn_ == Column::secondary);
    } else {
        const SplitViewDisplayMode mode = displayMode();
        // The sidebar shows only in twoBesideSecondary, so any other mode hides it; the detail
        // column is always shown in a wide window.
        hosts_[0]->setVisible(mode == SplitViewDisplayMode::twoBesideSecondary);
        hosts_[1]->setVisible(triple && mode != SplitViewDisplayMode::secondaryOnly);
        hosts_[2]->setVisible(true);
    }

    // The back button of a collapsed split view sits in the bar of the column shown.
    const bool back = collapsed_ && compactTopColumn_ != Column::primary;
    // Adding a button that already sits in another host's bar moves it here.
    if (auto *shown = host(compactTopColumn_); back && shown)
        shown->addBarButton(compactBackButton_);
    compactBackButton_->setVisible(back);
    // The secondary-only button is offered only in a wide window.
    const bool secondaryOnly = showsSecondaryOnlyButton_ && !collapsed_;
    secondaryOnlyButton_->setVisible(secondaryOnly);
    secondaryOnlyButton_->setChecked(secondaryOnly_);
    // A wide window with the sidebar hidden: the first column shown offers it back.
    ColumnHost *sidebarBar = nullptr;
    if (!collapsed_ && hosts_[0]->isHidden())
        sidebarBar = !hosts_[1]->isHidden() ? hosts_[1] : hosts_[2];
    if (sidebarBar)
        sidebarBar->addLeadingBarButton(showSidebarButton_);
    showSidebarButton_->setVisible(sidebarBar != nullptr);
    // Every bar is hidden first, then shown again only where a visible button sits, so a bar whose
    // buttons have all moved away stays hidden.
    for (auto *columnHost : hosts_)
        columnHost->setBarVisible(false);
    if (back)
        host(compactTopColumn_)->setBarVisible(true);
    if (secondaryOnly)
        hosts_[2]->setBarVisible(true);
    if (sidebarBar)
        sidebarBar->setBarVisible(true);
    if (collapsed_)
        keepKeysInView();
}

void DefaultSplitViewController::keepKeysInView()
{
    // One column at a time: when the column that had the keyboard goes out of sight (a stack
    // coming forward over its chooser), the keys go to the column shown; a hidden widget answers
    // none, and the new screen's key commands (Return, Ctrl+A) would reach nobody.
    ColumnHost *shown = host(compactTopColumn_);
    // There is nowhere to send the keys.
    if (!shown || shown->isHidden())
        return;
    const QWidget *focus = QApplication::focusWidget();
    // Focus in another window, or on a widget still visible, is left alone; with no focus widget
    // at all, the keys go to the shown column.
    if (focus && (focus->window() != window() || focus->isVisible()))
        return;
    (void)focusFirstControlIn(*shown);
}

void DefaultSplitViewController::present(Screen screen, bool animated)
{
    Q_UNUSED(animated)
    if (!screen)
        return;
    // One presented screen at a time: the previous one is closed first.
    if (presented_)
        presented_->close();
    auto *dialog = new PresentedScreen(std::move(screen), *this);
    // Blocks input to this window while the dialog is open.
    dialog->setWindowModality(Qt::WindowModal);
    // Three quarters of the split view's size, but at least 480 × 360: 1200 × 800 gives 900 × 600,
    // and 500 × 400 gives 480 × 360.
    dialog->resize(std::max(480, width() * 3 / 4), std::max(360, height() * 3 / 4));
    // A QPointer, so presentedScreen() reads null once the dialog is deleted.
    presented_ = dialog;
    dialog->show();
}

void DefaultSplitViewController::setDelegate(SplitViewControllerDelegate *delegate)
{
    delegate_ = delegate;
}

int DefaultSplitViewController::addSizeClassCallback(SizeClassCallback callback)
{
    return callbacks_.addSizeClassCallback(std::move(callback));
}

void DefaultSplitViewController::removeSizeClassCallback(int token)
{
    callbacks_.removeSizeClassCallback(token);
}

void DefaultSplitViewController::setPrimaryBackgroundStyleSidebar(bool sidebar)
{
    sidebarBackground_ = sidebar;
    // With no theme manager, the flag only takes effect at the next apply.
    if (themeManager_)
        apply(themeManager_->theme());
}

void DefaultSplitViewController::apply(const Theme &theme)
{
    for (std::size_t i = 0; i < hosts_.size(); ++i) {
        QPalette palette = hosts_[i]->palette();
        // The sidebar sits on the cell colour, a shade apart from the content columns.
        const bool sidebar = i == 0 && sidebarBackground_;
        // Only the first host can take the cell colour, and only while the sidebar background is
        // chosen.
        palette.setColor(QPalette::Window, toQColor(sidebar ? theme.cellColor : theme.background));
        hosts_[i]->setPalette(palette);
    }
    // A hairline between the columns.
    splitter_->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: %1; }")
                                 .arg(toQColor(theme.separator).name(QColor::HexArgb)));
    const QColor button = toQColor(theme.button);
    // The icons are redrawn in the theme's button colour at each theme change.
    secondaryOnlyButton_->setIcon(
        symbolIcon(QStringLiteral("arrow.up.left.and.arrow.down.right"), button));
    compactBackButton_->setIcon(symbolIcon(QStringLiteral("chevron.left"), button));
    showSidebarButton_->setIcon(symbolIcon(QStringLiteral("sidebar.left"), button));
}

void DefaultSplitViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The size class is updated first, so updateColumns sees the current collapsed_ and
    // compactTopColumn_.
    updateSizeClass();
    updateColumns();
}

void DefaultSplitViewController::updateSizeClass()
{
    const SizeClass current = sizeClass();
    // On the first call the previous value is empty.
    const std::optional<SizeClass> previous = std::exchange(sizeClass_, current);
    const bool collapse = current.horizontal == UserInterfaceSizeClass::compact;
    // The top column is chosen only on the change into compact width; the delegate may replace the
    // proposed detail column, and later resizes that stay compact keep whatever column showColumn
    // chose.
    if (collapse && !collapsed_) {
        collapsed_ = true;
        compactTopColumn_ =
            delegate_ ? delegate_->topColumnForCollapsingToProposedTopColumn(*this, Column::secondary)
                      : Column::secondary;
    } else if (!collapse) {
        // Widening ends collapse; the next collapse chooses the top column again.
        collapsed_ = false;
    }
    // The registry receives previous and current on every resize, whether or not they are equal.
    callbacks_.traitCollectionDidChange(previous, current);
}

DefaultSplitViewController *splitViewControllerOf(QWidget *widget)
{
    // The search starts at the parent, so a split view passed in does not find itself.
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (auto *splitView = qobject_cast<DefaultSplitViewController *>(ancestor))
            return splitView;
    }
    return nullptr;
}

} // namespace orbiscribe
