// What each answer to a step of the connect means, and where a retry begins.
#include "ptp/PTPConnect.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbiscribe {
namespace {

using Step = PTPConnect::Step;
using std::chrono::steady_clock;

// A connect whose session opened and whose device information is being read.
PTPConnect reading()
{
    PTPConnect connect;
    connect.begin(steady_clock::time_point{});
    connect.sessionOpened();
    connect.startReading();
    return connect;
}

TEST(PTPConnect, EachAnswerToAStepEndsTheConnectOrLetsItGoOnAndSaysWhereARetryBegins)
{
    struct Case
    {
        const char *name;
        std::optional<std::uint16_t> answer; // none: no answer within the time-out
        bool optional;
        std::optional<const char *> reason; // none: the connect goes on
        PTPConnect::Restart restart;
    };
    const Case cases[] = {
        {"OK", 0x2001, false, std::nullopt, PTPConnect::Restart::readDeviceInfo},
        {"refused, optional", 0x2013, true, std::nullopt, PTPConnect::Restart::readDeviceInfo},
        {"refused", 0x2002, false,
         "Sim refused when asked for its storage: it reported a general error "
         "(GeneralError, 0x2002)",
         PTPConnect::Restart::readDeviceInfo},
        {"not supported", 0x2005, false, "it does not support that (OperationNotSupported, 0x2005)",
         PTPConnect::Restart::readDeviceInfo},
        {"no card", 0x2013, false, "its memory card is missing or cannot be read",
         PTPConnect::Restart::readDeviceInfo},
        {"the session was lost", 0x2003, false, "it has no session open",
         PTPConnect::Restart::reopenSession},
        {"busy past the wait, even if optional", 0x2019, true,
         "Sim stayed busy for 0 s while connecting", PTPConnect::Restart::readDeviceInfo},
        {"no answer, even if optional", std::nullopt, true,
         "Sim did not answer when asked for its storage while connecting; it may have gone to "
         "sleep",
         PTPConnect::Restart::reopenSession},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PTPConnect connect = reading();
        const auto problem =
            connect.judge("Sim", Step::storage, c.answer,
                          ICError{ICErrorCode::timeout, "timeout on Sim"}, c.optional);
        ASSERT_EQ(problem.has_value(), c.reason.has_value());
        if (!problem)
            continue;
        EXPECT_NE(problem->localizedDescription.find(*c.reason), std::string::npos)
            << problem->localizedDescription;
        connect.notReady();
        EXPECT_EQ(connect.restart(), c.restart);
    }
}

// The steps of a connect given up, or begun again, are no longer its: their answers are stale and
// what is sent while they are handled belongs to no connect.
TEST(PTPConnect, TheStepsOfAConnectGivenUpAreStale)
{
    PTPConnect connect = reading();
    const std::uint64_t first = connect.startReading();
    connect.setAnswering(first);
    EXPECT_EQ(connect.readingOfNewCommand(), first);
    EXPECT_FALSE(connect.isStale(first));
    connect.notReady();
    EXPECT_TRUE(connect.isStale(first));
    EXPECT_EQ(connect.readingOfNewCommand(), 0u);

    const std::uint64_t begun = connect.begin(steady_clock::time_point{});
    EXPECT_TRUE(connect.isRunning(begun));
    const std::uint64_t second = connect.startReading();
    EXPECT_TRUE(connect.isStale(first));
    EXPECT_FALSE(connect.isStale(second));
    connect.connected();
    EXPECT_FALSE(connect.isRunning(begun)) << "its time limit ends nothing any more";
    EXPECT_FALSE(connect.isStale(0)) << "a command of no connect";
}

// A connect is over its time at its limit, and says how far it had got; the retry that follows
// is not timed (the photographer chose to wait for a camera known to answer slowly), and the one
// after a retry that ended otherwise is timed again.
TEST(PTPConnect, IsOverTimeAtItsLimitAndARetryAfterThatIsNotTimed)
{
    using namespace std::chrono_literals;
    const steady_clock::time_point start{1000s};
    PTPConnect connect;
    connect.begin(start);
    connect.sessionOpened();
    connect.startReading();
    for (int setting = 0; setting < 100; ++setting)
        connect.stepQueued(Step::settings);
    connect.stepQueued(Step::storage);
    connect.stepSent(Step::settings, start + 50s);
    for (int answered = 0; answered < 12; ++answered)
        connect.stepAnswered(Step::settings);
    EXPECT_EQ(connect.progress(), "reading its settings, 12 of 100");
    EXPECT_FALSE(connect.isOverTime(start + 59s));
    EXPECT_TRUE(connect.isOverTime(start + 60s));
    EXPECT_EQ(connect.overTime("Sim").localizedDescription,
              "Sim answers too slowly to connect within 60 s (still reading its settings, 12 of "
              "100); a Retry waits for it for as long as it goes on answering");
    connect.notReady();
    EXPECT_FALSE(connect.isOverTime(start + 600s)) << "a connect over is over no time";

    const steady_clock::time_point retried{2000s};
    connect.begin(retried);
    EXPECT_EQ(connect.progress(), "reading its device information");
    EXPECT_FALSE(connect.isTimed());
    EXPECT_FALSE(connect.isOverTime(retried + 3600s)) << "the retry waits";
    connect.startReading();
    connect.stepSent(Step::storage, retried + 400s);
    EXPECT_EQ(connect.progress(), "reading its storage");
    EXPECT_EQ(connect.quietFor(retried + 430s), 30s) << "while its steps go on being sent";
    EXPECT_EQ(connect.stalled("Sim").localizedDescription,
              "Sim stopped answering while connecting (still reading its storage); it may have "
              "gone to sleep or its cable may be loose");
    ASSERT_TRUE(connect.judge("Sim", Step::storage, 0x2002, std::nullopt, false));
    connect.notReady();

    connect.begin(retried);
    EXPECT_TRUE(connect.isTimed());
    EXPECT_TRUE(connect.isOverTime(retried + 60s)) << "timed again";
}

// The busy spells that end while the connect is under way add up to what it waited.
TEST(PTPConnect, CountsTheBusySpellsOfTheConnectUnderWayOnly)
{
    using std::chrono::milliseconds;
    PTPConnect connect = reading();
    connect.noteBusySpell({0x1015, milliseconds(12000), true, false});
    connect.noteBusySpell({0x1001, milliseconds(5000), false, false}); // begun, not over
    connect.noteBusySpell({0x1001, milliseconds(18000), true, true});
    EXPECT_EQ(connect.busyWaited(), milliseconds(30000));
    connect.connected();
    connect.noteBusySpell({0x100E, milliseconds(4000), true, false});
    EXPECT_EQ(connect.busyWaited(), milliseconds(30000));
    connect.notReady();
    connect.begin(steady_clock::time_point{});
    EXPECT_EQ(connect.busyWaited(), milliseconds(0)) << "a retry waits anew";
}

} // namespace
} // namespace orbiscribe
