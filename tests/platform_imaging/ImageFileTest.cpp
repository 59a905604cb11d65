// Decoding each file format, orientation, and the errors of bad files.
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/TiffFixture.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImagePreview.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::TemporaryFolder;

namespace fs = std::filesystem;

/// 48x32 R,G,B float: red, green, blue and grey quadrants, so colour order and orientation
/// show in the corners.
cv::Mat quadrants()
{
    cv::Mat rgb(32, 48, CV_32FC3);
    rgb(cv::Rect(0, 0, 24, 16)).setTo(cv::Scalar(0.8, 0.1, 0.1));
    rgb(cv::Rect(24, 0, 24, 16)).setTo(cv::Scalar(0.1, 0.8, 0.1));
    rgb(cv::Rect(0, 16, 24, 16)).setTo(cv::Scalar(0.1, 0.1, 0.8));
    rgb(cv::Rect(24, 16, 24, 16)).setTo(cv::Scalar(0.5, 0.5, 0.5));
    return rgb;
}

cv::Mat toDepth(const cv::Mat &rgb, int depth)
{
    cv::Mat converted;
    rgb.convertTo(converted, depth, depth == CV_16U ? 65535.0 : 255.0);
    return converted;
}

/// OpenCV's writers take B,G,R.
bool writeWithOpenCV(const fs::path &path, const cv::Mat &rgb, int depth,
                     const std::vector<int> &parameters = {})
{
    cv::Mat bgr;
    cv::cvtColor(toDepth(rgb, depth), bgr, cv::COLOR_RGB2BGR);
    return cv::imwrite(path.string(), bgr, parameters);
}

