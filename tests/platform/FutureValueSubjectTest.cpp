/*
 * Checks a subject that holds at most one value and one completion and replays them. A subscriber
 * that comes after the value gets it at once and stays for the completion. A subscriber after the
 * completion is handed both and not kept. Later values and completions are ignored. Delivery stops
 * once the subscription's token is cancelled.
 */
#include "platform/reactive/FutureValueSubject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using Subject = FutureValueSubject<int, std::string>;

/// What one subscriber saw, in order: "v<value>", "finished" or "failed:<reason>".
struct Recorder
{
    // Each event is recorded as text so that the whole sequence can be compared in one
    // expectation.
    std::vector<std::string> events;
    // Holds the subscription returned by receive for as long as the Recorder lives.
    AnyCancellable token;

    void subscribe(Subject &subject)
    {
        token = subject.receive(
            [this](int value) { events.push_back("v" + std::to_string(value)); },
            [this](const Subject::Completion &completion) {
                // error() is dereferenced only on the failure branch, where it holds the reason.
                events.push_back(completion.isFinished() ? "finished"
                                                         : "failed:" + *completion.error());
            });
    }
};

TEST(FutureValueSubject, ASubscriberBeforeTheValueIsKeptAndGetsValueThenCompletion)
{
    Subject subject;
    Recorder early;
    early.subscribe(subject);
    EXPECT_TRUE(early.events.empty());
    EXPECT_EQ(subject.subscriberCount(), 1u);
    subject.send(7);
    subject.sendCompletion(Subject::Completion::finished());
    EXPECT_EQ(early.events, (std::vector<std::string>{"v7", "finished"}));
}

TEST(FutureValueSubject, ASubscriberAfterTheValueGetsItAtOnceAndLaterTheCompletion)
{
    Subject subject;
    subject.send(3);
    Recorder late;
    late.subscribe(subject);
    // The stored value is replayed synchronously during subscribe.
    EXPECT_EQ(late.events, std::vector<std::string>{"v3"});
    EXPECT_EQ(subject.subscriberCount(), 1u);
    subject.sendCompletion(Subject::Completion::failure("gone"));
    EXPECT_EQ(late.events, (std::vector<std::string>{"v3", "failed:gone"}));
}

TEST(FutureValueSubject, ASubscriberAfterTheCompletionGetsValueAndCompletionAndIsNotKept)
{
    struct Case
    {
        const char *name;
        bool withValue;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"with a value", true, {"v5", "finished"}},
        {"without a value", false, {"finished"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Subject subject;
        if (c.withValue)
            subject.send(5);
        subject.sendCompletion(Subject::Completion::finished());
        Recorder after;
        after.subscribe(subject);
        EXPECT_EQ(after.events, c.expected);
        // After completion nothing is left for a subscriber to wait for, so none is kept.
        EXPECT_EQ(subject.subscriberCount(), 0u);
    }
}

TEST(FutureValueSubject, AValueAfterTheCompletionIsIgnored)
{
    Subject subject;
    Recorder kept;
    kept.subscribe(subject);
    subject.send(1);
    subject.sendCompletion(Subject::Completion::finished());
    // This value comes after the completion and is dropped, so the late subscriber's replay is
    // still v1.
    subject.send(2);
    Recorder late;
    late.subscribe(subject);
    EXPECT_EQ(kept.events, (std::vector<std::string>{"v1", "finished"}));
    EXPECT_EQ(late.events, (std::vector<std::string>{"v1", "finished"}));
}

// A second completion used to replace the first and reach every subscriber again, so a
// subscriber could be told twice that the request ended, the second time as a failure.
TEST(FutureValueSubject, OnlyTheFirstCompletionIsDelivered)
{
    Subject subject;
    Recorder kept;
    kept.subscribe(subject);
    subject.sendCompletion(Subject::Completion::finished());
    // The second completion, a failure, reaches neither the kept nor the late subscriber.
    subject.sendCompletion(Subject::Completion::failure("again"));
    Recorder late;
    late.subscribe(subject);
    EXPECT_EQ(kept.events, std::vector<std::string>{"finished"});
    EXPECT_EQ(late.events, std::vector<std::string>{"finished"});
}

TEST(FutureValueSubject, AnEndedTokenStopsDelivery)
{
    // A subject with only a value type, where sink takes just a value handler.
    FutureValueSubject<int> subject;
    int received = 0;
    auto token = subject.sink([&](int) { ++received; });
    // Cancelling removes the subscriber at once, as the count of 0 shows.
    token.cancel();
    subject.send(1);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

} // namespace
} // namespace orbiscribe
