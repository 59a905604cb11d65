// A view that assistive technology sees as one element, with a label, value, hint and traits.
#pragma once

#include <QWidget>

#include <vector>

namespace orbiscribe {

/// The label is the widget's accessible name and the hint its accessible description. While
/// `isAccessibilityElement`, the view hides its children from assistive technology and reports
/// `accessibilityValue`; the press action runs `accessibilityActivate`.
class AccessibleView : public QWidget
{
    Q_OBJECT

public:
    enum class Trait {
        none = 0,
        button = 1,
        staticText = 2,
        notEnabled = 4,
    };
    Q_DECLARE_FLAGS(Traits, Trait)

    explicit AccessibleView(QWidget *parent = nullptr);

    bool isAccessibilityElement() const { return isAccessibilityElement_; }
    void setIsAccessibilityElement(bool isElement) { isAccessibilityElement_ = isElement; }

    QString accessibilityLabel() const { return accessibleName(); }
    void setAccessibilityLabel(const QString &label) { setAccessibleName(label); }
    QString accessibilityHint() const { return accessibleDescription(); }
    void setAccessibilityHint(const QString &hint) { setAccessibleDescription(hint); }
    /// The spoken value; rows whose value follows a child override this.
    virtual QString accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(const QString &value);
    Traits accessibilityTraits() const { return traits_; }
    void setAccessibilityTraits(Traits traits) { traits_ = traits; }

    /// The assistive activate gesture; answers whether the view did something.
    virtual bool accessibilityActivate() { return false; }
    /// Children that stay reachable inside the element (a button on an overlay); none by
    /// default.
    virtual std::vector<QWidget *> accessibilityElements() const { return {}; }

private:
    bool isAccessibilityElement_ = false;
    QString accessibilityValue_;
    Traits traits_ = Trait::none;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AccessibleView::Traits)

} // namespace orbiscribe
