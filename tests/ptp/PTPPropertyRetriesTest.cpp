// Reads and sets a busy camera answered are tried again after growing, bounded pauses, and a read
// busy past them is owed until the camera answers it; a set is judged only by a value read after
// the camera accepted it, and a later set replaces one still waiting for the camera.
#include "ptp/PTPPropertyRetries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t deviceBusy = 0x2019;
constexpr std::uint16_t aperture = 0x5007;

// The camera's side: the pauses asked for, with their blocks (run by the test), and the log.
struct Rig
{
    struct Scheduled
    {
        std::chrono::milliseconds pause;
        std::function<void()> block;
    };
    std::vector<Scheduled> scheduled;
    std::vector<std::string> log;
    std::vector<std::string> sent;
    int readBacks = 0;
    PTPPropertyRetries retries{
        [this](std::chrono::milliseconds pause, std::function<void()> block) {
            scheduled.push_back({pause, std::move(block)});
        },
        [this](const std::string &line) { log.push_back(line); },
        [](std::uint16_t code) { return code == aperture ? "F Number" : "another setting"; }};

    void answerSet(std::optional<std::uint16_t> answer)
    {
        retries.setAnswered(
            aperture, answer, [this](const std::string &value) { sent.push_back(value); },
            [this] { ++readBacks; });
    }
    bool logged(const std::string &fragment) const
    {
        return std::ranges::any_of(
            log, [&](const std::string &line) { return line.find(fragment) != std::string::npos; });
    }
};

// Busy after busy: 0.1, 0.2, 0.4 ... s, never more than 2 s, until 30 s were waited; then given
// up, logged, and the camera's value read back.
TEST(PTPPropertyRetries, ABusySetIsSentAgainAfterGrowingPausesUntilTheLimit)
{
    Rig rig;
    rig.retries.setAsked(aperture, "560");
    std::chrono::milliseconds waited{0};
    for (int answer = 0; answer < 100; ++answer) {
        const std::size_t before = rig.scheduled.size();
        rig.answerSet(deviceBusy);
        if (rig.scheduled.size() == before)
            break;
        const auto pause = rig.scheduled.back().pause;
        EXPECT_LE(pause, PTPBusyRetries::longestPause);
        if (rig.scheduled.size() > 1)
            EXPECT_GE(pause, std::min(rig.scheduled[before - 1].pause, PTPBusyRetries::limit - waited));
        waited += pause;
        EXPECT_EQ(rig.readBacks, 0) << "no read while the set may still be made";
        rig.scheduled.back().block();
        EXPECT_EQ(rig.sent.back(), "560");
    }
    EXPECT_EQ(rig.scheduled.front().pause, PTPBusyRetries::firstPause);
    EXPECT_EQ(waited, PTPBusyRetries::limit);
    EXPECT_LT(rig.scheduled.size(), 25u);
    EXPECT_TRUE(rig.logged("F Number was not set to 560"));
    EXPECT_EQ(rig.readBacks, 1);
}

// A set waiting for a busy camera is not sent once a later one was asked for; the later one's
// pauses start from the first again.
TEST(PTPPropertyRetries, ALaterSetReplacesOneWaitingForTheCamera)
{
    Rig rig;
    rig.retries.setAsked(aperture, "560");
    rig.answerSet(deviceBusy);
    rig.answerSet(deviceBusy);
    rig.scheduled[0].block();
    rig.retries.setAsked(aperture, "800");
    rig.scheduled[1].block();
    EXPECT_EQ(rig.sent, std::vector<std::string>{"560"});
    rig.answerSet(deviceBusy);
    EXPECT_EQ(rig.scheduled.back().pause, PTPBusyRetries::firstPause);
    rig.scheduled.back().block();
    EXPECT_EQ(rig.sent.back(), "800");
}

