// The latest-exposure preview: frames decoded off the main thread, the focus helper's verdicts,
// the region it analyses, and what happens to late or broken data.
#include "shooting/ui/ImagePreviewViewController.h"

#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/starfield/StarField.h"
#include "foundation/AccessibilityNotifier.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/ui/ImageView.h"
#include "library/ui/ZoomingScrollView.h"
#include "navigation/SizeClassDetector.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

/// A rendered focus pattern as the camera would send it: a PNG file's bytes.
std::vector<std::byte> cameraFile(double middleSpikeOffset, int width = 320, int height = 240)
{
    test::BahtinovOptions options;
    options.width = width;
    options.height = height;
    options.middleSpikeOffset = middleSpikeOffset;
    const auto pattern = test::renderBahtinovPattern(options);
    cv::Mat bgr8;
    cv::cvtColor(pattern.pixels, bgr8, cv::COLOR_RGB2BGR);
    bgr8.convertTo(bgr8, CV_8U, 255.0);
    std::vector<unsigned char> encoded;
    cv::imencode(".png", bgr8, encoded);
    const auto *begin = reinterpret_cast<const std::byte *>(encoded.data());
    return {begin, begin + encoded.size()};
}

/// The simulated camera's picture, its middle spike drawn 3.5 pixels off: a JPEG file's bytes,
/// empty when the resource cannot be read.
std::vector<std::byte> simulatedCameraFile()
{
    QFile file(QStringLiteral(ORBISCRIBE_RESOURCES "/betelguese_bahtinov.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto *begin = reinterpret_cast<const std::byte *>(bytes.constData());
    return {begin, begin + bytes.size()};
}

/// Keeps each analysis for the test to answer.
class HeldAnalyzer final : public ImageAnalyzer
{
public:
    struct Call
    {
        Image image;
        Rect region;
        std::function<void(const FocusAnalysisResult &)> completion;
    };

    void analyze(Image image, Rect region,
                 std::function<void(const FocusAnalysisResult &)> completion) override
    {
        calls.push_back({std::move(image), region, std::move(completion)});
    }

    std::vector<Call> calls;
};

class RecordingNotifier final : public AccessibilityNotifier
{
public:
    void announce(const std::string &text) override { announced.push_back(text); }
    std::vector<std::string> announced;
};

class FakeSizeClassDetector final : public SizeClassDetector
{
public:
    int addSizeClassCallback(SizeClassCallback callback) override
    {
        callbacks.push_back(std::move(callback));
        return int(callbacks.size());
    }
    void removeSizeClassCallback(int token) override { removed.push_back(token); }
    std::optional<SizeClass> currentSizeClass() const override { return current; }

    std::vector<SizeClassCallback> callbacks;
    std::vector<int> removed;
    SizeClass current{UserInterfaceSizeClass::regular, UserInterfaceSizeClass::regular};
};

struct PreviewFixture : testing::Test
{
    test::TestLogger logger;
    ThemeManager themeManager{nullptr};
    RecordingNotifier notifier;
    ManualQueue workThread;
    ManualQueue mainThread;
    OperationQueue workQueue{"work", workThread};
    OperationQueue mainQueue{"main", mainThread};
    std::shared_ptr<HeldAnalyzer> held = std::make_shared<HeldAnalyzer>();

    std::unique_ptr<ImagePreviewViewController> makePreview(std::shared_ptr<ImageAnalyzer> analyzer,
                                                            SizeClassDetector *detector = nullptr)
    {
        auto preview = std::make_unique<ImagePreviewViewController>(
            logger, themeManager, std::move(analyzer), notifier, detector, workQueue, mainQueue);
        preview->resize(300, 320);
        test::showActive(*preview);
        return preview;
    }

    /// Runs the decoding and analysis work and its answers until nothing is left.
    void settle()
    {
        while (workThread.runAll() + mainThread.runAll() > 0) {
        }
    }

    static QString message(const ImagePreviewViewController &preview)
    {
        return preview.view()->messageLabel()->isHidden() ? QString()
                                                          : preview.view()->messageLabel()->text();
    }
    static QImage shown(const ImagePreviewViewController &preview)
    {
        return preview.view()->imageView()->imageView()->image();
    }
};

TEST(VisibleImageRect, FollowsZoomAndOffsetAndNeverLeavesTheImage)
{
    const struct
    {
        const char *name;
        double zoom;
        Point offset;
        Size bounds;
        Size image;
        Rect expected;
    } cases[] = {
        {"zoomed in", 2, {100, 50}, {400, 300}, {4000, 3000}, {{50, 25}, {200, 150}}},
        {"image smaller than the view", 1, {0, 0}, {800, 600}, {320, 240}, {{0, 0}, {320, 240}}},
        {"fitted", 0.1, {0, 0}, {400, 300}, {4000, 3000}, {{0, 0}, {4000, 3000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rect = visibleImageRect(c.zoom, c.offset, c.bounds, c.image);
        ASSERT_TRUE(rect);
        EXPECT_EQ(rect->origin.x, c.expected.origin.x);
        EXPECT_EQ(rect->origin.y, c.expected.origin.y);
        EXPECT_EQ(rect->size.width, c.expected.size.width);
        EXPECT_EQ(rect->size.height, c.expected.size.height);
    }
    EXPECT_FALSE(visibleImageRect(0, {0, 0}, {400, 300}, {4000, 3000})) << "zoom 0";

    // An offset past the edge is cut back to the image; one wholly outside gives nothing.
    const auto cut = clampedToImage({{3900, 2950}, {200, 150}}, {4000, 3000});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->origin.x, 3900);
    EXPECT_EQ(cut->size.width, 100);
    EXPECT_EQ(cut->size.height, 50);
    EXPECT_FALSE(clampedToImage({{4100, 0}, {200, 150}}, {4000, 3000}));
}

TEST_F(PreviewFixture, BeforeAnyFrameNothingIsOfferedAndAnalysisDoesNothing)
{
    auto preview = makePreview(held);
    EXPECT_EQ(preview->windowTitle().toStdString(), localized(LocalizedString::imagePreviewTitle));
    EXPECT_TRUE(preview->view()->actionsContainer()->isHidden());
    EXPECT_TRUE(preview->view()->messageLabel()->isHidden());
    EXPECT_TRUE(preview->keyCommands().empty());
    preview->analyzeFocus();
    settle();
    EXPECT_TRUE(held->calls.empty());
}

TEST_F(PreviewFixture, EachFrameIsDecodedOnTheWorkerAndShown)
{
    auto preview = makePreview(held);
    preview->show(cameraFile(0));
    EXPECT_TRUE(shown(*preview).isNull()) << "nothing decodes on the main thread";
    settle();
    EXPECT_EQ(shown(*preview).size(), QSize(320, 240));
    EXPECT_FALSE(preview->view()->actionsContainer()->isHidden());
    EXPECT_TRUE(preview->view()->messageLabel()->isHidden()) << "no verdict before an analysis";
    ASSERT_EQ(preview->keyCommands().size(), 1u);
    EXPECT_EQ(preview->keyCommands().front().input, Qt::Key_B);

    preview->show(cameraFile(4, 640, 480));
    settle();
    EXPECT_EQ(shown(*preview).size(), QSize(640, 480));
    EXPECT_EQ(preview->currentImage().extent(), (Size{640, 480}));
}

TEST_F(PreviewFixture, VerdictsOfRealFramesInAndOutOfFocus)
{
    HoughTransformer transformer;
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    auto preview = makePreview(analyzer);
    const struct
    {
        const char *name;
        double offset;
        const char *verdict;
    } cases[] = {{"in focus", 0, "In focus"}, {"out of focus", 4, "Out of focus"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        preview->show(cameraFile(c.offset));
        settle();
        preview->analyzeFocus();
        EXPECT_FALSE(preview->view()->bahtinovButton()->isEnabled());
        EXPECT_TRUE(preview->keyCommands().empty()) << "no second analysis while one runs";
        settle();
        const std::string text = message(*preview).toStdString();
        EXPECT_EQ(text.rfind(c.verdict, 0), 0u) << text;
        EXPECT_TRUE(preview->view()->bahtinovButton()->isEnabled());
        EXPECT_EQ(preview->view()->bahtinovButton()->accessibleDescription().toStdString(), text);
        ASSERT_FALSE(notifier.announced.empty());
        EXPECT_EQ(notifier.announced.back(), text);
        EXPECT_EQ(shown(*preview).size(), QSize(320, 240)) << "the annotated copy is shown";
    }
}

// The simulated camera's picture, its middle spike drawn 3.5 pixels off: the verdict is the
// same on the whole frame and zoomed in on the star, as the helper shows it.
TEST_F(PreviewFixture, TheSimulatedCamerasPictureReadsTheSameFittedAndZoomedIn)
{
    const std::vector<std::byte> picture = simulatedCameraFile();
    ASSERT_FALSE(picture.empty());
    HoughTransformer transformer;
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    auto preview = makePreview(analyzer);
    preview->resize(900, 700);
    preview->show(picture);
    settle();
    const std::string expected = "Out of focus by 3.5 pixels (<1 pixel is acceptable)";
    preview->analyzeFocus();
    settle();
    EXPECT_EQ(message(*preview).toStdString(), expected) << "fitted";

    ZoomingScrollView &scrollView = *preview->view()->imageView()->scrollView();
    scrollView.setZoomScale(2);
    const QSizeF bounds = scrollView.boundsSize();
    scrollView.setContentOffset(QPointF(1200 - bounds.width() / 2, 800 - bounds.height() / 2));
    preview->analyzeFocus();
    settle();
    EXPECT_EQ(message(*preview).toStdString(), expected) << "zoomed in on the star";
}

// Zoomed in on the star of the simulated camera's picture: the picture shown after the
// analysis is the frame with the three spikes drawn where the analysis finds them in the part
// in view, and the frame as it was beyond that part.
TEST_F(PreviewFixture, TheOverlayShowsTheSpikesWhereTheAnalysisFoundThem)
{
    const std::vector<std::byte> picture = simulatedCameraFile();
    ASSERT_FALSE(picture.empty());
    HoughTransformer transformer;
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    // Passes each analysis on, noting the part it was asked about.
    struct Noting final : ImageAnalyzer
    {
        std::shared_ptr<ImageAnalyzer> analyzer;
        std::optional<Rect> region;
        void analyze(Image image, Rect part,
                     std::function<void(const FocusAnalysisResult &)> completion) override
        {
            region = part;
            analyzer->analyze(std::move(image), part, std::move(completion));
        }
    };
    auto noting = std::make_shared<Noting>();
    noting->analyzer = analyzer;
    auto preview = makePreview(noting);
    preview->resize(900, 700);
    preview->show(picture);
    settle();
    const QImage frame = shown(*preview).copy();
    ZoomingScrollView &scrollView = *preview->view()->imageView()->scrollView();
    scrollView.setZoomScale(2);
    const QSizeF bounds = scrollView.boundsSize();
    scrollView.setContentOffset(QPointF(1200 - bounds.width() / 2, 800 - bounds.height() / 2));
    preview->analyzeFocus();
    settle();
    ASSERT_TRUE(noting->region);
    const Rect *region = &*noting->region;
    ASSERT_LT(region->width(), frame.width()) << "zoomed in";

    HoughTransformer again;
    const auto lines = focusLines(again, preview->currentImage(), *region);
    ASSERT_TRUE(lines);
    const auto spikes = bahtinovSpikes(*lines, preview->currentImage(), *region);
    ASSERT_TRUE(spikes);
    const QImage overlay = shown(*preview);
    ASSERT_EQ(overlay.size(), frame.size());
    // The pixel a spike crosses at x, where that lies on the frame.
    const auto pixelOn = [&](const CartesianLine &line, double x) -> std::optional<QColor> {
        const double y = line.slope * (x - region->minX()) + line.yIntercept + region->minY();
        const QPoint at(int(std::lround(x)), int(std::lround(y)));
        if (!overlay.valid(at))
            return std::nullopt;
        return overlay.pixelColor(at);
    };
    int greenSeen = 0;
    for (const double along : {0.1, 0.3, 0.7, 0.9}) {
        const double x = region->minX() + along * region->width();
        const auto middle = pixelOn(spikes->middle, x);
        ASSERT_TRUE(middle);
        EXPECT_GT(middle->red(), 200) << along;
        EXPECT_LT(middle->green(), 90) << along;
        for (const CartesianLine &outer : spikes->outer) {
            const auto pixel = pixelOn(outer, x);
            if (!pixel)
                continue;
            ++greenSeen;
            EXPECT_GT(pixel->green(), 150) << along;
            EXPECT_LT(pixel->red(), 150) << along;
        }
    }
    EXPECT_GE(greenSeen, 6);
    // Beyond the part in view the frame is untouched.
    const int left = int(region->minX()) - 20;
    const double y = spikes->middle.slope * (left - region->minX()) + spikes->middle.yIntercept +
                     region->minY();
    EXPECT_EQ(overlay.pixel(left, int(std::lround(y))), frame.pixel(left, int(std::lround(y))));
    EXPECT_EQ(overlay.pixel(5, 5), frame.pixel(5, 5));
}

TEST_F(PreviewFixture, FailedAnalysesSayWhy)
{
    auto preview = makePreview(held);
    preview->show(cameraFile(0));
    settle();
    const struct
    {
        ImageAnalyzerError error;
        LocalizedString text;
    } cases[] = {
        {ImageAnalyzerError::imageDoesntMatch,
         LocalizedString::imagePreviewFocusHelperErrorLinesNotFound},
        {ImageAnalyzerError::unableToProcessData,
         LocalizedString::imagePreviewFocusHelperErrorUnknown},
    };
    for (const auto &c : cases) {
        preview->analyzeFocus();
        ASSERT_FALSE(held->calls.empty());
        held->calls.back().completion(std::unexpected(c.error));
        EXPECT_EQ(message(*preview).toStdString(), localized(c.text));
        EXPECT_TRUE(preview->view()->bahtinovButton()->isEnabled());
    }
}

TEST_F(PreviewFixture, AnalysesThePartInView)
{
    auto preview = makePreview(held);
    preview->show(cameraFile(0, 640, 480));
    settle();
    ZoomingScrollView &scrollView = *preview->view()->imageView()->scrollView();
    preview->analyzeFocus();
    ASSERT_EQ(held->calls.size(), 1u);
    EXPECT_EQ(held->calls[0].region.size, (Size{640, 480})) << "fitted: the whole frame";
    held->calls[0].completion(std::unexpected(ImageAnalyzerError::imageDoesntMatch));

    scrollView.setZoomScale(2);
    scrollView.setContentOffset(QPointF(100, 50));
    ASSERT_EQ(scrollView.zoomScale(), 2);
    preview->analyzeFocus();
    ASSERT_EQ(held->calls.size(), 2u);
    const Rect region = held->calls[1].region;
    EXPECT_EQ(region.origin.x, 50);
    EXPECT_EQ(region.origin.y, 25);
    EXPECT_DOUBLE_EQ(region.size.width, scrollView.boundsSize().width() / 2);
    EXPECT_DOUBLE_EQ(region.size.height, scrollView.boundsSize().height() / 2);
}

// A press during a series is answered on the newest frame: a verdict on a frame replaced
// meanwhile is not shown beside the newer one; the analysis runs again on the frame on screen.
// Where frames come faster than the helper measures, the newest is replaced again before its
// answer: the verdict is then shown as of an earlier frame, its drawing kept off the newer one.
TEST_F(PreviewFixture, AFocusPressDuringASeriesIsAnsweredOnTheNewestFrame)
{
    auto preview = makePreview(held);
    preview->show(cameraFile(0));
    settle();
    preview->analyzeFocus();
    ASSERT_EQ(held->calls.size(), 1u);
    preview->show(cameraFile(4, 640, 480));
    settle();
    const QImage second = shown(*preview);

    cv::Mat red(240, 320, CV_32FC3, cv::Scalar(1, 0, 0));
    held->calls[0].completion(FocusAnalysis{Image::fromMat(red), "In focus. Off by 0.1"});
    settle();
    ASSERT_EQ(held->calls.size(), 2u) << "measured again";
    EXPECT_EQ(held->calls[1].region.size, (Size{640, 480})) << "on the newest frame, fitted";
    EXPECT_EQ(message(*preview), QString()) << "no verdict of the replaced frame";
    EXPECT_EQ(shown(*preview), second) << "the older frame's drawing stays away";
    EXPECT_FALSE(preview->view()->bahtinovButton()->isEnabled()) << "still measuring";
    EXPECT_TRUE(preview->keyCommands().empty());

    cv::Mat blue(480, 640, CV_32FC3, cv::Scalar(0, 0, 1));
    held->calls[1].completion(FocusAnalysis{Image::fromMat(blue), "Out of focus by 4.0"});
    settle();
    EXPECT_EQ(message(*preview).toStdString(), "Out of focus by 4.0");
    EXPECT_NE(shown(*preview), second) << "the spikes are drawn on the newest frame";
    EXPECT_TRUE(preview->view()->bahtinovButton()->isEnabled());
    EXPECT_EQ(preview->keyCommands().size(), 1u);

    // The next press: its frame and the one after it are both replaced before they are measured.
    preview->analyzeFocus();
    ASSERT_EQ(held->calls.size(), 3u);
    preview->show(cameraFile(1));
    settle();
    held->calls[2].completion(std::unexpected(ImageAnalyzerError::imageDoesntMatch));
    settle();
    ASSERT_EQ(held->calls.size(), 4u);
    preview->show(cameraFile(2));
    settle();
    const QImage fourth = shown(*preview);
    held->calls[3].completion(FocusAnalysis{Image::fromMat(red), "In focus. Off by 0.2"});
    settle();
    EXPECT_EQ(held->calls.size(), 4u) << "moved on once only: frames may always come faster";
    const std::string said = "In focus. Off by 0.2. Measured on an earlier frame: frames come in "
                             "faster than the focus helper can measure them.";
    EXPECT_EQ(message(*preview).toStdString(), said);
    ASSERT_FALSE(notifier.announced.empty());
    EXPECT_EQ(notifier.announced.back(), said);
    EXPECT_EQ(shown(*preview), fourth) << "the earlier frame's drawing stays away";
    EXPECT_TRUE(preview->view()->bahtinovButton()->isEnabled());
    EXPECT_EQ(preview->keyCommands().size(), 1u);
}

// A series of frames in and out of focus on the real analyzer, its work and answers run on
// manual queues: Ctrl+B pressed between frames, as a frame comes in, and as two come in. Every
// press gets an answer, and the answer says which frame it speaks of: the one on screen, or an
// earlier one.
TEST_F(PreviewFixture, EveryFocusPressDuringASeriesIsAnswered)
{
    HoughTransformer transformer;
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    auto preview = makePreview(analyzer);
    const std::string earlier =
        ". Measured on an earlier frame: frames come in faster than the focus helper can "
        "measure them.";
    auto pressCtrlB = [&] {
        QTest::keyClick(preview->view()->imageView(), Qt::Key_B, Qt::ControlModifier);
    };
    preview->show(cameraFile(4));
    settle();
    struct Moment
    {
        const char *name;
        std::function<void()> press;
        const char *verdict;
        bool ofAnEarlierFrame;
    };
    const Moment moments[] = {
        {"between frames", [&] { pressCtrlB(); }, "Out of focus", false},
        // The frame's data is decoding as the key is pressed: the press is made on the frame
        // shown, which is replaced before it is measured.
        {"as a frame comes in",
         [&] {
             preview->show(cameraFile(0));
             pressCtrlB();
         },
         "In focus", false},
        {"as two frames come in",
         [&] {
             preview->show(cameraFile(4));
             pressCtrlB();
             preview->show(cameraFile(0));
         },
         "Out of focus", true},
    };
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.name);
        ASSERT_EQ(preview->keyCommands().size(), 1u);
        moment.press();
        settle();
        const std::string text = message(*preview).toStdString();
        EXPECT_EQ(text.rfind(moment.verdict, 0), 0u) << text;
        EXPECT_EQ(text.ends_with(earlier), moment.ofAnEarlierFrame) << text;
        EXPECT_TRUE(preview->view()->bahtinovButton()->isEnabled());
        // The next moment starts from a frame of its own, as a series goes on.
        preview->show(cameraFile(4));
        settle();
        EXPECT_EQ(message(*preview), QString());
    }
}

// The verdict under the preview speaks of the frame it was made on: the next frame takes it
// away, whether it was a verdict, a failed analysis or a frame that did not decode.
TEST_F(PreviewFixture, ANewFrameClearsWhatWasSaidOfTheOldOne)
{
    auto preview = makePreview(held);
    preview->show(cameraFile(0));
    settle();
    const std::function<void()> said[] = {
        [&] {
            preview->analyzeFocus();
            cv::Mat red(240, 320, CV_32FC3, cv::Scalar(1, 0, 0));
            held->calls.back().completion(
                FocusAnalysis{Image::fromMat(red), "In focus. Off by 0.1"});
            settle();
        },
        [&] {
            preview->analyzeFocus();
            held->calls.back().completion(std::unexpected(ImageAnalyzerError::imageDoesntMatch));
        },
        [&] {
            preview->show(std::vector<std::byte>(100, std::byte{1}));
            settle();
        },
    };
    double offset = 1;
    for (const auto &say : said) {
        say();
        ASSERT_FALSE(message(*preview).isEmpty());
        preview->show(cameraFile(offset++));
        settle();
        EXPECT_EQ(message(*preview), QString());
        EXPECT_TRUE(preview->view()->bahtinovButton()->accessibleDescription().isEmpty());
    }
}

// Decision: data that does not decode keeps the frame on screen and says why.
TEST_F(PreviewFixture, UndecodableDataKeepsThePreviousFrameAndSaysWhy)
{
    auto preview = makePreview(held);
    preview->show(cameraFile(0));
    settle();
    const QImage before = shown(*preview);

    std::vector<std::byte> cut = cameraFile(0);
    cut.resize(cut.size() / 2);
    const std::vector<std::vector<std::byte>> broken = {
        {}, cut, std::vector<std::byte>(4096, std::byte{0x42})};
    for (const auto &data : broken) {
        preview->show(data);
        settle();
        EXPECT_EQ(shown(*preview), before);
        EXPECT_FALSE(preview->view()->actionsContainer()->isHidden());
        EXPECT_TRUE(message(*preview).startsWith(
            QString::fromStdString(localized(LocalizedString::imageViewErrorsUnableToLoad))))
            << message(*preview).toStdString();
        EXPECT_GT(message(*preview).size(), 25) << "the reason follows";
    }
    EXPECT_TRUE(logger.contains('E', "Unable to create image from returned camera data"));

    // The frame is still there to analyse.
    preview->analyzeFocus();
    EXPECT_EQ(held->calls.size(), 1u);
}

TEST_F(PreviewFixture, UndecodableFirstFrameOffersNoFocusHelper)
{
    auto preview = makePreview(held);
    preview->show(std::vector<std::byte>(100, std::byte{1}));
    settle();
    EXPECT_TRUE(preview->view()->actionsContainer()->isHidden());
    EXPECT_FALSE(message(*preview).isEmpty());
    EXPECT_TRUE(preview->keyCommands().empty());
}

TEST_F(PreviewFixture, TheHeadingStaysThroughNarrowingAndWidening)
{
    FakeSizeClassDetector detector;
    auto preview = adoptWidget(new ImagePreviewViewController(logger, themeManager, held, notifier,
                                                              &detector, workQueue, mainQueue));
    // Wrapped later, as the router does: the rule acts on the next size-class change.
    NavigationController navigation(preview, nullptr);
    ASSERT_EQ(detector.callbacks.size(), 1u);
    for (const auto width : {UserInterfaceSizeClass::regular, UserInterfaceSizeClass::compact,
                             UserInterfaceSizeClass::regular}) {
        detector.callbacks[0](SizeClass{width, UserInterfaceSizeClass::regular});
        EXPECT_FALSE(navigation.isNavigationBarHidden());
        EXPECT_EQ(navigation.title(), QStringLiteral("Image Preview"));
    }
}

} // namespace
} // namespace orbiscribe
