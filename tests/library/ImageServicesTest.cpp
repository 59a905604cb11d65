/*
 * Checks the thumbnail service and the image loader by driving their completions through two
 * hand-run queues. answer() makes each call, then drains the work queue and then the main queue.
 * It checks that the completion comes exactly once, and only from the main queue, even on a cache
 * hit. The tests cover thumbnail size and scale, which results the byte-limited cache keeps,
 * stores again or evicts, raw decoding, and the loader's errors.
 */
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/TiffFixture.h"
#include "library/ImageLoader.h"
#include "library/ThumbnailService.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <optional>
#include <string>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

// cv::Mat takes rows before columns, so a width of 4000 and a height of 3000 make a 4000×3000
// landscape picture in a solid grey.
void writePicture(const fs::path &path, int width, int height, int grey = 128)
{
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat(height, width, CV_8UC3, cv::Scalar::all(grey))));
}

class ImageServicesTest : public ::testing::Test
{
protected:
    /// Runs the queues until the answer is there; `viaWork` tells whether the work queue was
    /// needed (false for a cache hit).
    ImageResult answer(const std::function<void(ImageLoader::Completion)> &call,
                       bool *viaWork = nullptr)
    {
        // The callback is counted, so a missing or repeated completion shows up as a failure
        // rather than a silently kept last value.
        int calls = 0;
        std::optional<ImageResult> result;
        call([&](ImageResult image) {
            ++calls;
            result = std::move(image);
        });
        // A completion that ran inside call itself would already have bumped calls here.
        EXPECT_EQ(calls, 0) << "answered on the caller's stack";
        // runAll answers how many tasks it ran; any at all means the request needed the work
        // queue, and none means it was a cache hit.
        const std::size_t worked = work.runAll();
        if (viaWork)
            *viaWork = worked > 0;
        EXPECT_EQ(calls, 0) << "answered on the work queue";
        main.runAll();
        EXPECT_EQ(calls, 1);
        // The fallback error is returned only when no answer came, and the EXPECT above has
        // already failed in that case.
        return result.value_or(std::unexpected(ImageServiceError::urlDoesNotExist));
    }

    ImageResult thumbnail(const fs::path &url, bool *viaWork = nullptr)
    {
        return answer([&](auto done) { thumbnails.thumbnail(url, done); }, viaWork);
    }

    test::TemporaryFolder folder;
    ManualQueue work;
    ManualQueue main;
    // Both operation queues wrap the manual queues, so nothing runs until the test calls runAll.
    std::shared_ptr<OperationQueue> workQueue = std::make_shared<OperationQueue>("work", work);
    std::shared_ptr<OperationQueue> mainQueue = std::make_shared<OperationQueue>("kMainQueue", main);
    InMemoryCacheThumbnailService thumbnails{workQueue, mainQueue};
    SimpleImageLoader loader{workQueue, mainQueue};
};

TEST_F(ImageServicesTest, ThumbnailsAre200PointsWideWhateverTheExposureSize)
{
    struct Case
    {
        const char *name;
        int width;
        int height;
        double thumbnailHeight;
    };
    // Width is always 200 points, and height scales with it. 4000×3000 gives 3000·200/4000 = 150.
    // 3000×4000 gives about 266.67. 100×50 is scaled up by 2 to 200×100.
    const Case cases[] = {
        {"landscape.jpg", 4000, 3000, 150.0},
        {"portrait.png", 3000, 4000, 4000 * (200.0 / 3000)},
        {"small.png", 100, 50, 100.0}, // enlarged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writePicture(folder / c.name, c.width, c.height);
        auto result = thumbnail(folder / c.name);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->isFolderSymbol());
        EXPECT_DOUBLE_EQ(result->size.width, 200.0);
        EXPECT_NEAR(result->size.height, c.thumbnailHeight, 1e-9);
        EXPECT_EQ(result->pixels.type(), CV_8UC4);
        // Pixels are twice the points: 400 columns, and rows within half a pixel of twice the
        // height (about 533 for the portrait case).
        EXPECT_EQ(result->pixels.cols, 400);
        EXPECT_NEAR(result->pixels.rows, c.thumbnailHeight * 2, 0.5);
    }
}

TEST_F(ImageServicesTest, FolderSymbolIsCachedAndACachedAnswerStillComesFromTheMainQueue)
{
    fs::create_directories(folder / "m31");
    bool viaWork = false;
    auto first = thumbnail(folder / "m31", &viaWork);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFolderSymbol());
    // The first folder request goes through the work queue; the second is a cache hit but still
    // arrives through the main queue.
    EXPECT_TRUE(viaWork);
    auto second = thumbnail(folder / "m31", &viaWork);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isFolderSymbol());
    EXPECT_FALSE(viaWork) << "a cache hit needs no work";
    EXPECT_EQ(thumbnails.cachedCount(), 1u);
}

