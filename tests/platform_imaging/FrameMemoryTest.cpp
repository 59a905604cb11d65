// Frame-sized matrices in huge-page mappings: laid out as usual and freed; small ones as before.
#include "platform/imaging/FrameMemory.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>

namespace orbiscribe {
namespace {

TEST(FrameMemory, LargeMatricesGetAlignedMappingsThatBehaveAsUsual)
{
    useHugePagesForFrames();
    useHugePagesForFrames(); // a second call changes nothing

    cv::Mat frame(1500, 2001, CV_32FC3); // 36 MB, rows not a multiple of anything
    EXPECT_NE(frame.u->currAllocator, cv::Mat::getStdAllocator());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame.data) % (std::uintptr_t(2) << 20), 0u);
    EXPECT_TRUE(frame.isContinuous());
    EXPECT_EQ(frame.step[0], std::size_t(2001 * 12));
    cv::randu(frame, 0.0, 1.0);
    const cv::Mat copy = frame.clone();
    EXPECT_EQ(cv::norm(copy, frame, cv::NORM_INF), 0.0);
    cv::Mat sum;
    cv::add(frame, copy, sum); // allocated inside OpenCV
    EXPECT_NE(sum.u->currAllocator, cv::Mat::getStdAllocator());
    EXPECT_FLOAT_EQ(sum.at<cv::Vec3f>(1499, 2000)[2], 2 * frame.at<cv::Vec3f>(1499, 2000)[2]);
    frame.release();
    sum.release();

    // Small matrices stay with the standard allocator.
    const cv::Mat small(100, 100, CV_32FC3);
    EXPECT_EQ(small.u->currAllocator, cv::Mat::getStdAllocator());
}

// A series frees and allocates the same sizes frame after frame: the next frame gets the freed
// mapping, its pages there already, and a matrix asked for as zeros is zero all the same.
TEST(FrameMemory, FreedFramesServeTheNextFrameOfTheirSize)
{
    useHugePagesForFrames();
    releaseKeptFrameMemory();
    const void *first = nullptr;
    for (int frame = 0; frame < 5; ++frame) {
        cv::Mat samples(2000, 3000, CV_16UC1, cv::Scalar(frame + 1)); // 12 MB
        cv::Mat values = cv::Mat::zeros(2000, 3000, CV_32FC1);        // 24 MB
        EXPECT_EQ(cv::countNonZero(values), 0) << frame;
        values.setTo(0.5);
        if (frame == 0)
            first = values.data;
        else
            EXPECT_EQ(values.data, first) << frame;
    }
    // Another size gets a mapping of its own, and nothing is kept once released.
    cv::Mat other(1000, 3000, CV_32FC1);
    EXPECT_NE(other.data, first);
    releaseKeptFrameMemory();
}

} // namespace
} // namespace orbiscribe
