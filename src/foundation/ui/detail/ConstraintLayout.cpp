// Keeps the constraints installed on each widget in a small child object of that widget, and
// solves those of a widget's children, one axis at a time, in priority order.
#include "foundation/ui/detail/ConstraintLayout.h"

#include <QEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace orbiscribe {

namespace {

// The store is found among the holder's children by this object name.
constexpr const char *storeName = "orbiscribe.layoutConstraints";
// Dynamic property names that are read back by the functions below.
constexpr const char *translatesProperty = "orbiscribe.translatesAutoresizingMask";
constexpr const char *huggingHorizontalProperty = "orbiscribe.huggingHorizontal";
constexpr const char *huggingVerticalProperty = "orbiscribe.huggingVertical";

// Parented to its holder, so it and the constraints it holds are deleted along with the holder.
class ConstraintStore final : public QObject
{
public:
    explicit ConstraintStore(QWidget &holder)
        : QObject(&holder)
    {
        setObjectName(QString::fromLatin1(storeName));
    }

    // Kept in the order added. Duplicates are kept.
    std::vector<LayoutConstraint> constraints;
};

} // namespace

// A linear search of the holder's children. An unrelated child with the same name yields null
// through dynamic_cast.
static ConstraintStore *findStore(const QWidget &holder)
{
    for (QObject *child : holder.children()) {
        if (child->objectName() == QLatin1String(storeName))
            return dynamic_cast<ConstraintStore *>(child);
    }
    return nullptr;
}

// For example, a width equal to a constant, or the holder's width tied to its own height.
static bool isSelfConstraint(const QWidget &holder, const LayoutConstraint &constraint)
{
    return constraint.firstItem == &holder &&
           (!constraint.secondItem || constraint.secondItem == &holder);
}

static void invalidateLayout(QWidget *view)
{
    // Widgets without a layout have nothing to invalidate.
    if (!view || !view->layout())
        return;
    view->layout()->invalidate();
}

void addConstraint(QWidget &holder, const LayoutConstraint &constraint)
{
    ConstraintStore *store = findStore(holder);
    // The store is made on the first constraint.
    if (!store)
        store = new ConstraintStore(holder);
    store->constraints.push_back(constraint);

    // A constraint on one widget alone is solved by its parent; every other one by the holder.
    if (isSelfConstraint(holder, constraint)) {
        // The parent's solve collects this widget's constraints, so the parent's layout must be
        // solved again.
        invalidateLayout(holder.parentWidget());
        holder.updateGeometry();
        return;
    }
    // Any other constraint is solved by the holder's own layout, or by an overlay placer when the
    // holder already has another kind of layout.
    ConstraintLayout::ensure(holder);
    invalidateLayout(&holder);
}

// Strict: a widget is not its own ancestor.
static bool isAncestor(const QWidget *ancestor, const QWidget *view)
{
    for (const QWidget *step = view ? view->parentWidget() : nullptr; step;
         step = step->parentWidget()) {
        if (step == ancestor)
            return true;
    }
    return false;
}

// Two siblings under P: the loop starts at P, P is an ancestor of first, so P is returned. A child
// tied to its parent gets the parent. Widgets in separate trees get null.
static QWidget *nearestCommonAncestor(QWidget *first, QWidget *second)
{
    if (!second || first == second)
        return first;
    if (isAncestor(first, second))
        return first;
    if (isAncestor(second, first))
        return second;
    for (QWidget *step = second->parentWidget(); step; step = step->parentWidget()) {
        if (step == first || isAncestor(step, first))
            return step;
    }
    return nullptr;
}

void activate(const LayoutConstraint &constraint)
{
    // A constraint without a first item, or between widgets with no shared ancestor, is dropped
    // without notice.
    if (!constraint.firstItem)
        return;
    QWidget *holder = nearestCommonAncestor(constraint.firstItem, constraint.secondItem);
    if (!holder)
        return;
    addConstraint(*holder, constraint);
}

