// The few layout calls every screen is built with: fill, pin, centre, match and fix sizes.
#pragma once

#include "foundation/ui/detail/ConstraintLayout.h"

#include <optional>

class QWidget;

namespace orbiscribe {

/// A set of view edges; `a | b` is their union and the empty set names no edge.
struct Edge
{
    unsigned rawValue = 0;

    static const Edge leading;
    static const Edge trailing;
    static const Edge top;
    static const Edge bottom;

    constexpr bool contains(Edge other) const
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr Edge operator|(Edge other) const { return Edge{rawValue | other.rawValue}; }
    constexpr Edge operator&(Edge other) const { return Edge{rawValue & other.rawValue}; }
    constexpr void insert(Edge other) { rawValue |= other.rawValue; }
    constexpr void remove(Edge other) { rawValue &= ~other.rawValue; }
    constexpr bool operator==(const Edge &) const = default;
};

inline constexpr Edge Edge::leading{1};
inline constexpr Edge Edge::trailing{2};
inline constexpr Edge Edge::top{4};
inline constexpr Edge Edge::bottom{8};

enum class Dimension {
    horizontal, ///< the width
    vertical,   ///< the height
};

/// Insets in points; left serves the leading edge and right the trailing edge.
struct EdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static constexpr EdgeInsets uniform(double inset) { return {inset, inset, inset, inset}; }
};

/// One priority per edge, in the order top, leading, bottom, trailing.
struct EdgePriorities
{
    LayoutPriority top = layoutPriorityRequired;
    LayoutPriority leading = layoutPriorityRequired;
    LayoutPriority bottom = layoutPriorityRequired;
    LayoutPriority trailing = layoutPriorityRequired;

    static constexpr EdgePriorities defaultPriorities() { return {}; }
};

/// The layout attribute of a single edge; any other value stops the program.
LayoutAttribute attribute(Edge edge);

/// Ties every edge not in `excluding` to the same edge of the superview; positive insets move
/// the view inwards.
QWidget &fillSuperview(QWidget &view, Edge excluding = {}, EdgeInsets insets = {},
                       EdgePriorities priorities = EdgePriorities::defaultPriorities());

/// Ties one edge of the view to an edge of a sibling: view.edge = other.otherEdge + constant.
QWidget &pin(QWidget &view, Edge edge, QWidget &other, Edge otherEdge, double constant = 0,
             LayoutPriority priority = layoutPriorityRequired);

/// Ties one edge of the view to the same edge of its superview; the constant moves inwards.
QWidget &pinToSuperview(QWidget &view, Edge edge, double constant = 0,
                        LayoutPriority priority = layoutPriorityRequired);

QWidget &centerInSuperview(QWidget &view);

/// view.dimension = other.otherDimension * multiplier + constant, installed on the nearest
/// view that holds both.
QWidget &matchDimension(QWidget &view, Dimension dimension, QWidget &other,
                        Dimension otherDimension, double constant = 0, double multiplier = 1,
                        LayoutPriority priority = layoutPriorityRequired);

/// Fixes the view's width or height.
QWidget &constrainDimension(QWidget &view, Dimension dimension, double constant,
                            LayoutPriority priority = layoutPriorityRequired);

/// The one builder behind pin, matchDimension and constrainDimension.
LayoutConstraint layoutConstraint(QWidget &item, LayoutAttribute attribute, LayoutRelation relation,
                                  QWidget *toItem, LayoutAttribute toAttribute, double multiplier,
                                  double constant);

} // namespace orbiscribe
