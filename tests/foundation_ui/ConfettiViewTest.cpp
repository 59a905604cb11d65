// The confetti overlay on a fake clock: emission, fade, removal and its refusal of input.
#include "foundation/ui/ConfettiView.h"

#include "platform/dispatch/FakeClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbiscribe {
namespace {

// Objects deleted with deleteLater go only when DeferredDelete events are handled; this handles
// them without running an event loop.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two coloured shapes and a text, one cell each.
std::vector<ConfettiView::Content> someContents()
{
    return {ConfettiView::ShapeContent{ConfettiView::Shape::circle(), Qt::red},
            ConfettiView::ShapeContent{ConfettiView::Shape::triangle(), Qt::yellow},
            ConfettiView::TextContent{QStringLiteral("★")}};
}

TEST(ConfettiView, EmptyContentsStillFadeAndLeaveAfterTheDuration)
{
    FakeClock clock;
    QWidget superview;
    superview.resize(320, 240);
    // QPointer turns null when the view is deleted, which the last check relies on. The new view
    // takes its parent's full rect.
    QPointer<ConfettiView> confetti = new ConfettiView(clock.timerFactory(), &superview);
    EXPECT_EQ(confetti->geometry(), QRect(0, 0, 320, 240));

    confetti->emit_({}, 2.0);
    ASSERT_EQ(confetti->emitterCount(), 1u);
    EXPECT_EQ(confetti->cellCount(0), 0u);

    clock.advance(1.0);
    EXPECT_EQ(confetti->parentWidget(), &superview);
    EXPECT_EQ(confetti->particleCount(), 0u);

    clock.advance(1.05);
    ASSERT_TRUE(confetti);
    EXPECT_EQ(confetti->parentWidget(), nullptr);
    EXPECT_TRUE(confetti->isFading(0));

    clock.advance(1.05);
    EXPECT_EQ(clock.liveTimers(), 0u);
    runDeferredDeletes();
    EXPECT_FALSE(confetti) << "a removed view with no emitters left is deleted";
}

// An infinite or NaN duration never ends: after 60 seconds the view is still attached at full
// birth rate, not fading, with one timer running.
TEST(ConfettiView, DurationsThatAreNotFiniteEmitForever)
{
    for (const double duration :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(duration);
        FakeClock clock;
        QWidget superview;
        superview.resize(320, 240);
        auto *confetti = new ConfettiView(clock.timerFactory(), &superview, /*seed=*/7);
        confetti->emit_(someContents(), duration);

        clock.advance(60.0);
        EXPECT_EQ(confetti->parentWidget(), &superview);
        ASSERT_EQ(confetti->emitterCount(), 1u);
        EXPECT_EQ(confetti->birthRate(0), 1.0);
        EXPECT_FALSE(confetti->isFading(0));
        // Three cells at 50 a second, each particle living 10 seconds.
        EXPECT_NEAR(double(confetti->particleCount()), 3 * 50 * 10, 10);
        EXPECT_EQ(clock.liveTimers(), 1u);
    }
}

// With a 4.0 duration, the birth rate after 0.5 is between 0.5 and 1. By 3.0 it is zero, and no
// particles are born from 3.0 to 3.9.
TEST(ConfettiView, BirthRateFallsToNothingInTheFirstHalfOfTheEasedTime)
{
    FakeClock clock;
    QWidget superview;
    auto *confetti = new ConfettiView(clock.timerFactory(), &superview);
    confetti->emit_(someContents(), 4.0);
    clock.advance(0.5);
    const double early = confetti->birthRate(0);
    EXPECT_GT(early, 0.5);
    EXPECT_LT(early, 1.0);
    // Ease-in timing: the keyframe half-way point falls at about two thirds of the duration.
    clock.advance(2.5);
    EXPECT_EQ(confetti->birthRate(0), 0.0);
    const std::size_t particles = confetti->particleCount();
    clock.advance(0.9);
    EXPECT_EQ(confetti->particleCount(), particles) << "no births in the second half";
}

// The view starts transparent to the mouse. Even after that is cleared, giving it a parent sets it
// again and sizes the view to the parent.
TEST(ConfettiView, NeverTakesInput)
{
    FakeClock clock;
    ConfettiView confetti(clock.timerFactory());
    EXPECT_TRUE(confetti.testAttribute(Qt::WA_TransparentForMouseEvents));
    confetti.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QWidget superview;
    superview.resize(50, 60);
    confetti.setParent(&superview);
    EXPECT_TRUE(confetti.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(confetti.geometry(), QRect(0, 0, 50, 60));
    // `confetti` is declared before `superview`, so the superview is destroyed first and would
    // delete its child, a stack object; taking the view out before then stops that.
    confetti.setParent(nullptr);
}

// Shape cells move at 500 ± 250 with a scale of 0.75 and carry a 12×12 image in their colour. An
// image with no tint keeps its own pixels.
TEST(ConfettiView, CellsFollowTheirContent)
{
    const ConfettiView::EmitterCell shape = ConfettiView::makeEmitterCell(
        ConfettiView::ShapeContent{ConfettiView::Shape::square(), QColor(0, 0, 255)});
    EXPECT_EQ(shape.velocity, 500.0f);
    EXPECT_EQ(shape.velocityRange, 250.0f);
    EXPECT_EQ(shape.scale, 0.75f);
    EXPECT_EQ(shape.contents.size(), QSize(12, 12));
    EXPECT_EQ(shape.contents.pixelColor(6, 6), QColor(0, 0, 255));

    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    const ConfettiView::EmitterCell untinted =
        ConfettiView::makeEmitterCell(ConfettiView::ImageContent{picture, std::nullopt});
    EXPECT_EQ(untinted.contents.pixelColor(1, 1), QColor(10, 200, 30));

    // The triangle's apex is the middle of the top edge, its base the bottom edge.
    const QImage triangle = ConfettiView::Shape::triangle().image(Qt::white);
    EXPECT_GT(triangle.pixelColor(6, 0).alpha(), 0);
    EXPECT_EQ(triangle.pixelColor(0, 1).alpha(), 0);
    EXPECT_GT(triangle.pixelColor(0, 11).alpha(), 0);
    EXPECT_GT(triangle.pixelColor(11, 11).alpha(), 0);
}

} // namespace
} // namespace orbiscribe