std::vector<LayoutConstraint> installedConstraints(const QWidget &holder)
{
    const ConstraintStore *store = findStore(holder);
    // The caller gets a copy; an empty vector when no store exists.
    return store ? store->constraints : std::vector<LayoutConstraint>{};
}

bool translatesAutoresizingMaskIntoConstraints(const QWidget &view)
{
    const QVariant value = view.property(translatesProperty);
    // An unset property counts as true. Only widgets explicitly set to false are placed by
    // constraints.
    return !value.isValid() || value.toBool();
}

void setTranslatesAutoresizingMaskIntoConstraints(QWidget &view, bool translates)
{
    view.setProperty(translatesProperty, translates);
    // The parent's solve decides which children are items, so it is the parent's layout that must
    // be redone.
    invalidateLayout(view.parentWidget());
}

LayoutPriority contentHuggingPriority(const QWidget &view, Qt::Orientation orientation)
{
    const char *name =
        orientation == Qt::Horizontal ? huggingHorizontalProperty : huggingVerticalProperty;
    const QVariant value = view.property(name);
    // An explicit priority wins over any derived from the size policy.
    if (value.isValid())
        return value.toFloat();
    const QSizePolicy::Policy policy = orientation == Qt::Horizontal
                                           ? view.sizePolicy().horizontalPolicy()
                                           : view.sizePolicy().verticalPolicy();
    // Fixed and Maximum policies never grow past the hint, so they hug strongly; every other
    // policy hugs weakly.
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

// Lays out the widget and every non-window descendant at once, without waiting for events.
void layoutIfNeeded(QWidget &view)
{
    if (auto *layout = qobject_cast<ConstraintLayout *>(view.layout())) {
        layout->setGeometry(view.rect());
    } else if (view.layout()) {
        // A layout of another kind is activated first. Then its constrained overlay children are
        // placed over the same rectangle.
        view.layout()->activate();
        ConstraintLayout::placeChildren(view, view.rect());
    }
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Separate windows keep their own geometry.
        if (!child->isWindow())
            layoutIfNeeded(*child);
    }
}

namespace {

// Part is one of the four values along an axis; each term names one item's part on one axis.
enum class Axis { horizontal, vertical };
enum class Part { start, end, size, center };

struct Term
{
    // An index into System::items, where 0 is the container.
    int item = -1;
    Axis axis = Axis::horizontal;
    Part part = Part::start;
};

/// lhs (relation) rhs * multiplier + constant; without rhs the lhs is related to the constant.
struct Equation
{
    Term lhs;
    std::optional<Term> rhs;
    LayoutRelation relation = LayoutRelation::equal;
    double multiplier = 1.0;
    double constant = 0.0;
    // Equations start out required; intrinsic sizes and constraints replace this.
    LayoutPriority priority = layoutPriorityRequired;
};

/// One item along one axis: any two of its four values fix the other two.
struct Span
{
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> size;
    std::optional<double> center;
    bool fixed = false;

    // Start and end are always filled in together with the other two values, by reset.
    bool determined() const { return start && end; }

    std::optional<double> get(Part part) const
    {
        switch (part) {
        case Part::start:
            return start;
        case Part::end:
            return end;
        case Part::size:
            return size;
        case Part::center:
            return center;
        }
        return std::nullopt;
    }

    void set(Part part, double value)
    {
        switch (part) {
        case Part::start:
            start = value;
            break;
        case Part::end:
            end = value;
            break;
        case Part::size:
            size = value;
            break;
        case Part::center:
            center = value;
            break;
        }
        // Each set tries at once to derive the remaining values.
        complete();
    }

    /// Replaces the values from a new start and end.
    void reset(double newStart, double newEnd)
    {
        start = newStart;
        // The end is never before the start: reset(10, 4) gives start 10, end 10, size 0, center
        // 10.
        end = std::max(newStart, newEnd);
        size = *end - *start;
        center = (*start + *end) / 2;
    }

