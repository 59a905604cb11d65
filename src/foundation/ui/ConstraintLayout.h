// The layout that places a widget's children from the constraints installed on them.
#pragma once

#include "foundation/ui/LayoutConstraint.h"

#include <QLayout>

#include <optional>

namespace orbiscribe {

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
