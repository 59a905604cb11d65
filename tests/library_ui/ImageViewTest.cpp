// The zooming image view: fitting, limits, zoom and pan steps, and the commands offered.
#include "foundation/ui/LayoutHelpers.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/ui/ImageView.h"
#include "library/ui/ZoomingScrollView.h"

#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>

namespace orbiscribe {
namespace {

// Only the size matters to the zoom limits. The fill just gives the view something to draw, and
// the format carries no alpha channel.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    image.fill(Qt::darkGray);
    return image;
}

/// An image view of the given size in a shown window.
class ImageViewTest : public ::testing::Test
{
protected:
    // Sizes the window and the view alike, shows and lays them out, then checks that the scroll
    // view fills the view. In gtest a failed ASSERT here returns from this helper only, so the
    // calling test goes on.
    void showAt(int width, int height)
    {
        window.resize(width, height);
        view->setGeometry(0, 0, width, height);
        test::showActive(window);
        layoutIfNeeded(window);
        ASSERT_EQ(view->scrollView()->size(), QSize(width, height));
    }

    // Sets the image, then has the view compute its zoom limits from that same image. The tests
    // read the limits only after both steps.
    void setPicture(const QImage &image)
    {
        view->imageView()->setImage(image);
        view->updateZoomScale(image);
    }

    // Collects the keys of the offered commands in the order given, so comparing with allKeys also
    // checks their order.
    std::vector<Qt::Key> offeredKeys() const
    {
        std::vector<Qt::Key> keys;
        for (const auto &command : view->keyCommands())
            keys.push_back(command.input);
        return keys;
    }

    ZoomingScrollView &scroll() const { return *view->scrollView(); }

    QWidget window;
    // The window is declared first, so it already exists when this initializer runs. As the view's
    // parent, it deletes the view with it.
    ImageView *view = new ImageView(&window);
};

// The pans as plain functions: calls through member-function pointers miscompile in the
// sanitizer build.
using Pan = void (*)(ImageView &);
// Captureless lambdas convert to the plain function pointer type above.
const Pan panLeft = [](ImageView &view) { view.panLeft(); };
const Pan panRight = [](ImageView &view) { view.panRight(); };
const Pan panUp = [](ImageView &view) { view.panUp(); };
const Pan panDown = [](ImageView &view) { view.panDown(); };

std::vector<Pan> panKeys()
{
    return {panLeft, panRight, panUp, panDown};
}

// All six keys, in the order the view lists them when every command is offered.
const std::vector<Qt::Key> allKeys = {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Left,
                                      Qt::Key_Right, Qt::Key_Up,   Qt::Key_Down};

// A 4000 x 3000 picture in 800 x 600 fits at min(800/4000, 600/3000) = 0.2, and the maximum
// expected here is 1/0.2 = 5. At the fit only zooming in is offered: there is nothing to zoom out
// to and nothing to pan.
TEST_F(ImageViewTest, FitsAPictureAndOffersOnlyZoomInAtTheFit)
{
    showAt(800, 600);
    setPicture(picture(4000, 3000));
    EXPECT_DOUBLE_EQ(scroll().minimumZoomScale(), 0.2);
    EXPECT_DOUBLE_EQ(scroll().maximumZoomScale(), 5.0);
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.2);
    EXPECT_EQ(offeredKeys(), std::vector<Qt::Key>{Qt::Key_Plus});

    // At the fit the content is exactly the view's size, so each pan leaves the offset at the
    // origin.
    for (const auto &pan : panKeys()) {
        pan(*view);
        EXPECT_EQ(scroll().contentOffset(), QPointF(0, 0));
    }

    // One step in multiplies by 1.15: 0.2 x 1.15 = 0.23. That is not exact in floating point,
    // hence the tolerance. Past the fit all six keys are offered.
    view->zoomIn();
    EXPECT_NEAR(scroll().zoomScale(), 0.23, 1e-12);
    EXPECT_EQ(offeredKeys(), allKeys);
    view->zoomOut(); // asks for 0.1955; the minimum holds
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.2);

    // At the maximum the plus key is dropped, leaving Minus and the four arrows, and a further
    // step in stays at 5.
    scroll().setZoomScale(5.0);
    EXPECT_EQ(offeredKeys(), std::vector<Qt::Key>(allKeys.begin() + 1, allKeys.end()));
    view->zoomIn();
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 5.0);
}

// Starting at zoom 1.0 rather than at the fit makes any recomputation visible. A null image and a
// 0 x 0 one must both leave the limits and the scale untouched.
TEST_F(ImageViewTest, AbsentOrEmptyPictureChangesNothing)
{
    showAt(800, 600);
    setPicture(picture(4000, 3000));
    scroll().setZoomScale(1.0);
    for (const QImage &nothing : {QImage(), QImage(0, 0, QImage::Format_RGBX8888)}) {
        view->updateZoomScale(nothing);
        EXPECT_DOUBLE_EQ(scroll().minimumZoomScale(), 0.2);
        EXPECT_DOUBLE_EQ(scroll().maximumZoomScale(), 5.0);
        EXPECT_DOUBLE_EQ(scroll().zoomScale(), 1.0);
    }
}