    void complete()
    {
        // Start and end already known: reset recomputes size and center from them, overwriting any
        // that disagree.
        if (start && end) {
        } else if (start && size) {
            end = *start + *size;
        } else if (end && size) {
            start = *end - *size;
        } else if (center && size) {
            start = *center - *size / 2;
            end = *center + *size / 2;
        } else if (start && center) {
            end = 2 * *center - *start;
        } else if (end && center) {
            start = 2 * *center - *end;
        } else {
            return;
        }
        reset(*start, *end);
    }
};

std::optional<Term> termFor(int item, LayoutAttribute attribute)
{
    switch (attribute) {
    case LayoutAttribute::notAnAttribute:
        return std::nullopt;
    // Leading and trailing always map to the left and right ends.
    case LayoutAttribute::leading:
        return Term{item, Axis::horizontal, Part::start};
    case LayoutAttribute::trailing:
        return Term{item, Axis::horizontal, Part::end};
    case LayoutAttribute::width:
        return Term{item, Axis::horizontal, Part::size};
    case LayoutAttribute::centerX:
        return Term{item, Axis::horizontal, Part::center};
    case LayoutAttribute::top:
        return Term{item, Axis::vertical, Part::start};
    case LayoutAttribute::bottom:
        return Term{item, Axis::vertical, Part::end};
    case LayoutAttribute::height:
        return Term{item, Axis::vertical, Part::size};
    case LayoutAttribute::centerY:
        return Term{item, Axis::vertical, Part::center};
    }
    return std::nullopt;
}

/// The items of one solve (the container first) and the equations between them.
struct System
{
    std::vector<QWidget *> items;
    std::vector<Equation> equations;

    // A linear search that returns −1 for widgets outside the system.
    int indexOf(const QWidget *view) const
    {
        const auto found = std::find(items.begin(), items.end(), view);
        return found == items.end() ? -1 : int(found - items.begin());
    }
};

/// Solves one axis; values of the other axis, when already solved, are constants.
class AxisSolver
{
public:
    // One span per item. The container's span is fixed at start 0.
    AxisSolver(const System &system, Axis axis, std::optional<double> containerLength,
               const std::vector<Span> *otherAxis)
        : system_(system)
        , axis_(axis)
        , otherAxis_(otherAxis)
        , spans_(system.items.size())
    {
        // The container is never moved by its children's constraints. Without a length, its
        // end is found afterwards: just large enough for every child tied to it.
        spans_[0].start = 0.0;
        spans_[0].fixed = true;
        if (containerLength)
            spans_[0].set(Part::end, *containerLength);
    }

    // Equalities run before inequalities, so the inequalities only clamp what the equalities
    // settled. Unplaced children get defaults before the container is fitted to the children's
    // final ends.
    std::vector<Span> solve()
    {
        std::vector<Equation> equalities;
        std::vector<Equation> inequalities;
        for (const Equation &equation : system_.equations) {
            // Kept if either side is on this axis, so a width tied to a height takes part in the
            // vertical pass.
            if (!involvesAxis(equation))
                continue;
            if (equation.relation == LayoutRelation::equal)
                equalities.push_back(equation);
            else
                inequalities.push_back(equation);
        }
        addIntrinsicSizes(equalities);
        applyEqualities(equalities);
        applyInequalities(inequalities);
        placeTheRest();
        fitContainer(equalities);
        return spans_;
    }

private:
    bool involvesAxis(const Equation &equation) const
    {
        return equation.lhs.axis == axis_ || (equation.rhs && equation.rhs->axis == axis_);
    }

    // Other-axis values exist only in the vertical pass; in the horizontal pass, vertical terms
    // are unknown.
    std::optional<double> known(const Term &term) const
    {
        if (term.axis == axis_)
            return spans_[term.item].get(term.part);
        if (otherAxis_)
            return (*otherAxis_)[term.item].get(term.part);
        return std::nullopt;
    }

    // A value is written only into an empty part of an unfixed, undetermined span. The first
    // equality to write it wins, and later ones cannot overwrite it.
    bool settable(const Term &term) const
    {
        const Span &span = spans_[term.item];
        return term.axis == axis_ && !span.fixed && !span.determined() && !span.get(term.part);
    }

