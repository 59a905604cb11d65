// The split view's columns: display modes, collapsing to one column, screens given back.
#include "navigation/ui/DefaultSplitViewController.h"

#include "navigation/ui/NavigationController.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using Column = SplitViewColumn;

// Delegate that records which column the split view proposes as the top one when it collapses, and
// answers with a fixed column, supplementary unless changed.
struct FixedDelegate final : SplitViewControllerDelegate
{
    SplitViewColumn topColumnForCollapsingToProposedTopColumn(SplitViewController &,
                                                              SplitViewColumn proposed) override
    {
        asked = proposed;
        return answer;
    }
    SplitViewColumn answer = Column::supplementary;
    std::optional<SplitViewColumn> asked;
};

// Makes an unparented widget whose object name lets the tests tell screens apart, and hands it to
// adoptScreen to become a Screen.
Screen named(const char *name)
{
    auto *widget = new QWidget;
    widget->setObjectName(name);
    return adoptScreen(widget);
}

TEST(DefaultSplitViewController, DisplayModesChooseTheVisibleColumns)
{
    DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
    // A 1280x800 window is wide enough for every column, so visibility here comes from the display
    // mode alone.
    splitView.resize(1280, 800);
    splitView.show();
    QApplication::processEvents();
    struct Case
    {
        SplitViewDisplayMode mode;
        bool primary, supplementary, secondary;
    };
    // Each mode hides columns from the leading edge: oneBesideSecondary drops only the primary,
    // secondaryOnly drops the supplementary as well, and automatic at this width shows all three.
    const Case cases[] = {
        {SplitViewDisplayMode::twoBesideSecondary, true, true, true},
        {SplitViewDisplayMode::oneBesideSecondary, false, true, true},
        {SplitViewDisplayMode::secondaryOnly, false, false, true},
        {SplitViewDisplayMode::automatic, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The same split view is reused across cases, so each case also checks that switching from
        // the previous mode takes effect at once, without processing events.
        splitView.setPreferredDisplayMode(c.mode);
        EXPECT_EQ(splitView.isColumnVisible(Column::primary), c.primary);
        EXPECT_EQ(splitView.isColumnVisible(Column::supplementary), c.supplementary);
        EXPECT_EQ(splitView.isColumnVisible(Column::secondary), c.secondary);
    }
}

TEST(DefaultSplitViewController, SecondaryOnlyButtonHidesTheOtherColumnsUntilAnotherIsShown)
{
    DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
    splitView.resize(1280, 800);
    splitView.show();
    splitView.setPreferredDisplayMode(SplitViewDisplayMode::oneBesideSecondary);
    splitView.setShowsSecondaryOnlyButton(true);
    // The button is found by its object name, so renaming it in the split view breaks this lookup.
    auto *button = splitView.findChild<QToolButton *>("secondaryOnlyButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    // Clicking the button switches the mode to secondaryOnly; showing a column again returns to
    // the mode that was in force before the click.
    button->click();
    EXPECT_EQ(splitView.displayMode(), SplitViewDisplayMode::secondaryOnly);
    EXPECT_FALSE(splitView.isColumnVisible(Column::supplementary));
    splitView.showColumn(Column::supplementary);
    EXPECT_EQ(splitView.displayMode(), SplitViewDisplayMode::oneBesideSecondary);
    // Turning the option off hides the button itself, not only its effect.
    splitView.setShowsSecondaryOnlyButton(false);
    EXPECT_FALSE(button->isVisible());
}

// However a screen left the sidebar, the split view offers it back: a button at the leading edge
// of the first column shown.
TEST(DefaultSplitViewController, AHiddenSidebarIsOfferedBackAtTheLeadingEdge)
{
    DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
    splitView.resize(1280, 800);
    splitView.show();
    QApplication::processEvents();
    // The sidebar button exists from the start and stays hidden while the primary column is
    // visible.
    QToolButton *button = splitView.showSidebarButton();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible()) << "the sidebar is there";

    for (const auto mode :
         {SplitViewDisplayMode::oneBesideSecondary, SplitViewDisplayMode::secondaryOnly}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Both modes that hide the primary column are tried, the second starting just after the
        // first one's click has shown the sidebar again.
        splitView.setPreferredDisplayMode(mode);
        // The secondary-only button is enabled as well, so the sidebar button must be offered
        // beside it.
        splitView.setShowsSecondaryOnlyButton(true);
        QApplication::processEvents();
        ASSERT_FALSE(splitView.isColumnVisible(Column::primary));
        ASSERT_TRUE(button->isVisible());
        // The button's origin is mapped into the split view's coordinates; under 40 pixels from
        // the left means it sits at the leading edge of the first visible column.
        EXPECT_LT(button->mapTo(&splitView, QPoint()).x(), 40);
        // One click brings back both the primary and the supplementary column, so the mode becomes
        // twoBesideSecondary whichever mode hid the sidebar.
        button->click();
        EXPECT_TRUE(splitView.isColumnVisible(Column::primary));
        EXPECT_TRUE(splitView.isColumnVisible(Column::supplementary));
        EXPECT_EQ(splitView.displayMode(), SplitViewDisplayMode::twoBesideSecondary);
        EXPECT_FALSE(button->isVisible());
    }

    // The secondary-only button hides the sidebar too.
    splitView.setPreferredDisplayMode(SplitViewDisplayMode::oneBesideSecondary);
    // From oneBesideSecondary, the secondary-only button hides the remaining supplementary column
    // too, and the sidebar button must still bring the primary back.
    splitView.findChild<QToolButton *>("secondaryOnlyButton")->click();
    ASSERT_TRUE(button->isVisible());
    button->click();
    EXPECT_TRUE(splitView.isColumnVisible(Column::primary));

    // A narrow window has its back button; asked for, the sidebar is shown alone.
    splitView.setPreferredDisplayMode(SplitViewDisplayMode::oneBesideSecondary);
    // A width of 500 is compact, so the split view collapses to one column and the leading-edge
    // button gives way to the collapsed layout.
    splitView.resize(500, 800);
    QApplication::processEvents();
    ASSERT_TRUE(splitView.isCollapsed());
    EXPECT_FALSE(button->isVisible());
    // Asked directly in the collapsed layout, showSidebar shows the primary column in place of the
    // secondary one.
    splitView.showSidebar();
    EXPECT_TRUE(splitView.isColumnVisible(Column::primary));
    EXPECT_FALSE(splitView.isColumnVisible(Column::secondary));
}

TEST(DefaultSplitViewController, ANarrowWindowShowsTheColumnItsDelegateKeeps)
{
    DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
    FixedDelegate delegate;
    splitView.setDelegate(&delegate);
    splitView.resize(1280, 800);
    splitView.show();
    QApplication::processEvents();
    EXPECT_FALSE(splitView.isCollapsed());

    // Collapsing proposes the secondary column, which the delegate records, and its answer,
    // supplementary, becomes the only visible column.
    splitView.resize(500, 800);
    QApplication::processEvents();
    ASSERT_TRUE(splitView.isCollapsed());
    EXPECT_EQ(delegate.asked, Column::secondary);
    EXPECT_TRUE(splitView.isColumnVisible(Column::supplementary));
    EXPECT_FALSE(splitView.isColumnVisible(Column::primary));
    EXPECT_FALSE(splitView.isColumnVisible(Column::secondary));

    // In the collapsed layout showing one column replaces the visible one, so supplementary goes
    // when secondary comes.
    splitView.showColumn(Column::secondary);
    EXPECT_TRUE(splitView.isColumnVisible(Column::secondary));
    EXPECT_FALSE(splitView.isColumnVisible(Column::supplementary));

    // Widening again expands the split view, and the primary column returns even though only the
    // secondary was last shown.
    splitView.resize(1280, 800);
    QApplication::processEvents();
    EXPECT_FALSE(splitView.isCollapsed());
    EXPECT_TRUE(splitView.isColumnVisible(Column::primary));
}

// The column owns what it shows: a replaced screen goes, a kept one waits hidden to come back,
// and whatever is left goes with the split view.
TEST(DefaultSplitViewController, OwnsItsScreensAndKeepsOnlyTheKeptOnes)
{
    // A QPointer becomes null when its widget is deleted, which is how the test sees which screens
    // are gone.
    QPointer<QWidget> kept;
    QPointer<QWidget> dropped;
    {
        DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
        // kept() marks the screen so that a column replacing it hides it instead of deleting it.
        const Screen keptScreen = named("kept").kept();
        kept = keptScreen.get();
        splitView.setViewController(keptScreen, Column::secondary);
        {
            // The transient Screen handle ends with this block while the column still shows it, so
            // from then on the column alone keeps it alive.
            Screen transient = named("transient");
            dropped = transient.get();
            splitView.setViewController(transient, Column::supplementary);
        }
        // Once shown in its column, the kept screen has been given a parent widget.
        EXPECT_EQ(kept->parentWidget() != nullptr, true);
        splitView.setViewController(named("next"), Column::secondary);
        splitView.setViewController(named("other"), Column::supplementary);
        // Deletions are posted as deferred deletes, so they are flushed before checking which
        // screens are gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dropped.isNull()) << "a replaced screen goes";
        ASSERT_FALSE(kept.isNull()) << "a kept screen waits in its column";
        EXPECT_TRUE(kept->isHidden());
        EXPECT_EQ(splitView.viewController(Column::secondary)->objectName(), "next");

        // Setting the same kept screen again reuses the hidden widget rather than a new one.
        splitView.setViewController(keptScreen, Column::secondary);
        EXPECT_FALSE(kept->isHidden()) << "and comes back as it was";
        EXPECT_EQ(splitView.viewController(Column::secondary).get(), kept.data());
    }
    // Leaving the block destroys the split view and the kept handle; after the flush even the kept
    // screen is deleted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull()) << "the screens go with the split view";
}

TEST(DefaultSplitViewController, PresentsAScreenModallyAndDeletesItWhenClosed)
{
    DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
    splitView.resize(1000, 700);
    splitView.show();
    Screen configuration = named("configuration");
    const QPointer<QWidget> shown = configuration.get();
    // The screen is presented inside a window of its own, which presentedScreen returns, so the
    // screen's window() is that window.
    splitView.present(configuration, /*animated=*/true);
    // Dropping the test's handle leaves the split view as the only holder of the screen.
    configuration = nullptr;
    ASSERT_NE(splitView.presentedScreen(), nullptr);
    EXPECT_TRUE(splitView.presentedScreen()->isVisible());
    EXPECT_EQ(shown->window(), splitView.presentedScreen());
    // presentedScreen is cast to a QDialog here; rejecting it closes the presentation, and after
    // the flush both the window and the screen are gone.
    static_cast<QDialog *>(splitView.presentedScreen())->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(splitView.presentedScreen(), nullptr);
    EXPECT_TRUE(shown.isNull());
}

TEST(NavigationController, FollowsTheTopScreensTitleAndPopsBackToTheRoot)
{
    auto root = named("root");
    root->setWindowTitle("Looking for Cameras");
    // The title is changed after the controller is built, so the check shows the title is read
    // from the top screen's window title each time, not copied once.
    NavigationController navigation(root, nullptr);
    EXPECT_EQ(navigation.title(), "Looking for Cameras");
    root->setWindowTitle("Cameras");
    EXPECT_EQ(navigation.title(), "Cameras");
    auto pushed = named("pushed");
    pushed->setWindowTitle("Folder");
    const QPointer<QWidget> popped = pushed.get();
    navigation.pushViewController(pushed);
    EXPECT_EQ(navigation.title(), "Folder");
    EXPECT_EQ(navigation.depth(), 2);
    // The second pop finds only the root and leaves the depth at 1.
    navigation.popViewController();
    navigation.popViewController(); // the root stays
    EXPECT_EQ(navigation.depth(), 1);
    EXPECT_EQ(navigation.title(), "Cameras");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popped.isNull()) << "a popped screen goes";

    // A kept screen that is pushed and popped survives the flush and still has a parent widget.
    const Screen kept = named("kept").kept();
    navigation.pushViewController(kept);
    navigation.popViewController();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(kept->parentWidget(), nullptr) << "a kept one stays for its maker";
}