// The pan table: a step is a fifth of the visible width or height, and stops at the edges.
TEST_F(ImageViewTest, PansByAFifthOfTheViewAndStopsAtTheEdges)
{
    showAt(400, 300);
    setPicture(picture(4000, 3000)); // fit 0.1, maximum 10
    scroll().setZoomScale(0.5);       // content 2000 x 1500
    ASSERT_EQ(scroll().contentSize(), QSizeF(2000, 1500));
    struct Case
    {
        const char *name;
        QPointF from;
        Pan pan;
        QPointF to;
    };
    // At 0.5 the content is 2000 x 1500 in a 400 x 300 view, so the offset runs 0..1600 across and
    // 0..1200 down. A step is 400/5 = 80 across or 300/5 = 60 down. So 500 - 80 = 420, 30 - 80
    // clamps to 0, 1550 + 80 = 1630 clamps to 1600, 40 - 60 clamps to 0, 40 + 60 = 100, and 1190 +
    // 60 clamps to 1200.
    const Case cases[] = {
        {"left past the edge", {30, 100}, panLeft, {0, 100}},
        {"left at the edge", {0, 100}, panLeft, {0, 100}},
        {"left", {500, 100}, panLeft, {420, 100}},
        {"right to the edge", {1550, 100}, panRight, {1600, 100}},
        {"right at the edge", {1600, 100}, panRight, {1600, 100}},
        {"up past the edge", {100, 40}, panUp, {100, 0}},
        {"down", {100, 40}, panDown, {100, 100}},
        {"down to the edge", {100, 1190}, panDown, {100, 1200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scroll().setContentOffset(c.from);
        // The starting offset must be taken as given, or the case would test the clamp in
        // setContentOffset rather than the pan.
        ASSERT_EQ(scroll().contentOffset(), c.from);
        c.pan(*view);
        EXPECT_EQ(scroll().contentOffset(), c.to);
    }
}

// A picture smaller than the view: the fit enlarges it, and the range never turns upside down.
TEST_F(ImageViewTest, SmallPictureKeepsTheMaximumAtTheMinimum)
{
    // 100 x 50 in 800 x 600 fits at min(8, 12) = 8. The reciprocal 0.125 would lie below that, so
    // the maximum is held at 8. No zoom step is possible, and the 800 x 400 content needs no
    // panning.
    showAt(800, 600);
    setPicture(picture(100, 50));
    EXPECT_DOUBLE_EQ(scroll().minimumZoomScale(), 8.0);
    EXPECT_DOUBLE_EQ(scroll().maximumZoomScale(), 8.0);
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 8.0);
    EXPECT_TRUE(offeredKeys().empty());
}

// A view without a size yet (before its first layout) fits the picture once it gets one.
TEST_F(ImageViewTest, ZeroSizedViewFitsOnceItHasASize)
{
    // An unparented view with no size yet: fitting must still give a finite, positive scale, not
    // the result of dividing by a zero size.
    ImageView hidden;
    hidden.imageView()->setImage(picture(4000, 3000));
    hidden.updateZoomScale(hidden.imageView()->image());
    EXPECT_TRUE(std::isfinite(hidden.scrollView()->zoomScale()));
    EXPECT_GT(hidden.scrollView()->zoomScale(), 0);

    // Once sized and laid out, the view refits as in the first test, to 0.2 with a maximum of 5.
    hidden.resize(800, 600);
    test::showActive(hidden);
    layoutIfNeeded(hidden);
    EXPECT_DOUBLE_EQ(hidden.scrollView()->zoomScale(), 0.2);
    EXPECT_DOUBLE_EQ(hidden.scrollView()->maximumZoomScale(), 5.0);
}

TEST_F(ImageViewTest, ResizingAFittedPictureKeepsItFitted)
{
    showAt(800, 600);
    setPicture(picture(4000, 3000));
    // Halving the view refits the fitted picture: min(400/4000, 300/3000) = 0.1, with a maximum of
    // 10.
    view->setGeometry(0, 0, 400, 300);
    layoutIfNeeded(window);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(scroll().zoomScale(), 0.1);
    EXPECT_DOUBLE_EQ(scroll().maximumZoomScale(), 10.0);
}

TEST_F(ImageViewTest, ZoomKeysActWhileTheFocusIsInTheView)
{
    showAt(800, 600);
    setPicture(picture(4000, 3000));
    view->setFocus();
    // Ctrl+= zooms in like Ctrl+Plus, so 0.2 becomes 0.23, then 0.2645. Ctrl+Minus then takes it
    // to 0.224825.
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(scroll().zoomScale(), 0.23, 1e-12);
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(scroll().zoomScale(), 0.23 * 1.15, 1e-12);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(scroll().zoomScale(), 0.23 * 1.15 * 0.85, 1e-12);
}

// The wheel zooms around the pointer: the picture point under it stays under it.
TEST_F(ImageViewTest, WheelZoomsAroundThePointer)
{
    showAt(800, 600);
    setPicture(picture(4000, 3000));
    scroll().setZoomScale(1.0);
    // At zoom 1 with offset (1000, 800), the pointer at (200, 150) lies over picture point (1200,
    // 950). One notch zooms to 1.15, so keeping that point under the pointer needs offset (1200 x
    // 1.15 - 200, 950 x 1.15 - 150) = (1180, 942.5).
    scroll().setContentOffset({1000, 800});
    const QPointF pointer(200, 150);
    const QPointF under = (scroll().contentOffset() + pointer) / scroll().zoomScale();
    // An empty pixel delta and an angle delta of 120, one wheel notch upward, sent straight to the
    // scroll view.
    QWheelEvent wheel(pointer, scroll().mapToGlobal(pointer), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&scroll(), &wheel);
    EXPECT_NEAR(scroll().zoomScale(), 1.15, 1e-12);
    const QPointF after = (scroll().contentOffset() + pointer) / scroll().zoomScale();
    EXPECT_NEAR(after.x(), under.x(), 1e-9);
    EXPECT_NEAR(after.y(), under.y(), 1e-9);
}

} // namespace
} // namespace orbiscribe