std::vector<std::uint8_t> readBytes(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The TIFF structure of an EXIF block holding only an orientation tag.
std::vector<std::uint8_t> orientationTiff(int orientation)
{
    const auto value = static_cast<std::uint8_t>(orientation);
    // clang-format off
    return {'I', 'I', 42, 0, 8, 0, 0, 0,       // TIFF header, IFD0 at 8
            1, 0,                              // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0,      // orientation, SHORT, count 1
            value, 0, 0, 0,
            0, 0, 0, 0};                       // no next IFD
    // clang-format on
}

/// Puts an EXIF block with an orientation tag right after the JPEG's start marker.
std::vector<std::uint8_t> withExifOrientation(std::vector<std::uint8_t> jpeg, int orientation)
{
    const auto tiff = orientationTiff(orientation);
    std::vector<std::uint8_t> segment = {
        0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + 6 + tiff.size()), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

/// Puts an eXIf chunk with an orientation tag right after the PNG's header chunk.
std::vector<std::uint8_t> withPngOrientation(std::vector<std::uint8_t> png, int orientation)
{
    const auto tiff = orientationTiff(orientation);
    std::vector<std::uint8_t> chunk = {0,   0,   0,   static_cast<std::uint8_t>(tiff.size()),
                                       'e', 'X', 'I', 'f'};
    chunk.insert(chunk.end(), tiff.begin(), tiff.end());
    const std::uint32_t crc = crc32(std::span(chunk).subspan(4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    return png;
}

/// For each corner (top-left, top-right, bottom-left, bottom-right): the channel that
/// dominates it, or 3 when none does.
std::array<int, 4> cornerColours(const cv::Mat &rgb)
{
    const int w = rgb.cols / 4;
    const int h = rgb.rows / 4;
    const std::array<cv::Rect, 4> corners = {
        cv::Rect(1, 1, w, h), cv::Rect(rgb.cols - w - 1, 1, w, h),
        cv::Rect(1, rgb.rows - h - 1, w, h), cv::Rect(rgb.cols - w - 1, rgb.rows - h - 1, w, h)};
    std::array<int, 4> colours{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const cv::Scalar mean = cv::mean(rgb(corners[i]));
        colours[i] = 3;
        for (int channel = 0; channel < 3; ++channel) {
            if (mean[channel] > 1.5 * mean[(channel + 1) % 3] &&
                mean[channel] > 1.5 * mean[(channel + 2) % 3])
                colours[i] = channel;
        }
    }
    return colours;
}

struct DecoderCase
{
    const char *name;
    const char *fileName;
    std::function<bool(const fs::path &, const cv::Mat &)> write;
    double tolerance; // largest difference from the source allowed; < 0: corners only
};

const std::vector<DecoderCase> &decoderCases()
{
    static const std::vector<DecoderCase> cases = {
        {"jpeg", "frame.jpg",
         [](const fs::path &p, const cv::Mat &m) {
             return writeWithOpenCV(p, m, CV_8U, {cv::IMWRITE_JPEG_QUALITY, 98});
         },
         0.1},
        {"png 8 bit", "frame.png",
         [](const fs::path &p, const cv::Mat &m) { return writeWithOpenCV(p, m, CV_8U); },
         0.51 / 255},
        {"png 16 bit", "frame16.png",
         [](const fs::path &p, const cv::Mat &m) { return writeWithOpenCV(p, m, CV_16U); },
         0.5 / 65535},
        {"tiff 8 bit", "frame.tif",
         [](const fs::path &p, const cv::Mat &m) { return writeWithOpenCV(p, m, CV_8U); },
         0.51 / 255},
        {"tiff 16 bit", "frame16.tiff",
         [](const fs::path &p, const cv::Mat &m) { return writeWithOpenCV(p, m, CV_16U); },
         0.5 / 65535},
        {"tiff 16 bit, hand-written", "plain16.tif",
         [](const fs::path &p, const cv::Mat &m) {
             return test::writeBytes(p, test::encodeRgbTiff(toDepth(m, CV_16U)));
         },
         0.5 / 65535},
        {"dng (generated raw)", "frame.dng",
         [](const fs::path &p, const cv::Mat &m) {
             return test::writeBytes(p, test::encodeDng(m));
         },
         -1},
    };
    return cases;
}

TEST(ImageFile, EachFormatDecodesToFloatRGB)
{
    TemporaryFolder folder;
    const cv::Mat source = quadrants();
    for (const auto &c : decoderCases()) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.fileName;
        ASSERT_TRUE(c.write(path, source));
        const auto image = Image::fromFile(path);
        ASSERT_TRUE(image.has_value()) << imageErrorMessage(image.error());
        EXPECT_EQ(image->extent(), (Size{48, 32}));
        const auto pixels = image->pixels();
        ASSERT_TRUE(pixels.has_value()) << imageErrorMessage(pixels.error());
        EXPECT_EQ(pixels->type(), CV_32FC3);
        EXPECT_EQ(cornerColours(*pixels), (std::array<int, 4>{0, 1, 2, 3}));
        if (c.tolerance >= 0) {
            // Away from the quadrant edges, where JPEG rings.
            const cv::Rect inner(4, 4, 16, 8);
            EXPECT_LE(cv::norm((*pixels)(inner), source(inner), cv::NORM_INF), c.tolerance);
        }
    }
}

TEST(ImageFile, SixteenBitFilesKeepFullPrecision)
{
    TemporaryFolder folder;
    cv::Mat rgb(4, 4, CV_16UC3, cv::Scalar(0x1234, 0xFEDC, 1));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    for (const char *name : {"precise.png", "precise.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(cv::imwrite((folder / name).string(), bgr));
        const auto pixels = Image::fromFile(folder / name)->pixels();
        ASSERT_TRUE(pixels.has_value());
        const auto value = pixels->at<cv::Vec3f>(2, 2);
        EXPECT_FLOAT_EQ(value[0], 0x1234 / 65535.0f);
        EXPECT_FLOAT_EQ(value[1], 0xFEDC / 65535.0f);
        EXPECT_FLOAT_EQ(value[2], 1 / 65535.0f);
    }
}

// A monochrome camera's 16-bit TIFF is read as stored and spread to R, G and B, not expanded
// by the decoder (which cost several times the read); an alpha channel is dropped. The grey
// pixels of every layout are the luma of the colour ones.
TEST(ImageFile, GreyAndAlphaFilesDecodeToTheWorkingFormatAndToGrey)
{
    TemporaryFolder folder;
    cv::Mat grey16(4, 6, CV_16UC1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            grey16.at<std::uint16_t>(r, c) = std::uint16_t(1000 * r + 7 * c + 3);
    cv::Mat bgra(4, 6, CV_8UC4, cv::Scalar(10, 200, 40, 128));
    struct Case
    {
        const char *name;
        cv::Mat stored;
    };
    for (const Case &c : {Case{"grey16.tif", grey16}, Case{"grey16.png", grey16},
                          Case{"bgra.png", bgra}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cv::imwrite((folder / c.name).string(), c.stored));
        const auto image = Image::fromFile(folder / c.name);
        ASSERT_TRUE(image.has_value());
        const auto pixels = image->pixels();
        const auto grey = image->greyPixels();
        ASSERT_TRUE(pixels.has_value());
        ASSERT_TRUE(grey.has_value());
        ASSERT_EQ(pixels->type(), CV_32FC3);
        ASSERT_EQ(grey->type(), CV_32FC1);
        const cv::Vec3f value = pixels->at<cv::Vec3f>(3, 5);
        if (c.stored.channels() == 1) {
            const float expected = c.stored.at<std::uint16_t>(3, 5) / 65535.0f;
            EXPECT_FLOAT_EQ(value[0], expected);
            EXPECT_FLOAT_EQ(value[1], expected);
            EXPECT_FLOAT_EQ(value[2], expected);
        } else {
            EXPECT_FLOAT_EQ(value[0], 40 / 255.0f); // stored B,G,R,A
            EXPECT_FLOAT_EQ(value[2], 10 / 255.0f);
        }
        EXPECT_NEAR(grey->at<float>(3, 5), 0.299 * value[0] + 0.587 * value[1] + 0.114 * value[2],
                    1.0 / 255);
    }
}

TEST(ImageFile, FileOrientationIsApplied)
{
    TemporaryFolder folder;
    const cv::Mat source = quadrants();
    std::vector<std::uint8_t> jpeg;
    cv::Mat bgr;
    cv::cvtColor(toDepth(source, CV_8U), bgr, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 98}));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", bgr, png));

    struct Case
    {
        const char *name;
        int orientation;
        std::vector<std::uint8_t> bytes;
        const char *fileName;
    };
    std::vector<Case> cases;
    for (int orientation : {2, 3, 5, 6, 7, 8}) {
        cases.push_back(
            {"jpeg exif", orientation, withExifOrientation(jpeg, orientation), "o.jpg"});
        cases.push_back({"png exif", orientation, withPngOrientation(png, orientation), "o.png"});
        cases.push_back({"tiff", orientation,
                         test::encodeRgbTiff(toDepth(source, CV_16U), orientation), "o.tif"});
        cases.push_back({"tiff 8 bit", orientation,
                         test::encodeRgbTiff(toDepth(source, CV_8U), orientation), "o8.tif"});
        cases.push_back({"dng", orientation, test::encodeDng(source, orientation), "o.dng"});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " orientation " + std::to_string(c.orientation));
        const auto path = folder / c.fileName;
        ASSERT_TRUE(test::writeBytes(path, c.bytes));
        // What a viewer shows for this orientation tag.
        cv::Mat expected;
        switch (c.orientation) {
        case 2:
            cv::flip(source, expected, 1);
            break;
        case 3:
            cv::rotate(source, expected, cv::ROTATE_180);
            break;
        case 5:
            cv::transpose(source, expected);
            break;
        case 6:
            cv::rotate(source, expected, cv::ROTATE_90_CLOCKWISE);
            break;
        case 7:
            cv::transpose(source, expected);
            cv::flip(expected, expected, -1);
            break;
        case 8:
            cv::rotate(source, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
        default:
            expected = source;
        }
        const auto image = Image::fromFile(path);
        ASSERT_TRUE(image.has_value()) << imageErrorMessage(image.error());
        EXPECT_EQ(image->extent(), (Size{double(expected.cols), double(expected.rows)}));
        const auto pixels = image->pixels();
        ASSERT_TRUE(pixels.has_value()) << imageErrorMessage(pixels.error());
        EXPECT_EQ(cornerColours(*pixels), cornerColours(expected));
    }
}

/// The error a file gives: at once when its header is bad, or when its pixels are decoded.
std::optional<ImageError> errorOf(const fs::path &path)
{
    const auto image = Image::fromFile(path);
    if (!image)
        return image.error();
    const auto pixels = image->pixels();
    if (!pixels)
        return pixels.error();
    return std::nullopt;
}

TEST(ImageFile, BadFilesFailWithAClearError)
{
    TemporaryFolder folder;
    const cv::Mat source = quadrants();
    ASSERT_TRUE(writeWithOpenCV(folder / "good.jpg", source, CV_8U));
    ASSERT_TRUE(writeWithOpenCV(folder / "good.png", source, CV_16U));
    ASSERT_TRUE(test::writeBytes(folder / "good.tif", test::encodeRgbTiff(toDepth(source, CV_8U))));
    ASSERT_TRUE(test::writeBytes(folder / "good.dng", test::encodeDng(source)));
    auto cut = [&](const char *from, const char *to, std::size_t keep) {
        auto bytes = readBytes(folder / from);
        bytes.resize(std::min(keep, bytes.size()));
        return test::writeBytes(folder / to, bytes);
    };
    auto cutHalf = [&](const char *from, const char *to) {
        return cut(from, to, readBytes(folder / from).size() / 2);
    };
    ASSERT_TRUE(cutHalf("good.jpg", "half.jpg"));
    ASSERT_TRUE(cut("good.jpg", "header-cut.jpg", 30));
    ASSERT_TRUE(cutHalf("good.png", "half.png"));
    ASSERT_TRUE(cutHalf("good.tif", "half.tif"));
    ASSERT_TRUE(cutHalf("good.dng", "half.dng"));
    ASSERT_TRUE(test::writeBytes(folder / "empty.jpg", {}));
    ASSERT_TRUE(test::writeBytes(folder / "empty.nef", {}));
    const std::string text = "not an image at all, just some words in a file\n";
    const std::vector<std::uint8_t> words(text.begin(), text.end());
    ASSERT_TRUE(test::writeBytes(folder / "words.jpg", words));
    ASSERT_TRUE(test::writeBytes(folder / "words.nef", words));
    ASSERT_TRUE(test::writeBytes(folder / "words", words));
    std::vector<std::uint8_t> fakeJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34};
    fakeJpeg.resize(200, 0x55);
    ASSERT_TRUE(test::writeBytes(folder / "garbage.jpg", fakeJpeg));
    fs::create_directory(folder / "folder.png");
    // Links that lead nowhere: two that point at each other, and one at a name that is not there.
    fs::create_symlink("loop-b.jpg", folder / "loop-a.jpg");
    fs::create_symlink("loop-a.jpg", folder / "loop-b.jpg");
    fs::create_symlink("missing.jpg", folder / "dangling.jpg");
    // A chunk after the header that claims four gigabytes: read as a length, never allocated.
    auto hugeChunk = readBytes(folder / "good.png");
    const std::vector<std::uint8_t> claim = {0xFF, 0xFF, 0xFF, 0xF0, 'e', 'X', 'I', 'f', 'I', 'I'};
    hugeChunk.insert(hugeChunk.begin() + 8 + 25, claim.begin(), claim.end());
    ASSERT_TRUE(test::writeBytes(folder / "huge-chunk.png", hugeChunk));

    struct Case
    {
        const char *fileName;
        ImageError expected;
    };
    const Case cases[] = {
        {"missing.jpg", ImageError::fileNotFound},    {"empty.jpg", ImageError::emptyImage},
        {"empty.nef", ImageError::emptyImage},        {"half.jpg", ImageError::truncated},
        {"header-cut.jpg", ImageError::truncated},    {"half.png", ImageError::truncated},
        {"half.tif", ImageError::truncated},          {"half.dng", ImageError::truncated},
        {"words.jpg", ImageError::unsupportedFormat}, {"words.nef", ImageError::unsupportedFormat},
        {"words", ImageError::unsupportedFormat},     {"garbage.jpg", ImageError::unreadable},
        {"folder.png", ImageError::unreadable},       {"huge-chunk.png", ImageError::truncated},
        {"loop-a.jpg", ImageError::linkLoop},         {"dangling.jpg", ImageError::fileNotFound},
        {"words/inside.jpg", ImageError::fileNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto error = errorOf(folder / c.fileName);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected) << imageErrorMessage(*error);
    }
    EXPECT_FALSE(errorOf(folder / "good.dng").has_value());
}

// A frame the photographer may not read is named as a permission problem, which they can mend,
// not as a file nothing can read. Root reads everything, so a root run checks it in a child
// that has given up root.
TEST(ImageFile, AFileThatMayNotBeReadSaysSo)
{
    TemporaryFolder folder;
    ASSERT_TRUE(writeWithOpenCV(folder / "locked.jpg", quadrants(), CV_8U));
    fs::permissions(folder.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(folder / "locked.jpg", fs::perms::none);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        const auto error = errorOf(folder / "locked.jpg");
        _exit(error == ImageError::notPermitted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not give up root; 1: not named a permission problem";
    EXPECT_STREQ(imageErrorMessage(ImageError::notPermitted), "no permission to read the image file");
}

/// A file laid out as a CRW is: its header, a heap of records, and the heap's directory, which
/// the file's last four bytes point to. No camera's data is in it.
std::vector<std::uint8_t> crwLike()
{
    std::vector<std::uint8_t> bytes = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D',
                                       'R', 2,   0, 1, 0, 0, 0, 0,   0,   0,   0,   0,   0};
    bytes.resize(bytes.size() + 64, 0x11); // the records' data
    const std::vector<std::uint8_t> directory = {1, 0, 0x0A, 0x30, 64, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), directory.begin(), directory.end());
    const std::vector<std::uint8_t> directoryOffset = {64, 0, 0, 0};
    bytes.insert(bytes.end(), directoryOffset.begin(), directoryOffset.end());
    return bytes;
}

// A camera raw file cut short is said to be cut short, not of a kind nothing reads, as a file
// and as bytes from the camera; whole, the same layout is not called cut.
TEST(ImageFile, ACutCameraRawIsSaidToBeCut)
{
    TemporaryFolder folder;
    const auto whole = crwLike();
    for (const std::size_t kept : {std::size_t{20}, std::size_t{60}, whole.size() - 3}) {
        SCOPED_TRACE("CRW cut to " + std::to_string(kept) + " bytes");
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + long(kept));
        ASSERT_TRUE(test::writeBytes(folder / "cut.crw", bytes));
        const auto asFile = errorOf(folder / "cut.crw");
        ASSERT_TRUE(asFile.has_value());
        EXPECT_EQ(*asFile, ImageError::truncated) << imageErrorMessage(*asFile);
        const auto asData = decodeDisplayImage(std::as_bytes(std::span(bytes)));
        ASSERT_FALSE(asData.has_value());
        EXPECT_EQ(asData.error(), ImageError::truncated) << imageErrorMessage(asData.error());
    }
    ASSERT_TRUE(test::writeBytes(folder / "whole.crw", whole));
    const auto wholeError = errorOf(folder / "whole.crw");
    ASSERT_TRUE(wholeError.has_value());
    EXPECT_NE(*wholeError, ImageError::truncated) << imageErrorMessage(*wholeError);
}

// A camera's frame cut short says so whether it is read from the card's file or from the bytes
// the camera sent: both paths name the same cause for the same bytes.
TEST(ImageFile, CutFramesGiveTheSameReasonAsFilesAndAsCameraData)
{
    TemporaryFolder folder;
    const cv::Mat source = quadrants();
    ASSERT_TRUE(writeWithOpenCV(folder / "good.jpg", source, CV_8U));
    ASSERT_TRUE(writeWithOpenCV(folder / "good.png", source, CV_16U));
    ASSERT_TRUE(test::writeBytes(folder / "good.tif", test::encodeRgbTiff(toDepth(source, CV_8U))));
    ASSERT_TRUE(test::writeBytes(folder / "good.dng", test::encodeDng(source)));
    for (const char *name : {"good.jpg", "good.png", "good.tif", "good.dng"}) {
        const auto whole = readBytes(folder / name);
        for (const double kept : {0.9, 0.5, 0.2}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(kept));
            auto bytes = whole;
            bytes.resize(static_cast<std::size_t>(double(bytes.size()) * kept));
            const fs::path cutFile = folder / ("cut-" + std::string(name));
            ASSERT_TRUE(test::writeBytes(cutFile, bytes));
            const auto asFile = errorOf(cutFile);
            const auto onScreen = decodeDisplayImage(cutFile);
            const auto asData = decodeDisplayImage(std::as_bytes(std::span(bytes)));
            ASSERT_TRUE(asFile.has_value());
            ASSERT_FALSE(onScreen.has_value());
            ASSERT_FALSE(asData.has_value());
            EXPECT_EQ(*asFile, ImageError::truncated) << imageErrorMessage(*asFile);
            EXPECT_EQ(onScreen.error(), ImageError::truncated) << imageErrorMessage(onScreen.error());
            EXPECT_EQ(asData.error(), ImageError::truncated) << imageErrorMessage(asData.error());
        }
    }
}

