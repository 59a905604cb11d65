// The location retriever over a fake position source, and the fixed location from the settings.
#include "shooting/AppleLocationRetriever.h"
#include "shooting/FixedLocationRetriever.h"

#include "fixtures/common/TestLogger.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/storage/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using Status = LocationAuthorizationStatus;

// Stands in for the platform's location manager but keeps no state of its own: every read and
// write goes to a State the fixture owns, so a test can still change services or authorization and
// count calls after the retriever has taken ownership of the fake.
class FakeLocationManager final : public LocationManager
{
public:
    // The defaults describe services on and access already granted, so a plain request goes
    // straight to updating without asking the user.
    struct State
    {
        LocationManagerDelegate *delegate = nullptr;
        bool enabled = true;
        Status status = Status::authorizedWhenInUse;
        int authorizationRequests = 0;
        int starts = 0;
        int stops = 0;
        // True between a start and the next stop; the tests read it to see whether the retriever
        // left the source running after answering.
        bool updating = false;
    };

    // Holds a reference, so the State must outlive the fake; the fixture declares its State before
    // the retriever that owns the fake, so the fake is destroyed first.
    explicit FakeLocationManager(State &state)
        : state_(state)
    {}

    LocationManagerDelegate *delegate() const override { return state_.delegate; }
    void setDelegate(LocationManagerDelegate *delegate) override { state_.delegate = delegate; }
    bool locationServicesEnabled() const override { return state_.enabled; }
    Status authorizationStatus() const override { return state_.status; }
    void requestWhenInUseAuthorization() override { ++state_.authorizationRequests; }
    void startUpdatingLocation() override
    {
        ++state_.starts;
        state_.updating = true;
    }
    void stopUpdatingLocation() override
    {
        ++state_.stops;
        state_.updating = false;
    }

private:
    State &state_;
};

class AppleLocationRetrieverTest : public ::testing::Test
{
protected:
    // Builds the retriever from members declared above it (State, logger, main queue), which C++
    // constructs first because members are initialised in declaration order.
    AppleLocationRetrieverTest()
        : retriever(logger, mainQueue, std::make_unique<FakeLocationManager>(manager))
    {}

    /// Asks for a location; the answers land in `answers`.
    void request()
    {
        // Records results in arrival order, so tests can check both how many answers came and
        // when, relative to running the main queue.
        retriever.retrieveLocation([this](const LocationResult &result) {
            answers.push_back(result);
        });
    }

    // Returns the delegate the retriever registered on the fake, so a test can play the position
    // service's callbacks by hand.
    LocationManagerDelegate &delegate() { return *manager.delegate; }

    FakeLocationManager::State manager;
    test::TestLogger logger;
    ManualQueue mainThread;
    OperationQueue mainQueue{"kMainQueue", mainThread};
    AppleLocationRetriever retriever;
    std::vector<LocationResult> answers;
};

TEST_F(AppleLocationRetrieverTest, RefusesAtOnceWhenServicesAreOffOrAccessIsRefused)
{
    struct Case
    {
        const char *name;
        bool enabled;
        Status status;
        LocationError expected;
    };
    const Case cases[] = {
        {"no position service", false, Status::authorizedWhenInUse, LocationError::unavailable},
        {"restricted", true, Status::restricted, LocationError::unauthorized},
        {"denied", true, Status::denied, LocationError::unauthorized},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves every case, so earlier answers are dropped and only this case's
        // answer is counted.
        answers.clear();
        manager.enabled = c.enabled;
        manager.status = c.status;
        request();
        // Checked before the main queue runs, so the refusal must be delivered synchronously, not
        // posted to the queue.
        ASSERT_EQ(answers.size(), 1u) << "the refusal arrives before retrieveLocation returns";
        EXPECT_EQ(answers[0], std::unexpected(c.expected));
        EXPECT_EQ(retriever.waitingCallbackCount(), 0u);
        // A refused request must never have started the source.
        EXPECT_FALSE(manager.updating);
    }
}

