// Layout constraints, where each widget keeps them, and the layout that solves them. Screens
// reach this through foundation/ui/LayoutHelpers.h.
#pragma once

#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <optional>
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

/// Places the children of its widget that do not translate their own geometry, from the
/// constraints installed on the widget and on those children.
///
/// It solves the shapes our screens build, not every system of constraints: equalities are
/// taken in priority order (the first to fix a value wins, so a lower priority gives way),
/// then inequalities clamp what the equalities left, and a child's size hint fills in a size
/// nothing else fixed, at the child's content-hugging priority. A child's height may follow
/// its width (labels that wrap). Constraints that reach deeper than the widget's own children
/// are left to the layout of the child they belong to.
class ConstraintLayout final : public QLayout
{
    Q_OBJECT

public:
    explicit ConstraintLayout(QWidget *parent);
    ~ConstraintLayout() override;

    /// The layout of `view`, made when it has none. A widget with another kind of layout keeps
    /// it, and its constrained children are placed over it whenever it resizes (null is
    /// returned).
    static ConstraintLayout *ensure(QWidget &view);
    /// Solves the constraints of the container's constrained children within `rect`.
    static void placeChildren(QWidget &container, const QRect &rect);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    struct Frame;
    std::vector<Frame> solve(std::optional<double> width, std::optional<double> height) const;
    static std::vector<Frame> solve(QWidget &container, std::optional<double> width,
                                    std::optional<double> height);

    mutable std::optional<QSize> cachedSizeHint_;
};

} // namespace orbiscribe
