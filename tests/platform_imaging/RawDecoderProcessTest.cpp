// Camera raw pictures are developed in a process of their own: a decoder that crashes, hangs or
// answers garbage costs that picture, never the program.
#include "platform/imaging/detail/RawDecoderProcess.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/TiffFixture.h"
#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImagePreview.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

cv::Mat grey(float value)
{
    return cv::Mat(48, 64, CV_32FC3, cv::Scalar::all(value));
}

// Frames LibRaw crashes on (its parser faults on one, aborts on a buffer it overruns with the
// other), from the camera and as a file on the card through every loader: each one refuses it,
// and the next good frame decodes as before.
TEST(RawDecoderProcess, AFrameTheDecoderCrashesOnIsRefusedAndTheNextOneDecodes)
{
    const std::vector<std::uint8_t> good = test::encodeDng(grey(0.4f));
    for (const auto &[what, crashing] :
         {std::pair{"a CFA pattern of 36 values", test::encodeDngWithOversizedCfaPattern()},
          std::pair{"an overlong model name", test::encodeDngWithOverlongHasselbladModel()}}) {
        SCOPED_TRACE(what);
        test::TemporaryFolder folder;
        ASSERT_TRUE(test::writeBytes(folder / "IMG_0001.DNG", crashing));

        for (int frame = 0; frame < 3; ++frame) {
            const auto fromCamera = decodeDisplayImage(std::as_bytes(std::span(crashing)));
            ASSERT_FALSE(fromCamera.has_value());
            // Said as what it is: the file may be sound, the decoder could not take it.
            EXPECT_EQ(fromCamera.error(), ImageError::decoderStopped);
            EXPECT_EQ(std::string(imageErrorMessage(fromCamera.error())),
                      "the raw decoder stopped on this file without decoding it");
            const auto next = decodeDisplayImage(std::as_bytes(std::span(good)));
            ASSERT_TRUE(next.has_value()) << imageErrorMessage(next.error());
            EXPECT_EQ(next->size(), cv::Size(64, 48));
        }

        const fs::path file = folder / "IMG_0001.DNG";
        EXPECT_FALSE(decodeDisplayImage(file).has_value());
        EXPECT_FALSE(decodePreviewImage(file, 256).has_value());
        const auto image = Image::fromFile(file);
        EXPECT_TRUE(!image || !image->pixels()) << "as a picture to stack or analyse";
    }
}

/// A stand-in decoder: a shell script, so that each way a decoder can fail is shown.
std::expected<detail::RawDecoderReply, ImageError>
runScript(const std::string &script, std::chrono::milliseconds timeLimit = 10s)
{
    static constexpr std::array<int, 1> accepted = {CV_8UC4};
    return detail::runRawDecoder("/bin/sh", {"-c", script}, std::nullopt, accepted, timeLimit);
}

/// printf's escapes for the reply header: "ORD1" in native order, then the fields.
std::string header(int status, int rows, int cols, int type)
{
    auto field = [](std::uint32_t value) {
        std::string escaped;
        for (int i = 0; i < 4; ++i) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", (value >> (8 * i)) & 0xFF);
            escaped += octal;
        }
        return escaped;
    };
    return "printf '" + field(detail::RawDecoderReplyHeader::expectedMagic) + field(status) +
           field(rows) + field(cols) + field(type) + field(1) + "'";
}

TEST(RawDecoderProcess, ADecoderThatFailsCostsOnlyItsPicture)
{
    const struct
    {
        const char *name;
        std::string script;
        ImageError error;
    } cases[] = {
        {"crashes", "kill -SEGV $$", ImageError::decoderStopped},
        {"answers garbage for ever", "yes", ImageError::unreadable},
        {"says nothing and ends", "exit 0", ImageError::decoderStopped},
        {"ends badly after a whole answer", header(0, 1, 1, CV_8UC4) + "; printf 'abcd'; exit 3",
         ImageError::unreadable},
        {"stops halfway through its pixels", header(0, 2, 2, CV_8UC4) + "; printf 'abcd'",
         ImageError::decoderStopped},
        {"crashes halfway through its pixels",
         header(0, 2, 2, CV_8UC4) + "; printf 'abcd'; kill -SEGV $$", ImageError::decoderStopped},
        {"says more than it promised", header(0, 1, 1, CV_8UC4) + "; printf 'abcdefgh'",
         ImageError::unreadable},
        {"claims a gigantic picture", header(0, 100000, 100000, CV_8UC4) + "; yes",
         ImageError::tooLarge},
        {"sends pixels of another kind", header(0, 1, 1, CV_64FC4) + "; yes",
         ImageError::unreadable},
        {"tells the file was cut short",
         header(1 + static_cast<int>(ImageError::truncated), 0, 0, 0), ImageError::truncated},
        {"tells an error no one knows", header(1000, 0, 0, 0), ImageError::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = runScript(c.script);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), c.error) << imageErrorMessage(reply.error());
    }

    const auto whole = runScript(header(0, 1, 1, CV_8UC4) + "; printf 'abcd'");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->pixels.at<cv::Vec4b>(0, 0), cv::Vec4b('a', 'b', 'c', 'd'));
}