// A PNG cut short is refused when its header is read, before anyone holds it as a picture: a
// stack or a timelapse counts it unreadable from the start instead of finding out at its first
// decode. A PNG with bytes after its end (some writers add them) still reads.
TEST(ImageFile, APngCutShortIsRefusedFromItsHeader)
{
    TemporaryFolder folder;
    ASSERT_TRUE(writeWithOpenCV(folder / "good.png", quadrants(), CV_16U));
    const auto whole = readBytes(folder / "good.png");
    const auto cut = [&](std::size_t keep) {
        auto bytes = whole;
        bytes.resize(keep);
        return bytes;
    };
    auto trailing = whole;
    for (const char c : std::string("written by a careless tool"))
        trailing.push_back(static_cast<std::uint8_t>(c));
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> bytes;
        std::optional<ImageError> expected;
    };
    const Case cases[] = {
        {"whole", whole, std::nullopt},
        {"bytes after its end", trailing, std::nullopt},
        {"cut in its image data", cut(whole.size() / 2), ImageError::truncated},
        {"its end chunk cut off", cut(whole.size() - 12), ImageError::truncated},
        {"cut inside its end chunk", cut(whole.size() - 1), ImageError::truncated},
        {"nothing after the header", cut(8 + 25), ImageError::truncated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "frame.png";
        ASSERT_TRUE(test::writeBytes(file, c.bytes));
        const auto image = Image::fromFile(file);
        if (c.expected) {
            ASSERT_FALSE(image.has_value());
            EXPECT_EQ(image.error(), *c.expected) << imageErrorMessage(image.error());
            continue;
        }
        ASSERT_TRUE(image.has_value()) << imageErrorMessage(image.error());
        EXPECT_TRUE(image->pixels().has_value());
    }
}

