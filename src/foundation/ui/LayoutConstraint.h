// A recorded layout constraint and the widgets it is installed on.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace orbiscribe {

/// Layout priorities: 1000 is required, 750 the default high and 250 the default low priority.
using LayoutPriority = float;
inline constexpr LayoutPriority layoutPriorityRequired = 1000.0f;
inline constexpr LayoutPriority layoutPriorityDefaultHigh = 750.0f;
inline constexpr LayoutPriority layoutPriorityDefaultLow = 250.0f;

enum class LayoutAttribute {
    notAnAttribute,
    leading,
    trailing,
    top,
    bottom,
    width,
    height,
    centerX,
    centerY,
};

enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

/// firstItem.firstAttribute (relation) secondItem.secondAttribute * multiplier + constant.
/// Without a second item the first attribute is related to the constant alone.
struct LayoutConstraint
{
    QPointer<QWidget> firstItem;
    LayoutAttribute firstAttribute = LayoutAttribute::notAnAttribute;
    LayoutRelation relation = LayoutRelation::equal;
    QPointer<QWidget> secondItem;
    LayoutAttribute secondAttribute = LayoutAttribute::notAnAttribute;
    double multiplier = 1.0;
    double constant = 0.0;
    LayoutPriority priority = layoutPriorityRequired;
};

/// Installs the constraint on `holder`, which must be one of its items or their common
/// ancestor; the holder's constraint layout then places them.
void addConstraint(QWidget &holder, const LayoutConstraint &constraint);

/// Installs the constraint on the nearest common ancestor of its items (the item itself for a
/// constraint on one item). Items in different trees: nothing is installed.
void activate(const LayoutConstraint &constraint);

/// The constraints installed on `holder`, oldest first.
std::vector<LayoutConstraint> installedConstraints(const QWidget &holder);

/// Whether the widget keeps the geometry it was given (true, the default) or is placed by the
/// constraints of its parent (false).
bool translatesAutoresizingMaskIntoConstraints(const QWidget &view);
void setTranslatesAutoresizingMaskIntoConstraints(QWidget &view, bool translates);

/// How strongly a widget keeps its size hint along one axis when constraints pull it apart.
/// Fixed-size widgets default to 750, all others to 250.
LayoutPriority contentHuggingPriority(const QWidget &view, Qt::Orientation orientation);
void setContentHuggingPriority(QWidget &view, Qt::Orientation orientation, LayoutPriority priority);

/// Solves the constraints of the widget's children at its current size at once.
void layoutIfNeeded(QWidget &view);

} // namespace orbiscribe
