// The Qt Positioning adapter: how the service's answers map onto the location manager's.
#include "platform/location/QtLocationManager.h"

#include <QGeoPositionInfoSource>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

// Stands in for a Qt position source: it records requested timeouts and stop calls, and the tests
// emit its signals themselves.
class FakeSource final : public QGeoPositionInfoSource
{
public:
    // Built with no Qt parent, so only the unique_ptr the manager receives owns it.
    FakeSource()
        : QGeoPositionInfoSource(nullptr)
    {}

    // Reports no cached position, so any location must come from an emitted update.
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override {}
    void stopUpdates() override { ++stops; }
    void requestUpdate(int timeout) override { requestedTimeouts.push_back(timeout); }

    std::vector<int> requestedTimeouts;
    int stops = 0;
};

// Records every callback in order, so the tests can check both which callback fired and what it
// carried.
class RecordingDelegate final : public LocationManagerDelegate
{
public:
    void locationManagerDidChangeAuthorization(LocationAuthorizationStatus status) override
    {
        statuses.push_back(status);
    }
    void locationManagerDidUpdateLocations(const std::vector<Location> &locations) override
    {
        deliveries.push_back(locations);
    }
    void locationManagerDidFail(const std::string &description) override
    {
        failures.push_back(description);
    }

    std::vector<LocationAuthorizationStatus> statuses;
    std::vector<std::vector<Location>> deliveries;
    std::vector<std::string> failures;
};

TEST(QtLocationManager, WithoutAPositionPluginLocationServicesAreOff)
{
    // A null source means no position plugin; the test passes only if start and stop still return
    // without one.
    QtLocationManager manager{std::unique_ptr<QGeoPositionInfoSource>()};
    EXPECT_FALSE(manager.locationServicesEnabled());
    manager.startUpdatingLocation();
    manager.stopUpdatingLocation();
}

TEST(QtLocationManager, AsksForOnePositionAndHandsItOn)
{
    auto owned = std::make_unique<FakeSource>();
    auto &source = *owned;
    QtLocationManager manager{std::move(owned)};
    RecordingDelegate delegate;
    manager.setDelegate(&delegate);
    EXPECT_TRUE(manager.locationServicesEnabled());
    EXPECT_EQ(manager.authorizationStatus(), LocationAuthorizationStatus::authorizedWhenInUse);

    // Starting asks for one position with a positive timeout, so a request the service never
    // answers still ends.
    manager.startUpdatingLocation();
    ASSERT_EQ(source.requestedTimeouts.size(), 1u);
    EXPECT_GT(source.requestedTimeouts[0], 0) << "an unanswered request must end";

    // Emitting in the same thread calls the connected slots directly, so the deliveries can be
    // checked right after the emits.
    emit source.positionUpdated(QGeoPositionInfo(QGeoCoordinate(52.37, 4.89), QDateTime()));
    // A default QGeoPositionInfo is invalid; it is still passed on, but as an empty list rather
    // than dropped.
    emit source.positionUpdated(QGeoPositionInfo());
    ASSERT_EQ(delegate.deliveries.size(), 2u);
    ASSERT_EQ(delegate.deliveries[0].size(), 1u);
    EXPECT_EQ(delegate.deliveries[0][0], Location(52.37, 4.89));
    EXPECT_TRUE(delegate.deliveries[1].empty()) << "an invalid position is no location";

    manager.stopUpdatingLocation();
    EXPECT_EQ(source.stops, 1);
}

TEST(QtLocationManager, ARefusedServiceIsDeniedAndOtherErrorsAreFailures)
{
    auto owned = std::make_unique<FakeSource>();
    auto &source = *owned;
    QtLocationManager manager{std::move(owned)};
    RecordingDelegate delegate;
    manager.setDelegate(&delegate);

    // A timeout becomes a failure with readable text and leaves authorization unchanged.
    emit source.errorOccurred(QGeoPositionInfoSource::UpdateTimeoutError);
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], "no position arrived in time");
    EXPECT_EQ(manager.authorizationStatus(), LocationAuthorizationStatus::authorizedWhenInUse);

    // An access error is reported as a change to denied, and the manager keeps answering denied
    // afterwards.
    emit source.errorOccurred(QGeoPositionInfoSource::AccessError);
    ASSERT_EQ(delegate.statuses.size(), 1u);
    EXPECT_EQ(delegate.statuses[0], LocationAuthorizationStatus::denied);
    EXPECT_EQ(manager.authorizationStatus(), LocationAuthorizationStatus::denied);
}

// No delegate is set; the test passes if both emits return without one.
TEST(QtLocationManager, AnswersWithoutADelegateAreDropped)
{
    auto owned = std::make_unique<FakeSource>();
    auto &source = *owned;
    QtLocationManager manager{std::move(owned)};
    emit source.positionUpdated(QGeoPositionInfo(QGeoCoordinate(1, 2), QDateTime()));
    emit source.errorOccurred(QGeoPositionInfoSource::ClosedError);
}

} // namespace
} // namespace orbiscribe
