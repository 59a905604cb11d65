// The fast blob detector finds exactly the library detector's key points, in its order.
#include "analysis/BlobDetector.h"

#include "analysis/OpenCVHelpers.h"
#include "fixtures/starfield/StarField.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace orbiscribe {
namespace {

// The parameters the star detection uses, for a frame's mean and deviation.
cv::SimpleBlobDetector::Params starParameters(const cv::Mat &grey)
{
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(grey, mean, deviation);
    return starBlobParameters(mean[0] + 3 * deviation[0], deviation[0]);
}

void expectSameKeyPoints(const cv::Mat &blurred, const cv::SimpleBlobDetector::Params &parameters)
{
    std::vector<cv::KeyPoint> expected;
    cv::SimpleBlobDetector::create(parameters)->detect(blurred, expected);
    ASSERT_FALSE(expected.empty());
    const std::vector<cv::KeyPoint> found = detectBlobs(blurred, parameters);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        // Bit for bit: the same contours, moments and grouping.
        EXPECT_EQ(found[i].pt.x, expected[i].pt.x);
        EXPECT_EQ(found[i].pt.y, expected[i].pt.y);
        EXPECT_EQ(found[i].size, expected[i].size);
    }
}

cv::Mat blurredGrey(const cv::Mat &rgb)
{
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::Mat grey8;
    grey.convertTo(grey8, CV_8U, 255);
    cv::Mat blurred;
    cv::GaussianBlur(grey8, blurred, cv::Size(9, 9), 0, 0, cv::BORDER_REFLECT_101);
    return blurred;
}

TEST(BlobDetector, FindsWhatTheLibraryFindsOnStarFields)
{
    struct Case
    {
        const char *name;
        int stars;
        double separation;
        double skyGradient;
    };
    const Case cases[] = {
        {"sparse", 60, 10, 0.03},
        {"medium", 400, 10, 0.03},
        {"dense, touching stars", 2500, 4, 0.1},
    };
    std::uint64_t seed = 11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::StarFieldOptions options;
        options.width = 700;
        options.height = 500;
        options.seed = seed++;
        options.starCount = c.stars;
        options.minimumSeparation = c.separation;
        options.skyGradient = c.skyGradient;
        options.margin = 20; // stars cut by the frame's edges
        const test::StarField field(options);
        const cv::Mat blurred = blurredGrey(field.render({}, 3).pixels);
        expectSameKeyPoints(blurred, starParameters(blurred));
    }
}

TEST(BlobDetector, FindsWhatTheLibraryFindsOnRingsAndEdgeBlobs)
{
    cv::Mat image(300, 400, CV_8UC1, cv::Scalar(20));
    cv::circle(image, {100, 100}, 30, cv::Scalar(200), 8);  // a ring: a hole inside a blob
    cv::circle(image, {100, 100}, 10, cv::Scalar(240), -1); // and a blob inside the hole
    cv::circle(image, {0, 150}, 25, cv::Scalar(230), -1);   // cut by the left edge
    cv::circle(image, {399, 299}, 20, cv::Scalar(250), -1); // in the corner
    for (int i = 0; i < 12; ++i)
        cv::circle(image, {180 + 17 * i, 60 + (i % 3) * 9}, 5 + i % 4, cv::Scalar(90 + 12 * i), -1);
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(9, 9), 0);
    auto parameters = starParameters(blurred);
    parameters.thresholdStep = 3.3f;
    parameters.minThreshold = 25;
    expectSameKeyPoints(blurred, parameters);
    parameters.filterByCircularity = false;
    parameters.thresholdStep = 0.7f;
    expectSameKeyPoints(blurred, parameters);
}

} // namespace
} // namespace orbiscribe
