// Frame-sized matrices in huge-page mappings: laid out as usual and freed; small ones as before.
#include "platform/imaging/FrameMemory.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <thread>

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
    releaseKeptFrameMemory();
    EXPECT_EQ(keptFrameMemoryBytes(), 0u);
}

// A kept buffer of another length serves too: cut to a smaller frame, or grown to a larger one
// with its pages moved to the start, so that only the rest is fresh.
TEST(FrameMemory, KeptBuffersOfAnotherLengthAreCutOrGrown)
{
    useHugePagesForFrames();
    releaseKeptFrameMemory();
    const FrameSeriesMemory series;
    const void *first = nullptr;
    {
        cv::Mat large(2000, 3000, CV_32FC1, cv::Scalar(1)); // 24 MB
        first = large.data;
    }
    {
        cv::Mat smaller(1000, 3000, CV_32FC1); // 12 MB, cut from the 24
        EXPECT_EQ(smaller.data, first);
        smaller.setTo(7);
    }
    cv::Mat larger(3000, 3000, CV_32FC1); // 36 MB, grown from the 12
    EXPECT_EQ(larger.at<float>(0, 0), 7.0f);
    EXPECT_EQ(larger.at<float>(999, 2999), 7.0f);
    larger.setTo(2);
    EXPECT_EQ(cv::countNonZero(larger != 2), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(larger.data) % (std::uintptr_t(2) << 20), 0u);
    larger.release();
    releaseKeptFrameMemory();
}

// Workers side by side each hold a frame's buffers (decoded samples, then their float values)
// and free them together, more of them than the fixed few kept outside a series hold. In a
// series every frame after the first few is served from kept buffers, the kept ones never
// exceed what was in use at once, and when the series ends they come back to the fixed few.
TEST(FrameMemory, ASeriesKeepsWhatItsWorkersHoldAndNoMore)
{
    useHugePagesForFrames();
    releaseKeptFrameMemory();
    constexpr int workers = 3;
    constexpr std::size_t samplesBytes = std::size_t(4000) * 6000 * 2; // 48 MB, 16-bit grey
    constexpr std::size_t valuesBytes = samplesBytes * 2;               // 96 MB, float grey
    constexpr std::size_t heldAtOnce = workers * (samplesBytes + valuesBytes);
    std::set<const void *> addresses;
    std::size_t mostKept = 0;
    {
        const FrameSeriesMemory series;
        std::deque<std::pair<cv::Mat, cv::Mat>> inFlight;
        for (int frame = 0; frame < 16; ++frame) {
            cv::Mat samples(4000, 6000, CV_16UC1, cv::Scalar(frame));
            cv::Mat values;
            samples.convertTo(values, CV_32F, 1.0 / 65535);
            // A reused buffer holds what the last frame left: a frame sees only its own values.
            ASSERT_EQ(values.at<float>(3999, 5999), float(frame / 65535.0)) << frame;
            addresses.insert(samples.data);
            addresses.insert(values.data);
            inFlight.emplace_back(std::move(samples), std::move(values));
            if (inFlight.size() == workers)
                inFlight.clear(); // the workers finish together
            mostKept = std::max(mostKept, keptFrameMemoryBytes());
        }
    }
    // No more buffers than the workers hold at once (each rounded up to 2 MiB pages).
    EXPECT_LE(addresses.size(), std::size_t(2 * workers));
    EXPECT_LE(mostKept, heldAtOnce + 2 * workers * (std::size_t(2) << 20));
    EXPECT_EQ(keptFrameMemoryBytes(), 0u) << "the series' end gives every kept buffer back";

    // Frames much larger than the fixed few, one at a time: each is served from the one before.
    addresses.clear();
    {
        const FrameSeriesMemory series;
        for (int frame = 0; frame < 4; ++frame) {
            cv::Mat values(6000, 9000, CV_32FC1, cv::Scalar(frame)); // 216 MB
            addresses.insert(values.data);
        }
        EXPECT_GE(keptFrameMemoryBytes(), std::size_t(6000) * 9000 * 4);
    }
    EXPECT_EQ(addresses.size(), 1u);
    EXPECT_EQ(keptFrameMemoryBytes(), 0u);
    releaseKeptFrameMemory();
}

// The bytes of this process in memory now.
std::size_t residentBytes()
{
    std::size_t pages = 0;
    std::size_t resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// A frame's working buffer: a decoded HD picture, below the size the heap maps on its own. Each
// frame fills a fresh one and frees it, as a decoder does.
constexpr std::size_t kWorkingBuffer = std::size_t(6) << 20;

void workOnFrames(int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        void *buffer = std::malloc(kWorkingBuffer);
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer, frame + 1, kWorkingBuffer);
        // Seen from outside, so that the compiler keeps the buffer.
        asm volatile("" : : "r"(buffer) : "memory");
        std::free(buffer);
    }
}

// While a run lasts, what a frame's decoder or search frees stays in the heap for the next
// frame: on the thread that runs the series, on a worker that ends with the run (a preparer)
// and on one that lives on (the encoder's queue, the pool's workers) alike; once the run ends
// it goes back, and outside a run the heap hands it back at once.
TEST(FrameMemory, TheHeapKeepsWorkingBuffersWhileARunLastsAndGivesThemBackAfter)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring allocators of their own in place of glibc's heap, whose keeping and
    // giving back this measures: the tuning has nothing to act on there.
    GTEST_SKIP() << "the sanitizer's allocator replaces the heap this measures";
#endif
    keepWorkingBuffersInHeap(2);
    useHugePagesForFrames();
    enum class Where { ownThread, endingWorker, livingWorker };
    struct Case
    {
        const char *name;
        bool inRun;
        Where where;
    };
    const Case cases[] = {
        {"outside a run", false, Where::ownThread},
        {"a run, its own thread", true, Where::ownThread},
        {"a run, a worker that ends with it", true, Where::endingWorker},
        {"a run, a worker that lives on", true, Where::livingWorker},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = residentBytes();
        std::size_t during = 0;
        std::latch measured(1);
        std::jthread livingWorker;
        {
            std::optional<FrameSeriesMemory> run;
            if (c.inRun)
                run.emplace();
            if (c.where == Where::ownThread) {
                workOnFrames(4);
            } else if (c.where == Where::endingWorker) {
                std::thread(workOnFrames, 4).join();
            } else {
                std::latch worked(1);
                livingWorker = std::jthread([&] {
                    workOnFrames(4);
                    worked.count_down();
                    measured.wait();
                });
                worked.wait();
            }
            during = residentBytes();
        }
        const std::size_t after = residentBytes();
        measured.count_down();
        const std::size_t heldDuring = during > before ? during - before : 0;
        const std::size_t heldAfter = after > before ? after - before : 0;
        if (c.inRun)
            EXPECT_GE(heldDuring, kWorkingBuffer * 3 / 4) << "the run keeps its freed buffer";
        else
            EXPECT_LT(heldDuring, kWorkingBuffer / 4) << "outside a run the heap gives it back";
        EXPECT_LT(heldAfter, kWorkingBuffer / 4) << "the run's end gives its buffers back";
    }
}

} // namespace
} // namespace orbiscribe