TEST_F(AppleLocationRetrieverTest, AnswersEveryWaitingRequestWithTheLastLocationDelivered)
{
    // Two requests before any delivery: the test expects a single running update to serve both.
    request();
    request();
    EXPECT_TRUE(manager.updating);
    EXPECT_TRUE(answers.empty());

    // The delivery holds two locations; both waiting requests are expected to get the last one,
    // (52.37, 4.89), not the first.
    delegate().locationManagerDidUpdateLocations({{10, 20}, {52.37, 4.89}});
    EXPECT_TRUE(answers.empty()) << "answers come through the main queue";
    mainThread.runAll();

    const Location expected{52.37, 4.89};
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], expected);
    EXPECT_EQ(answers[1], expected);
    // Once every waiting request is answered, the source is expected to be stopped.
    EXPECT_FALSE(manager.updating);
    EXPECT_EQ(retriever.waitingCallbackCount(), 0u);
}

TEST_F(AppleLocationRetrieverTest, WaitsForTheUsersDecisionWhenNotYetAsked)
{
    struct Case
    {
        const char *name;
        std::vector<Status> decisions;
        std::optional<LocationResult> expected;
    };
    const Case cases[] = {
        {"allowed", {Status::authorizedWhenInUse}, LocationResult(Location{1, 2})},
        {"allowed always", {Status::authorizedAlways}, LocationResult(Location{1, 2})},
        {"refused", {Status::denied}, LocationResult(std::unexpected(LocationError::unauthorized))},
        {"restricted", {Status::restricted},
         LocationResult(std::unexpected(LocationError::unauthorized))},
        {"still open", {Status::notDetermined}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        // Resets the State with designated initialisers: unnamed fields fall back to their
        // defaults (services on, counters zero, not updating), while the delegate pointer the
        // retriever registered is kept and the status becomes notDetermined.
        manager = {.delegate = manager.delegate, .status = Status::notDetermined};
        request();
        // A request made while undecided must ask the user exactly once.
        EXPECT_EQ(manager.authorizationRequests, 1);
        for (const auto decision : c.decisions)
            delegate().locationManagerDidChangeAuthorization(decision);
        // Delivers a location only for the cases expecting one and only if the retriever started
        // updating after the grant; refusal cases get no delivery.
        if (manager.updating && c.expected && c.expected->has_value())
            delegate().locationManagerDidUpdateLocations({Location{1, 2}});
        mainThread.runAll();
        if (c.expected) {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], *c.expected);
        } else {
            EXPECT_TRUE(answers.empty());
            EXPECT_EQ(retriever.waitingCallbackCount(), 1u);
            delegate().locationManagerDidChangeAuthorization(Status::denied);
            mainThread.runAll();
        }
    }
}

TEST_F(AppleLocationRetrieverTest, AnEmptyDeliveryAnswersUnavailableAndWarns)
{
    request();
    delegate().locationManagerDidUpdateLocations({});
    mainThread.runAll();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::unexpected(LocationError::unavailable));
    // The empty delivery must also leave a warning ('W') in the log.
    EXPECT_TRUE(logger.contains(
        'W', "LocationManager(:didUpdateWithLocations:) was called with no locations"));
    EXPECT_FALSE(manager.updating);
}

// A source that keeps failing must not collect one waiting callback per refresh all night.
TEST_F(AppleLocationRetrieverTest, AFailureAnswersTheWaitingRequestsInsteadOfPilingThemUp)
{
    // Three request-then-fail cycles: after each failure the waiting list must already be empty,
    // even though the answers themselves arrive only when the main queue runs.
    for (int refresh = 0; refresh < 3; ++refresh) {
        request();
        delegate().locationManagerDidFail("no position arrived in time");
        EXPECT_EQ(retriever.waitingCallbackCount(), 0u);
    }
    // All three failures are answered as unavailable once the queue runs; none is lost or merged.
    mainThread.runAll();
    ASSERT_EQ(answers.size(), 3u);
    for (const auto &answer : answers)
        EXPECT_EQ(answer, std::unexpected(LocationError::unavailable));
    EXPECT_TRUE(logger.contains(
        'E', "Location manager failed to get location with error: no position arrived in time"));

    // After the failures the source is stopped, so a fresh request must start it again.
    request();
    EXPECT_TRUE(manager.updating) << "the next request asks the source again";
}