// A value read before the camera accepted the set may be its old one: only a value read after
// says whether the change was made. A refused set is logged with the camera's answer.
TEST(PTPPropertyRetries, ASetIsJudgedByAValueReadAfterTheCameraAcceptedIt)
{
    Rig rig;
    rig.retries.setAsked(aperture, "560");
    rig.retries.valueRead(aperture, "400");
    EXPECT_TRUE(rig.log.empty());
    rig.answerSet(ok);
    EXPECT_EQ(rig.readBacks, 1);
    rig.retries.valueRead(aperture, "400");
    EXPECT_TRUE(rig.logged("did not make the change: F Number is 400, not 560"));

    rig.log.clear();
    rig.retries.setAsked(aperture, "560");
    rig.answerSet(ok);
    rig.retries.valueRead(aperture, "560");
    EXPECT_TRUE(rig.log.empty());

    rig.retries.setAsked(aperture, "800");
    rig.answerSet(std::nullopt);
    EXPECT_TRUE(rig.logged("did not set F Number to 800"));
    EXPECT_TRUE(rig.logged("it did not answer"));
    EXPECT_EQ(rig.readBacks, 3);
    rig.log.clear();
    rig.retries.valueRead(aperture, "400");
    EXPECT_TRUE(rig.log.empty()) << "a set given up is judged no more";
}

// A read busy for as long as a read waits is given up for now but owed: asked again whenever
// the camera answers anything else (once per busy answer, not again while that ask waits), and
// every longest pause when the camera answers nothing else or an answer was lost, with no new
// round of pauses and no new word; once the value comes, nothing more is asked.
TEST(PTPPropertyRetries, AReadBusyPastTheLimitIsOwedUntilTheCameraAnswersIt)
{
    Rig rig;
    int reads = 0;
    const auto answerBusy = [&] { return rig.retries.readBusy(aperture, [&] { ++reads; }); };
    std::chrono::milliseconds waited{0};
    while (answerBusy() == PTPPropertyRetries::BusyRead::waiting) {
        ASSERT_LT(reads, 100);
        waited += rig.scheduled.back().pause;
        rig.scheduled.back().block();
    }
    EXPECT_EQ(waited, PTPBusyRetries::limit);
    EXPECT_TRUE(rig.retries.readOwed(aperture));
    const int triedInTheLimit = reads;

    rig.retries.cameraAnswered();
    EXPECT_EQ(reads, triedInTheLimit + 1);
    rig.retries.cameraAnswered();
    EXPECT_EQ(reads, triedInTheLimit + 1) << "not asked again while its ask waits for its answer";
    const std::size_t scheduled = rig.scheduled.size();
    EXPECT_EQ(answerBusy(), PTPPropertyRetries::BusyRead::waiting);
    EXPECT_EQ(rig.scheduled.size(), scheduled) << "no new round of pauses";
    rig.retries.cameraAnswered();
    EXPECT_EQ(reads, triedInTheLimit + 2);

    // Nothing else answers (or the answer was lost): the latest poll asks; earlier ones do not.
    EXPECT_EQ(rig.scheduled.back().pause, PTPBusyRetries::longestPause);
    const auto polls = rig.scheduled;
    for (const auto &poll : polls)
        poll.block();
    EXPECT_EQ(reads, triedInTheLimit + 3);
    EXPECT_TRUE(rig.log.empty()) << "the camera says what was not read, once";

    rig.retries.valueRead(aperture, "560");
    EXPECT_FALSE(rig.retries.readOwed(aperture));
    const auto after = rig.scheduled;
    for (const auto &block : after)
        block.block();
    rig.retries.cameraAnswered();
    EXPECT_EQ(reads, triedInTheLimit + 3);
}

// A value that comes another way (a make's event stream) while its read waits out a pause ends
// the wait: the read is not sent, and a later busy read starts from the first pause.
TEST(PTPPropertyRetries, AReadIsNotSentOnceItsValueCameAnotherWay)
{
    Rig rig;
    int reads = 0;
    rig.retries.readBusy(aperture, [&] { ++reads; });
    rig.retries.readBusy(aperture, [&] { ++reads; });
    rig.retries.valueRead(aperture, "560");
    for (const auto &block : rig.scheduled)
        block.block();
    EXPECT_EQ(reads, 0);
    rig.retries.readBusy(aperture, [&] { ++reads; });
    EXPECT_EQ(rig.scheduled.back().pause, PTPBusyRetries::firstPause);
}

} // namespace
} // namespace orbiscribe
