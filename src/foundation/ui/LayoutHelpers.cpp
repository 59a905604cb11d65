// The layout helpers: each builds its constraints and installs them, and never fails loudly.
#include "foundation/ui/LayoutHelpers.h"

#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

namespace orbiscribe {

/// Layout errors go to the system log (standard error), not to the program's Logger.
static void logLayoutError(const std::string &line)
{
    // Flushed at once so the line is not held back in a buffer.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

LayoutAttribute attribute(Edge edge)
{
    // Compared with ==, so only a single edge maps: leading|top, raw value 5, matches none, is
    // printed and the program aborts.
    if (edge == Edge::leading)
        return LayoutAttribute::leading;
    if (edge == Edge::trailing)
        return LayoutAttribute::trailing;
    if (edge == Edge::top)
        return LayoutAttribute::top;
    if (edge == Edge::bottom)
        return LayoutAttribute::bottom;
    std::fprintf(stderr, "Asked for attribute for %u which is not mappable to any attribute\n",
                 edge.rawValue);
    std::abort();
}

static LayoutAttribute attribute(Dimension dimension)
{
    switch (dimension) {
    case Dimension::horizontal:
        return LayoutAttribute::width;
    case Dimension::vertical:
        return LayoutAttribute::height;
    }
    // Reached only with a value outside the enum.
    return LayoutAttribute::notAnAttribute;
}

static LayoutConstraint withPriority(LayoutConstraint constraint, LayoutPriority priority)
{
    constraint.priority = priority;
    return constraint;
}

LayoutConstraint layoutConstraint(QWidget &item, LayoutAttribute attribute, LayoutRelation relation,
                                  QWidget *toItem, LayoutAttribute toAttribute, double multiplier,
                                  double constant)
{
    LayoutConstraint constraint;
    constraint.firstItem = &item;
    constraint.firstAttribute = attribute;
    constraint.relation = relation;
    constraint.secondItem = toItem;
    // Without a second item the second attribute is forced to notAnAttribute, whatever was passed.
    constraint.secondAttribute = toItem ? toAttribute : LayoutAttribute::notAnAttribute;
    constraint.multiplier = multiplier;
    constraint.constant = constant;
    return constraint;
}

QWidget &fillSuperview(QWidget &view, Edge excluding, EdgeInsets insets, EdgePriorities priorities)
{
    QWidget *superview = view.parentWidget();
    if (!superview) {
        logLayoutError("Error: No superview to fill up");
        return view;
    }
    // Set before the constraints are added so the view stops keeping its own geometry; the call
    // also invalidates the superview's layout.
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    struct Side
    {
        Edge edge;
        double constant;
        LayoutPriority priority;
    };
    // Trailing and bottom constants are negated so a positive inset always moves inwards: a right
    // inset of 8 gives view.trailing = superview.trailing - 8.
    const Side sides[] = {
        {Edge::leading, insets.left, priorities.leading},
        {Edge::trailing, -insets.right, priorities.trailing},
        {Edge::top, insets.top, priorities.top},
        {Edge::bottom, -insets.bottom, priorities.bottom},
    };
    for (const Side &side : sides) {
        // An empty excluding set contains no single edge, so all four sides are tied; excluding
        // top|bottom ties only leading and trailing.
        if (excluding.contains(side.edge))
            continue;
        const LayoutAttribute edgeAttribute = attribute(side.edge);
        activate(withPriority(layoutConstraint(view, edgeAttribute, LayoutRelation::equal,
                                               superview, edgeAttribute, 1, side.constant),
                              side.priority));
    }
    return view;
}

QWidget &pin(QWidget &view, Edge edge, QWidget &other, Edge otherEdge, double constant,
             LayoutPriority priority)
{
    QWidget *superview = view.parentWidget();
    // Both views must share one parent, which then holds the constraint; otherwise the error is
    // logged and nothing changes.
    if (!superview || superview != other.parentWidget()) {
        logLayoutError(
            "Error: Can't pin edge to other edge, because they don't have a common parent");
        return view;
    }
    // Both views are switched to constraints, since each one's position now depends on the
    // other's.
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    setTranslatesAutoresizingMaskIntoConstraints(other, false);
    const LayoutConstraint constraint = layoutConstraint(
        view, attribute(edge), LayoutRelation::equal, &other, attribute(otherEdge), 1, constant);
    // Installed on the shared parent directly rather than through activate. Example: pin(label,
    // Edge::top, icon, Edge::bottom, 8) gives label.top = icon.bottom + 8.
    addConstraint(*superview, withPriority(constraint, priority));
    return view;
}

QWidget &pinToSuperview(QWidget &view, Edge edge, double constant, LayoutPriority priority)
{
    QWidget *superview = view.parentWidget();
    if (!superview) {
        logLayoutError(
            "Error: Can't pin edge to superview edge because view doesn't have a superview");
        return view;
    }
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    double signedConstant = constant;
    // The sign follows the edge as in fillSuperview: a constant of 12 on bottom gives view.bottom
    // = superview.bottom - 12.
    if (edge == Edge::trailing || edge == Edge::bottom) {
        signedConstant = -constant;
    } else if (edge != Edge::leading && edge != Edge::top) {
        logLayoutError("Error: unknown edge Edge(rawValue: " + std::to_string(edge.rawValue) +
                       ") specified");
        return view;
    }
    const LayoutAttribute edgeAttribute = attribute(edge);
    activate(withPriority(layoutConstraint(view, edgeAttribute, LayoutRelation::equal, superview,
                                           edgeAttribute, 1, signedConstant),
                          priority));
    return view;
}

QWidget &centerInSuperview(QWidget &view)
{
    QWidget *superview = view.parentWidget();
    if (!superview) {
        logLayoutError("Error: No superview to center in");
        return view;
    }
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    // Both centres are tied at the required priority with no offset.
    activate(layoutConstraint(view, LayoutAttribute::centerY, LayoutRelation::equal, superview,
                              LayoutAttribute::centerY, 1, 0));
    activate(layoutConstraint(view, LayoutAttribute::centerX, LayoutRelation::equal, superview,
                              LayoutAttribute::centerX, 1, 0));
    return view;
}

static bool isAncestor(const QWidget &ancestor, const QWidget &view)
{
    // The walk starts at the parent, so a view never counts as its own ancestor.
    for (const QWidget *step = view.parentWidget(); step; step = step->parentWidget()) {
        if (step == &ancestor)
            return true;
    }
    return false;
}

/// The view that holds a size constraint between two views: the one that contains the other,
/// else their nearest common ancestor; none when they are in different trees.
static QWidget *holderOfSizeConstraint(QWidget &view, QWidget &other)
{
    if (&other == &view)
        return &view;
    if (isAncestor(other, view))
        return &other;
    if (isAncestor(view, other))
        return &view;
    // Collects every ancestor of view; the first ancestor of other found in that set is their
    // nearest common ancestor.
    std::unordered_set<const QWidget *> ancestors;
    for (QWidget *step = view.parentWidget(); step; step = step->parentWidget())
        ancestors.insert(step);
    for (QWidget *step = other.parentWidget(); step; step = step->parentWidget()) {
        if (ancestors.contains(step))
            return step;
    }
    return nullptr;
}

QWidget &matchDimension(QWidget &view, Dimension dimension, QWidget &other,
                        Dimension otherDimension, double constant, double multiplier,
                        LayoutPriority priority)
{
    QWidget *holder = holderOfSizeConstraint(view, other);
    // Views in different trees return with no log and no change.
    if (!holder)
        return view;
    // Only view is switched to constraints; other keeps whatever placement it has.
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    const LayoutConstraint constraint =
        layoutConstraint(view, attribute(dimension), LayoutRelation::equal, &other,
                         attribute(otherDimension), multiplier, constant);
    addConstraint(*holder, withPriority(constraint, priority));
    return view;
}

QWidget &constrainDimension(QWidget &view, Dimension dimension, double constant,
                            LayoutPriority priority)
{
    const LayoutConstraint constraint =
        layoutConstraint(view, attribute(dimension), LayoutRelation::equal, nullptr,
                         LayoutAttribute::notAnAttribute, 1, constant);
    // With no second item this is a self constraint installed on the view itself, so addConstraint
    // invalidates the parent's layout rather than the view's.
    addConstraint(view, withPriority(constraint, priority));
    return view;
}

} // namespace orbiscribe