    void addIntrinsicSizes(std::vector<Equation> &equalities) const
    {
        const Qt::Orientation orientation =
            axis_ == Axis::horizontal ? Qt::Horizontal : Qt::Vertical;
        // Index 0 is skipped: the container gets no intrinsic size here.
        for (std::size_t index = 1; index < system_.items.size(); ++index) {
            const QWidget &view = *system_.items[index];
            const std::optional<double> length = intrinsicLength(view, int(index));
            if (!length)
                continue;
            Equation equation;
            equation.lhs = Term{int(index), axis_, Part::size};
            equation.constant = *length;
            // Added after the constraints, so the stable sort ranks an intrinsic size after an
            // explicit constraint of equal priority.
            equation.priority = contentHuggingPriority(view, orientation);
            equalities.push_back(equation);
        }
    }

    std::optional<double> intrinsicLength(const QWidget &view, int index) const
    {
        const QSize hint = view.sizeHint();
        if (axis_ == Axis::horizontal)
            return hint.width() >= 0 ? std::optional<double>(hint.width()) : std::nullopt;
        if (view.hasHeightForWidth() && otherAxis_ && (*otherAxis_)[index].size) {
            // The width solved in the horizontal pass, rounded: 175.6 asks for the height at 176.
            const int height = view.heightForWidth(int(std::lround(*(*otherAxis_)[index].size)));
            if (height >= 0)
                return height;
        }
        return hint.height() >= 0 ? std::optional<double>(hint.height()) : std::nullopt;
    }

    /// Takes the applicable equality of highest priority (the oldest among equals) until none
    /// is left; an equality whose sides are both known already is satisfied or overruled.
    void applyEqualities(std::vector<Equation> &equalities)
    {
        std::stable_sort(
            equalities.begin(), equalities.end(),
            [](const Equation &a, const Equation &b) { return a.priority > b.priority; });
        std::vector<char> done(equalities.size(), 0);
        bool progress = true;
        // Each success restarts from the top, so a stronger equality that has just become usable
        // goes before a weaker one. The loop ends when a full pass applies nothing; equalities
        // still unusable are ignored.
        while (progress) {
            progress = false;
            for (std::size_t index = 0; index < equalities.size(); ++index) {
                if (done[index])
                    continue;
                if (tryApply(equalities[index], done[index])) {
                    progress = true;
                    break;
                }
            }
        }
    }

    bool tryApply(const Equation &equation, char &done)
    {
        const Term &lhs = equation.lhs;
        if (!equation.rhs) {
            if (!settable(lhs)) {
                // Done only when the target can never become settable. Its part may already be
                // known, or its span determined or fixed.
                done = done || known(lhs).has_value() || spans_[lhs.item].determined() ||
                       spans_[lhs.item].fixed;
                return false;
            }
            spans_[lhs.item].set(lhs.part, equation.constant);
            done = true;
            return true;
        }
        const Term &rhs = *equation.rhs;
        const std::optional<double> rhsValue = known(rhs);
        if (rhsValue && settable(lhs)) {
            // Forward: lhs = rhs × multiplier + constant.
            spans_[lhs.item].set(lhs.part, *rhsValue * equation.multiplier + equation.constant);
            done = true;
            return true;
        }
        const std::optional<double> lhsValue = known(lhs);
        if (lhsValue && equation.multiplier != 0.0 && settable(rhs)) {
            // Backward: lhs 100, constant 10, multiplier 2 gives rhs 45. A zero multiplier is
            // never divided by.
            spans_[rhs.item].set(rhs.part, (*lhsValue - equation.constant) / equation.multiplier);
            done = true;
            return true;
        }
        // Both sides are known but neither was written: the equation is satisfied, or overruled by
        // a value set earlier.
        if (lhsValue && rhsValue)
            done = true;
        return false;
    }

