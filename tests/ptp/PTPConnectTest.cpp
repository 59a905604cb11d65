// What each answer to a step of the connect means, and where a retry begins.
#include "ptp/PTPConnect.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbiscribe {
namespace {

constexpr std::uint16_t getStorageIDs = 0x1004;

// A connect whose session opened and whose device information is being read.
PTPConnect reading()
{
    PTPConnect connect;
    connect.begin();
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
        {"refused", 0x2002,
         false, "Sim refused when asked for its storage: it reported a general error "
                "(GeneralError, 0x2002)",
         PTPConnect::Restart::readDeviceInfo},
        {"not supported", 0x2005, false, "it does not support that (OperationNotSupported, 0x2005)",
         PTPConnect::Restart::readDeviceInfo},
        {"no card", 0x2013, false, "its memory card is missing or cannot be read",
         PTPConnect::Restart::readDeviceInfo},
        {"the session was lost", 0x2003, false, "it has no session open",
         PTPConnect::Restart::reopenSession},
        {"busy past the wait, even if optional", 0x2019, true, "stayed busy for 0 s while connecting",
         PTPConnect::Restart::readDeviceInfo},
        {"no answer, even if optional", std::nullopt, true,
         "the camera did not answer when asked for its storage", PTPConnect::Restart::reopenSession},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PTPConnect connect = reading();
        const auto problem =
            connect.judge("Sim", getStorageIDs, c.answer,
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

    const std::uint64_t begun = connect.begin();
    EXPECT_TRUE(connect.isRunning(begun));
    const std::uint64_t second = connect.startReading();
    EXPECT_TRUE(connect.isStale(first));
    EXPECT_FALSE(connect.isStale(second));
    connect.connected();
    EXPECT_FALSE(connect.isRunning(begun)) << "its time limit ends nothing any more";
    EXPECT_FALSE(connect.isStale(0)) << "a command of no connect";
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
    connect.begin();
    EXPECT_EQ(connect.busyWaited(), milliseconds(0)) << "a retry waits anew";
}

} // namespace
} // namespace orbiscribe