// A screen's right bar button shows while that screen is on top and its action is visible.
TEST(NavigationController, ShowsTheTopScreensRightBarButton)
{
    auto root = named("root");
    auto *photo = new QAction("Image Preview");
    // The action is attached to the root before the navigation controller exists, and the
    // controller picks it up when built.
    setRightBarButtonItem(*root, *photo);
    NavigationController navigation(root, nullptr);
    QToolButton *button = navigation.rightBarButton();
    EXPECT_EQ(rightBarButtonItem(*root), photo);
    EXPECT_EQ(button->defaultAction(), photo);
    // The controller is never shown in this test, so isHidden is checked rather than isVisible.
    EXPECT_FALSE(button->isHidden());

    // The button follows the action's visible flag in both directions.
    photo->setVisible(false);
    EXPECT_TRUE(button->isHidden());
    photo->setVisible(true);
    EXPECT_FALSE(button->isHidden());

    // Pushing a screen with no right bar item hides the button, and popping back to the root shows
    // the root's action again.
    navigation.pushViewController(named("pushed"));
    EXPECT_TRUE(button->isHidden()) << "a screen without one shows no button";
    navigation.popViewController();
    EXPECT_FALSE(button->isHidden());

    int shown = 0;
    // As the button's default action, the action is triggered exactly once per click.
    QObject::connect(photo, &QAction::triggered, [&] { ++shown; });
    button->click();
    EXPECT_EQ(shown, 1);
}