    /// Clamps the first item of each inequality whose sides are known, strongest first.
    void applyInequalities(std::vector<Equation> &inequalities)
    {
        std::stable_sort(
            inequalities.begin(), inequalities.end(),
            [](const Equation &a, const Equation &b) { return a.priority > b.priority; });
        for (const Equation &equation : inequalities) {
            // Only a first item on this axis is clamped, and never the container.
            if (equation.lhs.axis != axis_ || spans_[equation.lhs.item].fixed)
                continue;
            Span &span = spans_[equation.lhs.item];
            // Completed first, so a span known by two of its values has the part being compared.
            span.complete();
            const std::optional<double> value = span.get(equation.lhs.part);
            double bound = equation.constant;
            if (equation.rhs) {
                const std::optional<double> rhsValue = known(*equation.rhs);
                if (!rhsValue)
                    continue;
                bound += *rhsValue * equation.multiplier;
            }
            // Undetermined spans are left for placeTheRest.
            if (!value || !span.determined())
                continue;
            // A width of at least 44 on a 30-wide span is violated, and its size is clamped to 44.
            const bool violated = equation.relation == LayoutRelation::greaterThanOrEqual
                                      ? *value < bound
                                      : *value > bound;
            // A single pass, strongest first; a weaker inequality later in the pass may move the
            // span again.
            if (violated)
                clamp(span, equation.lhs.part, bound);
        }
    }

    static void clamp(Span &span, Part part, double bound)
    {
        switch (part) {
        case Part::start:
            // Clamping the start keeps the end, so the span shrinks, down to zero size if the
            // bound passes the end.
            span.reset(bound, *span.end);
            break;
        case Part::end:
            span.reset(*span.start, bound);
            break;
        case Part::size:
            span.reset(*span.start, *span.start + bound);
            break;
        case Part::center:
            // Shifts the whole span: 0 to 40 with center 20 and bound 30 becomes 10 to 50.
            span.reset(*span.start + bound - *span.center, *span.end + bound - *span.center);
            break;
        }
    }

    void placeTheRest()
    {
        for (std::size_t index = 1; index < spans_.size(); ++index) {
            Span &span = spans_[index];
            if (span.determined())
                continue;
            // Children left undetermined get zero size. With only a size known, they get start 0,
            // so a size of 80 gives 0 to 80; a lone center of 50 gives 50 to 50.
            if (!span.size)
                span.size = 0.0;
            if (!span.start && !span.end && !span.center)
                span.start = 0.0;
            span.complete();
        }
    }

    /// The length the children ask of an unsized container: the largest end implied by an
    /// equality with the container's end, else the furthest child end.
    void fitContainer(const std::vector<Equation> &equalities)
    {
        Span &container = spans_[0];
        if (container.determined())
            return;
        std::optional<double> implied;
        const auto consider = [&implied](double value) {
            implied = implied ? std::max(*implied, value) : value;
        };
        for (const Equation &equation : equalities) {
            if (!equation.rhs)
                continue;
            const Term &lhs = equation.lhs;
            const Term &rhs = *equation.rhs;
            const bool lhsIsEnd = lhs.item == 0 && lhs.axis == axis_ && lhs.part == Part::end;
            const bool rhsIsEnd = rhs.item == 0 && rhs.axis == axis_ && rhs.part == Part::end;
            // Solves child = end × multiplier + constant for the end. A child trailing 16 before
            // an end at 200 gives (200 + 16) / 1 = 216.
            if (rhsIsEnd && !lhsIsEnd && equation.multiplier != 0.0) {
                if (const std::optional<double> value = known(lhs))
                    consider((*value - equation.constant) / equation.multiplier);
            } else if (lhsIsEnd && !rhsIsEnd) {
                if (const std::optional<double> value = known(rhs))
                    consider(*value * equation.multiplier + equation.constant);
            }
        }
        double extent = 0.0;
        // Every child end is known here, because placeTheRest ran first.
        for (std::size_t index = 1; index < spans_.size(); ++index)
            extent = std::max(extent, spans_[index].end.value_or(0.0));
        // A length implied by an equality wins even when it is shorter than the furthest child.
        container.end = implied.value_or(extent);
        container.complete();
    }

