// The accessibility interface that presents an AccessibleView as one element.
#include "foundation/ui/AccessibleView.h"

#include <QAccessibleWidget>

namespace orbiscribe {

namespace {

// Reads the label, hint, value, traits and reachable children from the view on every query, so
// later changes show without rebuilding the interface.
class AccessibleViewInterface final : public QAccessibleWidget
{
public:
    explicit AccessibleViewInterface(AccessibleView *view)
        : QAccessibleWidget(view)
    {}

    // Button wins over staticText, so a view with both traits, such as the alert card, is reported
    // as a button.
    QAccessible::Role role() const override { return roleOf(view()); }

    QString text(QAccessible::Text kind) const override
    {
        // Name, Description and Value come from the view; every other kind falls back to the
        // widget's default text.
        switch (kind) {
        case QAccessible::Name:
            return view().accessibilityLabel();
        case QAccessible::Description:
            return view().accessibilityHint();
        case QAccessible::Value:
            return view().accessibilityValue();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        // notEnabled only adds the disabled flag; the base class still reports the widget's own
        // enabled state.
        if (view().accessibilityTraits().testFlag(AccessibleView::Trait::notEnabled))
            result.disabled = true;
        return result;
    }

    // Only the listed elements count as children, which hides the widget's real children.
    int childCount() const override { return int(view().accessibilityElements().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const std::vector<QWidget *> elements = view().accessibilityElements();
        // Negative or too-large indices give null.
        if (index < 0 || index >= int(elements.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(elements[std::size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const std::vector<QWidget *> elements = view().accessibilityElements();
        for (std::size_t index = 0; index < elements.size(); ++index) {
            // A null child, or one missing from the list, ends with -1.
            if (child && child->object() == elements[index])
                return int(index);
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QWidget *element : view().accessibilityElements()) {
            // x and y are screen coordinates, so each element's rectangle is mapped to the screen;
            // the first element in list order that contains the point wins.
            const QRect area(element->mapToGlobal(QPoint(0, 0)), element->size());
            if (area.contains(x, y))
                return QAccessible::queryAccessibleInterface(element);
        }
        return nullptr;
    }

    QStringList actionNames() const override
    {
        // Only button views offer the press action, and doAction routes it to
        // accessibilityActivate.
        if (view().accessibilityTraits().testFlag(AccessibleView::Trait::button))
            return {pressAction()};
        return {};
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            view().accessibilityActivate();
    }

private:
    static QAccessible::Role roleOf(const AccessibleView &view)
    {
        if (view.accessibilityTraits().testFlag(AccessibleView::Trait::button))
            return QAccessible::Button;
        if (view.accessibilityTraits().testFlag(AccessibleView::Trait::staticText))
            return QAccessible::StaticText;
        return QAccessible::Grouping;
    }

    // The cast holds because the factory creates this interface only for AccessibleView objects.
    AccessibleView &view() const { return *static_cast<AccessibleView *>(widget()); }
};

QAccessibleInterface *accessibleViewFactory(const QString &, QObject *object)
{
    auto *view = qobject_cast<AccessibleView *>(object);
    // A view that is not an element gets null, which leaves its interface to Qt's other sources.
    if (!view || !view->isAccessibilityElement())
        return nullptr;
    return new AccessibleViewInterface(view);
}

} // namespace

AccessibleView::AccessibleView(QWidget *parent)
    : QWidget(parent)
{
    // A function-local static installs the factory once, on the first construction, however many
    // views are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&accessibleViewFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void AccessibleView::setAccessibilityValue(const QString &value)
{
    accessibilityValue_ = value;
    // The value is always stored, but the change event is sent only when assistive technology is
    // active and the view is an element.
    if (!QAccessible::isActive() || !isAccessibilityElement_)
        return;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

} // namespace orbiscribe