// The expected parses accept optional whitespace and a leading sign, and allow latitude in [-90,
// 90] and longitude in [-180, 180] inclusive. They reject anything other than exactly two
// comma-separated numbers, as well as NaN, infinity and empty text.
TEST(FixedLocationRetriever, ReadsLatitudeAndLongitudeOnTheGlobe)
{
    struct Case
    {
        const char *text;
        std::optional<Location> expected;
    };
    const Case cases[] = {
        {"52.37,4.89", Location{52.37, 4.89}},
        {" -33.87 , 151.21 ", Location{-33.87, 151.21}},
        {"+90,-180", Location{90, -180}},
        {"0,0", Location{0, 0}},
        {"90.5,0", std::nullopt},
        {"0,180.1", std::nullopt},
        {"52,37,4", std::nullopt},
        {"52.37", std::nullopt},
        {"52,37;4,89", std::nullopt},
        {"nan,0", std::nullopt},
        {"inf,0", std::nullopt},
        {"", std::nullopt},
        {"north,east", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FixedLocationRetriever::parse(c.text), c.expected);
    }
}

// Answers synchronously with (1, 1) and counts calls, so the test can tell when the fixed
// retriever fell back to the position service.
class RecordingRetriever final : public LocationRetriever
{
public:
    void retrieveLocation(std::function<void(const LocationResult &)> callback) override
    {
        ++requests;
        callback(Location{1, 1});
    }
    int requests = 0;
};

TEST(FixedLocationRetriever, AnswersTheStoredPlaceElseAsksThePositionService)
{
    InMemoryUserDefaults defaults;
    test::TestLogger logger;
    auto fallback = std::make_unique<RecordingRetriever>();
    // A reference is taken before ownership moves into the retriever, so the call count can still
    // be read afterwards.
    auto &service = *fallback;
    FixedLocationRetriever retriever(defaults, logger, std::move(fallback));
    std::vector<LocationResult> answers;
    const auto request = [&] {
        retriever.retrieveLocation([&](const LocationResult &result) { answers.push_back(result); });
    };

    request();
    defaults.setString(FixedLocationRetriever::storageKey, "-33.87,151.21");
    request();
    // An unparseable stored value falls back to the service, like having no value at all.
    defaults.setString(FixedLocationRetriever::storageKey, "somewhere dark");
    request();
    request();

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], Location(1, 1));
    EXPECT_EQ(answers[1], Location(-33.87, 151.21));
    EXPECT_EQ(answers[2], Location(1, 1));
    // Requests one, three and four reached the service: one with no value and two with the bad
    // value.
    EXPECT_EQ(service.requests, 3);
    // Two requests with the same bad value leave only one log line.
    EXPECT_EQ(logger.lines().size(), 1u) << "a bad value is reported once, not every minute";
    EXPECT_TRUE(logger.contains('W', "somewhere dark"));
}

TEST(FixedLocationRetriever, WithoutAPlaceOrAServiceAnswersUnavailable)
{
    InMemoryUserDefaults defaults;
    test::TestLogger logger;
    // Built without a fallback, so with no stored place the only answer left is unavailable.
    FixedLocationRetriever retriever(defaults, logger);
    std::vector<LocationResult> answers;
    retriever.retrieveLocation([&](const LocationResult &result) { answers.push_back(result); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::unexpected(LocationError::unavailable));
}

} // namespace
} // namespace orbiscribe