    const System &system_;
    Axis axis_;
    const std::vector<Span> *otherAxis_;
    std::vector<Span> spans_;
};

System systemFor(QWidget &container)
{
    System system;
    // The container is always item 0.
    system.items.push_back(&container);
    std::vector<LayoutConstraint> constraints;
    const auto collect = [&constraints](const QWidget &holder) {
        const std::vector<LayoutConstraint> installed = installedConstraints(holder);
        constraints.insert(constraints.end(), installed.begin(), installed.end());
    };
    collect(container);
    // Constraints are collected from every non-window child. Those naming children that are not
    // items are dropped below.
    for (QWidget *child : container.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        collect(*child);
        if (!translatesAutoresizingMaskIntoConstraints(*child))
            system.items.push_back(child);
    }
    for (const LayoutConstraint &constraint : constraints) {
        const int first = system.indexOf(constraint.firstItem);
        const int second = constraint.secondItem ? system.indexOf(constraint.secondItem) : -1;
        // Constraints of the container alone belong to its parent; deeper ones to a child.
        if (first < 0 || (constraint.secondItem && second < 0))
            continue;
        // A constraint on the container alone (or the container against itself) is left to its
        // parent.
        if (first == 0 && (!constraint.secondItem || second == 0))
            continue;
        Equation equation;
        const std::optional<Term> lhs = termFor(first, constraint.firstAttribute);
        if (!lhs)
            continue;
        equation.lhs = *lhs;
        if (constraint.secondItem) {
            equation.rhs = termFor(second, constraint.secondAttribute);
            // A second item whose attribute is notAnAttribute drops the constraint as well; only a
            // constraint without a second item relates its first item to the constant.
            if (!equation.rhs)
                continue;
        }
        equation.relation = constraint.relation;
        equation.multiplier = constraint.multiplier;
        equation.constant = constraint.constant;
        equation.priority = constraint.priority;
        system.equations.push_back(equation);
    }
    return system;
}

} // namespace

struct ConstraintLayout::Frame
{
    // Rectangles are in the container's coordinates; the container's own frame comes first.
    QWidget *view = nullptr;
    QRectF rect;
};

ConstraintLayout::ConstraintLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    // No margins, and no minimum or maximum imposed on the container by the layout.
    setSizeConstraint(QLayout::SetNoConstraint);
}

ConstraintLayout::~ConstraintLayout() = default;

namespace {

/// Places the constrained children of a widget whose own layout is of another kind (a box
/// layout with an overlay on top): they follow the widget's size, outside that layout.
class OverlayPlacer final : public QObject
{
public:
    static constexpr const char *name = "orbiscribe.overlayPlacer";

    explicit OverlayPlacer(QWidget &container)
        : QObject(&container)
        , container_(container)
    {
        setObjectName(QString::fromLatin1(name));
        // Watches only its container.
        container.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A resize, a show or a layout request places the constrained children again. False is
        // returned, so the container and its own layout still get each event.
        if (watched == &container_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
             event->type() == QEvent::LayoutRequest))
            ConstraintLayout::placeChildren(container_, container_.rect());
        return false;
    }

private:
    QWidget &container_;
};

} // namespace

// Without a layout, the view gets a ConstraintLayout as its layout. An existing one is returned.
// Any other layout gets at most one placer attached, and null is returned.
ConstraintLayout *ConstraintLayout::ensure(QWidget &view)
{
    if (!view.layout())
        return new ConstraintLayout(&view);
    if (auto *layout = qobject_cast<ConstraintLayout *>(view.layout()))
        return layout;
    if (!view.findChild<QObject *>(QString::fromLatin1(OverlayPlacer::name),
                                   Qt::FindDirectChildrenOnly))
        new OverlayPlacer(view);
    return nullptr;
}

// Widgets added to this layout are not tracked, so count and itemAt report none; the layout owns
// the item and deletes it at once.
void ConstraintLayout::addItem(QLayoutItem *item)
{
    // Children are placed by their constraints, not as items.
    delete item;
}

QLayoutItem *ConstraintLayout::itemAt(int) const
{
    return nullptr;
}

QLayoutItem *ConstraintLayout::takeAt(int)
{
    return nullptr;
}