// Only the decoder knows how large a picture it answers: the answer's share of the decode
// memory budget is taken from its header before its pixels are read, waits while the decodes
// in flight leave no room, and goes with the reply.
TEST(RawDecoderProcess, AnAnswerTakesItsShareOfTheBudgetBeforeItsPixels)
{
    static constexpr std::array<int, 1> accepted = {CV_8UC4};
    const std::string script = header(0, 2, 3, CV_8UC4) + "; printf 'abcdefghijklmnopqrstuvwx'";
    std::mutex mutex;
    std::condition_variable told;
    std::optional<detail::RawDecoderReplyHeader> toldOf;
    const detail::RawDecoderShare share = [&](const detail::RawDecoderReplyHeader &answer) {
        std::lock_guard lock(mutex);
        toldOf = answer;
        told.notify_all();
        return std::uint64_t(answer.rows) * std::uint64_t(answer.cols) * 100;
    };
    ASSERT_EQ(DecodeMemoryLease::inUse(), 0u);
    {
        const auto reply =
            detail::runRawDecoder("/bin/sh", {"-c", script}, std::nullopt, accepted, 10s, share);
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(toldOf);
        EXPECT_EQ(toldOf->rows, 2);
        EXPECT_EQ(toldOf->cols, 3);
        EXPECT_EQ(toldOf->type, CV_8UC4);
        EXPECT_EQ(DecodeMemoryLease::inUse(), 600u) << "held with the reply";
    }
    EXPECT_EQ(DecodeMemoryLease::inUse(), 0u);

    // With the budget taken by another decode, the answer waits for it.
    toldOf.reset();
    std::optional<DecodeMemoryLease> other(std::in_place, decodeMemoryBudget);
    std::atomic<bool> answered = false;
    std::thread decoding([&] {
        const auto reply =
            detail::runRawDecoder("/bin/sh", {"-c", script}, std::nullopt, accepted, 10s, share);
        answered = reply.has_value();
    });
    {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return toldOf.has_value(); });
    }
    EXPECT_FALSE(answered) << "no room yet";
    other.reset();
    decoding.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(DecodeMemoryLease::inUse(), 0u);

    // A refusal holds nothing.
    const auto refused = detail::runRawDecoder(
        "/bin/sh", {"-c", header(1 + static_cast<int>(ImageError::truncated), 0, 0, 0)},
        std::nullopt, accepted, 10s, share);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(DecodeMemoryLease::inUse(), 0u);
}

// A raw frame from the camera is decoded through the decoder's answer, whose share is given
// back with it.
TEST(RawDecoderProcess, ARawFrameFromTheCameraGivesItsShareBack)
{
    const std::vector<std::uint8_t> frame = test::encodeDng(grey(0.4f));
    const auto picture = decodeDisplayImage(std::as_bytes(std::span(frame)));
    ASSERT_TRUE(picture.has_value()) << imageErrorMessage(picture.error());
    EXPECT_EQ(picture->size(), cv::Size(64, 48));
    EXPECT_EQ(DecodeMemoryLease::inUse(), 0u);
}

TEST(RawDecoderProcess, ADecoderThatHangsIsEndedAtItsTimeLimit)
{
    const auto started = std::chrono::steady_clock::now();
    const auto reply = runScript("exec sleep 600", 200ms);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), ImageError::decoderStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "not waited for";

    const auto missing =
        detail::runRawDecoder("/nonexistent/orbiscribe-raw-decoder", {}, std::nullopt, {}, 1s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ImageError::unreadable);
}

} // namespace
} // namespace orbiscribe
