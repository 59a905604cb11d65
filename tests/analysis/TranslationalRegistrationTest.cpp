// Translation-only registration on generated star fields with known shifts.
#include "analysis/TranslationalRegistration.h"

#include "fixtures/starfield/StarField.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

test::StarFieldOptions fieldOptions(std::uint64_t seed)
{
    test::StarFieldOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = seed;
    options.starCount = 250;
    options.margin = 60;
    return options;
}

TEST(TranslationalRegistration, FindsSubPixelShiftsOfAStarField)
{
    const test::StarField field(fieldOptions(3));
    const auto target = field.renderFrame(0, {0, 0}, 1);
    const auto registration = TranslationalRegistration::prepare(target.pixels);
    ASSERT_TRUE(registration.has_value());
    const Point shifts[] = {{0, 0}, {7.3, -12.6}, {-41.25, 3.8}, {0.5, 0.5}, {-55.9, -38.1}};
    std::uint64_t noise = 2;
    for (const Point shift : shifts) {
        SCOPED_TRACE(testing::Message() << shift.x << ", " << shift.y);
        const auto frame = field.renderFrame(0, shift, noise++);
        const auto alignment = registration->align(frame.pixels);
        ASSERT_TRUE(alignment.has_value());
        // The frame shows the sky moved by `shift`; aligning moves it back.
        const Point truth = frame.frameToReference.apply({100, 100});
        EXPECT_NEAR(alignment->shift.x, truth.x - 100, 0.1);
        EXPECT_NEAR(alignment->shift.y, truth.y - 100, 0.1);
        EXPECT_GT(alignment->correlation, TranslationalRegistration::minimumCorrelation);
    }
}

// The library's phase correlation scales its inputs in place; registrations running side by
// side once corrupted the shared target and gave a different answer each time.
TEST(TranslationalRegistration, ConcurrentRegistrationsGiveIdenticalResults)
{
    const test::StarField field(fieldOptions(4));
    const auto registration =
        TranslationalRegistration::prepare(field.renderFrame(0, {0, 0}, 1).pixels);
    ASSERT_TRUE(registration.has_value());
    const cv::Mat frame = field.renderFrame(0, {12.3, -4.7}, 2).pixels;
    const auto alone = registration->align(frame);
    ASSERT_TRUE(alone.has_value());
    std::vector<std::optional<TranslationalAlignment>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            const auto alignment = registration->align(frame);
            if (alignment)
                results[t] = *alignment;
        });
    for (auto &thread : threads)
        thread.join();
    for (const auto &result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->shift.x, alone->shift.x);
        EXPECT_EQ(result->shift.y, alone->shift.y);
    }
}

// A pure shift registers, on a sparse field among hot pixels too; a turned frame is refused, or
// its shift is right to 0.05 px at every corner. Checking the frame's quarters against each
// other once refused pure shifts of sparse fields and let turns through with 0.2 px errors.
TEST(TranslationalRegistration, PureShiftsRegisterAndTurnedFramesAreRefusedOrExact)
{
    constexpr double degree = M_PI / 180;
    struct Case
    {
        const char *name;
        int stars;
        int hotPixels;
        double rotation;
        Point shift;
        bool mustRegister;
    };
    const Case cases[] = {
        {"dense field, small shift", 250, 8, 0, {3.3, -2.1}, true},
        {"dense field, large shift", 250, 8, 0, {-58.6, 41.2}, true},
        {"sparse field among hot pixels", 60, 40, 0, {25.4, -33.7}, true},
        {"sparse field, half a pixel", 60, 40, 0, {0.5, -0.5}, true},
        {"turned 0.005 degrees", 250, 8, 0.005 * degree, {12.2, 7.9}, false},
        {"turned 0.02 degrees", 250, 8, 0.02 * degree, {-6.4, 3.1}, false},
        {"turned 0.1 degrees", 60, 40, -0.1 * degree, {9.6, 14.2}, false},
    };
    std::uint64_t seed = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::StarFieldOptions options = fieldOptions(seed++);
        options.starCount = c.stars;
        options.hotPixelCount = c.hotPixels;
        const test::StarField field(options);
        const auto registration = TranslationalRegistration::prepare(field.renderFrame(0, {}, 1).pixels);
        ASSERT_TRUE(registration.has_value());
        const auto frame = field.renderFrame(c.rotation, c.shift, 2);
        const auto alignment = registration->align(frame.pixels);
        if (!alignment) {
            EXPECT_FALSE(c.mustRegister);
            continue;
        }
        for (const Point corner : {Point{0, 0}, Point{639, 0}, Point{0, 479}, Point{639, 479}}) {
            const Point truth = frame.frameToReference.apply(corner);
            EXPECT_NEAR(corner.x + alignment->shift.x, truth.x, 0.05);
            EXPECT_NEAR(corner.y + alignment->shift.y, truth.y, 0.05);
        }
    }
}

TEST(TranslationalRegistration, RefusesFramesNoTranslationFits)
{
    const test::StarField field(fieldOptions(5));
    const auto target = field.renderFrame(0, {0, 0}, 1);
    const auto registration = TranslationalRegistration::prepare(target.pixels);
    ASSERT_TRUE(registration.has_value());
    // Half a degree moves the corners of this frame by 3 px against each other.
    EXPECT_EQ(registration->align(field.renderFrame(0.5 * M_PI / 180, {4, 3}, 3).pixels).error(),
              TransformError::insufficientData);
    const test::StarField other(fieldOptions(6));
    EXPECT_FALSE(registration->align(other.renderFrame(0, {0, 0}, 2).pixels).has_value());
    // A frame of another size cannot be registered, and a blank target has nothing to hold on.
    EXPECT_EQ(registration->align(cv::Mat(100, 100, CV_32FC3, cv::Scalar::all(0.1))).error(),
              TransformError::unableToProcessImage);
    EXPECT_EQ(TranslationalRegistration::prepare(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0.1)))
                  .error(),
              TransformError::insufficientData);
    EXPECT_EQ(TranslationalRegistration::prepare(cv::Mat()).error(),
              TransformError::unableToProcessImage);
}

} // namespace
} // namespace orbiscribe
