// Keeps the constraints installed on each widget in a small child object of that widget.
#include "foundation/ui/LayoutConstraint.h"

#include "foundation/ui/ConstraintLayout.h"

#include <QVariant>

namespace orbiscribe {

namespace {

// The store is found again by this object name among the holder's children; addConstraint creates
// one only when none is found.
constexpr const char *storeName = "orbiscribe.layoutConstraints";
constexpr const char *translatesProperty = "orbiscribe.translatesAutoresizingMask";
constexpr const char *huggingHorizontalProperty = "orbiscribe.huggingHorizontal";
constexpr const char *huggingVerticalProperty = "orbiscribe.huggingVertical";

// As a child of its holder, the store and its constraints are destroyed with the holder.
class ConstraintStore final : public QObject
{
public:
    explicit ConstraintStore(QWidget &holder)
        : QObject(&holder)
    {
        setObjectName(QString::fromLatin1(storeName));
    }

    std::vector<LayoutConstraint> constraints;
};

} // namespace

static ConstraintStore *findStore(const QWidget &holder)
{
    // Only direct children are searched, so a store on a child widget is never taken for the
    // holder's.
    for (QObject *child : holder.children()) {
        if (child->objectName() == QLatin1String(storeName))
            return dynamic_cast<ConstraintStore *>(child);
    }
    return nullptr;
}

// A constraint whose only item is the holder, or that relates the holder to itself, such as a
// fixed width from constrainDimension.
static bool isSelfConstraint(const QWidget &holder, const LayoutConstraint &constraint)
{
    return constraint.firstItem == &holder &&
           (!constraint.secondItem || constraint.secondItem == &holder);
}

// Does nothing for a null widget or one without a layout.
static void invalidateLayout(QWidget *view)
{
    if (!view || !view->layout())
        return;
    view->layout()->invalidate();
}

void addConstraint(QWidget &holder, const LayoutConstraint &constraint)
{
    ConstraintStore *store = findStore(holder);
    if (!store)
        store = new ConstraintStore(holder);
    store->constraints.push_back(constraint);

    // A constraint on one widget alone is solved by its parent; every other one by the holder.
    if (isSelfConstraint(holder, constraint)) {
        // The parent's layout is invalidated because the parent places this widget; updateGeometry
        // tells it the widget's hints changed.
        invalidateLayout(holder.parentWidget());
        holder.updateGeometry();
        return;
    }
    // ensure runs first because invalidateLayout returns early on a holder with no layout.
    ConstraintLayout::ensure(holder);
    invalidateLayout(&holder);
}

static bool isAncestor(const QWidget *ancestor, const QWidget *view)
{
    // The walk starts at the parent, so a widget is not its own ancestor, and a null view has
    // none.
    for (const QWidget *step = view ? view->parentWidget() : nullptr; step;
         step = step->parentWidget()) {
        if (step == ancestor)
            return true;
    }
    return false;
}

static QWidget *nearestCommonAncestor(QWidget *first, QWidget *second)
{
    if (!second || first == second)
        return first;
    if (isAncestor(first, second))
        return first;
    if (isAncestor(second, first))
        return second;
    // Walks up from second to the first widget that is first or holds it: with A and B both
    // children of P, neither holds the other, and the first step, P, holds A, so P is returned.
    // Widgets in different trees give null.
    for (QWidget *step = second->parentWidget(); step; step = step->parentWidget()) {
        if (step == first || isAncestor(step, first))
            return step;
    }
    return nullptr;
}

void activate(const LayoutConstraint &constraint)
{
    if (!constraint.firstItem)
        return;
    QWidget *holder = nearestCommonAncestor(constraint.firstItem, constraint.secondItem);
    // No common ancestor: nothing is installed and nothing is reported.
    if (!holder)
        return;
    addConstraint(*holder, constraint);
}

std::vector<LayoutConstraint> installedConstraints(const QWidget &holder)
{
    const ConstraintStore *store = findStore(holder);
    // A copy is returned; a holder that never had a constraint gives an empty list.
    return store ? store->constraints : std::vector<LayoutConstraint>{};
}

bool translatesAutoresizingMaskIntoConstraints(const QWidget &view)
{
    const QVariant value = view.property(translatesProperty);
    // An unset property counts as true, so every widget keeps its own geometry until it is set to
    // false.
    return !value.isValid() || value.toBool();
}

void setTranslatesAutoresizingMaskIntoConstraints(QWidget &view, bool translates)
{
    view.setProperty(translatesProperty, translates);
    // The parent's layout is invalidated because the parent decides where this widget goes.
    invalidateLayout(view.parentWidget());
}

LayoutPriority contentHuggingPriority(const QWidget &view, Qt::Orientation orientation)
{
    const char *name =
        orientation == Qt::Horizontal ? huggingHorizontalProperty : huggingVerticalProperty;
    const QVariant value = view.property(name);
    // A value stored by setContentHuggingPriority wins; otherwise the size policy decides: Fixed
    // or Maximum on that axis gives 750, any other policy 250.
    if (value.isValid())
        return value.toFloat();
    const QSizePolicy::Policy policy = orientation == Qt::Horizontal
                                           ? view.sizePolicy().horizontalPolicy()
                                           : view.sizePolicy().verticalPolicy();
    const bool keepsItsSize = policy == QSizePolicy::Fixed || policy == QSizePolicy::Maximum;
    return keepsItsSize ? layoutPriorityDefaultHigh : layoutPriorityDefaultLow;
}

void setContentHuggingPriority(QWidget &view, Qt::Orientation orientation, LayoutPriority priority)
{
    view.setProperty(orientation == Qt::Horizontal ? huggingHorizontalProperty
                                                   : huggingVerticalProperty,
                     priority);
    invalidateLayout(view.parentWidget());
}

void layoutIfNeeded(QWidget &view)
{
    if (auto *layout = qobject_cast<ConstraintLayout *>(view.layout())) {
        // A constraint layout is given the view's whole rect; any other layout is activated first,
        // then ConstraintLayout::placeChildren runs over the same rect. A view with no layout
        // skips both.
        layout->setGeometry(view.rect());
    } else if (view.layout()) {
        view.layout()->activate();
        ConstraintLayout::placeChildren(view, view.rect());
    }
    // Recurses depth-first into direct children after the view itself, skipping children that are
    // windows of their own.
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow())
            layoutIfNeeded(*child);
    }
}

} // namespace orbiscribe