// A PNG that fails to decode (cut short, its data damaged) is said by the error it fails with,
// never by libpng's own words on the terminal; writing a PNG is as quiet.
TEST(ImageFile, ABrokenPngSaysNothingOnTheStandardError)
{
    TemporaryFolder folder;
    ASSERT_TRUE(writeWithOpenCV(folder / "good.png", quadrants(), CV_8U));
    auto bytes = readBytes(folder / "good.png");
    auto half = bytes;
    half.resize(bytes.size() / 2);
    ASSERT_TRUE(test::writeBytes(folder / "half.png", half));
    // Past the signature and the header: the first data chunk's bytes, checksum and all.
    auto damaged = bytes;
    for (std::size_t at = 8 + 25 + 8; at < damaged.size() - 12; at += 7)
        damaged[at] ^= 0x5A;
    ASSERT_TRUE(test::writeBytes(folder / "damaged.png", damaged));

    testing::internal::CaptureStderr();
    const auto halfError = errorOf(folder / "half.png");
    const auto damagedError = errorOf(folder / "damaged.png");
    std::vector<std::uint8_t> encoded;
    const bool written = cv::imencode(".png", toDepth(quadrants(), CV_8U), encoded);
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(halfError, ImageError::truncated);
    EXPECT_TRUE(damagedError.has_value());
    EXPECT_TRUE(written);
    EXPECT_EQ(printed, "");
}

