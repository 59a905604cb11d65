// The layout helpers record the constraints they promise and the layout solves them.
#include "foundation/ui/LayoutHelpers.h"

#include "foundation_ui/QtPrinters.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace orbiscribe {
namespace {

/// A child whose size hint is fixed, so solved frames are predictable.
class FixedHintWidget final : public QWidget
{
public:
    // Keeps the given size in hint_ so that every frame solved below can be worked out by hand
    // from it.
    FixedHintWidget(QWidget *parent, QSize hint)
        : QWidget(parent)
        , hint_(hint)
    {}
    // Layouts read this as the view's natural size wherever no constraint fixes a width or height,
    // so the width or height left free comes straight from the hint.
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

// Everything the body writes to stderr between the start and the end of the gtest capture is
// returned as one string, so a test can compare the exact log line a helper prints.
std::string captureStderr(const std::function<void()> &body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// The layout pass runs before the geometry is read, because the child's frame only changes once
// the container's constraints are solved.
QRect solvedFrame(QWidget &container, QWidget &child)
{
    layoutIfNeeded(container);
    return child.geometry();
}

// leading with top gives raw value 5, and leading with trailing is 3 in the death test below, so
// leading, trailing and top are bits 1, 2 and 4. The set holds leading, yet contains(leading |
// bottom) is false, so contains needs every bit of its argument.
TEST(LayoutHelpers, EdgesFormASetOverTheirBits)
{
    Edge edges = Edge::leading | Edge::top;
    EXPECT_EQ(edges.rawValue, 5u);
    EXPECT_TRUE(edges.contains(Edge::top));
    EXPECT_FALSE(edges.contains(Edge::leading | Edge::bottom));
    edges.remove(Edge::leading);
    EXPECT_EQ(edges, Edge::top);
    edges.insert(Edge::bottom);
    EXPECT_EQ(edges & Edge::bottom, Edge::bottom);
    edges.remove(Edge::top | Edge::bottom);
    EXPECT_TRUE(edges.isEmpty());
}

// The helper hands back the same view for chaining and turns off the view's autoresizing
// translation. Its four constraints come in the order leading, trailing, top, bottom, each tying
// an edge to the same edge of the superview with constant 0 at required priority.
TEST(LayoutHelpers, FillSuperviewMakesFourRequiredConstraintsOfTheSameEdges)
{
    QWidget superview;
    QWidget view(&superview);
    EXPECT_EQ(&fillSuperview(view), &view);

    EXPECT_FALSE(translatesAutoresizingMaskIntoConstraints(view));
    const std::vector<LayoutConstraint> constraints = installedConstraints(superview);
    ASSERT_EQ(constraints.size(), 4u);
    const LayoutAttribute order[] = {LayoutAttribute::leading, LayoutAttribute::trailing,
                                     LayoutAttribute::top, LayoutAttribute::bottom};
    for (std::size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(constraints[index].firstItem, &view);
        EXPECT_EQ(constraints[index].firstAttribute, order[index]);
        EXPECT_EQ(constraints[index].secondItem, &superview);
        EXPECT_EQ(constraints[index].secondAttribute, order[index]);
        EXPECT_EQ(constraints[index].constant, 0.0);
        EXPECT_EQ(constraints[index].priority, layoutPriorityRequired);
    }
    superview.resize(200, 100);
    EXPECT_EQ(solvedFrame(superview, view), QRect(0, 0, 200, 100));
}

// The trailing and bottom constants are negative because they place the view's edge before the
// superview's. In a 200 by 100 superview this gives 200 - 8 - 8 = 184 wide and 100 - 8 - 8 = 84
// high, starting at (8, 8).
TEST(LayoutHelpers, FillSuperviewWithInsetsLiesInsideOnEverySide)
{
    QWidget superview;
    QWidget view(&superview);
    fillSuperview(view, {}, EdgeInsets::uniform(8));

    const std::vector<LayoutConstraint> constraints = installedConstraints(superview);
    ASSERT_EQ(constraints.size(), 4u);
    EXPECT_EQ(constraints[0].constant, 8);  // leading
    EXPECT_EQ(constraints[1].constant, -8); // trailing
    EXPECT_EQ(constraints[2].constant, 8);  // top
    EXPECT_EQ(constraints[3].constant, -8); // bottom
    superview.resize(200, 100);
    EXPECT_EQ(solvedFrame(superview, view), QRect(8, 8, 184, 84));
}

// The second argument lists edges to leave out, so only three constraints are made, in leading,
// top, bottom order.
TEST(LayoutHelpers, FillSuperviewLeavesOutEdgesAndTakesPriorities)
{
    QWidget superview;
    FixedHintWidget view(&superview, QSize(50, 20));
    fillSuperview(view, Edge::trailing, {}, EdgePriorities{1000, 1000, 250, 1000});

    const std::vector<LayoutConstraint> constraints = installedConstraints(superview);
    ASSERT_EQ(constraints.size(), 3u);
    EXPECT_EQ(constraints[0].firstAttribute, LayoutAttribute::leading);
    EXPECT_EQ(constraints[1].firstAttribute, LayoutAttribute::top);
    EXPECT_EQ(constraints[2].firstAttribute, LayoutAttribute::bottom);
    EXPECT_EQ(constraints[2].priority, 250);
    // The bottom constraint at 250 is still met, since nothing opposes it, so the height fills the
    // superview.
    superview.resize(200, 100);
    // Without a trailing edge the view keeps the width of its size hint.
    EXPECT_EQ(solvedFrame(superview, view), QRect(0, 0, 50, 100));
}

// Each helper called on a view with no parent prints its own single line and returns the view it
// was given. It installs nothing and leaves the view's autoresizing translation on.
TEST(LayoutHelpers, CallsWithoutSuperviewLogOneLineEachAndMakeNothing)
{
    struct Case
    {
        const char *name;
        std::function<QWidget &(QWidget &)> call;
        const char *line;
    };
    const Case cases[] = {
        {"fill", [](QWidget &v) -> QWidget & { return fillSuperview(v); },
         "Error: No superview to fill up\n"},
        {"pinToSuperview", [](QWidget &v) -> QWidget & { return pinToSuperview(v, Edge::top, 4); },
         "Error: Can't pin edge to superview edge because view doesn't have a superview\n"},
        {"center", [](QWidget &v) -> QWidget & { return centerInSuperview(v); },
         "Error: No superview to center in\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget view;
        QWidget *returned = nullptr;
        const std::string output = captureStderr([&] { returned = &c.call(view); });
        EXPECT_EQ(output, c.line);
        EXPECT_EQ(returned, &view);
        EXPECT_TRUE(installedConstraints(view).empty());
        EXPECT_TRUE(translatesAutoresizingMaskIntoConstraints(view));
    }
}

// pin refuses any pair whose direct parents differ, even though root is an ancestor of all three
// views. nested against its own parent left is refused too.
TEST(LayoutHelpers, PinWithoutCommonParentLogsAndMakesNothing)
{
    QWidget root;
    QWidget left(&root);
    QWidget right(&root);
    QWidget nested(&left);
    const char *line =
        "Error: Can't pin edge to other edge, because they don't have a common parent\n";

    EXPECT_EQ(captureStderr([&] { pin(nested, Edge::leading, right, Edge::trailing, 8); }), line);
    EXPECT_EQ(captureStderr([&] { pin(nested, Edge::top, left, Edge::top); }), line);
    EXPECT_TRUE(installedConstraints(root).empty());
    EXPECT_TRUE(installedConstraints(left).empty());
    EXPECT_TRUE(translatesAutoresizingMaskIntoConstraints(nested));
    EXPECT_TRUE(translatesAutoresizingMaskIntoConstraints(right));
}

// Three label constraints without trailing, three control constraints without leading and the gap
// make the seven on the superview. The width of 100 is installed on the control instead.
TEST(LayoutHelpers, PinPlacesSiblingsSideBySide)
{
    QWidget superview;
    FixedHintWidget label(&superview, QSize(60, 20));
    FixedHintWidget control(&superview, QSize(40, 20));
    fillSuperview(label, Edge::trailing);
    fillSuperview(control, Edge::leading);
    pin(control, Edge::leading, label, Edge::trailing, 8, layoutPriorityDefaultHigh);
    constrainDimension(control, Dimension::horizontal, 100, 749);

    const std::vector<LayoutConstraint> constraints = installedConstraints(superview);
    ASSERT_EQ(constraints.size(), 7u);
    const LayoutConstraint &gap = constraints.back();
    EXPECT_EQ(gap.firstItem, &control);
    EXPECT_EQ(gap.secondItem, &label);
    EXPECT_EQ(gap.secondAttribute, LayoutAttribute::trailing);
    EXPECT_EQ(gap.constant, 8);
    EXPECT_EQ(gap.priority, layoutPriorityDefaultHigh);
    // The fixed width sits on the control itself.
    ASSERT_EQ(installedConstraints(control).size(), 1u);
    EXPECT_EQ(installedConstraints(control)[0].secondItem, nullptr);

    // Control: trailing at 300 and width 100 put its leading edge at 200. The gap of 8 puts the
    // label's trailing edge at 192, and its leading edge at 0 gives a width of 192. Both heights
    // fill the 30.
    superview.resize(300, 30);
    layoutIfNeeded(superview);
    EXPECT_EQ(control.geometry(), QRect(200, 0, 100, 30));
    EXPECT_EQ(label.geometry(), QRect(0, 0, 192, 30));
    // The natural size puts both hints side by side with the gap.
    EXPECT_EQ(superview.layout()->sizeHint(), QSize(60 + 8 + 100, 20));
}

// Trailing 12 becomes -12 and bottom 6 becomes -6, each with its own priority. In a 100 by 50
// superview the 30 by 10 hint lands at x = 100 - 12 - 30 = 58 and y = 50 - 6 - 10 = 34.
TEST(LayoutHelpers, PinToSuperviewSignsTheConstantInwards)
{
    QWidget superview;
    FixedHintWidget view(&superview, QSize(30, 10));
    pinToSuperview(view, Edge::trailing, 12);
    pinToSuperview(view, Edge::bottom, 6, 500);

    const std::vector<LayoutConstraint> constraints = installedConstraints(superview);
    ASSERT_EQ(constraints.size(), 2u);
    EXPECT_EQ(constraints[0].constant, -12);
    EXPECT_EQ(constraints[1].constant, -6);
    EXPECT_EQ(constraints[1].priority, 500);
    superview.resize(100, 50);
    EXPECT_EQ(solvedFrame(superview, view), QRect(58, 34, 30, 10));
}

// pinToSuperview takes a single edge; given two, it prints the combined raw value, 1 + 4 = 5, and
// installs nothing.
TEST(LayoutHelpers, PinToSuperviewWithSeveralEdgesLogsTheRawValue)
{
    QWidget superview;
    QWidget view(&superview);
    const std::string output =
        captureStderr([&] { pinToSuperview(view, Edge::leading | Edge::top); });
    EXPECT_EQ(output, "Error: unknown edge Edge(rawValue: 5) specified\n");
    EXPECT_TRUE(installedConstraints(superview).empty());
    // The flag is turned off before the edge is looked at.
    EXPECT_FALSE(translatesAutoresizingMaskIntoConstraints(view));
}

// leading with trailing has raw value 3, which maps to no attribute, so pin ends the process.
// EXPECT_DEATH runs the call in a child process and matches the message on its stderr.
TEST(LayoutHelpersDeathTest, PinWithAnUnmappableEdgeStops)
{
    QWidget superview;
    QWidget a(&superview);
    QWidget b(&superview);
    EXPECT_DEATH(pin(a, Edge::leading | Edge::trailing, b, Edge::leading),
                 "Asked for attribute for 3 which is not mappable to any attribute");
}

// The centerY constraint comes before centerX. The size comes from the hint, so the view sits at
// ((200 - 40) / 2, (100 - 20) / 2) = (80, 40).
TEST(LayoutHelpers, CenterInSuperviewCentresAtTheSizeHint)
{
    QWidget superview;
    FixedHintWidget view(&superview, QSize(40, 20));
    centerInSuperview(view);

    const std::vector<LayoutConstraint> constraints = installedConstraints(superview);
    ASSERT_EQ(constraints.size(), 2u);
    EXPECT_EQ(constraints[0].firstAttribute, LayoutAttribute::centerY);
    EXPECT_EQ(constraints[1].firstAttribute, LayoutAttribute::centerX);
    superview.resize(200, 100);
    EXPECT_EQ(solvedFrame(superview, view), QRect(80, 40, 40, 20));
}

// Each match is installed on the closest view holding both sides. left with root goes on root,
// right with left on root, left with nested on left, and nested with right on root.
TEST(LayoutHelpers, MatchDimensionInstallsOnTheViewThatHoldsBoth)
{
    QWidget root;
    QWidget left(&root);
    QWidget right(&root);
    QWidget nested(&left);
    QWidget stranger;

    matchDimension(left, Dimension::horizontal, root, Dimension::horizontal, 0, 0.5, 999);
    ASSERT_EQ(installedConstraints(root).size(), 1u);
    EXPECT_EQ(installedConstraints(root)[0].multiplier, 0.5);
    EXPECT_EQ(installedConstraints(root)[0].priority, 999);

    matchDimension(right, Dimension::horizontal, left, Dimension::horizontal);
    EXPECT_EQ(installedConstraints(root).size(), 2u);

    matchDimension(left, Dimension::vertical, nested, Dimension::vertical);
    EXPECT_EQ(installedConstraints(left).size(), 1u);

    matchDimension(nested, Dimension::horizontal, right, Dimension::horizontal);
    EXPECT_EQ(installedConstraints(root).size(), 3u);

    // Different trees: silently nothing.
    const std::string output = captureStderr(
        [&] { matchDimension(stranger, Dimension::vertical, left, Dimension::vertical); });
    EXPECT_TRUE(output.empty());
    EXPECT_TRUE(installedConstraints(stranger).empty());
    EXPECT_TRUE(translatesAutoresizingMaskIntoConstraints(stranger));
}

// half: width 0.5 × 200 = 100 at 999, height 10 from its hint. twin starts at half's trailing and
// bottom edges, so (100, 10), and copies its width of 100. square fills leading and bottom, is 30
// wide and twice that, 60, high, so its top is 100 - 60 = 40.
TEST(LayoutHelpers, MatchedSizesAndAspectRatiosAreSolved)
{
    QWidget superview;
    FixedHintWidget half(&superview, QSize(10, 10));
    FixedHintWidget twin(&superview, QSize(10, 10));
    FixedHintWidget square(&superview, QSize(10, 10));
    pinToSuperview(half, Edge::leading);
    pinToSuperview(half, Edge::top);
    matchDimension(half, Dimension::horizontal, superview, Dimension::horizontal, 0, 0.5, 999);
    pin(twin, Edge::leading, half, Edge::trailing);
    pin(twin, Edge::top, half, Edge::bottom);
    matchDimension(twin, Dimension::horizontal, half, Dimension::horizontal);
    fillSuperview(square, Edge::top | Edge::trailing);
    constrainDimension(square, Dimension::horizontal, 30);
    matchDimension(square, Dimension::vertical, square, Dimension::horizontal, 0, 2);

    // Both the fixed width and the height-to-width ratio involve only square, so both sit on
    // square itself.
    EXPECT_EQ(installedConstraints(square).size(), 2u);
    superview.resize(200, 100);
    layoutIfNeeded(superview);
    EXPECT_EQ(half.geometry(), QRect(0, 0, 100, 10));
    EXPECT_EQ(twin.geometry(), QRect(100, 10, 100, 10));
    EXPECT_EQ(square.geometry(), QRect(0, 40, 30, 60));
}

// Only the height is fixed, at 100 with priority 300, on the view itself. The width stays at the
// hint's 10 and the view is pinned to the top-left corner.
TEST(LayoutHelpers, ConstrainDimensionFixesTheHeightAtItsPriority)
{
    QWidget superview;
    FixedHintWidget view(&superview, QSize(10, 10));
    pinToSuperview(view, Edge::top);
    pinToSuperview(view, Edge::leading);
    constrainDimension(view, Dimension::vertical, 100, 300);

    const std::vector<LayoutConstraint> constraints = installedConstraints(view);
    ASSERT_EQ(constraints.size(), 1u);
    EXPECT_EQ(constraints[0].firstAttribute, LayoutAttribute::height);
    EXPECT_EQ(constraints[0].constant, 100);
    EXPECT_EQ(constraints[0].priority, 300);
    superview.resize(200, 200);
    EXPECT_EQ(solvedFrame(superview, view), QRect(0, 0, 10, 100));
}

// In a superview 300 wide, centring the 500 hint would put x at -100, so the required limits clamp
// the card to 16 and 300 - 16 = 284, a width of 268. The y is (100 - 40) / 2 = 30. At 1000 wide,
// centring gives x = (1000 - 500) / 2 = 250 and the limits hold unforced.
TEST(LayoutHelpers, RequiredLimitsClampWhatEqualitiesLeft)
{
    // A centred card wider than its superview keeps 16 points from both sides.
    QWidget superview;
    FixedHintWidget card(&superview, QSize(500, 40));
    centerInSuperview(card);
    activate(layoutConstraint(card, LayoutAttribute::leading, LayoutRelation::greaterThanOrEqual,
                              &superview, LayoutAttribute::leading, 1, 16));
    activate(layoutConstraint(card, LayoutAttribute::trailing, LayoutRelation::lessThanOrEqual,
                              &superview, LayoutAttribute::trailing, 1, -16));
    superview.resize(300, 100);
    EXPECT_EQ(solvedFrame(superview, card), QRect(16, 30, 268, 40));
    superview.resize(1000, 100);
    EXPECT_EQ(solvedFrame(superview, card), QRect(250, 30, 500, 40));
}

// The overlay's constraints coexist with the container's QVBoxLayout, which stays its layout.
// After show and each resize the overlay's frame already follows the 4-point insets without a
// layoutIfNeeded call: 300 - 8 = 292 by 200 - 8 = 192, then 92 by 72.
TEST(LayoutHelpers, OverlaysFollowAContainerThatHasABoxLayout)
{
    QWidget container;
    auto *rows = new QVBoxLayout(&container);
    rows->addWidget(new QLabel(QStringLiteral("row")));
    QWidget overlay(&container);
    fillSuperview(overlay, {}, EdgeInsets::uniform(4));
    EXPECT_EQ(container.layout(), rows);

    container.resize(300, 200);
    container.show();
    EXPECT_EQ(overlay.geometry(), QRect(4, 4, 292, 192));
    container.resize(100, 80);
    EXPECT_EQ(overlay.geometry(), QRect(4, 4, 92, 72));
}

// The text becomes twenty "w" words separated by spaces. With the bottom edge left out, the
// label's height comes from its width, so the layout reports height for width and 60 points wide
// needs more lines than 600.
TEST(LayoutHelpers, WrappedLabelsTakeTheHeightOfTheirWidth)
{
    QWidget superview;
    QLabel label(QString(40, QLatin1Char('w')).replace(QLatin1String("ww"), QLatin1String("w ")),
                 &superview);
    label.setWordWrap(true);
    fillSuperview(label, Edge::bottom);
    ASSERT_TRUE(superview.layout()->hasHeightForWidth());
    const int narrow = superview.layout()->heightForWidth(60);
    const int wide = superview.layout()->heightForWidth(600);
    EXPECT_GT(narrow, wide);
}

} // namespace
} // namespace orbiscribe
