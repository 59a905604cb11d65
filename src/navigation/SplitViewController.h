// What the router needs of the root split view, so that its steps can be recorded in tests.
#pragma once

#include "navigation/Screen.h"

namespace orbiscribe {

/// The three columns, left to right; compact is the single column of a collapsed split view.
enum class SplitViewColumn { primary, supplementary, secondary, compact };

enum class SplitViewDisplayMode {
    automatic,
    /// The secondary column alone.
    secondaryOnly,
    /// Supplementary and secondary side by side, the sidebar hidden.
    oneBesideSecondary,
    /// Sidebar, supplementary and secondary side by side.
    twoBesideSecondary,
};

class SplitViewController;

/// Answers which column stays on top when the split view collapses to one column.
class SplitViewControllerDelegate
{
public:
    virtual ~SplitViewControllerDelegate() = default;

    virtual SplitViewColumn topColumnForCollapsingToProposedTopColumn(
        SplitViewController &splitViewController, SplitViewColumn proposedTopColumn) = 0;
};

/// Main thread only.
class SplitViewController
{
public:
    virtual ~SplitViewController() = default;

    /// Replaces the screen of the column, which takes it over: the screen it replaces is
    /// deleted, unless that one is kept.
    virtual void setViewController(Screen screen, SplitViewColumn column) = 0;
    virtual Screen viewController(SplitViewColumn column) const = 0;
    /// Brings the column into view (in a collapsed split view: makes it the one shown).
    virtual void showColumn(SplitViewColumn column) = 0;
    /// The button in the secondary column that hides every other column.
    virtual void setShowsSecondaryOnlyButton(bool shows) = 0;
    virtual void setPreferredDisplayMode(SplitViewDisplayMode mode) = 0;
    /// Shows the screen modally over the split view; it goes when its window closes.
    virtual void present(Screen screen, bool animated) = 0;
    /// Not owned; null removes it.
    virtual void setDelegate(SplitViewControllerDelegate *delegate) = 0;
};

} // namespace orbiscribe