// Hiding the title bar hides its right bar button with it, also when the action changes or
// another screen comes on top meanwhile; showing the bar brings the button back.
TEST(NavigationController, AHiddenTitleBarHidesItsRightBarButton)
{
    auto root = named("root");
    auto *photo = new QAction("Image Preview");
    setRightBarButtonItem(*root, *photo);
    NavigationController navigation(root, nullptr);
    // Showing the controller makes isVisible meaningful; unlike isHidden, it also reflects whether
    // the bar holding the button is shown.
    navigation.resize(400, 300);
    navigation.show();
    QToolButton *button = navigation.rightBarButton();
    ASSERT_TRUE(button->isVisible());

    navigation.setNavigationBarHidden(true);
    EXPECT_FALSE(button->isVisible());
    // Toggling the action while the bar is hidden must not show the button.
    photo->setVisible(false);
    photo->setVisible(true);
    EXPECT_FALSE(button->isVisible()) << "the action's change does not bring it back";
    navigation.pushViewController(named("pushed"));
    navigation.popViewController();
    EXPECT_FALSE(button->isVisible()) << "nor does the screen coming back on top";

    navigation.setNavigationBarHidden(false);
    EXPECT_TRUE(button->isVisible());
    // The action is made invisible while the bar is shown, so hiding and showing the bar
    // afterwards leaves the button hidden.
    photo->setVisible(false);
    navigation.setNavigationBarHidden(true);
    navigation.setNavigationBarHidden(false);
    EXPECT_FALSE(button->isVisible()) << "an invisible action stays hidden with the bar shown";
}

} // namespace
} // namespace orbiscribe
