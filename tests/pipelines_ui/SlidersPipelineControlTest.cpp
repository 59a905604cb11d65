/*
 * Tests the slider panel built from the colour-adjustment configs. It checks six titled rows that
 * start at the identity adjustment, float ranges that map exactly onto whole slider steps, key
 * presses that change the adjustment and count one action each, and values set from code that call
 * no action. The fixture counts each action callback in `actions`.
 */
#include "pipelines/ui/SlidersPipelineControl.h"

#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace orbiscribe;

namespace {

struct Sliders : testing::Test
{
    ThemeManager themeManager{nullptr};
    int actions = 0;
    // The callback given to every config only increments `actions`, so each test can count how
    // many times a change asked for a preview.
    SlidersPipelineControl control{
        themeManager, SlidersPipelineControl::colorAdjustmentConfigs([this] { ++actions; })};
};

} // namespace

TEST_F(Sliders, SixNamedRowsStartAtTheIdentityAdjustment)
{
    ASSERT_EQ(control.sliders().size(), 6u);
    const char *titles[] = {"Exposure", "Saturation", "Brightness", "Contrast", "Hue", "Gamma"};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(control.sliders()[i]->label()->text().toStdString(), titles[i]);
        EXPECT_EQ(control.sliders()[i]->slider()->accessibleName().toStdString(), titles[i]);
    }
    EXPECT_TRUE(control.colorAdjustment().isIdentity());
    // Building the panel and setting its defaults must not call the action.
    EXPECT_EQ(actions, 0);
}

// Qt sliders count whole steps: each float range must map both ends and the default exactly,
// and a step must be fine enough for a photographer's touch.
TEST_F(Sliders, FloatRangesMapOntoWholeSteps)
{
    struct Case
    {
        const char *name;
        std::size_t row;
        float minimum;
        float maximum;
    };
    const Case cases[] = {
        {"exposure", 0, -5, 5}, {"saturation", 1, 0, 2},  {"brightness", 2, -1, 1},
        {"contrast", 3, 0, 2},  {"hue", 4, 0, 6.283185f}, {"gamma", 5, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VerticalNamedSlider &row = *control.sliders()[c.row];
        // Driving the integer slider to each end must read back the exact float bound, and every
        // range must span the same `steps`, so one slider position maps to one value.
        row.slider()->setValue(row.slider()->minimum());
        EXPECT_FLOAT_EQ(row.value(), c.minimum);
        row.slider()->setValue(row.slider()->maximum());
        EXPECT_FLOAT_EQ(row.value(), c.maximum);
        EXPECT_EQ(row.slider()->maximum() - row.slider()->minimum(), VerticalNamedSlider::steps);
    }
}

TEST_F(Sliders, KeysMoveAStepAndAskForAPreviewEachTime)
{
    VerticalNamedSlider &exposure = *control.sliders()[0];
    // From the default of 0, one Right press gives 0.1; PageDown then moves down by 1.0 and lands
    // on -0.9. Each press asks for one preview.
    QTest::keyClick(exposure.slider(), Qt::Key_Right);
    EXPECT_EQ(actions, 1);
    EXPECT_NEAR(control.colorAdjustment().exposure, 0.1f, 1e-5);
    QTest::keyClick(exposure.slider(), Qt::Key_PageDown);
    EXPECT_EQ(actions, 2);
    EXPECT_NEAR(control.colorAdjustment().exposure, -0.9f, 1e-5);
}

TEST_F(Sliders, ShowingValuesCallsNoActionAndClampsToTheRange)
{
    // Gamma 9 lies above the range of 0 to 3 and reads back as 3. Hue 3.0 is checked only to 0.01
    // because it lands on the nearest whole step.
    control.setColorAdjustment(ColorAdjustment{1.5f, 0.5f, -0.25f, 1.5f, 3.0f, 9.0f});
    EXPECT_EQ(actions, 0);
    const ColorAdjustment shown = control.colorAdjustment();
    EXPECT_NEAR(shown.exposure, 1.5f, 1e-5);
    EXPECT_NEAR(shown.brightness, -0.25f, 1e-5);
    EXPECT_NEAR(shown.hue, 3.0f, 0.01f);
    EXPECT_FLOAT_EQ(shown.gamma, 3.0f);
}