TEST_F(ImageServicesTest, FailuresAreNotCached)
{
    // Text under a picture extension cannot be decoded, and both attempts reach the work queue, so
    // nothing was cached.
    std::ofstream(folder / "notes.jpg") << "not a picture";
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool viaWork = false;
        auto result = thumbnail(folder / "notes.jpg", &viaWork);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ImageServiceError::unableToLoadImage);
        EXPECT_TRUE(viaWork) << "attempt " << attempt << " decodes again";
    }

    // A missing path answers urlDoesNotExist. Once the file is written, the same path succeeds, so
    // the miss was not cached either.
    auto missing = thumbnail(folder / "later.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ImageServiceError::urlDoesNotExist);
    writePicture(folder / "later.png", 40, 30);
    EXPECT_TRUE(thumbnail(folder / "later.png"));
    EXPECT_EQ(thumbnails.cachedCount(), 1u);
}

TEST_F(ImageServicesTest, ReplacedFileGetsANewThumbnail)
{
    writePicture(folder / "frame.png", 100, 50);
    auto before = thumbnail(folder / "frame.png");
    ASSERT_TRUE(before);
    EXPECT_DOUBLE_EQ(before->size.height, 100.0);

    fs::remove(folder / "frame.png");
    // The replacement is 50×100, so the scale is 200/50 = 4 and the height becomes 400. A stale
    // entry would still report 100.
    writePicture(folder / "frame.png", 50, 100, /*grey=*/30);
    bool viaWork = false;
    auto after = thumbnail(folder / "frame.png", &viaWork);
    ASSERT_TRUE(after);
    EXPECT_TRUE(viaWork);
    EXPECT_DOUBLE_EQ(after->size.height, 400.0);
    EXPECT_EQ(thumbnails.cachedCount(), 1u) << "the old picture of the path is dropped";
}

// The cache holds what fits in its bytes and lets the least recently used go first.
TEST_F(ImageServicesTest, CacheEvictsTheLeastRecentlyUsedBeyondItsByteLimit)
{
    // Each 100×50 picture gives a 400×200 pixel thumbnail at 4 bytes per pixel, which is 320,000
    // bytes. The limit is twice the size of one entry.
    const std::size_t oneThumbnail = 400 * 200 * 4 + 256;
    InMemoryCacheThumbnailService small(workQueue, mainQueue, 2 * oneThumbnail);
    for (const char *name : {"a.png", "b.png", "c.png"})
        writePicture(folder / name, 100, 50);
    auto request = [&](const char *name) {
        bool viaWork = false;
        EXPECT_TRUE(answer([&](auto done) { small.thumbnail(folder / name, done); }, &viaWork));
        return viaWork;
    };
    // a miss, b miss, then an a hit that makes b the least recent. c then evicts b, so a still
    // hits and b must load again.
    EXPECT_TRUE(request("a.png"));
    EXPECT_TRUE(request("b.png"));
    EXPECT_FALSE(request("a.png")); // a is now the most recent
    EXPECT_TRUE(request("c.png"));  // b goes
    EXPECT_EQ(small.cachedCount(), 2u);
    EXPECT_LE(small.cachedByteCount(), 2 * oneThumbnail);
    EXPECT_FALSE(request("a.png"));
    EXPECT_TRUE(request("b.png"));
}

// Raw files without an embedded preview are developed at half size for their thumbnail.
TEST_F(ImageServicesTest, RawFileGivesAThumbnailAndLoadsWhole)
{
    const cv::Mat linear(600, 900, CV_32FC3, cv::Scalar::all(0.2));
    ASSERT_TRUE(test::writeBytes(folder / "IMG_0001.DNG", test::encodeDng(linear)));
    auto small = thumbnail(folder / "IMG_0001.DNG");
    ASSERT_TRUE(small);
    // 600·200/900 is about 133.3 points.
    EXPECT_NEAR(small->size.height, 600 * (200.0 / 900), 1.0);

    auto whole = answer([&](auto done) { loader.loadImage(folder / "IMG_0001.DNG", done); });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixels.type(), CV_8UC4);
    // The loader keeps the picture at full size with one point per pixel. The width may differ
    // from 900 by a few pixels after raw development.
    EXPECT_DOUBLE_EQ(whole->size.width, whole->pixels.cols);
    EXPECT_NEAR(whole->size.width, 900, 8);
}

TEST_F(ImageServicesTest, LoaderAnswersUnableToLoadForMissingAndForeignFiles)
{
    std::ofstream(folder / "notes.png") << "text";
    // Unlike the thumbnail service, the loader answers unableToLoadImage for a missing file as
    // well as for an undecodable one.
    for (const char *name : {"missing.jpg", "notes.png"}) {
        SCOPED_TRACE(name);
        auto result = answer([&](auto done) { loader.loadImage(folder / name, done); });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ImageServiceError::unableToLoadImage);
    }
    writePicture(folder / "frame.jpg", 64, 48);
    auto loaded = answer([&](auto done) { loader.loadImage(folder / "frame.jpg", done); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixels.cols, 64);
    EXPECT_EQ(loaded->pixels.rows, 48);
    EXPECT_DOUBLE_EQ(loaded->size.height, 48);
}

} // namespace
} // namespace orbiscribe