/// The file with its stated size changed to `width` x `height` (and the header's checksum
/// mended): a few hundred bytes that claim a picture of any size.
std::vector<std::uint8_t> claimingSize(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                       std::uint32_t height)
{
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    if (bytes[0] == 0x89) { // PNG: IHDR right after the signature
        put32(16, width);
        put32(20, height);
        put32(29, crc32(std::span(bytes).subspan(12, 17)));
        return bytes;
    }
    for (std::size_t at = 2; at + 9 < bytes.size(); ++at) // JPEG: the baseline frame header
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {
            bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[at + 6] = static_cast<std::uint8_t>(height);
            bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[at + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// A small file that claims more pixels than any camera makes is refused from its header,
// before a decoder allocates gigabytes for it: as a file, as a thumbnail and in memory.
TEST(ImageFile, ImagesBeyondThePixelBudgetAreRefusedBeforeDecoding)
{
    TemporaryFolder folder;
    ASSERT_TRUE(writeWithOpenCV(folder / "small.png", quadrants(), CV_8U));
    ASSERT_TRUE(writeWithOpenCV(folder / "small.jpg", quadrants(), CV_8U));
    struct Case
    {
        const char *fileName;
        const char *from;
        std::uint32_t width, height;
        bool refused;
    };
    const Case cases[] = {
        {"bomb.png", "small.png", 20000, 20000, true},
        {"bomb.jpg", "small.jpg", 65000, 65000, true},
        {"just-over.png", "small.png", 20000, 10001, true},
        {"largest-camera.png", "small.png", 20000, 10000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto bytes = claimingSize(readBytes(folder / c.from), c.width, c.height);
        ASSERT_LT(bytes.size(), 2000u);
        ASSERT_TRUE(test::writeBytes(folder / c.fileName, bytes));
        const auto image = Image::fromFile(folder / c.fileName);
        if (!c.refused) {
            ASSERT_TRUE(image) << imageErrorMessage(image.error());
            EXPECT_EQ(image->extent(), (Size{double(c.width), double(c.height)}));
            continue;
        }
        ASSERT_FALSE(image);
        ASSERT_EQ(image.error(), ImageError::tooLarge);
        EXPECT_NE(std::string(imageErrorMessage(image.error())).find("200 megapixels"),
                  std::string::npos);
        const auto thumbnail = decodePreviewImage(folder / c.fileName, 200);
        ASSERT_FALSE(thumbnail);
        EXPECT_EQ(thumbnail.error(), ImageError::tooLarge);
        const auto shown = decodeDisplayImage(folder / c.fileName);
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), ImageError::tooLarge);
        const auto inMemory = decodeDisplayImage(std::as_bytes(std::span(bytes)));
        ASSERT_FALSE(inMemory);
        EXPECT_EQ(inMemory.error(), ImageError::tooLarge);
    }
}

/// An 8 x 8 grey medical image file (its 128-byte preamble free, then "DICM" and its elements,
/// explicit little-endian), its preamble beginning with `preamble`.
std::vector<std::uint8_t> medicalImageFile(std::span<const std::uint8_t> preamble)
{
    std::vector<std::uint8_t> out(preamble.begin(), preamble.end());
    out.resize(128, 0);
    const auto put = [&out](std::initializer_list<std::uint32_t> values, int bytes) {
        for (const std::uint32_t value : values)
            for (int i = 0; i < bytes; ++i)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto element = [&](std::uint16_t group, std::uint16_t number, const char *vr,
                             std::vector<std::uint8_t> value) {
        if (value.size() % 2)
            value.push_back(0);
        put({group, number}, 2);
        out.insert(out.end(), vr, vr + 2);
        if (std::string(vr) == "OB") { // two reserved bytes, then a 32-bit length
            put({0}, 2);
            put({static_cast<std::uint32_t>(value.size())}, 4);
        } else {
            put({static_cast<std::uint32_t>(value.size())}, 2);
        }
        out.insert(out.end(), value.begin(), value.end());
    };
    const auto text = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const auto number = [](std::uint16_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)};
    };
    for (const char c : std::string("DICM"))
        out.push_back(static_cast<std::uint8_t>(c));
    element(0x0002, 0x0010, "UI", text("1.2.840.10008.1.2.1"));
    element(0x0028, 0x0002, "US", number(1));
    element(0x0028, 0x0004, "CS", text("MONOCHROME2"));
    element(0x0028, 0x0010, "US", number(8));
    element(0x0028, 0x0011, "US", number(8));
    element(0x0028, 0x0100, "US", number(8));
    element(0x0028, 0x0101, "US", number(8));
    element(0x0028, 0x0102, "US", number(7));
    element(0x0028, 0x0103, "US", number(0));
    std::vector<std::uint8_t> pixels(64);
    std::iota(pixels.begin(), pixels.end(), std::uint8_t{0});
    element(0x7FE0, 0x0010, "OB", pixels);
    return out;
}

// The decoders behind camera data choose a format by the bytes' look, and some formats claim
// bytes anywhere in a file. Bytes that begin as a PNG begins, but whose signature is not a
// PNG's, are refused: before, such a file decoded as a medical image, and one claiming a 2 GB
// element made its decoder ask for 2 GB.
TEST(ImageFile, CameraDataThatOnlyBeginsLikeAPngIsNotDecodedAsAnotherFormat)
{
    const std::array<std::uint8_t, 8> damagedSignature = {0x89, 'P',  'N',  'G',
                                                          0x0D, 0x0A, 0xFA, 0xB8};
    const auto bytes = medicalImageFile(damagedSignature);
    const auto decoded = decodeDisplayImage(std::as_bytes(std::span(bytes)));
    ASSERT_FALSE(decoded) << "decoded as a " << decoded->cols << " x " << decoded->rows
                          << " picture";
    EXPECT_EQ(decoded.error(), ImageError::unsupportedFormat) << imageErrorMessage(decoded.error());

    // The signature itself cut short is a cut frame.
    const auto cut = decodeDisplayImage(std::as_bytes(std::span(bytes).first(6)));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), ImageError::truncated) << imageErrorMessage(cut.error());
}

} // namespace
} // namespace orbiscribe