int ConstraintLayout::count() const
{
    return 0;
}

QSize ConstraintLayout::sizeHint() const
{
    // Cached until invalidate; a fresh solve leaves both lengths free.
    if (cachedSizeHint_)
        return *cachedSizeHint_;
    const std::vector<Frame> frames = solve(std::nullopt, std::nullopt);
    // Rounded up, so 120.2 becomes 121 and no child is cut off.
    const QSize hint(int(std::ceil(frames.front().rect.width())),
                     int(std::ceil(frames.front().rect.height())));
    cachedSizeHint_ = hint;
    return hint;
}

QSize ConstraintLayout::minimumSize() const
{
    return {0, 0};
}

// True when some constrained child has height-for-width, because its height then depends on the
// solved width.
bool ConstraintLayout::hasHeightForWidth() const
{
    const QWidget *container = parentWidget();
    if (!container)
        return false;
    for (const QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !translatesAutoresizingMaskIntoConstraints(*child) &&
            child->hasHeightForWidth())
            return true;
    }
    return false;
}

int ConstraintLayout::heightForWidth(int width) const
{
    // The width is fixed and the height left free; the result is not cached.
    return int(std::ceil(solve(double(width), std::nullopt).front().rect.height()));
}

Qt::Orientations ConstraintLayout::expandingDirections() const
{
    return {};
}

void ConstraintLayout::setGeometry(const QRect &rect)
{
    // The base class records the geometry before the children are placed in it.
    QLayout::setGeometry(rect);
    if (QWidget *container = parentWidget())
        placeChildren(*container, rect);
}

void ConstraintLayout::placeChildren(QWidget &container, const QRect &rect)
{
    const std::vector<Frame> frames = solve(container, double(rect.width()), double(rect.height()));
    // Index 0 is the container itself, which is never moved.
    for (std::size_t index = 1; index < frames.size(); ++index) {
        const QRectF &frame = frames[index].rect;
        // Each edge is rounded on its own, so neighbours sharing an edge keep sharing it: 10.4 to
        // 30.6 becomes 10 to 31, width 21. The rectangle's origin is then added.
        const int left = int(std::lround(frame.left())) + rect.x();
        const int top = int(std::lround(frame.top())) + rect.y();
        const int right = int(std::lround(frame.right())) + rect.x();
        const int bottom = int(std::lround(frame.bottom())) + rect.y();
        frames[index].view->setGeometry(left, top, right - left, bottom - top);
    }
}

void ConstraintLayout::invalidate()
{
    cachedSizeHint_.reset();
    // Dropping the cache makes the next sizeHint solve again.
    QLayout::invalidate();
}

std::vector<ConstraintLayout::Frame> ConstraintLayout::solve(std::optional<double> width,
                                                             std::optional<double> height) const
{
    QWidget *container = parentWidget();
    // A single empty frame, so callers' front() always has an element.
    if (!container)
        return {Frame{}};
    return solve(*container, width, height);
}

std::vector<ConstraintLayout::Frame> ConstraintLayout::solve(QWidget &container,
                                                             std::optional<double> width,
                                                             std::optional<double> height)
{
    const System system = systemFor(container);
    // The horizontal pass runs first, so the vertical pass can see solved widths for
    // heightForWidth and for terms that cross axes.
    const std::vector<Span> horizontal =
        AxisSolver(system, Axis::horizontal, width, nullptr).solve();
    const std::vector<Span> vertical =
        AxisSolver(system, Axis::vertical, height, &horizontal).solve();
    std::vector<Frame> frames;
    frames.reserve(system.items.size());
    for (std::size_t index = 0; index < system.items.size(); ++index) {
        // Every start and end is set here: placeTheRest fills the children, and either the given
        // length or fitContainer fills the container.
        frames.push_back(Frame{system.items[index],
                               QRectF(QPointF(*horizontal[index].start, *vertical[index].start),
                                      QPointF(*horizontal[index].end, *vertical[index].end))});
    }
    return frames;
}

} // namespace orbiscribe
